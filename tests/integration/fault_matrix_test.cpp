// Read-all and write-all under the faults real links produce, over both transports where the
// fault exists: whatever happens, nothing hangs, a supported processor is never refused, success
// is reported only when every block was confirmed (and then the two memories agree), a failure
// leaves the PC's image exactly as it was, and the user is told through the documented events.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/model/Identity.h"
#include "core/model/ParamWrites.h"
#include "integration/sim_raw_client.h"
#include "integration/sync_rig.h"

using namespace synctest;

namespace {

// A memory unlike the factory default the PC starts from, so a read-all that applied nothing
// (or only part) cannot pass for one that applied everything.
sim::ParamMemory DistinctMemory(const sim::ParamMemory& base, uint8_t seed) {
    sim::ParamMemory memory = base;
    for (size_t i = 0; i < dsptuner::kEqBandAreaSize; ++i) {
        memory[i] = static_cast<uint8_t>(i * 11 + seed);
    }
    return memory;
}

bool SameImage(const ParamModel& model, const sim::ParamMemory& memory) {
    return std::equal(memory.begin(), memory.end(), model.image.begin());
}

// Short waits, so a lost answer costs little; the watchdog of a silent host fires quickly.
RigOptions FastOptions() {
    RigOptions options;
    options.timing.startDelay = 0ms;
    options.timing.settleDelay = 0ms;
    options.timing.ackWait = 150ms;
    options.tcp.replyTimeout = 150ms;
    options.tcp.silenceLimit = 300ms;
    options.tcp.watchdogPeriod = 50ms;
    options.usb.replyTimeout = 150ms;
    return options;
}

bool Posted(const Rig& rig, Event event) {
    for (const auto& e : rig.events.events()) {
        if (e.event == event) {
            return true;
        }
    }
    return false;
}

// The promises every transfer keeps, whatever the fault. `before` is the PC's model before a
// read-all; the outcome's SyncFinished must say the same as the outcome.
void CheckReadAll(const Rig& rig, SyncOutcome outcome, const ParamModel& before) {
    ASSERT_NE(outcome, SyncOutcome::None) << "the read-all did not finish";
    EXPECT_NE(outcome, SyncOutcome::IdentityRefused) << "a supported processor was refused";
    const auto events = rig.syncEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().w, 0);
    EXPECT_EQ(events.back().l, outcome == SyncOutcome::Completed ? 1 : 0);
    const ParamModel after = rig.model();
    if (outcome == SyncOutcome::Completed) {
        EXPECT_TRUE(SameImage(after, rig.processor.paramMemory()))
            << "success reported with an image unlike the processor's";
    } else {
        EXPECT_EQ(after.image, before.image) << "a failed read-all touched the image";
        EXPECT_EQ(after.values, before.values);
    }
}

void CheckWriteAll(const Rig& rig, SyncOutcome outcome) {
    ASSERT_NE(outcome, SyncOutcome::None) << "the write-all did not finish";
    const auto events = rig.syncEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().w, 1);
    EXPECT_EQ(events.back().l, outcome == SyncOutcome::Completed ? 1 : 0);
    if (outcome == SyncOutcome::Completed) {
        EXPECT_TRUE(SameImage(rig.model(), rig.processor.paramMemory()))
            << "success reported for a write-all the processor did not take whole";
    }
}

class FaultMatrix : public ::testing::TestWithParam<LinkKind> {};

TEST_P(FaultMatrix, SilentHost) {
    RigOptions options = FastOptions();
    Rig rig(GetParam(), options);
    const ParamModel before = rig.model();
    ASSERT_TRUE(rig.connect());
    if (rig.host) {
        rig.host->setSilent(true);
    } else {
        rig.hid->endpoint()->setSilent(true);
    }
    const SyncOutcome outcome = rig.readAll();
    CheckReadAll(rig, outcome, before);
    EXPECT_NE(outcome, SyncOutcome::Completed);
    if (GetParam() == LinkKind::Tcp) {
        // "主机超时，网络断开!": the watchdog closes the silent link and says so once.
        EXPECT_TRUE(WaitUntil([&] { return Posted(rig, Event::HostTimeout); }, 10s));
        EXPECT_FALSE(rig.connected());
    } else {
        EXPECT_EQ(outcome, SyncOutcome::NoAnswer);
    }
}

TEST_P(FaultMatrix, HostClosingInTheMiddleOfAReadAll) {
    RigOptions options = FastOptions();
    options.host.closeAfterReplies = 40;
    Rig rig(GetParam(), options);
    rig.processor.setParamMemory(DistinctMemory(rig.processor.paramMemory(), 3));
    const ParamModel before = rig.model();
    ASSERT_TRUE(rig.connect());
    if (rig.hid) {
        rig.hid->setUnplugAfterWrites(40);
    }
    const SyncOutcome outcome = rig.readAll();
    CheckReadAll(rig, outcome, before);
    EXPECT_EQ(outcome, SyncOutcome::LinkLost);
}

TEST_P(FaultMatrix, HostClosingInTheMiddleOfAWriteAll) {
    RigOptions options = FastOptions();
    Rig rig(GetParam(), options);
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    const sim::ParamMemory original = rig.processor.paramMemory();
    {
        std::lock_guard lock(rig.device.mirrorMutex);
        const auto ours = DistinctMemory(original, 9);
        std::copy(ours.begin(), ours.end(), rig.device.mirrors.model.image.begin());
    }
    rig.processor.clearLog();
    // 20 blocks in: the host drops the connection, or the plug is pulled.
    if (rig.hid) {
        rig.hid->setUnplugAfterWrites(20);
    }
    std::thread closer;
    if (rig.host) {
        closer = std::thread([&] {
            if (rig.processor.waitForLog(20, 20s)) {
                rig.host->closeClient();
            }
        });
    }
    const SyncOutcome outcome = rig.writeAll();
    if (closer.joinable()) {
        closer.join();
    }
    CheckWriteAll(rig, outcome);
    EXPECT_EQ(outcome, SyncOutcome::LinkLost);
    if (rig.hid) {
        // The removal notice closes the link; the transfer has already told the user.
        EXPECT_TRUE(rig.usb->DeviceRemoved(sim::kInProcessHidPath) || !rig.connected());
    }
}

TEST_P(FaultMatrix, SlowProcessorWithQueuedEditsInFlight) {
    // A slow answer to every message while ten edits still wait in the queue: the write-all must
    // neither be paced by their answers nor count them, and must report what the processor
    // confirmed. 50 ms is already far above a loopback round trip, so the ordering is the same as
    // at a real slow unit's 500 ms; the waits stay long, as they only cost time when they fire.
    RigOptions options = FastOptions();
    options.timing.ackWait = 2000ms;
    options.tcp.replyTimeout = 2000ms;
    options.tcp.silenceLimit = 3000ms;
    options.usb.replyTimeout = 2000ms;
    Rig rig(GetParam(), options);
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    ASSERT_TRUE(rig.device.queuedMode);
    if (rig.host) {
        rig.host->setLatency(50ms);
    } else {
        rig.hid->setLatency(50ms);
    }
    rig.processor.clearLog();
    // Ten parameters (group 1, params 4..13), so the queue cannot fold them into one.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(dsptuner::SetParam(rig.device, 1, 4 + i, 1.0 + i));
    }
    const SyncOutcome outcome = rig.writeAll(120s);
    CheckWriteAll(rig, outcome);
    EXPECT_EQ(outcome, SyncOutcome::Completed);
    // Every edit went out before the first block: strictly one thing at a time.
    const Bytes commands = rig.commands();
    const auto firstBlock = std::find(commands.begin(), commands.end(), 49);
    EXPECT_EQ(std::count(commands.begin(), firstBlock, 9),
              std::count(commands.begin(), commands.end(), 9));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 49), 63);
}

INSTANTIATE_TEST_SUITE_P(Links, FaultMatrix, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return LinkName(info.param); });

// Faults of the TCP byte stream (USB reports arrive whole or not at all).
struct StreamFault {
    const char* name;
    double drop = 0;
    double corrupt = 0;
    double lengthDamage = 0;
    double stray = 0;
    uint64_t seed = 1;
    bool mustComplete = false;  // nothing is lost for good: both transfers complete
};

class StreamFaults : public ::testing::TestWithParam<StreamFault> {};

TEST_P(StreamFaults, ReadAllAndWriteAllKeepTheirPromises) {
    const StreamFault& fault = GetParam();
    RigOptions options = FastOptions();
    options.host.dropRate = fault.drop;
    options.host.corruptRate = fault.corrupt;
    options.host.lengthDamageRate = fault.lengthDamage;
    options.host.strayRate = fault.stray;
    options.host.seed = fault.seed;
    Rig rig(LinkKind::Tcp, options);
    rig.processor.setParamMemory(DistinctMemory(rig.processor.paramMemory(), 5));
    const ParamModel before = rig.model();

    ASSERT_TRUE(rig.connect());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const ParamModel start = rig.model();
        const SyncOutcome read = rig.readAll(60s);
        CheckReadAll(rig, read, start);
        if (fault.mustComplete) {
            EXPECT_EQ(read, SyncOutcome::Completed);
        }
        if (read == SyncOutcome::Completed) {
            // Our own edit of the image, sent back whole.
            {
                std::lock_guard lock(rig.device.mirrorMutex);
                rig.device.mirrors.model.image[100 + round] ^= 0x5A;
            }
            const SyncOutcome write = rig.writeAll(60s);
            CheckWriteAll(rig, write);
            if (fault.mustComplete) {
                EXPECT_EQ(write, SyncOutcome::Completed);
            }
        }
        ASSERT_TRUE(rig.connected()) << "a lossy link is no closed link";
    }
    (void)before;
}

INSTANTIATE_TEST_SUITE_P(Tcp, StreamFaults,
                         ::testing::Values(StreamFault{"Drop10", 0.10, 0, 0, 0, 7},
                                           StreamFault{"Drop10Again", 0.10, 0, 0, 0, 8},
                                           StreamFault{"Corrupt10", 0, 0.10, 0, 0, 1},
                                           StreamFault{"Corrupt10Again", 0, 0.10, 0, 0, 2},
                                           StreamFault{"StrayStartBytes", 0, 0, 0, 0.3, 3, true},
                                           StreamFault{"DamagedLengthByte", 0, 0, 0.05, 0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second client while the host serves one: it is told the host is busy, and its read-all
// fails without taking anything over.
TEST(FaultMatrixTcp, BusyHost) {
    RigOptions options = FastOptions();
    Rig rig(LinkKind::Tcp, options);
    simtest::RawClient first;
    ASSERT_TRUE(first.connect(rig.host->port()));
    ASSERT_TRUE(rig.host->waitForClient(true, 5s));
    const ParamModel before = rig.model();
    ASSERT_TRUE(rig.connect());
    const SyncOutcome outcome = rig.readAll();
    CheckReadAll(rig, outcome, before);
    EXPECT_NE(outcome, SyncOutcome::Completed);
    // "主机已连接其他设备，请先断开!"
    EXPECT_TRUE(WaitUntil([&] { return Posted(rig, Event::HostBusy); }, 5s));
}

}  // namespace
