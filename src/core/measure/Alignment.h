#pragma once

// The alignment assistant: the delay and polarity that make two outputs add up over their
// crossover junction, in the processor's own steps (whole samples at 48 kHz, 0 or 1.5..100 ms,
// a 180° switch), and the same pairwise from the lowest junction up for a whole system.
//
// A delay a whole period away sums almost as well at the crossover frequency itself, so the
// search scores the junction's third-octave band on each side, compares every solution with an
// arrival-time estimate (the peak of the two responses' band-limited cross-correlation envelope)
// and says so when its choice lies a period or more from it.
//
// Pure functions: safe from any thread.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/measure/SystemResponse.h"

namespace dsptuner {

struct AlignmentOutput {
    int channel = 0;
    const Measurement* measurement = nullptr;  // must carry phase
    OutputChain chain;
};

struct AlignmentChoice {
    int delayedChannel = 0;   // the output whose delay is set
    int delaySamples = 0;     // its new total delay
    int invertedChannel = 0;  // the second output
    bool inverted = false;    // its new phase switch
    double lossBeforeDb = 0.0;
    double lossAfterDb = 0.0;
    double phaseBeforeDeg = 0.0;  // second minus first, at the crossover, -180..180
    double phaseAfterDeg = 0.0;
    double flatnessDb = 0.0;           // spread of the sum from fc/2 to 2·fc after the change
    double periodsFromEstimate = 0.0;  // whole periods between this and the arrival estimate
    double delayMs() const { return delaySamples / 48.0; }
};

struct PairAlignment {
    bool ok = false;
    std::string error;  // English
    std::string errorZh;
    int first = 0;  // channels
    int second = 0;
    double crossoverHz = 0.0;
    double estimatedOffsetMs = 0.0;  // arrival of the second minus the first, before
    AlignmentChoice best;
    std::optional<AlignmentChoice> runnerUp;  // a different solution within 0.5 dB
    std::vector<std::string> notes;           // warnings, English
    std::vector<std::string> notesZh;
};

struct PairOptions {
    double crossoverHz = 0.0;  // 0: from the two chains' crossover sections
    bool mayDelayFirst = true;
    bool mayDelaySecond = true;
    bool mayInvertSecond = true;
    // Channels that move together with the first output when it is delayed (earlier decisions
    // of a system alignment), with their chains; each must stay at a delay the processor can hold.
    std::vector<AlignmentOutput> group;
};

// The crossover two chains share: the first's low-pass corner and the second's high-pass corner
// (or the other way round) within half an octave; 0 when they share none.
double SharedCrossoverHz(const OutputChain& a, const OutputChain& b);

PairAlignment AlignPair(const AlignmentOutput& first, const AlignmentOutput& second,
                        const PairOptions& options = {});

struct SystemAlignment {
    bool ok = false;
    std::string error;
    std::string errorZh;
    std::vector<PairAlignment> steps;      // from the lowest junction up
    std::vector<AlignmentOutput> outputs;  // with every step's delay and polarity applied
};

// Aligns every junction found among `outputs`, lowest first; an output set by an earlier step
// keeps its setting relative to the others, later steps move the newcomer (or the whole
// aligned group together with its delay).
SystemAlignment AlignSystem(std::span<const AlignmentOutput> outputs);

}  // namespace dsptuner
