/*
 * Looks up processor models in the profile table by name and checks the answers its helper
 * functions derive from it. One test sends known, differently cased and unknown names through the
 * same five lookups; the other walks the table from begin to end and checks each profile against
 * its own list of sources.
 */
#include "core/model/ModelProfiles.h"

#include <gtest/gtest.h>

#include <iterator>

#include "core/model/Identity.h"

namespace dsptuner {
namespace {

// Every per-model answer from the one table, in whatever case the processor reports its name:
// the home-automation check once compared exactly in one caller and case-insensitively in another.
TEST(ModelProfiles, AnswersPerModelWhateverTheCase) {
    struct Case {
        const char* name;
        bool supported;
        int layout;
        bool hdmi;
        bool home;
    };
    // The whole name must match: 8H830XZ gives 534, 8H830XZZ gives 537, and a trailing space makes
    // the name unknown. Unknown and empty names get layout 512 with HDMI and home automation
    // present. BAK652 gets the same three answers, so only the lookup itself tells whether a model
    // is supported.
    const Case cases[] = {
        {"NX830", true, 530, true, true},     {"nx480", true, 528, false, true},
        {"8H830XZ", true, 534, true, false},  {"8h830xz", true, 534, true, false},
        {"8H830XZZ", true, 537, true, true},  {"BAK652", true, 512, true, true},
        {"Rb63xz", true, 535, false, true},   {"GA9.3", true, 536, true, true},
        {"Unknown", false, 512, true, true},  {"", false, 512, true, true},
        {"8H830XZ ", false, 512, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindModelProfile(c.name) != nullptr, c.supported);
        EXPECT_EQ(IsSupportedModel(c.name), c.supported);
        EXPECT_EQ(MusicSourceLayout(c.name), c.layout);
        EXPECT_EQ(HasHdmi(c.name), c.hdmi);
        EXPECT_EQ(HasHomeAutomation(c.name), c.home);
    }
}

TEST(ModelProfiles, EveryReplacementIsAnAllowedSource) {
    // Adding or removing a profile must change this count too.
    EXPECT_EQ(std::distance(ModelProfilesBegin(), ModelProfilesEnd()), 16);
    for (const ModelProfile* p = ModelProfilesBegin(); p != ModelProfilesEnd(); ++p) {
        SCOPED_TRACE(std::string(p->name));
        EXPECT_NE(
            std::find(p->allowedSources.begin(), p->allowedSources.end(), p->sourceReplacement),
            p->allowedSources.end());
    }
}

}  // namespace
}  // namespace dsptuner
