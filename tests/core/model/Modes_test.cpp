/*
 * Runs the operations that load, recall and store a device's modes against a recording transport,
 * and checks both the bytes sent and the device state left behind. A successful call clamps the
 * index, sends its command or commands and moves the current mode. With no transport, or one that
 * refuses to send, the call returns false and the state stays as it was.
 */
#include "core/model/Modes.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/Device.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;

TEST(ModesTest, EachOperationSendsItsCommandWithTheClampedIndex) {
    Device device;
    test::RecordingTransport transport;
    device.setTransport(&transport);

    // The valid indexes are 0 to 3: 7 goes out as 3 and -2 as 0, and the current mode takes the
    // clamped value.
    EXPECT_TRUE(LoadDeviceMode(device, 7));
    EXPECT_EQ(device.currentMode, 3);
    EXPECT_TRUE(RecallFactoryMode(device, -2));
    EXPECT_EQ(device.currentMode, 0);
    device.parametersChanged = true;
    EXPECT_TRUE(StoreDeviceMode(device, 1));
    EXPECT_FALSE(device.parametersChanged);
    // Storing a file takes two commands, 03 and then 04, both with index 2, which is why four
    // calls leave five messages.
    EXPECT_TRUE(StoreFileIntoMode(device, 2));

    EXPECT_EQ(transport.sent(),
              (std::vector<std::vector<uint8_t>>{Bytes("05 03"), Bytes("06 00"), Bytes("04 01"),
                                                 Bytes("03 02"), Bytes("04 02")}));
    EXPECT_EQ(device.currentMode, 2);
}

TEST(ModesTest, LoadStopsStatusPollingAndClearsTheStatusBlock) {
    Device device;
    test::RecordingTransport transport;
    device.setTransport(&transport);
    device.statusPollAllowed = true;
    // A non-zero fill makes the clearing visible; byte 5 is sampled for the block.
    device.mirrors.statusBlock.fill(9);
    LoadDeviceMode(device, 1);
    EXPECT_FALSE(device.statusPollAllowed);
    EXPECT_EQ(device.mirrors.statusBlock[5], 0);
}

TEST(ModesTest, NothingHappensWithoutALink) {
    Device device;
    device.currentMode = 1;
    EXPECT_FALSE(LoadDeviceMode(device, 3));
    EXPECT_FALSE(StoreDeviceMode(device, 3));
    EXPECT_FALSE(StoreFileIntoMode(device, 3));
    EXPECT_EQ(device.currentMode, 1);
}

TEST(ModesTest, ACommandThatReachedNoLinkChangesNothing) {
    // Open but refusing every write, as a USB link after a read error is.
    Device device;
    test::RecordingTransport transport;
    transport.refuseSends = true;
    device.setTransport(&transport);
    device.currentMode = 1;
    device.parametersChanged = true;
    // The four functions share one signature, so one loop covers them. Index 3 differs from the
    // current mode 1, so a change made before a failed send would show.
    const std::function<bool(Device&, int)> operations[] = {LoadDeviceMode, RecallFactoryMode,
                                                            StoreDeviceMode, StoreFileIntoMode};
    for (const auto& operation : operations) {
        EXPECT_FALSE(operation(device, 3));
        EXPECT_EQ(device.currentMode, 1);
        EXPECT_TRUE(device.parametersChanged);
    }
}

}  // namespace
}  // namespace dsptuner
