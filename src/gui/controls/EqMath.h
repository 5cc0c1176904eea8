#pragma once

// The filter math the EQ controls draw with: a thin seam over the core's filter module
// (core/dsp), in the plain integer type codes the band records and widgets carry. The curve
// editor, the preview and the band area reach coefficients, band curves and the crossover tables
// only through here, so the drawings and the processor writes share one computation.

#include <array>

#include "core/dsp/BandCurve.h"
#include "core/dsp/FilterMath.h"

namespace dsptuner::eqmath {

// The widgets count points with int.
inline constexpr int kCurvePoints = static_cast<int>(dsptuner::kCurvePoints);
using dsptuner::BandCurve;
using dsptuner::kAxisMaxHz;
using dsptuner::kAxisMinHz;

struct BandParams {
    int type = 1;
    double gainDb = 0;
    double frequencyHz = 1000;
    double q = 1.41;
};

Biquad ComputeBiquad(int type, double gainDb, double frequencyHz, double q, double levelDb = 0.0,
                     double sampleRateHz = kSampleRateHz);

// The 512-point response of one band on the editor's logarithmic axis (plot width in pixels).
BandCurve ComputeBandCurve(const BandParams& band, double axisMinHz, double axisMaxHz,
                           double plotWidth);

std::array<int, 4> CrossoverSectionTypes(int family, bool lowPassFamily);
std::array<int, 4> LinkedBandSectionTypes(int menuType);

struct SectionIdentity {
    int family = 0;
    int menuType = 0;  // 0 when no row matched: the caller keeps its own default
    bool matched = false;
};
SectionIdentity IdentifySectionTypes(const std::array<int, 4>& sectionTypes);

using dsptuner::RoundToTenth;

}  // namespace dsptuner::eqmath
