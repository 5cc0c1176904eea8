// venue: one operation on every room of a venue file, in parallel (core/venue). The file, the
// preset, the filter list and the parameter are checked before any room is contacted; each room
// then runs on its own link, and the output names every room's result.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <thread>

#include "cli/CommandHandlers.h"
#include "core/venue/FleetRunner.h"
#include "core/venue/RoomOperations.h"
#include "core/venue/VenueFile.h"

namespace dsptuner::cli {
namespace {

using namespace dsptuner::venue;

// Ctrl+C during a venue operation cancels it; the handler only raises a flag that a watcher
// thread passes on to the runner.
volatile std::sig_atomic_t g_interrupted = 0;
// A signal handler may do very little: taking a lock or allocating memory here could deadlock.
// Storing to a volatile sig_atomic_t is permitted, so the actual cancelling is left to ordinary
// code in RunOperation.
extern "C" void OnVenueInterrupt(int) {
    g_interrupted = 1;
}

// One row of the table below. The argument count is checked by CheckArgumentCount, and the usage
// text is what the user sees when it does not fit.
struct Operation {
    std::string_view name;
    VenueOperationKind kind;
    size_t arguments;  // after OPERATION
    std::string_view usage;
};
// The operations that go out to rooms; add, remove and list work on the venue file alone and are
// handled in RunVenue. The count in a row must fit the positions read in ParseOperationArguments:
// "set" has 3 because it reads arguments 2, 3 and 4.
constexpr Operation kOperations[] = {
    {"info", VenueOperationKind::Info, 0, "info"},
    {"read-all", VenueOperationKind::ReadAll, 0, "read-all --out DIR"},
    {"write-all", VenueOperationKind::WriteAll, 1, "write-all PRESET.mode [--store M1..M4]"},
    {"backup", VenueOperationKind::Backup, 1, "backup DIR"},
    {"restore", VenueOperationKind::Restore, 1, "restore DIR"},
    {"diff", VenueOperationKind::Diff, 1, "diff PRESET.mode"},
    {"set", VenueOperationKind::Set, 3, "set GROUP PARAM VALUE"},
    {"eq-import", VenueOperationKind::EqImport, 2, "eq-import SET FILTERS.txt"},
};

void CheckArgumentCount(const CommandContext& context, size_t expected, std::string_view usage) {
    // The first two arguments are FILE and OPERATION. At least these two must be present, or the
    // unsigned subtraction would wrap. For "FILE set 1 2" the size is 4, so 2 are given where 3
    // are expected, and the message says "missing arguments".
    const size_t given = context.arguments.size() - 2;
    if (given != expected) {
        context.usageError(
            std::string(given < expected ? "missing arguments" : "too many arguments") +
            ": venue FILE " + std::string(usage));
    }
}

// Turns a read error into a CommandFailure, so callers get either a loaded venue or an exception.
Venue LoadVenue(const std::string& path) {
    Venue venue;
    VenueError error;
    if (!ReadVenueFile(path, venue, error)) {
        throw CommandFailure(DescribeVenueError(error, path));
    }
    return venue;
}

// Splits at commas and drops empty items, so "a,,b," yields a and b. Spaces are kept as part of an
// item. Empty text yields an empty list, which RunOperation refuses for --only.
std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> items;
    size_t start = 0;
    // When no comma is left, the end of the text takes its place, so start becomes size + 1 and
    // the loop ends. The comparison includes equality because text ending in a comma leaves start
    // at exactly size; that pass yields an empty item, which is dropped.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        std::string item(text.substr(start, comma - start));
        if (!item.empty()) {
            items.push_back(std::move(item));
        }
        start = comma + 1;
    }
    return items;
}

// Shows one decimal: 1234 ms becomes "1.2 s".
std::string Seconds(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms.count()) / 1000.0);
    return text;
}

int ListRooms(CommandContext& context, const Venue& venue) {
    if (context.global.json) {
        nlohmann::ordered_json json;
        json["name"] = venue.name;
        json["rooms"] = nlohmann::ordered_json::array();
        for (const VenueRoom& room : venue.rooms) {
            json["rooms"].push_back(
                {{"name", room.name}, {"address", room.address()}, {"tags", room.tags}});
        }
        context.out << json.dump(2) << '\n';
        return kExitSuccess;
    }
    if (!venue.name.empty()) {
        context.out << venue.name << '\n';
    }
    for (const VenueRoom& room : venue.rooms) {
        context.out << room.name << "  " << room.address();
        // The first tag opens the bracket and later ones are set off by commas; the bracket is
        // closed below under the matching condition, so a room without tags shows neither.
        for (size_t i = 0; i < room.tags.size(); ++i) {
            context.out << (i == 0 ? "  [" : ", ") << room.tags[i];
        }
        context.out << (room.tags.empty() ? "" : "]") << '\n';
    }
    context.out << venue.rooms.size() << " room" << (venue.rooms.size() == 1 ? "" : "s") << '\n';
    return kExitSuccess;
}

int AddRoom(CommandContext& context, const std::string& path) {
    CheckArgumentCount(context, 2, "add NAME HOST[:PORT] [--tag T]");
    Venue venue;
    VenueError error;
    std::error_code ec;
    // A venue file that does not exist yet is no error: the room is then added to an empty venue
    // and the file is created by the write below. An existing file must load, or the command ends
    // here.
    if (std::filesystem::exists(path, ec)) {
        venue = LoadVenue(path);
    }
    VenueRoom room;
    room.name = std::string(context.arguments[2]);
    if (const std::string why = CheckRoomName(room.name); !why.empty()) {
        context.usageError(why);
    }
    std::string why;
    if (!ParseRoomAddress(context.arguments[3], room.host, room.port, why)) {
        context.usageError(why);
    }
    // --tag may be repeated, and the tags are kept in the order given. One bad tag ends the
    // command before anything is written.
    for (const auto& [name, value] : context.options) {
        if (name == "--tag") {
            if (const std::string bad = CheckTag(value); !bad.empty()) {
                context.usageError(bad);
            }
            room.tags.emplace_back(value);
        }
    }
    venue.rooms.push_back(room);
    // The checks above look at the new room by itself; this one looks at the venue with the room
    // in it. It must come before the write so that a refused room leaves the file untouched.
    if (!CheckVenue(venue, error)) {
        throw CommandFailure(path + ": " + error.message + "; the file was not changed");
    }
    if (!WriteVenueFile(path, venue, error)) {
        throw CommandFailure(DescribeVenueError(error, path));
    }
    context.out << "Added " << room.name << " (" << room.address() << ") to " << path << '\n';
    return kExitSuccess;
}

int RemoveRoom(CommandContext& context, const std::string& path) {
    CheckArgumentCount(context, 1, "remove NAME");
    Venue venue = LoadVenue(path);
    const std::string name(context.arguments[2]);
    // The name must match exactly, including upper and lower case, and the first room that has it
    // is taken. Tags are not considered, unlike with --only.
    const auto it = std::find_if(venue.rooms.begin(), venue.rooms.end(),
                                 [&](const VenueRoom& r) { return r.name == name; });
    if (it == venue.rooms.end()) {
        throw CommandFailure(path + " has no room named \"" + name + "\"");
    }
    venue.rooms.erase(it);
    VenueError error;
    if (!WriteVenueFile(path, venue, error)) {
        throw CommandFailure(DescribeVenueError(error, path));
    }
    context.out << "Removed " << name << " from " << path << '\n';
    return kExitSuccess;
}

void ParseOperationArguments(const CommandContext& context, VenueOperation& op) {
    // This helper counts from the first argument after OPERATION, whereas context.integer and
    // context.number take positions in the full list. For eq-import, integer(2) is therefore SET
    // and arg(1) is FILTERS.txt at position 3. CheckArgumentCount has to run first, since nothing
    // here checks the length.
    const auto arg = [&](size_t i) { return std::string(context.arguments[2 + i]); };
    switch (op.kind) {
        case VenueOperationKind::ReadAll: {
            const auto out = context.option("--out");
            // The folder is an option here, not an argument, so the count check cannot notice that
            // it is missing.
            if (!out || out->empty()) {
                context.usageError("read-all needs --out DIR");
            }
            op.folder = std::string(*out);
            break;
        }
        case VenueOperationKind::WriteAll:
            op.presetPath = arg(0);
            if (const auto store = context.option("--store")) {
                std::string_view m = *store;
                // The letter is optional: "M3", "m3" and "3" mean the same. It is removed from
                // two-character values only, and the rest must be a number from 1 to 4.
                if (m.size() == 2 && (m[0] == 'M' || m[0] == 'm')) {
                    m.remove_prefix(1);
                }
                const std::optional<int> n = ParseInteger(m);
                if (!n || *n < 1 || *n > 4) {
                    context.usageError("--store must be M1..M4, got " + std::string(*store));
                }
                // Modes are numbered from 0 inside the program, so "M3" is stored as 2.
                op.storeMode = *n - 1;
            }
            break;
        case VenueOperationKind::Backup:
        case VenueOperationKind::Restore:
            op.folder = arg(0);
            op.allowOtherModel = context.option("--allow-other-model").has_value();
            break;
        case VenueOperationKind::Diff:
            op.presetPath = arg(0);
            break;
        case VenueOperationKind::Set:
            op.group = context.integer(2, 1, 14);
            op.param = context.integer(3, 0, 255);
            op.value = context.number(4);
            break;
        case VenueOperationKind::EqImport:
            // Sets are typed from 0, unlike modes and outputs, so the highest one allowed is one
            // less than the count.
            op.set = context.integer(2, 0, static_cast<int>(kEqSetCount) - 1);
            op.filterPath = arg(1);
            break;
        case VenueOperationKind::Info:
            break;
    }
}

nlohmann::ordered_json RoomJson(const VenueRoom& room, const RoomResult& r) {
    nlohmann::ordered_json json;
    json["room"] = r.room;
    json["address"] = room.address();
    json["status"] = RoomStatusName(r.status);
    if (!r.error.empty()) {
        json["error"] = r.error;
    }
    json["ms"] = r.duration.count();
    json["reachable"] = r.reached;
    // The module, version and mode fields are left out when the room was not identified, so that
    // default values are not taken for real ones.
    if (r.identified) {
        json["module"] = r.module;
        json["mcuVersion"] = r.mcuVersion;
        json["dspVersion"] = r.dspVersion;
        json["commVersion"] = r.commVersion;
        json["supported"] = r.supported;
        json["currentMode"] = r.currentMode + 1;
    }
    json["written"] = r.written;
    if (!r.done.empty()) {
        json["done"] = r.done;
    }
    if (!r.file.empty()) {
        json["file"] = r.file;
    }
    // The two fields appear only after a comparison. An empty "differences" with "differs" false
    // thus means equal settings, while their absence means that nothing was compared. In an entry,
    // a is the device's value and b the preset's.
    if (r.compared) {
        json["differs"] = !r.differences.empty();
        json["differences"] = nlohmann::ordered_json::array();
        for (const ParamDifference& d : r.differences) {
            json["differences"].push_back({{"name", d.name}, {"device", d.a}, {"preset", d.b}});
        }
    }
    return json;
}

void PrintRoom(std::ostream& out, const VenueRoom& room, const RoomResult& r) {
    out << room.name << " (" << room.address() << "): " << RoomStatusName(r.status) << ", "
        << Seconds(r.duration);
    if (r.identified) {
        out << ", " << r.module << " M" << r.currentMode + 1;
    }
    // A room that succeeded reports what was done, and one with another status reports its error.
    if (r.status == RoomStatus::Ok) {
        out << ": " << r.done;
    } else {
        out << ": " << r.error;
    }
    out << '\n';
    for (const ParamDifference& d : r.differences) {
        out << "  " << d.name << ": " << d.a << " -> " << d.b << '\n';
    }
}

int RunOperation(CommandContext& context, const Venue& venue, const Operation& operation) {
    // The count, the values, the options and the room selection are settled before the runner
    // starts, in that order. The later steps rely on the earlier ones, as the parser reads
    // arguments by position.
    CheckArgumentCount(context, operation.arguments, operation.usage);
    VenueOperation op;
    op.kind = operation.kind;
    ParseOperationArguments(context, op);

    int jobs = kDefaultJobs;
    if (const auto value = context.option("--jobs")) {
        const std::optional<int> n = ParseInteger(*value);
        if (!n || *n < 1 || *n > kMaxJobs) {
            context.usageError("--jobs must be from 1 to " + std::to_string(kMaxJobs));
        }
        jobs = *n;
    }
    std::vector<std::string> only;
    if (const auto value = context.option("--only")) {
        only = SplitList(*value);
        if (only.empty()) {
            context.usageError("--only needs room names or tags");
        }
    }
    std::vector<std::string> unmatched;
    const std::vector<VenueRoom> rooms = SelectRooms(venue, only, &unmatched);
    // An entry of --only that matches nothing stops the run, so a mistyped name cannot quietly
    // leave a room out. The first such entry is reported.
    if (!unmatched.empty()) {
        context.usageError("--only: no room or tag is named \"" + unmatched.front() + "\"");
    }
    // Needs the paths and values parsed above, and has to succeed before the runner exists; that
    // order is what makes "no room was contacted" true.
    if (const std::string error = PrepareVenueOperation(op); !error.empty()) {
        throw CommandFailure(error + "; no room was contacted");
    }

    FleetRunner runner(jobs);
    std::mutex progressMutex;
    int done = 0;
    int failed = 0;
    const auto progress = [&](size_t, const RoomResult& r) {
        // A room that has merely started is not counted. Other statuses count as done, and those
        // that are not Ok also as failed.
        if (r.status == RoomStatus::Running) {
            return;
        }
        // The rooms run in parallel, so the lock keeps the two counters consistent and the lines
        // whole. Progress goes to the error stream, which leaves the normal output free for the
        // JSON or the results.
        std::lock_guard lock(progressMutex);
        ++done;
        failed += r.status != RoomStatus::Ok;
        context.err << "venue " << operation.name << ": " << done << '/' << rooms.size()
                    << " done, " << failed << " failed\n"
                    << std::flush;
    };

    // The flag is global, so a value left from before has to be cleared, and this must precede
    // installing the handler or an early Ctrl+C would be lost.
    g_interrupted = 0;
    const auto previous = std::signal(SIGINT, OnVenueInterrupt);
    std::atomic<bool> finished{false};
    // Polls every 50 ms, so a Ctrl+C reaches the runner after about that time. The flag stays set,
    // so cancel() is called again on each pass until the run ends and must tolerate that.
    std::thread watcher([&] {
        while (!finished) {
            if (g_interrupted) {
                runner.cancel();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    // The operation is shared by reference between the rooms, so it must not change until run
    // returns. The results are read below by the same index as rooms.
    const std::vector<RoomResult> results = runner.run(
        rooms,
        [&op](const VenueRoom& room, const CancelFlag& cancel) {
            return RunRoomOperation(room, op, cancel);
        },
        progress);
    // The watcher uses the runner and this flag by reference, so it is stopped and joined before
    // they go out of scope. The previous handler is put back after that.
    finished = true;
    watcher.join();
    std::signal(SIGINT, previous);

    FleetSummary summary = Summarize(results);
    // The elapsed time of the whole run, not the sum of the rooms' own times. It is measured after
    // the join, so it can include the watcher's last sleep of about 50 ms.
    summary.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    summary.cancelled = runner.cancelled();

    if (context.global.json) {
        nlohmann::ordered_json json;
        json["operation"] = operation.name;
        json["rooms"] = nlohmann::ordered_json::array();
        for (size_t i = 0; i < rooms.size(); ++i) {
            json["rooms"].push_back(RoomJson(rooms[i], results[i]));
        }
        json["summary"] = {{"total", summary.total},         {"ok", summary.ok},
                           {"failed", summary.failed},       {"skipped", summary.skipped},
                           {"cancelled", summary.cancelled}, {"ms", summary.duration.count()}};
        context.out << json.dump(2) << '\n';
    } else {
        for (size_t i = 0; i < rooms.size(); ++i) {
            PrintRoom(context.out, rooms[i], results[i]);
        }
        context.out << operation.name << ": " << summary.ok << " of " << summary.total
                    << " rooms ok, " << summary.failed << " failed, " << summary.skipped
                    << " skipped" << (summary.cancelled ? " (cancelled)" : "") << " in "
                    << Seconds(summary.duration) << '\n';
    }
    // One room that is not ok is enough for a failure exit code, so a script can detect a partial
    // success.
    return summary.allOk() ? kExitSuccess : kExitFailure;
}

}  // namespace

// Sends the command to the file operations first and then looks in the table of room operations.
// It reads the first two arguments directly, so both must be present.
int RunVenue(CommandContext& context) {
    if (context.global.link != LinkKind::None) {
        context.usageError(
            "venue takes every room's address from FILE; --tcp and --usb do "
            "not apply");
    }
    const std::string path(context.arguments[0]);
    const std::string_view name = context.arguments[1];
    // These three come before the table. "add" cannot load the file here because it may not exist
    // yet, so it gets the path and decides for itself.
    if (name == "add") {
        return AddRoom(context, path);
    }
    if (name == "remove") {
        return RemoveRoom(context, path);
    }
    if (name == "list") {
        CheckArgumentCount(context, 0, "list");
        return ListRooms(context, LoadVenue(path));
    }
    for (const Operation& operation : kOperations) {
        if (operation.name == name) {
            // The file is read before the arguments are judged further: its errors come first.
            const Venue venue = LoadVenue(path);
            return RunOperation(context, venue, operation);
        }
    }
    // Reached when no name matched. The function has no return value here, so it depends on
    // usageError not returning.
    context.usageError("unknown venue operation '" + std::string(name) +
                       "' (list, info, read-all, write-all, backup, restore, diff, set, "
                       "eq-import, add, remove)");
}

}  // namespace dsptuner::cli
