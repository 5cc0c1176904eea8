#include "core/home/ZwaveFrame.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/link/LinkFrame.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;
using ByteVector = std::vector<uint8_t>;

ByteVector Of(std::span<const uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(ZwaveFrameTest, RequestsAreBuiltByteExact) {
    // Hand-computed frames: SOF, LEN = n + 2, TYPE 0, data, 0xFF ^ LEN ^ TYPE ^ data.
    const struct {
        ByteVector data;
        const char* frame;
    } cases[] = {
        {{0x02}, "01 03 00 02 FE"},  // node list
        {{0x16}, "01 03 00 16 EA"},  // send-data abort
        {{0x13, 5, 3, 0x20, 1, 0xFF, 0x25, 0x43}, "01 0A 00 13 05 03 20 01 FF 25 43 58"},
        {{0x13, 5, 3, 0x20, 1, 0x82, 0x25, 0x44}, "01 0A 00 13 05 03 20 01 82 25 44 22"},
        {{0x4A, 1, 0x30}, "01 05 00 4A 01 30 81"},  // add any node
        {{0x4A, 5, 0}, "01 05 00 4A 05 00 B5"},     // add stop
        {{0x4B, 1, 0x09}, "01 05 00 4B 01 09 B9"},  // remove any node
        {{0x4B, 5, 0}, "01 05 00 4B 05 00 B4"},     // remove stop, with the callback byte
        {{0x42, 0x02}, "01 04 00 42 02 BB"},        // set default
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Of(BuildZwaveRequest(c.data).view()), Bytes(c.frame)) << c.frame;
    }
    EXPECT_EQ(BuildZwaveRequest({}).length, 0u);
    EXPECT_EQ(BuildZwaveRequest(ByteVector(kMaxZwaveData + 1, 1)).length, 0u);
    EXPECT_EQ(BuildZwaveRequest(ByteVector(kMaxZwaveData, 1)).length, kMaxZwaveFrame);
}

TEST(ZwaveFrameTest, NodeListRequestTravelsAsOnTheWire) {
    const ZwaveFrameBytes frame = BuildZwaveRequest(ByteVector{0x02});

    // USB: report id 2, command 18, the frame length 5, the frame, zero fill.
    const PassThroughMessage usb = WrapPassThrough(frame.view(), false);
    std::array<uint8_t, kUsbReportSize> report{};
    ASSERT_TRUE(EncodeUsbReport(usb.view(), report));
    ByteVector expected = Bytes("02 12 05 01 03 00 02 FE");
    expected.resize(kUsbReportSize, 0);
    EXPECT_EQ(ByteVector(report.begin(), report.end()), expected);

    // TCP: channel 0x80 and the frame, no command byte.
    const PassThroughMessage tcp = WrapPassThrough(frame.view(), true);
    ByteVector payload{kChannelZwave};
    payload.insert(payload.end(), tcp.bytes.begin(), tcp.bytes.begin() + tcp.length);
    std::array<uint8_t, kTcpBufferSize> out{};
    const size_t n = EncodeTcpFrame(payload, out);
    EXPECT_EQ(ByteVector(out.begin(), out.begin() + n), Bytes("55 07 80 01 03 00 02 FE 86"));

    // The acknowledgement: USB 18 1 06, TCP payload 80 06.
    const uint8_t ack = kZwaveAck;
    EXPECT_EQ(Of(WrapPassThrough({&ack, 1}, false).view()), Bytes("12 01 06"));
    EXPECT_EQ(Of(WrapPassThrough({&ack, 1}, true).view()), Bytes("06"));
    EXPECT_EQ(WrapPassThrough({}, true).length, 0u);
}

TEST(ZwaveFrameTest, OnlyWellFormedFramesParseAsFrames) {
    const struct {
        const char* bytes;
        ZwaveByteKind kind;
    } cases[] = {
        {"", ZwaveByteKind::Empty},
        {"06", ZwaveByteKind::Ack},
        {"15", ZwaveByteKind::Nak},
        {"18", ZwaveByteKind::Can},
        {"01 03 00 02 FE", ZwaveByteKind::Frame},
        {"01 03 00 02 FE 00 00 00", ZwaveByteKind::Frame},  // a USB report's zero fill
        {"01 03 00 02 FF", ZwaveByteKind::BadChecksum},
        {"01 04 00 02 FE", ZwaveByteKind::Malformed},  // LEN runs past the bytes
        {"01 FF 00 02 FE", ZwaveByteKind::Malformed},
        {"01 02 00 FD", ZwaveByteKind::Malformed},  // LEN too small for TYPE, FUNC, CHK
        {"01 00", ZwaveByteKind::Malformed},
        {"01", ZwaveByteKind::Malformed},
        {"02 03 00 02 FE", ZwaveByteKind::Malformed},  // not a start of frame
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseZwaveBytes(Bytes(c.bytes)).kind, c.kind) << c.bytes;
    }
}

TEST(ZwaveFrameTest, ParametersAreBoundedByTheFrame) {
    // A send-data callback: function 0x13, callback 0x43, status 0 ... and trailing fill.
    const ByteVector bytes = Bytes("01 05 00 13 43 00 AA 00 00");
    const ZwaveFrameView frame = ParseZwaveBytes(bytes);
    ASSERT_EQ(frame.kind, ZwaveByteKind::Frame);
    EXPECT_EQ(frame.type, kZwaveRequest);
    EXPECT_EQ(frame.function, kFuncSendData);
    EXPECT_EQ(Of(frame.params), Bytes("43 00"));
    EXPECT_EQ(frame.param(1), 0x00);
    EXPECT_EQ(frame.param(2, 0x77), 0x77);  // past the checksum: the fallback, never the fill
}

TEST(ZwaveFrameTest, PassThroughBytesStartAtIndexThree) {
    const ByteVector message = Bytes("80 12 01 06");  // channel, 18, length 1, ACK
    EXPECT_EQ(Of(PassThroughBytes(message.data(), message.size())), Bytes("06"));
    EXPECT_TRUE(PassThroughBytes(message.data(), 3).empty());
    EXPECT_TRUE(PassThroughBytes(nullptr, 10).empty());
}

}  // namespace
}  // namespace dsptuner
