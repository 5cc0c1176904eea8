// Read-all and write-all end to end: the real transports and SyncEngine against the simulated
// processor, over loopback TCP and over the in-process HID backend.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/model/Identity.h"
#include "integration/sync_rig.h"

using namespace synctest;

namespace {

// A processor memory unlike the factory default the PC starts from, so a read-all that applied
// nothing (or only part) cannot pass for one that applied everything.
sim::ParamMemory DistinctMemory(const sim::ParamMemory& base) {
    sim::ParamMemory memory = base;
    for (size_t i = 0; i < dsptuner::kEqBandAreaSize; ++i) {
        memory[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // (1, 14) microphone volume, centi-encoded: record at 1492, value bytes 1495..1498 hold the
    // float 0.4 (3E CC CC CD), model value 40.
    memory[1495] = 0x3E;
    memory[1496] = 0xCC;
    memory[1497] = 0xCC;
    memory[1498] = 0xCD;
    return memory;
}

class SyncReadAll : public ::testing::TestWithParam<LinkKind> {};

TEST_P(SyncReadAll, ReadsEveryBlockInOrderAndAppliesTheProcessorsMemory) {
    Rig rig(GetParam());
    rig.processor.setParamMemory(DistinctMemory(rig.processor.paramMemory()));

    EXPECT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    ASSERT_TRUE(rig.processor.waitForCommand(98, 2s));

    EXPECT_EQ(rig.commands(), ReadAllCommands());
    const auto log = rig.processor.log();
    ASSERT_EQ(log.size(), ReadAllCommands().size());
    for (int k = 0; k < 63; ++k) {
        const Bytes& m = log[5 + k].message;
        const int address = 56 * k;
        ASSERT_GE(m.size(), 4u);
        EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), (Bytes{48, static_cast<uint8_t>(address >> 8),
                                                          static_cast<uint8_t>(address & 0xFF),
                                                          static_cast<uint8_t>(k == 62 ? 46 : 56)}))
            << "block " << k;
    }
    // The last block: 46 bytes at 3472.
    EXPECT_EQ(Bytes(log[67].message.begin(), log[67].message.begin() + 4),
              (Bytes{0x30, 0x0D, 0x90, 0x2E}));

    const ParamModel model = rig.model();
    const sim::ParamMemory memory = rig.processor.paramMemory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), model.image.begin()));
    // Applied: the EQ mirror and the model values come from the new image.
    EXPECT_TRUE(std::equal(model.eq.begin(), model.eq.end(), memory.begin()));
    EXPECT_EQ(model.value(1, 14), 40.0);

    const Identity id = rig.identity();
    EXPECT_STREQ(id.moduleName.data(), "NX830");
    EXPECT_EQ(id.commVersion, 20);
    EXPECT_TRUE(rig.device.queuedMode);
    EXPECT_TRUE(rig.device.statusPollAllowed);
    EXPECT_EQ(rig.syncEvents(), (std::vector<test::RecordedEvent>{{Event::SyncFinished, 0, 1}}));
}

TEST_P(SyncReadAll, RefusedIdentityIsAskedTwiceAndNothingElse) {
    RigOptions options;
    options.processor.identity.moduleName = "ZX100";
    options.processor.identity.commVersion = 17;
    Rig rig(GetParam(), options);

    EXPECT_EQ(rig.connectAndReadAll(), SyncOutcome::IdentityRefused);
    // Each request waited for its answer, so by the end of the transfer the processor has seen
    // every request the engine made; an idle engine makes no more.
    ASSERT_TRUE(rig.engine->waitIdle(5s));
    EXPECT_EQ(rig.commands(), (Bytes{128, 127, 129, 126, 128, 127, 129, 126}));
    EXPECT_EQ(rig.syncEvents(), (std::vector<test::RecordedEvent>{{Event::SyncFinished, 0, 0}}));
    // The link is back in queued mode whatever the outcome: edits never wait on the window.
    EXPECT_TRUE(rig.device.queuedMode);
    EXPECT_EQ(IdentityMismatchText(rig.identity()), "E:ZX100_11 机器型号不匹配!");
}

TEST_P(SyncReadAll, WriteAllSendsTheImageAndEndsWith50) {
    Rig rig(GetParam());
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    ASSERT_TRUE(rig.processor.waitForCommand(98, 2s));
    rig.processor.clearLog();

    // Our image, different from the processor's.
    const sim::ParamMemory ours = DistinctMemory(rig.processor.paramMemory());
    {
        std::lock_guard lock(rig.device.mirrorMutex);
        std::copy(ours.begin(), ours.end(), rig.device.mirrors.model.image.begin());
        ApplyDeviceImage(rig.device.mirrors.model);
    }
    rig.device.parametersChanged = true;

    EXPECT_EQ(rig.writeAll(), SyncOutcome::Completed);
    Bytes expected(63, 49);
    expected.push_back(50);
    EXPECT_EQ(rig.commands(), expected);
    const auto log = rig.processor.log();
    ASSERT_EQ(log.size(), 64u);
    EXPECT_EQ(Bytes(log[62].message.begin(), log[62].message.begin() + 4),
              (Bytes{49, 0x0D, 0x90, 46}));
    EXPECT_EQ(rig.processor.paramMemory(), ours);
    EXPECT_TRUE(rig.device.queuedMode);
    EXPECT_FALSE(rig.device.parametersChanged);
    EXPECT_EQ(rig.syncEvents().back(), (test::RecordedEvent{Event::SyncFinished, 1, 1}));
}

TEST_P(SyncReadAll, QueuedModeFollowsTheOutcome) {
    Rig rig(GetParam());
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    EXPECT_TRUE(rig.device.queuedMode);

    // The same link, the processor now claims another version: the read-all is refused and
    // still leaves the link in queued mode.
    sim::SimIdentity other = rig.processor.identity();
    other.commVersion = 19;
    rig.processor.setIdentity(other);
    EXPECT_EQ(rig.readAll(), SyncOutcome::IdentityRefused);
    EXPECT_TRUE(rig.device.queuedMode);
    EXPECT_EQ(IdentityMismatchText(rig.identity()), "E:NX830_13 通信版本不匹配!");
}

TEST_P(SyncReadAll, LinkLostMidTransferFailsWithoutApplying) {
    RigOptions options;
    options.host.closeAfterReplies = 30;  // identity and mode, then 25 blocks
    Rig rig(GetParam(), options);
    rig.processor.setParamMemory(DistinctMemory(rig.processor.paramMemory()));
    const ParamModel before = rig.model();

    ASSERT_TRUE(rig.connect());
    if (GetParam() == LinkKind::Usb) {
        rig.hid->setUnplugAfterWrites(31);  // the plug is pulled as the 26th block is asked for
    }
    EXPECT_EQ(rig.readAll(), SyncOutcome::LinkLost);
    if (GetParam() == LinkKind::Usb) {
        EXPECT_EQ(rig.commands().size(), 31u);  // nothing more once the link was gone
    }
    EXPECT_EQ(rig.syncEvents(), (std::vector<test::RecordedEvent>{{Event::SyncFinished, 0, 0}}));
    const ParamModel after = rig.model();
    EXPECT_EQ(after.image, before.image) << "a partial image was left in place";
    EXPECT_EQ(after.eq, before.eq);
    EXPECT_EQ(after.values, before.values);
}

INSTANTIATE_TEST_SUITE_P(Links, SyncReadAll, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return LinkName(info.param); });

// A processor that does not answer the identity requests must not pass as the one before it.
TEST(SyncIdentity, EveryReadAllStartsFromTheUnknownIdentity) {
    RigOptions options;
    options.tcp.replyTimeout = 100ms;
    options.timing.ackWait = 100ms;
    Rig rig(LinkKind::Tcp, options);
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    rig.disconnect(true);

    // A second host that accepts the connection and never answers.
    sim::SimHostOptions mute;
    mute.port = 0;
    mute.silentAfter = 0ms;
    mute.heartbeatInterval = 0ms;
    sim::SimTcpHost silent(rig.processor, mute);
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(rig.tcp->Connect("127.0.0.1", silent.port()).connected);
    EXPECT_EQ(rig.readAll(), SyncOutcome::NoAnswer);
    const Identity id = rig.identity();
    EXPECT_STREQ(id.moduleName.data(), "Unknown");
    EXPECT_EQ(id.commVersion, 17);
    EXPECT_EQ(IdentityMismatchText(id), "E:Unknown_11 机器型号不匹配!");
    rig.disconnect(false);
    silent.stop();
}

// Answers lost or corrupted on the way: the read-all either completes with the processor's exact
// memory or fails and leaves the old image; it never applies a mixture.
TEST(SyncFaults, LossyLinkNeverAppliesAPartialImage) {
    struct Case {
        double drop;
        double corrupt;
        uint64_t seed;
    };
    const Case cases[] = {
        {0.03, 0.0, 11}, {0.0, 0.03, 12}, {0.0, 0.2, 27},  // lost blocks recovered
        {0.0, 0.2, 26},                                    // some block lost twice
        {0.5, 0.0, 14},                                    // identity lost
    };
    int completed = 0;
    int missing = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "drop " << c.drop << " corrupt " << c.corrupt << " seed " << c.seed);
        RigOptions options;
        options.host.dropRate = c.drop;
        options.host.corruptRate = c.corrupt;
        options.host.seed = c.seed;
        options.tcp.replyTimeout = 150ms;
        options.timing.ackWait = 150ms;
        Rig rig(LinkKind::Tcp, options);
        rig.processor.setParamMemory(DistinctMemory(rig.processor.paramMemory()));
        const ParamModel before = rig.model();

        const SyncOutcome outcome = rig.connectAndReadAll(60s);
        const ParamModel after = rig.model();
        ASSERT_EQ(rig.syncEvents().size(), 1u);
        if (outcome == SyncOutcome::Completed) {
            ++completed;
            EXPECT_EQ(rig.syncEvents()[0].l, 1);
            const sim::ParamMemory memory = rig.processor.paramMemory();
            EXPECT_TRUE(std::equal(memory.begin(), memory.end(), after.image.begin()));
            EXPECT_EQ(after.value(1, 14), 40.0);
        } else {
            missing += outcome == SyncOutcome::BlocksMissing;
            EXPECT_EQ(rig.syncEvents()[0].l, 0);
            EXPECT_EQ(after.image, before.image);
            EXPECT_EQ(after.values, before.values);
        }
    }
    // With these fixed seeds both ends occur: lost blocks recovered by the second request, and
    // blocks lost twice.
    EXPECT_GE(completed, 1);
    EXPECT_GE(missing, 1);
}

}  // namespace
