/*
 * Answers questions about a processor model from one constant table. Each question goes through
 * FindModelProfile, a linear search by name, and supplies its own answer when no row matches. The
 * table is never changed, so lookups need no lock and the returned pointers stay valid while the
 * program runs.
 */
#include "core/model/ModelProfiles.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace dsptuner {
namespace {

// Both flag columns are plain bools, so the compiler would not notice them swapped; the names make
// each row readable.
constexpr bool kHdmi = true;
constexpr bool kNoHdmi = false;
constexpr bool kHome = true;
constexpr bool kNoHome = false;

// clang-format off
const ModelProfile kProfiles[] = {
    // name        allowed music sources               replace  layout  HDMI     home automation
    {"NX830",    {0, 1, 2, 3, 5, 6, 11},              0,       530,    kHdmi,   kHome},
    {"NX620",    {5, 6, 11},                          11,      529,    kNoHdmi, kHome},
    {"LM4.2",    {0, 1, 2, 3, 5},                     0,       527,    kHdmi,   kHome},
    {"GA4.2",    {0, 1, 2, 5},                        0,       536,    kHdmi,   kHome},
    {"GA9.3",    {0, 1, 2, 5},                        0,       536,    kHdmi,   kHome},
    {"NX480",    {5, 8, 11},                          11,      528,    kNoHdmi, kHome},
    {"NX470",    {5, 11},                             11,      538,    kNoHdmi, kHome},
    {"BAK652",   {0, 1, 2, 3},                        0,       kDefaultMusicSourceLayout,
                                                                       kHdmi,   kHome},
    {"HL830",    {0, 1, 2, 3, 5, 6, 11, 12},          3,       532,    kHdmi,   kHome},
    {"8H830XZ",  {0, 1, 2, 3, 5, 6, 11, 12},          3,       534,    kHdmi,   kNoHome},
    {"8H830XZZ", {0, 1, 2, 3, 4, 5, 6, 11, 12},       5,       537,    kHdmi,   kHome},
    {"RB63XZ",   {5, 6, 8, 9, 11},                    11,      535,    kNoHdmi, kHome},
    {"RB64",     {5, 11},                             11,      538,    kNoHdmi, kHome},
    {"E6240",    {5, 11},                             11,      539,    kHdmi,   kHome},
    {"QE6240",   {0, 1, 2, 3, 5, 6, 11},              0,       540,    kHdmi,   kHome},
    {"WJ93",     {5, 11, 12, 13},                     11,      541,    kNoHdmi, kHome},
};
// clang-format on

}  // namespace

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts are needed because tolower is undefined for a negative char other than EOF.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole name must match, not a prefix: "8h830xz" finds 8H830XZ and never 8H830XZZ.
const ModelProfile* FindModelProfile(std::string_view moduleName) {
    const auto it =
        std::find_if(std::begin(kProfiles), std::end(kProfiles),
                     [&](const ModelProfile& p) { return EqualsIgnoreCase(p.name, moduleName); });
    return it == std::end(kProfiles) ? nullptr : &*it;
}

const ModelProfile* ModelProfilesBegin() {
    return std::begin(kProfiles);
}
const ModelProfile* ModelProfilesEnd() {
    return std::end(kProfiles);
}

// "ga4.2" gives 536; a name without a row gives 512.
int MusicSourceLayout(std::string_view moduleName) {
    const ModelProfile* profile = FindModelProfile(moduleName);
    return profile ? profile->musicSourceLayout : kDefaultMusicSourceLayout;
}

// The null test comes first, so an unknown name answers true without touching a profile: NX480
// gives false, E6240 true.
bool HasHdmi(std::string_view moduleName) {
    const ModelProfile* profile = FindModelProfile(moduleName);
    return !profile || profile->hasHdmi;
}

// 8H830XZ is the one row that answers false.
bool HasHomeAutomation(std::string_view moduleName) {
    const ModelProfile* profile = FindModelProfile(moduleName);
    return !profile || profile->hasHomeAutomation;
}

}  // namespace dsptuner
