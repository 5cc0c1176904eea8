/*
 * Checks both directions of the link framing: encoding payloads into TCP frames and USB reports,
 * and cutting a TCP byte stream back into messages. The reassembler tests feed it frames mixed
 * with heartbeats, busy notices, noise and damage, and a recording handler logs what comes out.
 * The recurring rule is that a false or broken frame costs only itself, wherever the reads happen
 * to be split.
 */
#include "core/link/LinkFrame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;
using ::testing::ElementsAre;

// Builds the expected wire bytes with the encoder itself; a payload it refuses gives an empty
// vector.
std::vector<uint8_t> Frame(std::vector<uint8_t> payload) {
    std::array<uint8_t, kTcpBufferSize> out{};
    const size_t n = EncodeTcpFrame(payload, out);
    return {out.begin(), out.begin() + n};
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

std::vector<uint8_t> Ascii(const std::string& s) {
    return {s.begin(), s.end()};
}

// Records what the reassembler hands on, as a readable log.
class Recorder : public TcpReceiveHandler {
public:
    std::vector<std::vector<uint8_t>> messages;
    int heartbeats = 0;
    int busy = 0;
    int alive = 0;

    void onHeartbeat() override { ++heartbeats; }
    void onHostBusy() override { ++busy; }
    void onLinkAlive() override { ++alive; }
    void onMessage(const uint8_t* message, size_t length) override {
        // The bytes are copied, so the log does not depend on the caller's buffer after the call
        // returns.
        messages.emplace_back(message, message + length);
    }
};

TEST(LinkFrameTest, EncodesTheOneByteCommandAsFiveBytes) {
    // Length 3 counts the two payload bytes and the check byte. The check byte equals the inverted
    // XOR of length and payload: 03 ^ 81 ^ 0E = 8C, inverted 73.
    EXPECT_EQ(Frame({0x81, 0x0E}), Bytes("55 03 81 0E 73"));
    EXPECT_EQ(Frame({0x81, 0x8A}), Bytes("55 03 81 8A F7"));  // disconnect notice
}

TEST(LinkFrameTest, RefusesEmptyAndOversizedPayloads) {
    std::array<uint8_t, kTcpBufferSize> out{};
    EXPECT_EQ(EncodeTcpFrame({}, out), 0u);
    // The length byte is payload + 1: 254 payload bytes are the most it can count.
    std::vector<uint8_t> big(255, 0x11);
    EXPECT_EQ(EncodeTcpFrame(big, out), 0u);
    big.pop_back();
    // 254 payload bytes plus start byte, length byte and check byte make 257.
    ASSERT_EQ(EncodeTcpFrame(big, out), 257u);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[256], FrameCheckByte(255, big));
}

TEST(LinkFrameTest, UsbReportIsIdTwoMessageAndZeroFill) {
    std::array<uint8_t, kUsbReportSize> report{};
    ASSERT_TRUE(EncodeUsbReport(Bytes("8A"), report));
    std::array<uint8_t, kUsbReportSize> expected{};
    expected[0] = 0x02;
    expected[1] = 0x8A;
    EXPECT_EQ(report, expected);

    std::vector<uint8_t> tooLong(61, 1);
    EXPECT_FALSE(EncodeUsbReport(tooLong, report));
    // The array still held the report from above, so this shows that a refusal also clears the
    // output.
    EXPECT_EQ(report, (std::array<uint8_t, kUsbReportSize>{}));
}

class ReassemblerTest : public ::testing::Test {
protected:
    // Declared before the reassembler, which is constructed with a reference to it.
    Recorder recorder;
    TcpReassembler reassembler{recorder};

    void feed(const std::vector<uint8_t>& bytes) { reassembler.accept(bytes.data(), bytes.size()); }
};

TEST_F(ReassemblerTest, TwoFramesInOneReadAreDispatchedInOrder) {
    feed(Concat({Frame({0x81, 0x30, 1, 2}), Frame({0x81, 0x31})}));
    EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 30 01 02"), Bytes("81 31")));
    EXPECT_EQ(reassembler.buffered(), 0u);
    EXPECT_FALSE(reassembler.inFrame());
}

TEST_F(ReassemblerTest, SplitFrameIsDispatchedOnceAfterTheSecondRead) {
    const auto frame = Frame({0x81, 0x30, 0xAA, 0xBB, 0xCC});
    // The frame has 8 bytes, so the cut runs from 1 (only the start byte has arrived) to 7 (only
    // the check byte is missing). There is no reset between rounds, so each must also leave the
    // reassembler ready for the next.
    for (size_t cut = 1; cut < frame.size(); ++cut) {
        recorder.messages.clear();
        feed({frame.begin(), frame.begin() + cut});
        EXPECT_TRUE(recorder.messages.empty()) << "cut at " << cut;
        feed({frame.begin() + cut, frame.end()});
        EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 30 AA BB CC"))) << "cut at " << cut;
    }
}

TEST_F(ReassemblerTest, HeartbeatAloneAndBeforeAFrame) {
    feed(Ascii("$HB$"));
    EXPECT_EQ(recorder.heartbeats, 1);
    EXPECT_EQ(reassembler.buffered(), 0u);
    EXPECT_TRUE(recorder.messages.empty());

    feed(Concat({Ascii("$HB$"), Frame({0x81, 0x0E})}));
    EXPECT_EQ(recorder.heartbeats, 2);
    EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 0E")));
    // Only a lower bound, so the test does not fix how often the link is reported alive per read.
    EXPECT_GE(recorder.alive, 2);
}

TEST_F(ReassemblerTest, HeartbeatBehindAFrameOrSplitAcrossReadsIsStillAnswered) {
    feed(Concat({Frame({0x81, 0x0E}), Ascii("$HB$"), Frame({0x81, 0x07, 0x02})}));
    EXPECT_EQ(recorder.heartbeats, 1);
    EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 0E"), Bytes("81 07 02")));

    // An incomplete token has to stay buffered, neither answered nor thrown away as noise.
    feed(Ascii("$H"));
    EXPECT_EQ(recorder.heartbeats, 1);
    feed(Ascii("B$"));
    EXPECT_EQ(recorder.heartbeats, 2);
}

TEST_F(ReassemblerTest, BusyNoticeDropsTheRestOfTheRead) {
    feed(Concat({Ascii("ISCONNECTED"), Frame({0x81, 0x0E})}));
    EXPECT_EQ(recorder.busy, 1);
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_EQ(reassembler.buffered(), 0u);

    // Behind a frame it is recognised too.
    feed(Concat({Frame({0x81, 0x0E}), Ascii("ISCONNECTED")}));
    EXPECT_EQ(recorder.busy, 2);
    // The one message is the frame ahead of the second notice; the frame behind the first one was
    // dropped with its read.
    EXPECT_EQ(recorder.messages.size(), 1u);
}

TEST_F(ReassemblerTest, BadCheckByteDropsOnlyThatFrame) {
    auto bad = Frame({0x81, 0x30, 0x01});
    bad.back() ^= 0x01;
    feed(Concat({bad, Frame({0x81, 0x31})}));
    EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 31")));
    EXPECT_EQ(reassembler.badFrames(), 1u);
}

TEST_F(ReassemblerTest, GarbageBeforeAStartByteIsSkipped) {
    feed(Concat({Bytes("00 13 FF 7E"), Frame({0x81, 0x0E})}));
    // None of the four noise bytes is a start byte, '$' or 'I', so each can be skipped on its own.
    EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 0E")));
    // A start byte with a length that cannot be a frame is noise as well.
    feed(Concat({Bytes("55 00"), Frame({0x81, 0x0F})}));
    EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 0E"), Bytes("81 0F")));
    // And a '$' or 'I' that turns out not to be a token.
    feed(Concat({Ascii("$HX"), Ascii("IS"), Bytes("01"), Frame({0x81, 0x10})}));
    EXPECT_EQ(recorder.messages.back(), Bytes("81 10"));
}

TEST_F(ReassemblerTest, FrameWithoutCommandByteIsConsumedButNotDispatched) {
    feed(Concat({Frame({0x81}), Frame({0x81, 0x0E})}));
    EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 0E")));
    // The counter covers frames with a correct check byte, so the one that carries only a channel
    // byte is included although no message comes of it.
    EXPECT_EQ(reassembler.goodFrames(), 2u);
}

TEST_F(ReassemblerTest, AFalseStartNeverSwallowsLaterFrames) {
    // A start byte promising more than any message of this link is noise at once.
    feed(Bytes("55 C8 81"));
    EXPECT_FALSE(reassembler.inFrame());
    feed(Frame({0x81, 0x0E}));
    EXPECT_THAT(recorder.messages, ElementsAre(Bytes("81 0E")));
    EXPECT_EQ(reassembler.buffered(), 0u);
}

// A block reply: channel, 48, address, length 56 and 56 data bytes, the longest frame there is.
std::vector<uint8_t> BlockReply(uint8_t block) {
    // 61 payload bytes give length byte 0x3E and 64 bytes on the wire. For the blocks used here, 0
    // to 9, no data byte reaches the start value 0x55, since 9 + 55 = 64.
    std::vector<uint8_t> payload{0x81, 0x30, 0, static_cast<uint8_t>(56 * (block % 4)), 56};
    for (uint8_t i = 0; i < 56; ++i) {
        payload.push_back(static_cast<uint8_t>(block + i));
    }
    return Frame(payload);
}

std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<long>(count)};
}

TEST_F(ReassemblerTest, StrayStartBytesCostOnlyThemselves) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        size_t expected;  // frames recovered
    };
    // In "55 04 81" the false frame takes six bytes, three of them from the real frame behind it.
    // After the check fails, the search has to resume right behind the false start byte; skipping
    // all six would lose that frame. The half frame is alike: its 20 bytes borrow 44 from the next
    // reply.
    const Case cases[] = {
        {"stray 0x55 before two block replies", Concat({Bytes("55"), BlockReply(1), BlockReply(2)}),
         2},
        {"stray 0x55 between block replies",
         Concat({BlockReply(1), Bytes("55"), BlockReply(2), Bytes("55 55"), BlockReply(3)}), 3},
        {"stray 0x55 then a short length byte",
         Concat({Bytes("55 04 81"), BlockReply(1), BlockReply(2)}), 2},
        {"half a frame left over from a reconnect",
         Concat({Head(BlockReply(9), 20), BlockReply(1), BlockReply(2), BlockReply(3)}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder.messages.clear();
        // Drops bytes the previous case may have left buffered, which would otherwise be joined to
        // this stream.
        reassembler.reset();
        feed(c.stream);
        EXPECT_EQ(recorder.messages.size(), c.expected);
        // Fed a byte at a time, as a slow link might deliver it, the result is the same.
        recorder.messages.clear();
        reassembler.reset();
        for (uint8_t b : c.stream) {
            feed({b});
        }
        EXPECT_EQ(recorder.messages.size(), c.expected);
    }
}

TEST_F(ReassemblerTest, ADamagedLengthByteLosesOnlyItsOwnFrame) {
    // 52 good frames behind one whose length byte (0x3E) was damaged on the way.
    for (int damaged : {0x01, 0x05, 0x3C, 0x3D, 0x3F, 0x80, 0xFF}) {
        SCOPED_TRACE(damaged);
        recorder.messages.clear();
        reassembler.reset();
        auto first = BlockReply(0);
        first[1] = static_cast<uint8_t>(damaged);
        std::vector<uint8_t> stream = first;
        for (int k = 1; k <= 52; ++k) {
            const auto f = Frame({0x81, 0x31, 0, static_cast<uint8_t>(k), 56});
            stream.insert(stream.end(), f.begin(), f.end());
        }
        feed(stream);
        ASSERT_EQ(recorder.messages.size(), 52u);
        // Byte 3 holds k, so 1 and 52 at the ends, together with the count, show that neither the
        // first nor the last good frame was lost.
        EXPECT_EQ(recorder.messages.front()[3], 1);
        EXPECT_EQ(recorder.messages.back()[3], 52);
    }
}

TEST_F(ReassemblerTest, ReadsLongerThanTheBufferAreTakenInPieces) {
    std::vector<uint8_t> stream;
    for (int i = 0; i < 40; ++i) {
        const auto f = Frame({0x81, 0x30, static_cast<uint8_t>(i), 1, 2, 3, 4, 5, 6});
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // 40 frames of 12 bytes are 480 bytes; the check keeps the test meaningful should the buffer
    // size grow.
    ASSERT_GT(stream.size(), kTcpBufferSize);
    feed(stream);
    // 12-byte frames do not divide the buffer size, so some frames span two pieces.
    ASSERT_EQ(recorder.messages.size(), 40u);
    EXPECT_EQ(recorder.messages[39][2], 39);
}

}  // namespace
}  // namespace dsptuner
