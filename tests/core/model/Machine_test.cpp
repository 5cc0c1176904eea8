/*
 * Checks the three machine operations, which are asking for status, resetting and writing the
 * settings block, by the bytes they hand to a recording transport. Settings exist twice in the
 * mirrors, as edited and as last read, and a write that goes through brings the second in line
 * with the first. The last test shows the part of the scheduler: while a transfer has its turn, a
 * write is held and sent later.
 */
#include "core/model/Machine.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/Device.h"
#include "core/link/LinkScheduler.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;

TEST(MachineTest, EachOperationSendsItsMessage) {
    Device device;
    test::RecordingTransport transport;
    device.setTransport(&transport);
    device.statusPollAllowed = true;
    device.queuedMode = true;
    for (size_t i = 0; i < kDeviceSettingsSize; ++i) {
        // Ascending values make a missing or misplaced byte visible in the message, where they run
        // from 01 to 0E.
        device.mirrors.settings[i] = static_cast<uint8_t>(i + 1);
    }

    EXPECT_TRUE(RequestStatus(device));
    EXPECT_TRUE(ResetMachine(device));
    EXPECT_TRUE(WriteDeviceSettings(device));

    // The whole list is compared, so an extra message or a changed order fails too.
    EXPECT_EQ(transport.sent(), (std::vector<std::vector<uint8_t>>{
                                    Bytes("0E"), Bytes("68 AA"),
                                    Bytes("91 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E")}));
    // Once written, the edited block is the block the processor holds.
    EXPECT_EQ(device.mirrors.settingsRead, device.mirrors.settings);
}

TEST(MachineTest, StatusIsNotAskedForWhilePollingIsOffOrSendsWait) {
    Device device;
    test::RecordingTransport transport;
    device.setTransport(&transport);
    struct Case {
        bool pollAllowed;
        bool queued;
    };
    // These are the three combinations that must stay silent. The fourth, with both flags set, is
    // the one that sends in the test above.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        device.statusPollAllowed = c.pollAllowed;
        device.queuedMode = c.queued;
        EXPECT_FALSE(RequestStatus(device)) << c.pollAllowed << c.queued;
    }
    EXPECT_TRUE(transport.sent().empty());
}

TEST(MachineTest, NothingSentLeavesTheSettingsAsRead) {
    Device device;
    // The edited block gets values of its own, so copying it to settingsRead after a failed write
    // would be noticed.
    device.mirrors.settings.fill(7);
    const auto asRead = device.mirrors.settingsRead;
    device.statusPollAllowed = true;

    // No link at all, then a link that hands nothing to the wire.
    EXPECT_FALSE(RequestStatus(device));
    EXPECT_FALSE(ResetMachine(device));
    EXPECT_FALSE(WriteDeviceSettings(device));
    test::RecordingTransport transport;
    transport.refuseSends = true;
    device.setTransport(&transport);
    EXPECT_FALSE(RequestStatus(device));
    EXPECT_FALSE(ResetMachine(device));
    EXPECT_FALSE(WriteDeviceSettings(device));
    EXPECT_EQ(device.mirrors.settingsRead, asRead);
}

TEST(MachineTest, SettingsWrittenDuringATransferGoOutWhenItEnds) {
    Device device;
    test::RecordingTransport transport;
    device.setTransport(&transport);
    device.mirrors.settings.fill(3);
    {
        LinkScheduler::Turn turn = device.scheduler.take(LinkJob::ReadAll);
        ASSERT_TRUE(turn);
        transport.clear();
        // The write comes from a second thread while this one has the turn. Joining inside the
        // scope shows that the write does not wait for the turn: it returns true at once and
        // leaves one held message.
        std::thread editor([&] { EXPECT_TRUE(WriteDeviceSettings(device)); });
        editor.join();
        EXPECT_TRUE(transport.sent().empty());
        EXPECT_EQ(device.scheduler.heldCount(), 1U);
    }
    // Leaving the scope ended the turn, which lets the held write out.
    ASSERT_FALSE(transport.sent().empty());
    EXPECT_EQ(transport.sent().back(), Bytes("91 03 03 03 03 03 03 03 03 03 03 03 03 03 03"));
}

}  // namespace
}  // namespace dsptuner
