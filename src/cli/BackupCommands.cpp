// Whole-device backup and restore: the four modes, the settings and the remote key table in one
// archive (docs/backup-format.md). Progress goes to stderr, one line per step, so a script can
// keep stdout for the result.

#include <ostream>

#include "cli/CommandHandlers.h"
#include "cli/DeviceSession.h"
#include "cli/Json.h"
#include "core/model/DeviceBackup.h"

namespace dsptuner::cli {
namespace {

DeviceJobProgressFn ProgressTo(std::ostream& err, const char* job) {
    return [&err, job](const DeviceJobProgress& p) {
        err << job << ": [" << p.step << "/" << p.steps << "] " << p.what << '\n' << std::flush;
        return true;
    };
}

// The job waits are bounded by the session's limits.
DeviceJobTiming JobTiming() {
    return DeviceJobTiming{};
}

}  // namespace

int RunBackup(CommandContext& context) {
    const std::string path(context.arguments[0]);
    if (path.empty()) {
        context.usageError("FILE must not be empty");
    }
    DeviceSession session(context.global);
    session.connect();
    session.readAll();
    context.err << "backup: the processor loads M1..M4 in turn while they are read, so its sound "
                   "switches between them; it ends on the mode it was on\n";
    DeviceArchive archive;
    const BackupResult result =
        BackupDevice(session.device(), session.sync(), archive, ProgressTo(context.err, "backup"),
                     JobTiming(), BackupRecoveryPath(path));
    session.close();
    if (!result.ok) {
        // What the processor holds now, and where the working settings are kept, in the same
        // words the application shows.
        throw CommandFailure(result.error + "; nothing was saved" +
                             (result.state.empty() ? "" : "; " + result.state));
    }
    if (const std::string error = WriteDeviceArchive(path, archive); !error.empty()) {
        throw CommandFailure(error);
    }
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("file").value(path);
        json.key("module").value(archive.moduleName());
        json.key("currentMode").value(archive.currentMode + 1);
        json.key("bytes").value(static_cast<int>(kDeviceArchiveSize));
        json.endObject().finish();
        return kExitSuccess;
    }
    context.out << "Saved " << path << ": M1..M4, the settings and the remote keys of the "
                << archive.moduleName() << " (current mode M" << archive.currentMode + 1 << ")\n";
    return kExitSuccess;
}

int RunRestore(CommandContext& context) {
    const std::string path(context.arguments[0]);
    // The archive is checked whole before any connection: a bad file never touches the processor.
    DeviceArchive archive;
    if (const std::string error = ReadDeviceArchive(path, archive); !error.empty()) {
        throw CommandFailure(error + "; nothing was written");
    }
    const bool otherModel = context.option("--allow-other-model").has_value();
    DeviceSession session(context.global);
    session.connect();
    session.readAll();
    const RestoreResult result =
        RestoreDevice(session.device(), session.sync(), archive, ProgressTo(context.err, "restore"),
                      JobTiming(), otherModel);
    session.close();
    if (!result.ok) {
        throw CommandFailure(result.error);
    }
    if (context.global.json) {
        JsonWriter json(context.out);
        json.beginObject();
        json.key("file").value(path);
        json.key("module").value(archive.moduleName());
        json.key("modesWritten").value(DescribeModes(result.modesWritten));
        json.key("currentMode").value(archive.currentMode + 1);
        json.key("verified").value(result.verified);
        json.endObject().finish();
        return kExitSuccess;
    }
    context.out << "Restored " << path << ": wrote and stored "
                << DescribeModes(result.modesWritten)
                << ", wrote the settings and the remote keys, loaded M" << archive.currentMode + 1
                << " and read everything back as in the backup\n";
    return kExitSuccess;
}

}  // namespace dsptuner::cli
