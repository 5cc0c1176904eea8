// Whole parameter sets moved between the PC, the processor's modes and preset files, end to end
// against the simulated processor: mode load and recall answered with a fresh read-all, presets
// stored into a mode by their file name, and a preset's round trip through the processor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/Modes.h"
#include "integration/sync_rig.h"

using namespace synctest;

namespace {

// A memory unlike the factory default: an EQ pattern, microphone volume 40 (float 0.4,
// 3E CC CC CD, at 1495) and music source 5 (byte at 2017).
sim::ParamMemory PatternMemory(const sim::ParamMemory& base, uint8_t seed) {
    sim::ParamMemory memory = base;
    for (size_t i = 0; i < dsptuner::kEqBandAreaSize; ++i) {
        memory[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    const uint8_t volume[] = {0x3E, 0xCC, 0xCC, 0xCD};
    std::copy(std::begin(volume), std::end(volume), memory.begin() + 1495);
    memory[2017] = 5;
    return memory;
}

bool SameImage(const ParamModel& model, const sim::ParamMemory& memory) {
    return std::equal(memory.begin(), memory.end(), model.image.begin());
}

std::string TempPath(const std::string& name) {
    return testing::TempDir() + name;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A preset saved from the simulated NX830 (version 20, its MCU and DSP texts), by hand.
Bytes PresetFile(const sim::ParamMemory& body) {
    Bytes file{0x14, 0x00, 0x00, 0x00};
    auto text = [&](const std::string& s, size_t size) {
        Bytes field(size, 0);
        std::copy(s.begin(), s.end(), field.begin());
        file.insert(file.end(), field.begin(), field.end());
    };
    text("NX830", 32);
    text("2017-06-12", 11);
    text("2017-05-20", 11);
    file.push_back(0);
    file.push_back(0);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

class SyncModes : public ::testing::TestWithParam<LinkKind> {};

TEST_P(SyncModes, LoadAndRecallAreAnsweredWithAFreshReadAll) {
    Rig rig(GetParam());
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    ASSERT_TRUE(rig.processor.waitForCommand(98, 2s));

    // Slot M3 holds a pattern; the working memory something else.
    const sim::ParamMemory factory = rig.processor.paramMemory();
    const sim::ParamMemory m3 = PatternMemory(factory, 3);
    rig.processor.setParamMemory(m3);
    ASSERT_TRUE(StoreDeviceMode(rig.device, 2));
    ASSERT_TRUE(WaitUntil([&] { return rig.processor.modeSlot(2) == m3; }, 2s));
    rig.processor.setParamMemory(factory);
    rig.processor.clearLog();

    ASSERT_TRUE(LoadDeviceMode(rig.device, 2));
    ASSERT_TRUE(WaitUntil([&] { return rig.syncEvents().size() == 2; }, 10s));
    EXPECT_EQ(rig.syncEvents().back(), (test::RecordedEvent{Event::SyncFinished, 0, 1}));
    ASSERT_TRUE(rig.processor.waitForCommand(98, 2s));
    Bytes expected{5};
    const Bytes readAll = ReadAllCommands();
    expected.insert(expected.end(), readAll.begin(), readAll.end());
    EXPECT_EQ(rig.commands(), expected);
    EXPECT_TRUE(SameImage(rig.model(), m3));
    EXPECT_EQ(rig.model().value(1, 14), 40.0);
    EXPECT_EQ(rig.device.currentMode, 2);

    // The factory settings of M2.
    const sim::ParamMemory factoryM2 = PatternMemory(factory, 9);
    rig.processor.setFactorySlot(1, factoryM2);
    rig.processor.clearLog();
    ASSERT_TRUE(RecallFactoryMode(rig.device, 1));
    ASSERT_TRUE(WaitUntil([&] { return rig.syncEvents().size() == 3; }, 10s));
    ASSERT_TRUE(rig.processor.waitForCommand(98, 2s));
    expected[0] = 6;
    EXPECT_EQ(rig.commands(), expected);
    EXPECT_TRUE(SameImage(rig.model(), factoryM2));
    EXPECT_EQ(rig.device.currentMode, 1);
}

TEST_P(SyncModes, ASecondLoadAskedForDuringARunningReadAllIsRefused) {
    // The read-all owns the link until it ends: a second load asked for meanwhile is refused
    // with nothing sent (a load answered by the processor on its own, from its remote, starts
    // the read-all afresh instead; see the link owner's tests).
    RigOptions options;
    options.timing.startDelay = 600ms;  // room for the second request inside the first read-all
    Rig rig(GetParam(), options);
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    ASSERT_TRUE(rig.processor.waitForCommand(98, 2s));
    rig.processor.clearLog();

    ASSERT_TRUE(LoadDeviceMode(rig.device, 0));
    // The engine runs a moment before its read-all has taken the link: wait for the turn itself.
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.device.scheduler.running() == std::optional{LinkJob::ReadAll}; }, 5s));
    EXPECT_FALSE(LoadDeviceMode(rig.device, 1));
    EXPECT_NE(rig.device.scheduler.busyMessage().find("reading the processor"), std::string::npos);
    ASSERT_TRUE(rig.engine->waitIdle(20s));

    const Bytes log = rig.commands();
    EXPECT_EQ(std::count(log.begin(), log.end(), 5), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), 128), 1) << "a second read-all ran";
    EXPECT_EQ(rig.syncEvents().size(), 2u);
    EXPECT_EQ(rig.device.currentMode, 0);
}

INSTANTIATE_TEST_SUITE_P(Links, SyncModes, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return LinkName(info.param); });

// What the main view does with an opened preset: read it, write it all, and when the
// synchronisation has finished with an accepted identity, store it into the mode its name chose.
void OpenPreset(Rig& rig, const std::string& path) {
    ASSERT_TRUE(ReadModeFile(rig.device, path).ok());
    const int pending = PendingModeFromFileName(path);
    ASSERT_EQ(rig.writeAll(), SyncOutcome::Completed);
    if (pending >= 0 && IdentityOk(rig.identity())) {
        ASSERT_TRUE(StoreFileIntoMode(rig.device, pending));
    }
}

TEST(SyncPresets, ANameBeginningWithAModeStoresThePresetIntoThatMode) {
    Rig rig(LinkKind::Tcp);
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    ASSERT_TRUE(rig.processor.waitForCommand(98, 2s));
    const sim::ParamMemory factory = rig.processor.paramMemory();

    struct Case {
        const char* name;
        int mode;  // -1: stored nowhere
    };
    const Case cases[] = {{"M3 concert.mode", 2}, {"m1.mode", 0}, {"concert m3.mode", -1}};
    uint8_t seed = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sim::ParamMemory body = PatternMemory(factory, seed++);
        const std::string path = TempPath(c.name);
        WriteFile(path, PresetFile(body));
        rig.processor.clearLog();

        OpenPreset(rig, path);
        if (c.mode >= 0) {
            ASSERT_TRUE(WaitUntil([&] { return rig.processor.modeSlot(c.mode) == body; }, 5s));
        }
        // Every request of the write-all waited for its answer and nothing else sends here, so
        // the log is complete: a wrong store would be in it.
        const auto log = rig.processor.log();
        ASSERT_GE(log.size(), 64u);
        EXPECT_EQ(log[62].command(), 49);
        EXPECT_EQ(log[63].command(), 50);
        std::vector<Bytes> after;
        for (size_t i = 64; i < log.size(); ++i) {
            after.push_back(Bytes(log[i].message.begin(), log[i].message.end()));
        }
        if (c.mode >= 0) {
            const auto m = static_cast<uint8_t>(c.mode);
            EXPECT_EQ(after, (std::vector<Bytes>{{3, m}, {4, m}}));
        } else {
            EXPECT_TRUE(after.empty());
        }
        EXPECT_EQ(rig.processor.paramMemory(), body);
        std::remove(path.c_str());
    }
}

// A preset goes to the processor, comes back with a read-all and is saved again: the same bytes.
TEST(SyncPresets, RoundTripThroughTheProcessorKeepsEveryByte) {
    Rig rig(LinkKind::Tcp);
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    const sim::ParamMemory body = PatternMemory(rig.processor.paramMemory(), 40);
    const Bytes original = PresetFile(body);
    ASSERT_EQ(original.size(), 3578u);
    const std::string in = TempPath("round trip in.mode");
    const std::string out = TempPath("round trip out.mode");
    WriteFile(in, original);

    ASSERT_TRUE(ReadModeFile(rig.device, in).ok());
    ASSERT_EQ(rig.writeAll(), SyncOutcome::Completed);
    EXPECT_EQ(rig.processor.paramMemory(), body);

    // Forget everything on the PC side, then read it back from the processor.
    {
        std::lock_guard lock(rig.device.mirrorMutex);
        LoadDefaultImage(rig.device.mirrors.model);
        ApplyDeviceImage(rig.device.mirrors.model);
    }
    ASSERT_FALSE(SameImage(rig.model(), body));
    ASSERT_EQ(rig.readAll(), SyncOutcome::Completed);
    ASSERT_TRUE(WriteModeFile(rig.device, out).ok());

    const Bytes saved = ReadFile(out);
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 10),
              (Bytes{0x14, 0x00, 0x00, 0x00, 0x4E, 0x58, 0x38, 0x33, 0x30, 0x00}));
    EXPECT_EQ(saved, original);
    std::remove(in.c_str());
    std::remove(out.c_str());
}

}  // namespace
