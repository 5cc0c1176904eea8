#pragma once

// The automatic EQ fit: from a measured response and a target to the bands of one EQ set, within
// what the processor can store.
//
// The result is what the processor will hold: every band is quantised through the band record's
// own encoder (gain in 0.1 dB steps, whole hertz, Q code trunc(Q x 1000)), and every figure of
// the report is computed from those stored values with the same filter math the curve editor
// draws. Writing the records (SetEqBandRecord) therefore gives exactly the reported curve.
//
// Pure functions apart from the optional cancel flag: safe from any thread.

#include <atomic>
#include <span>
#include <string>
#include <vector>

#include "core/measure/Measurement.h"
#include "core/model/Encoding.h"

namespace dsptuner {

struct FitConstraints {
    int set = 7;                  // the EQ set fixes the band count and the reserved bands
    std::vector<EqBand> current;  // the set's bands now (crossover bands are kept as they are)
    double f0 = 20.0;             // the range fitted and reported, Hz
    double f1 = 20000.0;
    double maxBoostDb = 6.0;
    double maxCutDb = -15.0;  // negative
    double minQ = 0.1;
    double maxQ = 10.0;        // peaking bands
    double maxShelfQ = 2.0;    // shelves, as the band editor clamps them
    bool allowShelves = true;  // a low/high shelf at the range's ends where it helps
    bool cutsOnly = false;
    int maxBands = -1;  // at most this many bands used; -1 = every free band of the set
    // Dips narrower than this get at most narrowDipBoostDb of boost beyond their surroundings.
    double narrowDipOctaves = 1.0 / 6.0;
    double narrowDipBoostDb = 3.0;
};

struct FitBandInfo {
    int band = 0;         // index in the set
    bool fitted = false;  // false: left flat, or kept as it was
    bool kept = false;    // a crossover band or a linked section, left as it was
    EqBand stored;        // decoded from `record`
    EqBandRecord record{};
    std::string text;  // "cut -4.3 dB at 117 Hz, Q 5.120"
    std::string textZh;
};

struct FitReport {
    double f0 = 0.0;
    double f1 = 0.0;
    int points = 0;
    double rmsBeforeDb = 0.0;  // of (measured + kept bands - target) over the range's points
    double maxBeforeDb = 0.0;  // largest |...|
    double rmsAfterDb = 0.0;   // with the quantised bands
    double maxAfterDb = 0.0;
    double ms = 0.0;
    int bandsUsed = 0;
    std::vector<double> dipsLeftHz;  // narrow dips not boosted into, by centre frequency
    std::vector<std::string> lines;  // the whole report, English
    std::vector<std::string> linesZh;
};

struct FitResult {
    bool ok = false;
    std::string error;               // when !ok (and "cancelled" when the cancel flag was raised)
    std::vector<FitBandInfo> bands;  // every edited band of the set, in order
    FitReport report;
};

// The number of bands of `set` a fit result covers: the bands its editor holds (bands 13 and 14
// of an output set are the high-frequency-delay filters and never part of it; 10..12 are
// covered but kept, see IsLinkedSection). 0 for a bad set.
int FitBandCount(int set);

// True for the band types the fit keeps as they are (low/high-pass and crossover sections).
bool IsKeptBandType(int type);

// In the channel sets (7..14) band 9 (shown as band 10) carries bands 10..12 as its linked
// crossover sections: the curve editor hides them and moves them with band 9, so the fit never
// places a correction there (it could be neither seen nor edited).
inline constexpr int kFirstChannelSet = 7;
inline constexpr int kLastChannelSet = 14;
inline constexpr int kLinkCarrierBand = 9;
bool IsLinkedSection(int set, int band);

// True for a band the fit leaves as it is: a crossover type, a linked section, or a channel's
// band 9 while its sections carry anything (they would follow its frequency). `current` holds
// the set's bands (missing ones count as flat).
bool IsKeptBand(int set, int band, std::span<const EqBand> current);

FitResult FitEq(const Measurement& measured, const Target& target, const FitConstraints& limits,
                const std::atomic<bool>* cancel = nullptr);

// The summed response in dB of `bands` (types as stored; type 0 counts as flat) at each
// frequency, with the filter math of the curve editor.
std::vector<double> EqResponseDb(std::span<const EqBand> bands,
                                 std::span<const double> frequencyHz);
// The same into `out` (size of frequencyHz), allocation-free for live redrawing.
void EqResponseDb(std::span<const EqBand> bands, std::span<const double> frequencyHz,
                  std::span<double> out);

// The measured response with `bands` applied: what the listener should hear afterwards.
Measurement PredictedResponse(const Measurement& measured, std::span<const EqBand> bands);

}  // namespace dsptuner
