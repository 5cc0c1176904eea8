#pragma once

// Which section types make up a crossover slope or a band with linked sections. A crossover is a
// band that carries three linked sections: section 1 is the band itself, sections 2-4 its links.
// Sections of type Peaking at 0 dB are flat, so a short slope fills its unused sections with 1.

#include <array>
#include <string_view>

#include "core/dsp/FilterMath.h"

namespace dsptuner {

using SectionTypes = std::array<FilterType, 4>;

// One named crossover slope, in the order the output page lists them (index = family index).
struct CrossoverFamily {
    std::string_view name;  // as listed by the output page; empty for the flat family 11
    SectionTypes lowPass;
    SectionTypes highPass;
};

inline constexpr int kCrossoverFamilyCount = 12;
inline constexpr int kFlatCrossoverFamily = 11;

// The table itself, for pages that list the names.
extern const std::array<CrossoverFamily, kCrossoverFamilyCount> kCrossoverFamilies;

// The four section types of family `familyIndex` (0-11; any other index gives family 0). The
// caller picks the family by the parity of the carrying band's current type (IsLowPassFamily)
// and sets the carrying band's gain to 0 dB before writing the types.
SectionTypes CrossoverSectionTypes(int familyIndex, bool lowPass);

// The four section types for a band with links when the user picks menu type 1-5 (PEQ, LP, HP,
// LS, HS). LP and HP give a 4th-order Butterworth. Any other menu type gives four flat PEQ
// sections. The carrying band's gain is set to 0 dB first.
SectionTypes LinkedBandSectionTypes(int menuType);

// The inverse of the two tables above, for showing a band with links.
struct SectionIdentity {
    bool matched = false;  // false: familyIndex is 0, and the caller keeps its own menu type
    int familyIndex = 0;   // 0-11 crossover family; 12 and 13 for the LS and HS menu choices
    int menuType = 0;      // 1 PEQ, 2 LP, 3 HP, 4 LS, 5 HS; 0 when not matched
};
SectionIdentity IdentifySectionTypes(const SectionTypes& sections);

}  // namespace dsptuner
