/*
 * Translates integer type codes into the core's FilterType, passes the work to the core functions
 * and turns their results back into plain integers. Band curves also need a frequency axis, which
 * comes from a small per-thread cache so that repeated calls with the same plot width and limits
 * do not rebuild it.
 */
#include "gui/controls/EqMath.h"

#include <optional>

#include "core/dsp/Crossover.h"

namespace dsptuner::eqmath {

namespace {

// Codes outside 0..21 are all-pass sections, as the processor treats them.
FilterType ToFilterType(int type) {
    return type < 0 || type > 21 ? FilterType::AllPass : static_cast<FilterType>(type);
}

std::array<int, 4> ToCodes(const SectionTypes& types) {
    return {static_cast<int>(types[0]), static_cast<int>(types[1]), static_cast<int>(types[2]),
            static_cast<int>(types[3])};
}

// The axis precomputes 512 sines; an editor asks for the same one on every recompute.
const FrequencyAxis& AxisFor(double width, double minHz, double maxHz) {
    // One axis is kept per thread, so no lock is needed. The returned reference holds only until a
    // call on the same thread asks for other values, because emplace destroys the old axis; use it
    // at once, as ComputeBandCurve does.
    thread_local std::optional<FrequencyAxis> axis;
    if (!axis || axis->widthPx() != width || axis->minHz() != minHz || axis->maxHz() != maxHz) {
        axis.emplace(width, minHz, maxHz);
    }
    return *axis;
}

}  // namespace

Biquad ComputeBiquad(int type, double gainDb, double frequencyHz, double q, double levelDb,
                     double sampleRateHz) {
    return dsptuner::ComputeBiquad(ToFilterType(type), gainDb, frequencyHz, q, levelDb,
                                   sampleRateHz);
}

BandCurve ComputeBandCurve(const BandParams& band, double axisMinHz, double axisMaxHz,
                           double plotWidth) {
    const FilterBand filterBand{ToFilterType(band.type), band.frequencyHz, band.gainDb, band.q};
    return dsptuner::ComputeBandCurve(filterBand, AxisFor(plotWidth, axisMinHz, axisMaxHz));
}

std::array<int, 4> CrossoverSectionTypes(int family, bool lowPassFamily) {
    return ToCodes(dsptuner::CrossoverSectionTypes(family, lowPassFamily));
}

std::array<int, 4> LinkedBandSectionTypes(int menuType) {
    return ToCodes(dsptuner::LinkedBandSectionTypes(menuType));
}

SectionIdentity IdentifySectionTypes(const std::array<int, 4>& t) {
    // Codes outside 0..21 become all-pass before the comparison, so they can match a row as that
    // type.
    const dsptuner::SectionIdentity id = dsptuner::IdentifySectionTypes(
        {ToFilterType(t[0]), ToFilterType(t[1]), ToFilterType(t[2]), ToFilterType(t[3])});
    return {id.familyIndex, id.menuType, id.matched};
}

}  // namespace dsptuner::eqmath
