/*
 * Checks the byte layout and size limits of the functions that turn a command, a block or
 * parameter values into one message, with a recording transport in place of a link. The return
 * values are checked too: the message's length when it was handed over, 0 when nothing was.
 */
#include "core/link/SendPrimitives.h"

#include <gtest/gtest.h>

#include "core/Device.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;

TEST(SendPrimitivesTest, NothingIsSentWithoutALink) {
    Device device;
    EXPECT_EQ(SendCommandBytes(device, {0x0E}), 0);
    test::RecordingTransport transport;
    // A transport that is set but not connected must act like none at all: the call returns 0 and
    // nothing is recorded.
    transport.connected = false;
    device.setTransport(&transport);
    EXPECT_EQ(SendCommandBytes(device, {0x0E}), 0);
    EXPECT_TRUE(transport.sent().empty());
}

TEST(SendPrimitivesTest, BuildsTheDocumentedMessages) {
    Device device;
    test::RecordingTransport transport;
    device.setTransport(&transport);

    EXPECT_EQ(SendCommandBytes(device, {0x05, 0x02}), 2);
    const uint8_t data[3] = {0xA1, 0xA2, 0xA3};
    EXPECT_EQ(WriteBlock(device, 49, 0x0D90, data), 7);
    const auto values = Bytes("3F000000 00000001");
    // Thirteen is five header bytes plus two values of four bytes; the fifth header byte, 02,
    // counts values, not bytes.
    EXPECT_EQ(SetParamValues(device, 1, 14, values), 13);

    const auto messages = transport.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].bytes, Bytes("05 02"));
    EXPECT_EQ(messages[1].bytes, Bytes("31 0D 90 03 A1 A2 A3"));
    EXPECT_EQ(messages[2].bytes, Bytes("09 00 01 0E 02 3F000000 00000001"));
    for (const auto& m : messages) {
        EXPECT_TRUE(m.wait);
        EXPECT_EQ(m.channel, 0x81);
    }
}

TEST(SendPrimitivesTest, RefusesMessagesThatCannotFitOneReport) {
    Device device;
    test::RecordingTransport transport;
    device.setTransport(&transport);
    std::vector<uint8_t> block(57, 0);
    EXPECT_EQ(WriteBlock(device, 49, 0, block), 0);
    block.resize(56);
    EXPECT_EQ(WriteBlock(device, 49, 0, block), 60);
    // Fourteen values need 5 + 56 = 61 bytes, one more than the largest block accepted above.
    std::vector<uint8_t> values(14 * 4, 0);
    EXPECT_EQ(SetParamValues(device, 1, 1, values), 0);
    EXPECT_EQ(SetParamValues(device, 1, 1, std::span<const uint8_t>(values.data(), 3)), 0);
    EXPECT_EQ(transport.sent().size(), 1u);
}

}  // namespace
}  // namespace dsptuner
