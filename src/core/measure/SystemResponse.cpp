/*
 * Predicts how several outputs add up at the listening point, from their measurements and
 * processing settings. ReadOutputChain turns an output's stored parameters into a chain,
 * ChainResponse evaluates that chain as complex numbers on a frequency grid, and MeasurementOnGrid
 * brings the measured response onto the same grid. ComputeSystemResponse multiplies the two for an
 * output, adds the ticked outputs and rates the crossovers that FindJunctions reports. NaN marks a
 * grid point without measured data and is carried through products and sums instead of being
 * replaced by a level.
 */
#include "core/measure/SystemResponse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/common/SampleRate.h"
#include "core/dsp/FilterMath.h"
#include "core/measure/Decibels.h"
#include "core/model/DeviceImage.h"
#include "core/model/Outputs.h"

namespace dsptuner {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSetSections = 15;  // 13 editor bands, then the two high-frequency-delay filters

// Apart from types 2 and 3, low-pass and high-pass types alternate: 6 is a low-pass, 7 a
// high-pass, and so on up to 20 and 21. A type outside both tests leaves the corner frequencies
// alone.
bool IsLowPassSection(int type) {
    return type == 2 || (type >= 6 && type <= 20 && type % 2 == 0);
}
bool IsHighPassSection(int type) {
    return type == 3 || (type >= 7 && type <= 21 && type % 2 == 1);
}

}  // namespace

// Zero is accepted apart from the range, so the minimum applies only to a delay that is in use.
bool IsSettableDelay(int samples) {
    return samples == 0 || (samples >= kMinDelaySamples && samples <= kMaxDelaySamples);
}

// Keeps the bands as given and derives the corners that bound the passband: the lowest low-pass
// and the highest high-pass. Low-passes at 2500 and 2000 Hz give 2000; high-passes at 80 and 100
// Hz give 100. A corner of 0 means there is none.
OutputChain ChainOfBands(std::span<const EqBand> bands) {
    OutputChain chain;
    chain.bands.assign(bands.begin(), bands.end());
    for (const EqBand& band : bands) {
        // A corner of zero or below would win the minimum and make the chain look as if it had no
        // low-pass.
        if (band.frequencyHz <= 0) {
            continue;
        }
        if (IsLowPassSection(band.type)) {
            // The first low-pass has to replace the 0 outright, since a minimum with 0 would stay
            // 0. The high-pass maximum needs no such case.
            chain.lowPassHz = chain.lowPassHz == 0.0
                                  ? band.frequencyHz
                                  : std::min<double>(chain.lowPassHz, band.frequencyHz);
        } else if (IsHighPassSection(band.type)) {
            chain.highPassHz = std::max<double>(chain.highPassHz, band.frequencyHz);
        }
    }
    return chain;
}

// A missing parameter reads as its neutral setting: equaliser active, no delay, normal polarity,
// not muted.
OutputChain ReadOutputChain(const ParamModel& model, int channel) {
    std::vector<EqBand> editor;
    editor.reserve(static_cast<size_t>(kChannelEditorBands));
    for (int b = 0; b < kChannelEditorBands; ++b) {
        // An unreadable band becomes a default one instead of being dropped, so positions in
        // chain.bands stay section numbers. ChainResponse relies on this when it skips the editor
        // bands.
        editor.push_back(ReadEqBand(model, OutputEqSet(channel), b).value_or(EqBand{}));
    }
    OutputChain chain = ChainOfBands(editor);
    // Appended after ChainOfBands has run, so these sections shape the response but cannot move
    // the corners used to find junctions.
    for (int b = kChannelEditorBands; b < kSetSections; ++b) {
        chain.bands.push_back(ReadEqBand(model, OutputEqSet(channel), b).value_or(EqBand{}));
    }
    const int group = OutputGroup(channel);
    chain.eqBypassed = model.value(group, outparam::kEqBypass).value_or(0.0) != 0.0;
    const bool delayOff = model.value(group, outparam::kDelayOff).value_or(0.0) != 0.0;
    const double ms = model.value(group, outparam::kDelayTime).value_or(0.0);
    chain.delaySamples = delayOff ? 0 : std::max(0, DelaySamples(ms));
    chain.inverted = model.value(group, outparam::kPhase).value_or(100.0) < 0.0;
    chain.muted = model.value(group, outparam::kMute).value_or(100.0) == 0.0;
    return chain;
}

// Fills as many points as the shorter of the two spans holds; any further elements of out keep
// their old values.
void ChainResponse(const OutputChain& chain, std::span<const double> frequencyHz,
                   std::span<Complex> out) {
    const size_t n = std::min(frequencyHz.size(), out.size());
    // A muted output yields zeros, not NaN, so it can stay in a sum and add nothing where it has
    // measured data.
    if (chain.muted) {
        std::fill_n(out.begin(), n, Complex(0.0, 0.0));
        return;
    }
    // The sections' coefficients once, then every point once: one sine and cosine a point.
    constexpr size_t kMaxSections = 32;
    std::array<Biquad, kMaxSections> sections;
    size_t count = 0;
    // Bypass covers the editor bands only; the sections behind them still apply.
    const size_t first =
        chain.eqBypassed ? std::min<size_t>(kChannelEditorBands, chain.bands.size()) : 0;
    for (size_t s = first; s < chain.bands.size() && count < kMaxSections; ++s) {
        const EqBand& band = chain.bands[s];
        if (band.type == 0) {
            continue;
        }
        const Biquad q = ComputeBiquad(static_cast<FilterType>(band.type), band.gainDb,
                                       band.frequencyHz, band.q, 0.0, kSampleRateHz);
        if (IsFinite(q)) {  // a damaged record: the processor would not take it either
            sections[count++] = q;
        }
    }
    const double sign = chain.inverted ? -1.0 : 1.0;
    const double delay = static_cast<double>(chain.delaySamples);
    for (size_t i = 0; i < n; ++i) {
        // z1 is one sample of delay at this frequency, e^(-jw). At a quarter of the sample rate w
        // is pi/2, so z1 is -j and z2 is -1.
        const double w = 2.0 * kPi * frequencyHz[i] / kSampleRateHz;
        const Complex z1(std::cos(w), -std::sin(w));
        const Complex z2 = z1 * z1;
        Complex h = std::polar(sign, -w * delay);
        for (size_t s = 0; s < count; ++s) {
            const Biquad& q = sections[s];
            // Sections in series multiply. The leading 1.0 means the coefficients must already be
            // normalised to a0 = 1.
            h *= (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
        }
        out[i] = h;
    }
}

std::vector<Complex> ChainResponse(const OutputChain& chain, std::span<const double> frequencyHz) {
    std::vector<Complex> out(frequencyHz.size());
    ChainResponse(chain, frequencyHz, out);
    return out;
}

// Returns one value per requested frequency, NaN outside the measured range or when there is no
// phase. The phase is unwrapped first because interpolating across a jump from -180 to 180 degrees
// would pass through unrelated angles.
std::vector<Complex> MeasurementOnGrid(const Measurement& m, std::span<const double> frequencyHz) {
    std::vector<Complex> out(frequencyHz.size(), Complex(kNaN, kNaN));
    if (!m.hasPhase() || m.empty()) {
        return out;
    }
    // Unwrap with the local slope as the predictor: a response that arrives late turns its
    // phase by more than half a turn between points at high frequencies, and a plain unwrap would
    // lose whole turns there.
    const size_t n = m.size();
    std::vector<double> phase(n);
    phase[0] = m.phaseDeg[0] * kPi / 180.0;
    double slope = 0.0;  // radians per hertz
    for (size_t i = 1; i < n; ++i) {
        const double df = m.frequencyHz[i] - m.frequencyHz[i - 1];
        const double predicted = phase[i - 1] + slope * df;
        const double measured = m.phaseDeg[i] * kPi / 180.0;
        // The remainder picks the whole number of turns that lands nearest the prediction. In
        // degrees: from 0 with -200 predicted, a measured 150 differs by 350, which reduces to -10
        // and gives -210. Without the prediction it would stay at 150, a full turn off.
        phase[i] = predicted + std::remainder(measured - predicted, 2.0 * kPi);
        const double local = (phase[i] - phase[i - 1]) / df;
        // The first step has no earlier slope to blend with, so it sets the estimate. Later steps
        // move it by only 30 percent, which keeps one noisy point from upsetting the next
        // prediction. Strictly rising frequencies keep df above zero.
        slope = i == 1 ? local : 0.7 * slope + 0.3 * local;
    }
    for (size_t k = 0; k < frequencyHz.size(); ++k) {
        const double f = frequencyHz[k];
        // Written as a negation so that a NaN frequency is skipped too. Passing it also guarantees
        // that lower_bound finds an element to dereference.
        if (!(f >= m.frequencyHz.front() && f <= m.frequencyHz.back())) {
            continue;
        }
        const auto it = std::lower_bound(m.frequencyHz.begin(), m.frequencyHz.end(), f);
        const auto i = static_cast<size_t>(it - m.frequencyHz.begin());
        double db, ph;
        // Also covers the first measured point, where i is 0 and there is no left neighbour.
        if (*it == f) {
            db = m.magnitudeDb[i];
            ph = phase[i];
        } else {
            const size_t j = i - 1;
            const double t =
                std::log(f / m.frequencyHz[j]) / std::log(m.frequencyHz[i] / m.frequencyHz[j]);
            // Phase is interpolated over linear frequency because a pure delay is a straight line
            // there, while level uses log frequency. For 200 Hz between points at 100 and 400 Hz,
            // t is 0.5 but tl is 1/3.
            const double tl = (f - m.frequencyHz[j]) / (m.frequencyHz[i] - m.frequencyHz[j]);
            db = m.magnitudeDb[j] + t * (m.magnitudeDb[i] - m.magnitudeDb[j]);
            ph = phase[j] + tl * (phase[i] - phase[j]);
        }
        out[k] = std::polar(std::pow(10.0, db / 20.0), ph);
    }
    return out;
}

// Points sit at 10 * 2^(k / ppo), anchored at 10 Hz and not at f0, so grids of equal density share
// their points whatever their range. An invalid range or density gives an empty grid.
std::vector<double> LogGrid(double f0, double f1, int pointsPerOctave) {
    std::vector<double> grid;
    if (!(f0 > 0.0 && f1 >= f0) || pointsPerOctave < 1) {
        return grid;
    }
    const int ppo = std::min(pointsPerOctave, 384);
    // The small subtraction stops rounding from lifting a whole index to the next one, which would
    // lose a point lying exactly on f0.
    const int k0 = static_cast<int>(std::ceil(std::log2(f0 / 10.0) * ppo - 1e-9));
    for (int k = k0;; ++k) {
        const double f = 10.0 * std::pow(2.0, static_cast<double>(k) / ppo);
        if (f > f1 * (1.0 + 1e-12)) {
            break;
        }
        if (f >= f0 * (1.0 - 1e-12)) {
            grid.push_back(f);
        }
    }
    return grid;
}

// The indices run from 48, which is 20 Hz, to 526, about 19.9 kHz: 479 points. 20 kHz itself is
// not on the grid.
std::vector<double> SystemGrid() {
    return LogGrid(20.0, 20000.0, 48);
}

std::string NoPhaseMessage(const std::string& outputName, bool chinese) {
    if (chinese) {
        return outputName +
               " 的测量没有相位：可以显示，但不能参与求和（请导入带相位的测量或脉冲响应）";
    }
    return outputName +
           "'s measurement has no phase: it can be shown but not summed (load a measurement "
           "with phase, or an impulse response)";
}

// Pairs a summed output's low-pass with another summed output's high-pass when the corners lie
// less than half an octave apart. Corners of 80 and 100 Hz have a ratio of 0.8 and meet at their
// geometric mean, 89.4 Hz. One output can belong to several junctions. The loss stays NaN until
// ComputeSystemResponse fills it in.
std::vector<Junction> FindJunctions(std::span<const SystemOutput> outputs) {
    std::vector<Junction> junctions;
    for (const SystemOutput& low : outputs) {
        if (!low.summed || low.chain.lowPassHz <= 0.0) {
            continue;
        }
        for (const SystemOutput& high : outputs) {
            // An output with both corners close together must not be paired with itself.
            if (&high == &low || !high.summed || high.chain.highPassHz <= 0.0) {
                continue;
            }
            const double ratio = low.chain.lowPassHz / high.chain.highPassHz;
            if (ratio > 1.0 / std::sqrt(2.0) && ratio < std::sqrt(2.0)) {
                junctions.push_back({low.channel, high.channel,
                                     std::sqrt(low.chain.lowPassHz * high.chain.highPassHz), kNaN});
            }
        }
    }
    std::sort(junctions.begin(), junctions.end(),
              [](const Junction& a, const Junction& b) { return a.frequencyHz < b.frequencyHz; });
    return junctions;
}

// Averages, over a third of an octave either side of the crossover, how far the complex sum falls
// below the power sum. Equal levels in phase give about -3 dB, 90 degrees apart gives 0, and
// cancellation gives a positive loss. Points where either response is NaN are left out; if none
// remain the result is NaN.
double JunctionLossDb(std::span<const double> frequencyHz, std::span<const Complex> a,
                      std::span<const Complex> b, double crossoverHz) {
    const double lo = crossoverHz * std::pow(2.0, -1.0 / 3.0);
    const double hi = crossoverHz * std::pow(2.0, 1.0 / 3.0);
    double total = 0.0;
    int count = 0;
    for (size_t i = 0; i < frequencyHz.size() && i < a.size() && i < b.size(); ++i) {
        if (frequencyHz[i] < lo || frequencyHz[i] > hi || !std::isfinite(a[i].real()) ||
            !std::isfinite(b[i].real())) {
            continue;
        }
        total += PowerToDb(std::norm(a[i]) + std::norm(b[i])) - PowerToDb(std::norm(a[i] + b[i]));
        ++count;
    }
    return count > 0 ? total / count : kNaN;
}

// Puts one curve into the result per output, in the same order and even without a measurement,
// because the summing below uses one index for both lists.
SystemResponse ComputeSystemResponse(std::span<const SystemOutput> outputs,
                                     std::span<const double> frequencyHz) {
    SystemResponse r;
    r.frequencyHz.assign(frequencyHz.begin(), frequencyHz.end());
    const size_t n = frequencyHz.size();
    std::vector<Complex> chain(n);
    for (const SystemOutput& output : outputs) {
        OutputCurve curve;
        curve.channel = output.channel;
        const Measurement* m = output.measurement;
        if (m != nullptr && !m->empty()) {
            curve.shown = true;
            curve.hasPhase = m->hasPhase();
            ChainResponse(output.chain, frequencyHz, chain);
            if (curve.hasPhase) {
                curve.value = MeasurementOnGrid(*m, frequencyHz);
                curve.magnitudeDb.resize(n);
                curve.phaseDeg.resize(n);
                for (size_t i = 0; i < n; ++i) {
                    curve.value[i] *= chain[i];
                    const bool ok = std::isfinite(curve.value[i].real());
                    curve.magnitudeDb[i] = ok ? PowerToDb(std::norm(curve.value[i])) : kNaN;
                    curve.phaseDeg[i] =
                        ok ? WrapDegrees(std::arg(curve.value[i]) * 180.0 / kPi) : kNaN;
                }
            } else {
                // Without phase only levels can be combined, so the chain's gain is added in
                // decibels. The complex value stays empty, and such a curve must be kept out of
                // the sum and the junction loss.
                curve.magnitudeDb = ResampleDb(*m, frequencyHz);
                for (size_t i = 0; i < n; ++i) {
                    curve.magnitudeDb[i] += PowerToDb(std::norm(chain[i]));
                }
            }
        }
        r.outputs.push_back(std::move(curve));
    }

    // The sum of the ticked outputs that have a measurement.
    std::vector<size_t> summed;
    for (size_t k = 0; k < outputs.size(); ++k) {
        if (!outputs[k].summed || !r.outputs[k].shown) {
            continue;
        }
        // One ticked output without phase cancels the whole sum, since a total that left it out
        // would mislead. A ticked output without any measurement is merely passed over.
        if (!r.outputs[k].hasPhase) {
            const std::string name = outputs[k].label.empty()
                                         ? "CH " + std::to_string(outputs[k].channel + 1)
                                         : outputs[k].label;
            r.sumError = NoPhaseMessage(name);
            r.sumErrorZh = NoPhaseMessage(name, true);
            summed.clear();
            break;
        }
        summed.push_back(k);
    }
    if (summed.empty()) {
        // Keeps the more specific message about missing phase if the loop above has set it.
        if (r.sumError.empty()) {
            r.sumError = "No output with a measurement is ticked for the sum";
            r.sumErrorZh = "没有勾选带测量的输出参与求和";
        }
    } else {
        r.summed = true;
        r.sumDb.resize(n);
        r.sumPhaseDeg.resize(n);
        r.powerSumDb.resize(n);
        for (size_t i = 0; i < n; ++i) {
            Complex sum(0.0, 0.0);
            double power = 0.0;
            // A NaN from one output makes the total NaN, so the sum exists only where all summed
            // outputs have data. Two equal outputs in phase reach about 6 dB above one alone,
            // while the power sum, which ignores phase, shows about 3 dB.
            for (const size_t k : summed) {
                sum += r.outputs[k].value[i];
                power += std::norm(r.outputs[k].value[i]);
            }
            const bool ok = std::isfinite(sum.real());
            r.sumDb[i] = ok ? PowerToDb(std::norm(sum)) : kNaN;
            r.sumPhaseDeg[i] = ok ? WrapDegrees(std::arg(sum) * 180.0 / kPi) : kNaN;
            r.powerSumDb[i] = ok ? PowerToDb(power) : kNaN;
        }
    }

    r.junctions = FindJunctions(outputs);
    for (Junction& j : r.junctions) {
        const OutputCurve* lower = nullptr;
        const OutputCurve* upper = nullptr;
        for (const OutputCurve& c : r.outputs) {
            // If several curves share a channel, the first one is used.
            lower = c.channel == j.lower && lower == nullptr ? &c : lower;
            upper = c.channel == j.upper && upper == nullptr ? &c : upper;
        }
        if (lower != nullptr && upper != nullptr && lower->hasPhase && upper->hasPhase) {
            j.lossDb = JunctionLossDb(r.frequencyHz, lower->value, upper->value, j.frequencyHz);
        }
    }
    return r;
}

}  // namespace dsptuner
