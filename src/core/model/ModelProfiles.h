#pragma once

// Everything the tool decides by processor model, in one table: whether the model is served,
// which music sources it can play, which layout its music source dialog takes, whether it has
// HDMI outputs and a home-automation module. Module names are matched without regard to letter
// case everywhere, as the processors report them inconsistently.

#include <initializer_list>
#include <string_view>

namespace dsptuner {

// The music source dialog's layout for a model that has none of its own (and for no processor).
inline constexpr int kDefaultMusicSourceLayout = 512;

struct ModelProfile {
    std::string_view name;
    // Music sources the model can play; any other selection becomes `sourceReplacement`.
    std::initializer_list<int> allowedSources;
    int sourceReplacement;
    int musicSourceLayout;
    bool hasHdmi;
    bool hasHomeAutomation;
};

// The profile of a supported model, or nullptr for a name the tool does not serve.
const ModelProfile* FindModelProfile(std::string_view moduleName);

// Every supported model, in the order of the table.
const ModelProfile* ModelProfilesBegin();
const ModelProfile* ModelProfilesEnd();

// The questions callers ask, each with the answer for an unknown name: an unknown model gets the
// default dialog layout, shows its HDMI settings and is offered home automation, as the
// processor itself is the one to say it has none.
int MusicSourceLayout(std::string_view moduleName);
bool HasHdmi(std::string_view moduleName);
bool HasHomeAutomation(std::string_view moduleName);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace dsptuner
