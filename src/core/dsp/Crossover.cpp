/*
 * Translates between a choice of crossover slope or band type and the four filter section types
 * that realise it, using constant tables. Two lookups go from the choice to the sections, one by
 * family index and direction, the other by menu type. A third goes back from a section set through
 * a separate identity table. That table repeats the section sets of the other two, so a family
 * that is added, moved or changed needs its identity rows changed as well.
 */
#include "core/dsp/Crossover.h"

#include <algorithm>

namespace dsptuner {
namespace {

constexpr FilterType kPeq = FilterType::Peaking;
constexpr FilterType kLp1 = FilterType::FirstOrderLowPass;
constexpr FilterType kHp1 = FilterType::FirstOrderHighPass;
constexpr FilterType kLpBessel = FilterType::BesselLowPass;
constexpr FilterType kHpBessel = FilterType::BesselHighPass;
constexpr FilterType kLpButter = FilterType::ButterworthLowPass;
constexpr FilterType kHpButter = FilterType::ButterworthHighPass;
// In the tables below a Q1 section is always followed by a first-order one, together the
// Butterworth 18 dB slope, and Q1307 by Q0541, the 24 dB slope. The 36 and 48 dB LinkwitzRiely
// rows are those pairs used twice.
constexpr FilterType kLpQ1 = FilterType::LowPassQ1;
constexpr FilterType kHpQ1 = FilterType::HighPassQ1;
constexpr FilterType kLpQ1307 = FilterType::LowPassQ1307;
constexpr FilterType kHpQ1307 = FilterType::HighPassQ1307;
constexpr FilterType kLpQ0541 = FilterType::LowPassQ0541;
constexpr FilterType kHpQ0541 = FilterType::HighPassQ0541;
constexpr FilterType kLpCheby = FilterType::ChebyshevLowPass;
constexpr FilterType kHpCheby = FilterType::ChebyshevHighPass;

// A type set carries no gain, so these sections are flat only while their gain is 0 dB.
constexpr SectionTypes kFlat = {kPeq, kPeq, kPeq, kPeq};

struct MenuSections {
    int menuType;
    SectionTypes sections;
};
constexpr MenuSections kLinkedBandSections[] = {
    {1, kFlat},                                      // PEQ
    {2, {kLpQ1307, kLpQ0541, kPeq, kPeq}},           // LP: Butterworth 24dB
    {3, {kHpQ1307, kHpQ0541, kPeq, kPeq}},           // HP: Butterworth 24dB
    {4, {FilterType::LowShelf, kPeq, kPeq, kPeq}},   // LS
    {5, {FilterType::HighShelf, kPeq, kPeq, kPeq}},  // HS
};

// familyIndex must equal the row's position in kCrossoverFamilies, and menuType tells the
// direction: 2 for low-pass, 3 for high-pass. The flat family is the same both ways, so it has one
// row, with menu type 1.
struct IdentityRow {
    SectionTypes sections;
    int familyIndex;
    int menuType;
};
// First match wins. The LS and HS rows give family 12 and 13, beyond the crossover list: the
// page then shows no crossover family for them.
constexpr IdentityRow kIdentityRows[] = {
    {{kLp1, kLp1, kPeq, kPeq}, 0, 2},
    {{kHp1, kHp1, kPeq, kPeq}, 0, 3},
    {{kLpButter, kLpButter, kPeq, kPeq}, 1, 2},
    {{kHpButter, kHpButter, kPeq, kPeq}, 1, 3},
    {{kLpQ1, kLp1, kLpQ1, kLp1}, 2, 2},
    {{kHpQ1, kHp1, kHpQ1, kHp1}, 2, 3},
    {{kLpQ1307, kLpQ0541, kLpQ1307, kLpQ0541}, 3, 2},
    {{kHpQ1307, kHpQ0541, kHpQ1307, kHpQ0541}, 3, 3},
    {{kLpBessel, kPeq, kPeq, kPeq}, 4, 2},
    {{kHpBessel, kPeq, kPeq, kPeq}, 4, 3},
    {{kLpBessel, kLp1, kPeq, kPeq}, 5, 2},
    {{kHpBessel, kHp1, kPeq, kPeq}, 5, 3},
    {{kLpBessel, kLpBessel, kPeq, kPeq}, 6, 2},
    {{kHpBessel, kHpBessel, kPeq, kPeq}, 6, 3},
    {{kLpButter, kPeq, kPeq, kPeq}, 7, 2},
    {{kHpButter, kPeq, kPeq, kPeq}, 7, 3},
    {{kLpQ1, kLp1, kPeq, kPeq}, 8, 2},
    {{kHpQ1, kHp1, kPeq, kPeq}, 8, 3},
    {{kLpQ1307, kLpQ0541, kPeq, kPeq}, 9, 2},
    {{kHpQ1307, kHpQ0541, kPeq, kPeq}, 9, 3},
    {{kLpCheby, kPeq, kPeq, kPeq}, 10, 2},
    {{kHpCheby, kPeq, kPeq, kPeq}, 10, 3},
    {kFlat, 11, 1},
    {{FilterType::LowShelf, kPeq, kPeq, kPeq}, 12, 4},
    {{FilterType::HighShelf, kPeq, kPeq, kPeq}, 13, 5},
};

}  // namespace

// clang-format off
const std::array<CrossoverFamily, kCrossoverFamilyCount> kCrossoverFamilies = {{
    // name                  low-pass sections 1-4                       high-pass sections 1-4
    {"LinkwitzRiely 12dB", {kLp1,      kLp1,      kPeq,     kPeq},     {kHp1,      kHp1,      kPeq,     kPeq}},
    {"LinkwitzRiely 24dB", {kLpButter, kLpButter, kPeq,     kPeq},     {kHpButter, kHpButter, kPeq,     kPeq}},
    {"LinkwitzRiely 36dB", {kLpQ1,     kLp1,      kLpQ1,    kLp1},     {kHpQ1,     kHp1,      kHpQ1,    kHp1}},
    {"LinkwitzRiely 48dB", {kLpQ1307,  kLpQ0541,  kLpQ1307, kLpQ0541}, {kHpQ1307,  kHpQ0541,  kHpQ1307, kHpQ0541}},
    {"Bessel 12dB",        {kLpBessel, kPeq,      kPeq,     kPeq},     {kHpBessel, kPeq,      kPeq,     kPeq}},
    {"Bessel 18dB",        {kLpBessel, kLp1,      kPeq,     kPeq},     {kHpBessel, kHp1,      kPeq,     kPeq}},
    {"Bessel 24dB",        {kLpBessel, kLpBessel, kPeq,     kPeq},     {kHpBessel, kHpBessel, kPeq,     kPeq}},
    {"Butterworth 12dB",   {kLpButter, kPeq,      kPeq,     kPeq},     {kHpButter, kPeq,      kPeq,     kPeq}},
    {"Butterworth 18dB",   {kLpQ1,     kLp1,      kPeq,     kPeq},     {kHpQ1,     kHp1,      kPeq,     kPeq}},
    {"Butterworth 24dB",   {kLpQ1307,  kLpQ0541,  kPeq,     kPeq},     {kHpQ1307,  kHpQ0541,  kPeq,     kPeq}},
    {"Chebyshev 12dB",     {kLpCheby,  kPeq,      kPeq,     kPeq},     {kHpCheby,  kPeq,      kPeq,     kPeq}},
    {"",                   kFlat,                                      kFlat},
}};
// clang-format on

SectionTypes CrossoverSectionTypes(int familyIndex, bool lowPass) {
    // An index outside 0-11 falls back to family 0, not to the flat one. The 12 that
    // IdentifySectionTypes reports for a low shelf would therefore give two first-order sections
    // here.
    const bool known = familyIndex >= 0 && familyIndex < kCrossoverFamilyCount;
    const CrossoverFamily& family = kCrossoverFamilies[known ? familyIndex : 0];
    return lowPass ? family.lowPass : family.highPass;
}

SectionTypes LinkedBandSectionTypes(int menuType) {
    for (const MenuSections& row : kLinkedBandSections) {
        if (row.menuType == menuType) {
            return row.sections;
        }
    }
    return kFlat;
}

// All four types must match in order: Q1307, Q0541 and two Peaking low-pass sections give family 9
// with menu type 2, while the same pair swapped matches nothing.
SectionIdentity IdentifySectionTypes(const SectionTypes& sections) {
    const auto* row = std::find_if(std::begin(kIdentityRows), std::end(kIdentityRows),
                                   [&](const IdentityRow& r) { return r.sections == sections; });
    if (row == std::end(kIdentityRows)) {
        // The family index is 0 here too, which is also a real family, so callers must test
        // matched first.
        return {};
    }
    return {.matched = true, .familyIndex = row->familyIndex, .menuType = row->menuType};
}

}  // namespace dsptuner
