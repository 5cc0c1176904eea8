#pragma once

// The filter math the EQ controls draw with: a thin seam over the core's filter module
// (core/dsp), in the plain integer type codes the band records and widgets carry. The curve
// editor, the preview and the band area reach coefficients, band curves and the crossover tables
// only through here, so the drawings and the processor writes share one computation.

#include <array>

#include "core/common/SampleRate.h"

namespace dsptuner::eqmath {

inline constexpr double kSampleRate = kSampleRateHz;
inline constexpr int kCurvePoints = 512;
inline constexpr double kAxisMinHz = 18.0;
inline constexpr double kAxisMaxHz = 23000.0;

struct Biquad {
    double a1 = 0, a2 = 0, b0 = 1, b1 = 0, b2 = 0;
};

using BandCurve = std::array<float, kCurvePoints>;  // same shape as the core's BandCurve

struct BandParams {
    int type = 1;
    double gainDb = 0;
    double frequencyHz = 1000;
    double q = 1.41;
};

Biquad ComputeBiquad(int type, double gainDb, double frequencyHz, double q, double levelDb,
                     double sampleRate);

// The 512-point response of one band on the editor's logarithmic axis (plot width in pixels).
BandCurve ComputeBandCurve(const BandParams& band, double axisMinHz, double axisMaxHz,
                           double plotWidth);

// The magnitude (dB) of one section at one frequency, by the same formula as the band curve.
double MagnitudeDb(const Biquad& biquad, double frequencyHz);

std::array<int, 4> CrossoverSectionTypes(int family, bool lowPassFamily);
std::array<int, 4> LinkedBandSectionTypes(int menuType);

struct SectionIdentity {
    int family = 0;
    int menuType = 0;  // 0 when no row matched: the caller keeps its own default
    bool matched = false;
};
SectionIdentity IdentifySectionTypes(const std::array<int, 4>& sectionTypes);

double RoundToTenth(double x);

}  // namespace dsptuner::eqmath
