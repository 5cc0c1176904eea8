// Venue operations against a venue of simulated processors in this process, each room on its
// own loopback port: every operation on five rooms, one of them faulty; a cancelled write-all;
// a restore that refuses one room's foreign archive and goes on with the others; silent rooms
// that fail within their time-out while the others finish.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/Device.h"
#include "core/model/DeviceBackup.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/ParamWrites.h"
#include "core/venue/FleetRunner.h"
#include "core/venue/RoomOperations.h"
#include "core/venue/VenueFile.h"
#include "sim/SimVenue.h"

namespace dsptuner::venue {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Room numbers in names, file names and fault lists start at 1, while results, ports and
// processors are indexed from 0: Room 3 is results[2].
constexpr int kRooms = 5;
constexpr int kFaultyRoom = 3;  // 1-based, as --faulty counts

// Each test starts its own venue, fills `venue` with the ports the simulators were given, and
// sends operations through PrepareVenueOperation and then a FleetRunner that calls
// RunRoomOperation for each room. Results keep the order of venue.rooms, so results[i],
// sims->port(i) and sims->processor(i) all speak of the same room.
class VenueSim : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run in parallel processes out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("venue_sim_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left behind under a reused process id would upset the checks for files that
        // must not exist.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The simulators go before the directory. The error_code overload keeps a failed removal
        // from throwing out of TearDown.
        sims.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Five rooms; the faulty one closes every connection after its third answer, in the middle
    // of the identity requests.
    void startVenue() {
        sim::SimHostOptions faults;
        faults.closeAfterReplies = 3;
        startVenue(faults, {kFaultyRoom});
    }
    void startHealthyVenue() {
        startVenue({}, {});  // no faults, applied to every room
    }
    // `faulty` holds 1-based room numbers. The venue's room list is rebuilt from scratch here, so
    // a test needs exactly one start before it touches venue.rooms or sims.
    void startVenue(const sim::SimHostOptions& faults, std::vector<int> faulty) {
        sim::SimVenueOptions options;
        options.rooms = kRooms;
        // With 0 the system picks a free port for each room, so the real numbers are known only
        // after start() and are read back with port(i).
        options.portBase = 0;
        options.faulty = std::move(faulty);
        options.host = faults;
        // Set after the copy of `faults`, so it holds whatever the caller passed in.
        options.host.heartbeatInterval = 0ms;
        sims = std::make_unique<sim::SimVenue>(options);
        std::string error;
        ASSERT_TRUE(sims->start(&error)) << error;
        venue.rooms.clear();
        for (int i = 0; i < kRooms; ++i) {
            // The tag follows the room's number, not its index: i = 0 is Room 1 and is tagged odd,
            // i = 1 is Room 2 and is tagged even.
            venue.rooms.push_back({"Room " + std::to_string(i + 1),
                                   "127.0.0.1",
                                   sims->port(i),
                                   {i % 2 == 0 ? "odd" : "even"},
                                   0});
        }
    }

    // The operation is taken by value: what its preparation does stays within this call, and a
    // test can run the same operation again later, as it does with the diff.
    std::vector<RoomResult> run(VenueOperation op, int jobs = 3, const RoomTiming& timing = {},
                                const FleetRunner::ProgressFn& progress = {},
                                FleetRunner* runner = nullptr) {
        const std::string prepared = PrepareVenueOperation(op);
        EXPECT_EQ(prepared, "");
        FleetRunner own(jobs);
        // A test that cancels from its progress callback must hold the runner itself and passes it
        // in. `jobs` then has no effect, since it sizes only `own`.
        FleetRunner& use = runner ? *runner : own;
        return use.run(
            venue.rooms,
            [&](const VenueRoom& room, const CancelFlag& cancel) {
                return RunRoomOperation(room, op, cancel, timing);
            },
            progress);
    }

    // Every room but the faulty one succeeded; the faulty one failed with a reason.
    static void ExpectAllButFaultyOk(const std::vector<RoomResult>& results) {
        // A fatal check, because the loop below indexes up to kRooms - 1.
        ASSERT_EQ(results.size(), static_cast<size_t>(kRooms));
        for (int i = 0; i < kRooms; ++i) {
            if (i + 1 == kFaultyRoom) {
                EXPECT_EQ(results[i].status, RoomStatus::Failed) << results[i].room;
                EXPECT_FALSE(results[i].error.empty());
            } else {
                EXPECT_EQ(results[i].status, RoomStatus::Ok)
                    << results[i].room << ": " << results[i].error;
            }
        }
    }

    // A preset: room 1's memory with the music volume (4, 12) changed.
    std::string makePreset() {
        // Needs a started venue whose first room answers. The room is read into a file, the file
        // is loaded into a Device without any transport, changed there and written out again, so
        // the simulators themselves keep their memory.
        VenueOperation read;
        read.kind = VenueOperationKind::ReadAll;
        read.folder = (dir / "source").string();
        EXPECT_EQ(PrepareVenueOperation(read), "");
        CancelFlag never;
        const RoomResult r = RunRoomOperation(venue.rooms[0], read, never);
        EXPECT_EQ(r.status, RoomStatus::Ok) << r.error;
        Device device;
        ResetIdentity(device);
        EXPECT_TRUE(ReadModeFile(device, r.file).ok());
        // The preset's header names the processor it came from.
        std::snprintf(device.mirrors.identity.moduleName.data(), kModuleNameSize, "NX830");
        // The identity has to be complete before WriteModeFile runs, since the header is made from
        // it.
        device.mirrors.identity.commVersion = 20;
        // This is the one change against the memory just read, so a diff of an untouched room
        // against the preset must list exactly one difference.
        SetParam(device, 4, 12, 23);
        const std::string path = (dir / "house.mode").string();
        EXPECT_TRUE(WriteModeFile(device, path).ok());
        return path;
    }

    fs::path dir;
    std::unique_ptr<sim::SimVenue> sims;
    Venue venue;
};

// The steps build on each other: the write-all brings the healthy rooms level with the preset, the
// set then moves one value away from it, and the diffs in between count on that order.
TEST_F(VenueSim, EveryOperationGivesEachRoomItsOwnResult) {
    startVenue();
    const std::string preset = makePreset();

    VenueOperation info;
    info.kind = VenueOperationKind::Info;
    auto results = run(info);
    ExpectAllButFaultyOk(results);
    EXPECT_EQ(results[0].module, "NX830");
    EXPECT_TRUE(results[0].supported);
    EXPECT_EQ(results[0].currentMode, 0);
    // Reached and failed are separate facts: this room answered three times before its connection
    // closed, so it counts as reached although its operation failed.
    EXPECT_TRUE(results[kFaultyRoom - 1].reached);

    VenueOperation readAll;
    readAll.kind = VenueOperationKind::ReadAll;
    readAll.folder = (dir / "reads").string();
    results = run(readAll);
    ExpectAllButFaultyOk(results);
    for (int i = 0; i < kRooms; ++i) {
        const fs::path file = dir / "reads" / ("Room " + std::to_string(i + 1) + ".mode");
        // The failed read must leave no file behind, not even a partial one.
        EXPECT_EQ(fs::exists(file), i + 1 != kFaultyRoom) << file;
    }

    VenueOperation diff;
    diff.kind = VenueOperationKind::Diff;
    diff.presetPath = preset;
    results = run(diff);
    ExpectAllButFaultyOk(results);
    ASSERT_EQ(results[1].differences.size(), 1u);
    EXPECT_NE(results[1].differences[0].name.find("music volume"), std::string::npos)
        << results[1].differences[0].name;

    VenueOperation write;
    write.kind = VenueOperationKind::WriteAll;
    write.presetPath = preset;
    write.storeMode = 1;
    results = run(write);
    ExpectAllButFaultyOk(results);
    for (int i = 0; i < kRooms; ++i) {
        if (i + 1 != kFaultyRoom) {
            EXPECT_TRUE(results[i].written);
            // storeMode = 1 asks for the written memory to be stored as well, so slot 1 must match
            // the working memory byte for byte.
            EXPECT_EQ(sims->processor(i).modeSlot(1), sims->processor(i).paramMemory());
            // The faulty room took no write, so its memory stands for the state before, and a
            // written room must differ from it.
            EXPECT_NE(sims->processor(i).paramMemory(),
                      sims->processor(kFaultyRoom - 1).paramMemory());
        }
    }
    EXPECT_FALSE(results[kFaultyRoom - 1].written);
    results = run(diff);
    // An empty list of differences is also what a comparison that never ran would give; `compared`
    // tells the two apart.
    EXPECT_TRUE(results[0].compared);
    EXPECT_TRUE(results[0].differences.empty());

    VenueOperation set;
    set.kind = VenueOperationKind::Set;
    set.group = 4;
    set.param = 12;
    // The preset holds 23 here, so 9 must show up as a single difference in the next diff.
    set.value = 9;
    results = run(set);
    ExpectAllButFaultyOk(results);
    results = run(diff);
    EXPECT_EQ(results[4].differences.size(), 1u);

    const std::string filters = (dir / "filters.txt").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the import reads it.
    std::ofstream(filters) << "Filter 1: ON PK Fc 1000 Hz Gain -3.0 dB Q 1.41\n";
    VenueOperation eq;
    eq.kind = VenueOperationKind::EqImport;
    eq.set = 6;
    eq.filterPath = filters;
    const auto eqBefore = sims->processor(0).eqMemory();
    results = run(eq);
    ExpectAllButFaultyOk(results);
    EXPECT_NE(sims->processor(0).eqMemory(), eqBefore);

    VenueOperation backup;
    backup.kind = VenueOperationKind::Backup;
    backup.folder = (dir / "backups").string();
    results = run(backup);
    ExpectAllButFaultyOk(results);
    EXPECT_TRUE(fs::exists(dir / "backups" / "Room 1.dspbackup"));
    EXPECT_FALSE(fs::exists(dir / "backups" / "Room 3.dspbackup"));
}

TEST_F(VenueSim, RestoreRefusesOneRoomsForeignArchiveAndGoesOn) {
    // No simulated faults here, so the two failures below can come only from the archives.
    startHealthyVenue();

    VenueOperation backup;
    backup.kind = VenueOperationKind::Backup;
    backup.folder = (dir / "backups").string();
    auto results = run(backup);
    for (const RoomResult& r : results) {
        ASSERT_EQ(r.status, RoomStatus::Ok) << r.room << ": " << r.error;
    }
    // Room 2's archive now says it was taken from another model.
    const std::string foreign = (dir / "backups" / "Room 2.dspbackup").string();
    DeviceArchive archive;
    // The archive is read whole, given another identity and written back, so it stays well formed
    // and is refused for its identity alone.
    ASSERT_EQ(ReadDeviceArchive(foreign, archive), "");
    Identity other;
    std::snprintf(other.moduleName.data(), other.moduleName.size(), "NX620");
    other.commVersion = 20;
    archive.identity = IdentityHeader(other);
    ASSERT_EQ(WriteDeviceArchive(foreign, archive), "");
    // Room 4 has none at all.
    fs::remove(dir / "backups" / "Room 4.dspbackup");

    // The refusal has to come before anything is stored, so this slot must read the same
    // afterwards.
    const auto beforeRoom2 = sims->processor(1).modeSlot(0);
    VenueOperation restore;
    restore.kind = VenueOperationKind::Restore;
    restore.folder = backup.folder;
    results = run(restore);
    EXPECT_EQ(results[0].status, RoomStatus::Ok) << results[0].error;
    EXPECT_EQ(results[1].status, RoomStatus::Failed);
    EXPECT_NE(results[1].error.find("NX620"), std::string::npos) << results[1].error;
    EXPECT_FALSE(results[1].written);
    EXPECT_EQ(sims->processor(1).modeSlot(0), beforeRoom2);
    EXPECT_EQ(results[2].status, RoomStatus::Ok) << results[2].error;
    EXPECT_EQ(results[3].status, RoomStatus::Failed);
    EXPECT_NE(results[3].error.find("Room 4.dspbackup"), std::string::npos) << results[3].error;
    // Room 5 comes after both failures in the list and must still be restored.
    EXPECT_EQ(results[4].status, RoomStatus::Ok) << results[4].error;
}

TEST_F(VenueSim, ACancelledWriteAllReportsExactlyTheRoomsWritten) {
    startHealthyVenue();
    const std::string preset = makePreset();
    std::vector<sim::ParamMemory> before;
    for (int i = 0; i < kRooms; ++i) {
        before.push_back(sims->processor(i).paramMemory());
    }

    // One room at a time; the first room's end cancels the rest.
    FleetRunner runner(1);
    VenueOperation write;
    write.kind = VenueOperationKind::WriteAll;
    write.presetPath = preset;
    const auto results = run(
        write, 1, {},
        [&](size_t index, const RoomResult& r) {
            // With one job at a time the other rooms have not begun when this callback runs, so
            // they end as Skipped rather than Failed. If the first room failed, nothing would be
            // cancelled and the checks below would show it.
            if (index == 0 && r.status == RoomStatus::Ok) {
                runner.cancel();
            }
        },
        &runner);
    EXPECT_EQ(results[0].status, RoomStatus::Ok) << results[0].error;
    EXPECT_TRUE(results[0].written);
    EXPECT_NE(sims->processor(0).paramMemory(), before[0]);
    for (int i = 1; i < kRooms; ++i) {
        EXPECT_EQ(results[i].status, RoomStatus::Skipped) << i;
        EXPECT_FALSE(results[i].written);
        // The memory itself is compared, so the report is checked against what really reached each
        // processor.
        EXPECT_EQ(sims->processor(i).paramMemory(), before[i]) << i;
    }
}

TEST_F(VenueSim, SilentRoomsFailWithinTheirTimeOutWhileTheOthersFinish) {
    sim::SimHostOptions silent;
    silent.silentAfter = 0ms;
    // Rooms 2 and 4 by number, which are indices 1 and 3 in the results.
    startVenue(silent, {2, 4});
    // Time constants scaled down: a silent host is noticed after about 0.4 s.
    RoomTiming timing;
    timing.tcp.silenceLimit = 200ms;
    timing.tcp.watchdogPeriod = 20ms;
    timing.tcp.replyTimeout = 300ms;
    timing.sync.ackWait = 300ms;
    timing.answerLimit = 2000ms;
    timing.transferLimit = 10000ms;

    VenueOperation info;
    info.kind = VenueOperationKind::Info;
    // Eight jobs for five rooms let all of them run at once, so a silent room never holds up a
    // healthy one.
    const auto results = run(info, 8, timing);
    for (int i = 0; i < kRooms; ++i) {
        const bool silentRoom = i == 1 || i == 3;
        EXPECT_EQ(results[i].status, silentRoom ? RoomStatus::Failed : RoomStatus::Ok)
            << results[i].room << ": " << results[i].error;
        if (silentRoom) {
            // The bound is 2000 + 2000 = 4000 ms; the second half is slack for a slow machine.
            EXPECT_LE(results[i].duration, timing.answerLimit + 2000ms);
        }
    }
}

// A venue's set is checked once, before any room is contacted, against the same range as the
// single-processor set: a value no page could show never reaches a room.
TEST(VenuePrepare, SetRefusesAValueOutsideThePagesRange) {
    VenueOperation set;
    set.kind = VenueOperationKind::Set;
    set.group = 1;
    set.param = 14;
    set.value = -2e9;
    EXPECT_EQ(PrepareVenueOperation(set), "the value of (1, 14) must be from 0 to 99");
    // The same object is prepared again, so the refusal depends on the value alone and leaves
    // nothing behind.
    set.value = 50;
    EXPECT_EQ(PrepareVenueOperation(set), "");
}

}  // namespace
}  // namespace dsptuner::venue
