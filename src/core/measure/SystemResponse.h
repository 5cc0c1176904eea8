#pragma once

// What the outputs do together: the complex response of an output's chain in the processor, the
// predicted response of an output (its measurement through that chain), and the complex and
// power sums of several outputs with the loss at each crossover junction.
//
// The chain uses the coefficients of ComputeBiquad, as the curve editors and the band writes do,
// so the magnitude predicted here is the magnitude the editor draws.
//
// Pure functions: safe from any thread.

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/measure/Measurement.h"
#include "core/model/Encoding.h"

namespace dsptuner {

struct ParamModel;

using Complex = std::complex<double>;

// The delays an output can hold, in the processor's whole samples at 48 kHz: 0 (the delay switch
// off) or 1.5..100 ms.
inline constexpr int kMinDelaySamples = 72;
inline constexpr int kMaxDelaySamples = 4800;
bool IsSettableDelay(int samples);

// An output channel as the processor runs it.
struct OutputChain {
    // Every section of the channel's EQ set in cascade: the 13 editor bands (crossover sections
    // included) and the two high-frequency-delay filters, which are flat unless that delay mode is
    // on. Type 0 (an unused record) is flat.
    std::vector<EqBand> bands;
    int delaySamples = 0;  // 0 when the delay switch is off
    bool inverted = false;
    bool muted = false;
    bool eqBypassed = false;  // the editor bands are skipped; the delay filters stay
    // The crossover corners found in the editor bands: the highest high-pass and the lowest
    // low-pass corner, 0 when there is none.
    double highPassHz = 0.0;
    double lowPassHz = 0.0;
};

// The chain of output channel 0..7 from the mirrors (call with Device::mirrorMutex held).
OutputChain ReadOutputChain(const ParamModel& model, int channel);

// A chain with these bands (the editor's 13, crossover sections included) and the corners they
// give; no delay, normal polarity.
OutputChain ChainOfBands(std::span<const EqBand> bands);

// The chain's complex response at each frequency (out has frequencyHz.size() elements).
void ChainResponse(const OutputChain& chain, std::span<const double> frequencyHz,
                   std::span<Complex> out);
std::vector<Complex> ChainResponse(const OutputChain& chain, std::span<const double> frequencyHz);

// The measured complex response at each frequency: level interpolated over log frequency, phase
// unwrapped and interpolated linearly in frequency (a pure delay stays exact). NaN outside the
// measured range. Requires m.hasPhase().
std::vector<Complex> MeasurementOnGrid(const Measurement& m, std::span<const double> frequencyHz);

// A rising logarithmic grid of `pointsPerOctave` from f0 to f1, on the lattice 10·2^(k/ppo) the
// impulse-response reader uses, so a response read from an impulse is sampled at its own points.
std::vector<double> LogGrid(double f0, double f1, int pointsPerOctave = 96);

// The grid the system view and `predict` share: 20 Hz to 20 kHz at 48 points an octave (480
// points), every one of them a point of an impulse response read at 96 points an octave.
std::vector<double> SystemGrid();

// The message that refuses a measurement without phase for a sum.
std::string NoPhaseMessage(const std::string& outputName, bool chinese = false);

// ---- Whole system ----------------------------------------------------------------------------

struct SystemOutput {
    int channel = 0;                           // 0..7, shown as "CH n"
    std::string label;                         // legend text; "CH n" when empty
    const Measurement* measurement = nullptr;  // none: not shown
    OutputChain chain;
    bool summed = true;  // ticked for the sum
};

struct OutputCurve {
    int channel = 0;
    bool shown = false;               // it has a measurement
    bool hasPhase = false;            // it can be summed
    std::vector<double> magnitudeDb;  // NaN outside the measured range
    std::vector<double> phaseDeg;     // empty without phase
    std::vector<Complex> value;       // empty without phase
};

struct Junction {
    int lower = 0;  // channels
    int upper = 0;
    double frequencyHz = 0.0;
    double lossDb = 0.0;  // NaN when it cannot be computed (no phase, no overlap)
};

struct SystemResponse {
    std::vector<double> frequencyHz;
    std::vector<OutputCurve> outputs;  // in the order given
    bool summed = false;               // the sum curves below are valid
    std::string sumError;              // why not (English), e.g. a measurement without phase
    std::string sumErrorZh;
    std::vector<double> sumDb;  // complex sum
    std::vector<double> sumPhaseDeg;
    std::vector<double> powerSumDb;  // random-phase sum
    std::vector<Junction> junctions;
};

// The junctions among the summed outputs: an output's low-pass corner within half an octave of
// another's high-pass corner, at their geometric mean.
std::vector<Junction> FindJunctions(std::span<const SystemOutput> outputs);

// The loss of a junction between two predicted responses: the mean over the points within a
// third of an octave of fc of (power sum − complex sum) in dB. Negative when the two add more
// than random phase would. NaN without points.
double JunctionLossDb(std::span<const double> frequencyHz, std::span<const Complex> a,
                      std::span<const Complex> b, double crossoverHz);

// Every output's predicted response on the grid, and the sums of the ticked ones. The sum is
// refused (summed = false, sumError) when a ticked output's measurement has no phase.
SystemResponse ComputeSystemResponse(std::span<const SystemOutput> outputs,
                                     std::span<const double> frequencyHz);

}  // namespace dsptuner
