// diff: the processor's parameters against a preset, by name.

#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "cli/PresetView.h"
#include "core/model/Compare.h"

namespace dsptuner::cli {

// Both sides are compared as models in memory: the processor is read whole, the link is closed,
// and CompareImages then works on the mirror that the session still holds.
int RunDiff(CommandContext& context) {
    const std::string path(context.arguments[0]);
    // The preset is checked before any connection.
    const PresetFile preset = LoadPreset(path);
    DeviceSession session(context.global);
    session.connect();
    session.readAll();
    session.close();
    // The argument order fixes the direction of the whole output: the processor goes in first and
    // comes back as d.a, the preset second as d.b.
    const std::vector<ParamDifference> differences = session.device().withMirrors(
        [&](const DeviceMirrors& m) { return CompareImages(m.model, preset.model()); });

    if (context.global.json) {
        // Indexed by the number of d.kind, so the strings must stay in the order of
        // ParamDifference::Kind, and a new kind needs its string here.
        static constexpr const char* kKinds[] = {"parameter", "band", "extension"};
        JsonWriter json(context.out);
        json.beginObject();
        json.key("file").value(path);
        json.key("differences").beginArray();
        for (const ParamDifference& d : differences) {
            json.beginObject();
            json.key("kind").value(kKinds[static_cast<int>(d.kind)]);
            // Group and param, or set and band, are written only for the kind they belong to; an
            // extension is identified by its name alone.
            if (d.kind == ParamDifference::Kind::Parameter) {
                json.key("group").value(d.group).key("param").value(d.param);
            } else if (d.kind == ParamDifference::Kind::EqBand) {
                json.key("set").value(d.set).key("band").value(d.band);
            }
            json.key("name").value(d.name);
            json.key("device").value(d.a);
            json.key("preset").value(d.b);
            json.endObject();
        }
        json.endArray();
        json.endObject().finish();
        // Differences are a result and not a failure, so a script has to look at the array rather
        // than the exit status.
        return kExitSuccess;
    }
    context.out << "--- the processor\n+++ " << path << '\n';
    for (const ParamDifference& d : differences) {
        context.out << d.name << ": " << d.a << " -> " << d.b << '\n';
    }
    const size_t n = differences.size();
    // A count of 0 gives the sentence, 1 gives "1 difference" and 2 gives "2 differences".
    context.out << (n == 0 ? std::string("the processor holds the preset's parameters and EQ bands")
                           : std::to_string(n) + " difference" + (n == 1 ? "" : "s"))
                << '\n';
    return kExitSuccess;
}

}  // namespace dsptuner::cli
