// Whole-device backup and restore against the simulated processor, over loopback TCP and the
// in-process USB link: a backup restored onto a fresh processor gives identical mode memories,
// settings and remote table; a refused archive writes nothing; a restore cut off by a lost link
// names the modes it had written.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/model/DeviceBackup.h"
#include "sync_rig.h"

namespace synctest {
namespace {

namespace fs = std::filesystem;

// Answers go nowhere: used to prepare a processor's memories directly.
class NullLink : public sim::SimLink {
public:
    void deliver(uint8_t, std::span<const uint8_t>) override {}
};

sim::ParamMemory Pattern(int seed) {
    sim::ParamMemory memory = sim::FactoryParamMemory();
    // Band records of every set, a location level, and parameter values: the whole memory
    // travels, so any bytes will do.
    for (size_t i = 0; i < memory.size(); i += 37) {
        memory[i] = static_cast<uint8_t>(seed * 31 + i);
    }
    return memory;
}

// M1..M4 each distinct, current mode M3, settings and remote keys set, and unsaved working
// settings that differ from M3.
void Prepare(sim::SimProcessor& processor) {
    NullLink link;
    for (uint8_t m = 0; m < 4; ++m) {
        processor.setParamMemory(Pattern(m + 1));
        const uint8_t store[] = {4, m};
        processor.handle(link, kChannelProcessor, store);
    }
    uint8_t settings[15] = {145};
    uint8_t remote[31] = {99};
    for (int i = 1; i < 15; ++i) {
        settings[i] = static_cast<uint8_t>(10 + i);
    }
    for (int i = 1; i < 31; ++i) {
        remote[i] = static_cast<uint8_t>(0x80 + i);
    }
    processor.handle(link, kChannelProcessor, settings);
    processor.handle(link, kChannelProcessor, remote);
    const uint8_t load[] = {5, 2};
    processor.handle(link, kChannelProcessor, load);
    processor.setParamMemory(Pattern(9));  // edited, not stored
}

DeviceJobTiming Timing() {
    DeviceJobTiming timing;
    timing.transferLimit = 30s;
    timing.answerLimit = 10s;
    return timing;
}

class DeviceBackupTest : public ::testing::TestWithParam<LinkKind> {};

TEST_P(DeviceBackupTest, BackupThenRestoreGivesIdenticalMemories) {
    Rig source(GetParam());
    Prepare(source.processor);
    ASSERT_EQ(source.connectAndReadAll(), SyncOutcome::Completed);

    std::vector<std::string> steps;
    DeviceArchive archive;
    const BackupResult backup = BackupDevice(
        source.device, *source.engine, archive,
        [&](const DeviceJobProgress& p) {
            steps.push_back(std::to_string(p.step) + "/" + std::to_string(p.steps) + " " + p.what);
            return true;
        },
        Timing());
    ASSERT_TRUE(backup.ok) << backup.error;
    EXPECT_TRUE(backup.restoredCurrent);
    EXPECT_EQ(steps.front(), "1/7 reading M1");
    EXPECT_EQ(steps[4], "5/7 loading M3 again");
    EXPECT_EQ(steps[5], "6/7 putting the unsaved working settings back");
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(archive.modes[m], Pattern(m + 1)) << "M" << m + 1;
    }
    EXPECT_EQ(archive.currentMode, 2);
    EXPECT_EQ(archive.settings, source.processor.settings());
    EXPECT_EQ(archive.remoteKeys, source.processor.remoteTable());
    EXPECT_EQ(archive.moduleName(), "NX830");
    // The processor ends as it began: M3 current, the unsaved working settings back in place.
    EXPECT_EQ(source.processor.currentMode(), 2);
    EXPECT_EQ(source.processor.paramMemory(), Pattern(9));
    EXPECT_EQ(source.processor.modeSlot(2), Pattern(3));
    EXPECT_TRUE(source.device.parametersChanged);

    // Through the file, as the command line and the application keep it.
    const fs::path path = fs::temp_directory_path() /
                          ("dsptuner-backup-" + std::string(LinkName(GetParam())) + ".dspbackup");
    ASSERT_EQ(WriteDeviceArchive(path.string(), archive), "");
    DeviceArchive read;
    ASSERT_EQ(ReadDeviceArchive(path.string(), read), "");
    fs::remove(path);

    Rig target(GetParam());
    ASSERT_EQ(target.connectAndReadAll(), SyncOutcome::Completed);
    const RestoreResult restore = RestoreDevice(target.device, *target.engine, read, {}, Timing());
    ASSERT_TRUE(restore.ok) << restore.error;
    EXPECT_TRUE(restore.verified);
    EXPECT_EQ(restore.modesWritten, (std::vector<int>{0, 1, 2, 3}));
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(target.processor.modeSlot(m), source.processor.modeSlot(m)) << "M" << m + 1;
    }
    EXPECT_EQ(target.processor.settings(), source.processor.settings());
    EXPECT_EQ(target.processor.remoteTable(), source.processor.remoteTable());
    EXPECT_EQ(target.processor.currentMode(), 2);
    EXPECT_EQ(target.processor.paramMemory(), Pattern(3));
    EXPECT_EQ(target.model().image, Pattern(3));  // the PC reads what the processor holds
}

TEST_P(DeviceBackupTest, AnotherModelIsRefusedBeforeAnythingIsWritten) {
    Rig source(GetParam());
    ASSERT_EQ(source.connectAndReadAll(), SyncOutcome::Completed);
    DeviceArchive archive;
    ASSERT_TRUE(BackupDevice(source.device, *source.engine, archive, {}, Timing()).ok);

    RigOptions options;
    options.processor.identity.moduleName = "NX620";
    Rig target(GetParam(), options);
    ASSERT_EQ(target.connectAndReadAll(), SyncOutcome::Completed);
    target.processor.clearLog();
    const RestoreResult restore =
        RestoreDevice(target.device, *target.engine, archive, {}, Timing());
    EXPECT_FALSE(restore.ok);
    EXPECT_NE(restore.error.find("taken from an NX830 but this processor is an NX620"),
              std::string::npos)
        << restore.error;
    EXPECT_NE(restore.error.find("nothing was written"), std::string::npos);
    EXPECT_TRUE(restore.modesWritten.empty());
    EXPECT_TRUE(target.commands().empty());
}

TEST_P(DeviceBackupTest, ALostLinkNamesTheModesAlreadyWritten) {
    Rig source(GetParam());
    Prepare(source.processor);
    ASSERT_EQ(source.connectAndReadAll(), SyncOutcome::Completed);
    DeviceArchive archive;
    ASSERT_TRUE(BackupDevice(source.device, *source.engine, archive, {}, Timing()).ok);

    Rig target(GetParam());
    ASSERT_EQ(target.connectAndReadAll(), SyncOutcome::Completed);
    const auto untouched = target.processor.modeSlot(2);
    const RestoreResult restore = RestoreDevice(
        target.device, *target.engine, archive,
        [&](const DeviceJobProgress& p) {
            if (p.what == "writing M3") {
                // The processor goes away between M2 and M3.
                if (target.host) {
                    target.host->stop();
                    EXPECT_TRUE(WaitUntil([&] { return !target.connected(); }, 10s));
                } else {
                    // A removed USB device stays nominally open; its writes fail from now on.
                    target.hid->setPlugged(false);
                }
            }
            return true;
        },
        Timing());
    EXPECT_FALSE(restore.ok);
    EXPECT_FALSE(restore.cancelled);
    EXPECT_EQ(restore.modesWritten, (std::vector<int>{0, 1}));
    EXPECT_NE(restore.error.find("writing M3 failed"), std::string::npos) << restore.error;
    EXPECT_NE(restore.error.find("written before the failure: M1, M2"), std::string::npos)
        << restore.error;
    EXPECT_EQ(target.processor.modeSlot(0), Pattern(1));
    EXPECT_EQ(target.processor.modeSlot(1), Pattern(2));
    EXPECT_EQ(target.processor.modeSlot(2), untouched);
}

TEST_P(DeviceBackupTest, CancellingABackupStillPutsTheCurrentModeBack) {
    Rig rig(GetParam());
    Prepare(rig.processor);
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    DeviceArchive archive;
    const BackupResult backup = BackupDevice(
        rig.device, *rig.engine, archive,
        [](const DeviceJobProgress& p) { return p.what != "reading M2"; }, Timing());
    EXPECT_FALSE(backup.ok);
    EXPECT_TRUE(backup.cancelled);
    EXPECT_TRUE(backup.restoredCurrent);
    EXPECT_EQ(rig.processor.currentMode(), 2);
    EXPECT_EQ(rig.processor.paramMemory(), Pattern(9));
}

INSTANTIATE_TEST_SUITE_P(Links, DeviceBackupTest, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace synctest
