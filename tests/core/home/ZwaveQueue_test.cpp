// Z-Wave pass-through in the coalescing send queue: every frame and every ACK goes out, and the
// writer does not wait for an answer that an ACK never gets.

#include <gtest/gtest.h>

#include <vector>

#include "core/link/SendQueue.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;

TEST(ZwaveQueueTest, LevelCommandsAndAcksAreNeverMerged) {
    SendQueue queue;
    // Two level commands to two sockets share their first five payload bytes (80 01 0A 00 13).
    const std::vector<std::vector<uint8_t>> payloads = {
        Bytes("80 01 0A 00 13 02 03 20 01 FF 25 43 5F"),
        Bytes("80 01 0A 00 13 03 03 20 01 FF 25 43 5E"),
        Bytes("80 06"),
        Bytes("80 06"),
        Bytes("80 12 01 06"),  // the USB form of an ACK
        Bytes("80 12 01 06"),
    };
    for (const auto& p : payloads) {
        ASSERT_TRUE(queue.enqueue(p.data(), p.size(), true));
    }
    const auto entries = queue.snapshot();
    ASSERT_EQ(entries.size(), payloads.size());
    for (size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(std::vector<uint8_t>(entries[i].data(), entries[i].data() + entries[i].length),
                  payloads[i]);
    }
}

TEST(ZwaveQueueTest, OnlyHandshakesExpectNoAnswer) {
    const struct {
        const char* payload;
        bool answered;
    } cases[] = {
        {"80 06", false},         {"80 15", false}, {"80 12 01 06", false},
        {"80 12 01 15", false},   {"80 18", true},  {"80 01 03 00 02 FE", true},
        {"81 06", true},          {"81 0E", true},  {"80 12 05 01 03 00 02 FE", true},
        {"80 12 02 06 00", true}, {"80", true},
    };
    for (const auto& c : cases) {
        const auto p = Bytes(c.payload);
        EXPECT_EQ(PayloadExpectsAnswer(p.data(), p.size()), c.answered) << c.payload;
    }
}

}  // namespace
}  // namespace dsptuner
