// The link's one owner under overlap and faults, end to end against the simulated processor over
// loopback TCP and the in-process USB link: edits made during a transfer are held and win on the
// processor, in the image and in the model; a mode-load answer in the middle of a read-all starts
// it again instead of mixing two modes; late and lost write acknowledgements never count a block
// that was not written; lost identity texts are asked again; a backup cut off at any step says
// where the processor is and keeps the working settings in a file. Time constants are scaled down
// (the engine's answer wait, the processor's latency) so no case waits protocol seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/link/LinkScheduler.h"
#include "core/model/DeviceBackup.h"
#include "core/model/Modes.h"
#include "core/model/ParamWrites.h"
#include "sync_rig.h"

namespace synctest {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMicVolumeValue = 1495;  // (1, 14), centi-encoded float

RigOptions Fast(LinkKind kind, std::chrono::milliseconds latency = 0ms) {
    RigOptions options;
    options.timing.startDelay = 0ms;
    options.timing.settleDelay = 0ms;
    options.timing.ackWait = 300ms;
    if (kind == LinkKind::Tcp) {
        options.host.latency = latency;
    } else {
        options.usbLatency = latency;
    }
    return options;
}

class LinkOwner : public ::testing::TestWithParam<LinkKind> {};

TEST_P(LinkOwner, AnEditDuringAReadAllIsHeldThenWinsEverywhere) {
    Rig rig(GetParam(), Fast(GetParam(), 2ms));
    ASSERT_TRUE(rig.connect());
    rig.processor.clearLog();
    ASSERT_TRUE(rig.engine->startReadAll());
    // Well inside the image transfer: the edit must not go out between two block reads.
    ASSERT_TRUE(rig.processor.waitForLog(20, 10s));
    ASSERT_TRUE(dsptuner::SetParam(rig.device, 1, 14, 75));
    ASSERT_TRUE(dsptuner::SetParam(rig.device, 1, 14, 76));  // coalesced with the one before
    EXPECT_EQ(rig.device.scheduler.heldCount(), 1u);

    ASSERT_TRUE(WaitUntil([&] { return !rig.syncEvents().empty(); }, 20s));
    EXPECT_EQ(rig.engine->lastOutcome(), SyncOutcome::Completed);
    ASSERT_TRUE(WaitUntil([&] { return rig.queue().empty(); }, 5s));
    ASSERT_TRUE(rig.processor.waitForCommand(9, 5s));

    // The processor, the PC's image and the model agree on the user's last value.
    const ParamModel model = rig.model();
    EXPECT_EQ(model.value(1, 14), 76.0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto memory = rig.processor.paramMemory();
            return std::equal(model.image.begin() + kMicVolumeValue,
                              model.image.begin() + kMicVolumeValue + 4,
                              memory.begin() + kMicVolumeValue);
        },
        5s));
    // No edit went out while the transfer held the link: every 9 comes after the last request
    // of the read-all.
    const Bytes commands = rig.commands();
    const auto firstEdit = std::find(commands.begin(), commands.end(), 9);
    EXPECT_EQ(std::find(firstEdit, commands.end(), 48), commands.end());
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 9), 1);
    EXPECT_TRUE(rig.device.queuedMode);
    EXPECT_TRUE(rig.device.statusPollAllowed);
    EXPECT_EQ(rig.device.scheduler.heldCount(), 0u);
}

// A mode chosen on the processor in the middle of a read-all, announced (its 5 arrives) or not (the
// announcement lost on the way, seen only by asking the current mode again): never an image of two
// modes, one answer to the user, the fresh read-all's.
TEST_P(LinkOwner, AModeSwitchMidReadAllSupersedesItAnnouncedOrNot) {
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced" : "announcement lost");
        RigOptions options = Fast(GetParam());
        Rig rig(GetParam(), options);
        sim::ParamMemory other = rig.processor.paramMemory();
        for (size_t i = 0; i < other.size(); i += 11) {
            other[i] = static_cast<uint8_t>(i * 3 + 1);
        }
        {
            sim::ParamMemory working = rig.processor.paramMemory();
            rig.processor.setParamMemory(other);
            // Stored as M2 through the processor's own command, then the old memory put back.
            class Null : public sim::SimLink {
            public:
                void deliver(uint8_t, std::span<const uint8_t>) override {}
            } null;
            const uint8_t store[] = {4, 1};
            rig.processor.handle(null, kChannelProcessor, store);
            rig.processor.setParamMemory(working);
            const uint8_t select[] = {3, 0};
            rig.processor.handle(null, kChannelProcessor, select);
        }
        sim::SimFaults faults;
        faults.modeSwitchAtRead = 56 * 30;
        faults.modeSwitchTo = 1;
        faults.modeSwitchUnannounced = !announced;
        rig.processor.setFaults(faults);

        EXPECT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
        EXPECT_EQ(rig.syncEvents(),
                  (std::vector<test::RecordedEvent>{{Event::SyncFinished, 0, 1}}));
        const ParamModel model = rig.model();
        EXPECT_TRUE(std::equal(other.begin(), other.end(), model.image.begin()))
            << "the image mixes two modes";
        EXPECT_EQ(rig.device.currentMode, 1);
        const Bytes commands = rig.commands();
        EXPECT_GT(std::count(commands.begin(), commands.end(), 48), 63);
        EXPECT_TRUE(rig.device.queuedMode);
        EXPECT_TRUE(rig.device.statusPollAllowed);
    }
}

TEST_P(LinkOwner, ALateBareAcknowledgementNeverCountsALostWrite) {
    Rig rig(GetParam(), Fast(GetParam()));
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    ASSERT_TRUE(WaitUntil([&] { return rig.queue().empty(); }, 5s));
    {
        std::lock_guard lock(rig.device.mirrorMutex);
        for (size_t i = 0; i < kDeviceImageSize; i += 5) {
            rig.device.mirrors.model.image[i] ^= 0x5A;
        }
    }
    sim::SimFaults faults;
    faults.bareWriteAcks = true;
    faults.lateAckAddress = 56 * 10;    // block 10's acknowledgement comes late...
    faults.lostWriteAddress = 56 * 11;  // ...while block 11's write is lost
    rig.processor.setFaults(faults);
    rig.processor.clearLog();

    EXPECT_EQ(rig.writeAll(), SyncOutcome::Completed);
    const ParamModel model = rig.model();
    const sim::ParamMemory memory = rig.processor.paramMemory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), model.image.begin()));
    // Block 11 went out again: its first write was never acknowledged by anything in step.
    const auto log = rig.processor.log();
    const auto writesOf11 = std::count_if(log.begin(), log.end(), [](const sim::SimLogEntry& e) {
        return e.message.size() > 3 && e.message[0] == 49 && e.message[1] == 0x02 &&
               e.message[2] == 0x68;
    });
    EXPECT_EQ(writesOf11, 2);
    EXPECT_TRUE(rig.device.queuedMode);
    EXPECT_TRUE(rig.device.statusPollAllowed);
}

TEST_P(LinkOwner, LostVersionTextsAreAskedAgain) {
    for (const uint8_t lost : {uint8_t{129}, uint8_t{126}}) {
        Rig rig(GetParam(), Fast(GetParam()));
        sim::SimFaults faults;
        faults.loseFirstAnswerTo = lost;
        rig.processor.setFaults(faults);
        EXPECT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed) << int{lost};
        const Identity id = rig.identity();
        EXPECT_STREQ(id.mcuVersion.data(), rig.processor.identity().mcuVersion.c_str());
        EXPECT_STREQ(id.dspVersion.data(), rig.processor.identity().dspVersion.c_str());
        const Bytes commands = rig.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), lost), 2) << int{lost};
    }
}

TEST_P(LinkOwner, AJobAskedForWhileAnotherRunsWaitsItsTurnAndTheLinkComesBack) {
    Rig rig(GetParam(), Fast(GetParam()));
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    std::atomic<bool> release{false};
    std::thread other([&] {
        // Another transfer (as the home window's memory read) holds the link.
        LinkScheduler::Turn turn = rig.device.scheduler.take(LinkJob::ZwaveRead);
        ASSERT_TRUE(turn);
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
    });
    // Busy from the moment the turn is taken; queued sending goes off once the queue has drained.
    ASSERT_TRUE(
        WaitUntil([&] { return rig.device.scheduler.busy() && !rig.device.queuedMode; }, 5s));
    // An edit now neither waits nor goes out; a read-all waits for its turn.
    ASSERT_TRUE(dsptuner::SetParam(rig.device, 1, 14, 33));
    EXPECT_EQ(rig.device.scheduler.heldCount(), 1u);
    const size_t before = rig.syncEvents().size();
    rig.processor.clearLog();
    ASSERT_TRUE(rig.engine->startReadAll());
    EXPECT_FALSE(rig.processor.waitForLog(1, 50ms));
    release = true;
    other.join();
    ASSERT_TRUE(WaitUntil([&] { return rig.syncEvents().size() > before; }, 20s));
    EXPECT_EQ(rig.engine->lastOutcome(), SyncOutcome::Completed);
    EXPECT_EQ(rig.model().value(1, 14), 33.0);
    EXPECT_TRUE(rig.device.queuedMode);
    EXPECT_TRUE(rig.device.statusPollAllowed);
    // Refused at once when asked not to wait, with a message that says why.
    LinkScheduler::Turn mine = rig.device.scheduler.take(LinkJob::Backup);
    ASSERT_TRUE(mine);
    std::thread third([&] { EXPECT_FALSE(rig.device.scheduler.take(LinkJob::Restore)); });
    third.join();
    EXPECT_NE(rig.device.scheduler.busyMessage().find("the backup"), std::string::npos);
}

// Every read-all is told before it runs, the ones the processor causes too (its answer to a mode
// load, as when a mode is chosen on its remote), so the window can cover the pages; a backup's
// own read-alls are its job's steps and are not told again.
TEST_P(LinkOwner, EveryReadAllIsToldBeforeItRunsButABackupsOwnAreNot) {
    Rig rig(GetParam(), Fast(GetParam()));
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    auto transfers = [&] {
        std::vector<test::RecordedEvent> found;
        for (const auto& e : rig.events.events()) {
            if (e.event == Event::SyncStarted || e.event == Event::SyncFinished) {
                found.push_back(e);
            }
        }
        return found;
    };
    rig.events.clear();
    ASSERT_TRUE(LoadDeviceMode(rig.device, 2));
    ASSERT_TRUE(WaitUntil([&] { return !rig.syncEvents().empty(); }, 20s));
    EXPECT_EQ(transfers(), (std::vector<test::RecordedEvent>{{Event::SyncStarted, 0, 0},
                                                             {Event::SyncFinished, 0, 1}}));

    rig.events.clear();
    DeviceJobTiming timing;
    timing.transferLimit = 10s;
    timing.answerLimit = 2s;
    DeviceArchive archive;
    ASSERT_TRUE(BackupDevice(rig.device, *rig.engine, archive, {}, timing).ok);
    for (const auto& e : transfers()) {
        EXPECT_NE(e.event, Event::SyncStarted);
    }
    EXPECT_FALSE(rig.syncEvents().empty());
}

// A backup whose link is lost at each of its steps: never reported as done, the processor's state
// said in words, and the working settings kept in the recovery file whenever a mode was loaded
// over them.
TEST_P(LinkOwner, ABackupCutOffAtAnyStepSaysWhereTheProcessorIs) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("dsptuner-backup-" + std::string(LinkName(GetParam())) + "-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const std::string cut : {"reading M1", "reading M3", "loading M1 again",
                                  "reading the settings and the remote keys"}) {
        Rig rig(GetParam(), Fast(GetParam()));
        ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
        ASSERT_TRUE(dsptuner::SetParam(rig.device, 1, 14, 12));  // unsaved working settings
        ASSERT_TRUE(WaitUntil([&] { return rig.queue().empty(); }, 5s));
        ParamModel working = rig.model();
        const std::string recovery = BackupRecoveryPath((dir / "b.dspbak").string());
        fs::remove(recovery);

        DeviceArchive archive;
        DeviceJobTiming timing;
        timing.transferLimit = 10s;
        timing.answerLimit = 2s;
        const BackupResult result = BackupDevice(
            rig.device, *rig.engine, archive,
            [&](const DeviceJobProgress& p) {
                if (p.what == cut) {
                    if (rig.host) {
                        rig.host->closeClient();
                        EXPECT_TRUE(WaitUntil([&] { return !rig.connected(); }, 10s));
                    } else {
                        rig.hid->setPlugged(false);
                    }
                }
                return true;
            },
            timing, recovery);
        EXPECT_FALSE(result.ok) << cut;
        EXPECT_FALSE(result.error.empty()) << cut;
        EXPECT_FALSE(result.state.empty()) << cut;
        ASSERT_TRUE(fs::exists(recovery)) << cut;
        std::ifstream in(recovery, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(bytes.size(), 60 + kDeviceImageSize) << cut;
        EXPECT_TRUE(std::equal(working.image.begin() + 1420, working.image.end(),
                               bytes.begin() + 60 + 1420))
            << cut;
        if (cut == "reading M3" || cut == "loading M1 again") {
            EXPECT_NE(result.state.find(recovery), std::string::npos) << result.state;
        }
        EXPECT_TRUE(rig.device.queuedMode) << cut;
        EXPECT_FALSE(rig.device.scheduler.busy()) << cut;
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkOwner, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace synctest
