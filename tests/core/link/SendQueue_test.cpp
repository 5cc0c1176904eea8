#include "core/link/SendQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;

std::vector<uint8_t> PayloadOf(const QueuedPayload& entry) {
    return {entry.payload.begin(), entry.payload.begin() + static_cast<long>(entry.length)};
}

std::vector<std::vector<uint8_t>> Contents(const SendQueue& queue) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& entry : queue.snapshot()) {
        out.push_back(PayloadOf(entry));
    }
    return out;
}

bool Enqueue(SendQueue& queue, const std::vector<uint8_t>& payload, bool coalesce) {
    return queue.enqueue(payload.data(), payload.size(), coalesce);
}

TEST(SendQueueTest, KeysAreTheFirstFiveBytesZeroPadded) {
    struct Case {
        const char* payload;
        const char* key;
    } cases[] = {
        {"81 09 00 01 0E 01 3F000000", "81 09 00 01 0E 00"},  // command 9: group 1, param 14
        {"81 31 0D 90 38 A1 A2", "81 31 0D 90 38 00"},        // block write: address, length
        {"80 06", "80 06 00 00 00 00"},                       // the Z-Wave acknowledgement
        {"81 0E", "81 0E 00 00 00 00"},
    };
    for (const auto& c : cases) {
        const auto payload = Bytes(c.payload);
        const auto key = SendQueueKey(payload.data(), payload.size());
        EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()), Bytes(c.key)) << c.payload;
    }
}

TEST(SendQueueTest, CoalescingKeepsTheNewestValueInThePlaceOfTheFirst) {
    SendQueue queue;
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 01 0E 01 00000001"), true));
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 02 03 01 00000005"), true));
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 01 0E 01 00000002"), true));
    // Same address and length, other data: a block write collapses as well.
    ASSERT_TRUE(Enqueue(queue, Bytes("81 31 0D 90 02 AA BB"), true));
    ASSERT_TRUE(Enqueue(queue, Bytes("81 31 0D 90 02 CC DD"), true));
    // A two-byte payload is keyed by its two bytes and merges with itself only.
    ASSERT_TRUE(Enqueue(queue, Bytes("81 0E"), true));
    ASSERT_TRUE(Enqueue(queue, Bytes("81 0E"), true));

    EXPECT_EQ(Contents(queue), (std::vector<std::vector<uint8_t>>{
                                   Bytes("81 09 00 01 0E 01 00000002"),
                                   Bytes("81 09 00 02 03 01 00000005"),
                                   Bytes("81 31 0D 90 02 CC DD"),
                                   Bytes("81 0E"),
                               }));
}

TEST(SendQueueTest, WithoutCoalescingEveryPayloadArrivesInOrder) {
    SendQueue queue;
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 01 0E 01 00000001"), false));
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 01 0E 01 00000002"), false));
    EXPECT_EQ(Contents(queue), (std::vector<std::vector<uint8_t>>{
                                   Bytes("81 09 00 01 0E 01 00000001"),
                                   Bytes("81 09 00 01 0E 01 00000002"),
                               }));
}

TEST(SendQueueTest, CoalescingMergesIntoTheNewestEntryWithTheKey) {
    // The bass-boost sequence switches coalescing off, so one parameter can wait twice; a value
    // written afterwards must land behind both, or the processor would end on the older one.
    SendQueue queue;
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 01 44 01 00000001"), false));
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 01 47 01 00000009"), false));
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 01 44 01 00000002"), false));
    ASSERT_TRUE(Enqueue(queue, Bytes("81 09 00 01 44 01 00000003"), true));
    EXPECT_EQ(Contents(queue), (std::vector<std::vector<uint8_t>>{
                                   Bytes("81 09 00 01 44 01 00000001"),
                                   Bytes("81 09 00 01 47 01 00000009"),
                                   Bytes("81 09 00 01 44 01 00000003"),
                               }));
}

TEST(SendQueueTest, ZwavePassThroughIsNeverMerged) {
    SendQueue queue;
    // Two distinct Serial API frames that share their first bytes, and two identical ACKs.
    ASSERT_TRUE(Enqueue(queue, Bytes("80 01 04 00 13 01 AA"), true));
    ASSERT_TRUE(Enqueue(queue, Bytes("80 01 04 00 13 02 BB"), true));
    ASSERT_TRUE(Enqueue(queue, Bytes("80 06"), true));
    ASSERT_TRUE(Enqueue(queue, Bytes("80 06"), true));
    EXPECT_EQ(queue.size(), 4u);
    EXPECT_EQ(PayloadOf(*queue.takeFront()), Bytes("80 01 04 00 13 01 AA"));
}

TEST(SendQueueTest, RefusesPayloadsThatDoNotFit) {
    SendQueue queue;
    EXPECT_FALSE(queue.enqueue(nullptr, 0, true));
    std::vector<uint8_t> big(kMaxQueuedPayload + 1, 0x81);
    EXPECT_FALSE(Enqueue(queue, big, true));
    big.resize(kMaxQueuedPayload);
    EXPECT_TRUE(Enqueue(queue, big, true));
    EXPECT_EQ(queue.size(), 1u);
}

// The newest value of a dragged control must reach the device. A consumer that copied the head
// and removed it in a second step could drop a value coalesced in between; run a producer against
// a consumer and check that the last value taken is the last one produced, and that values only
// ever move forward.
TEST(SendQueueTest, TakingTheHeadNeverLosesACoalescedValue) {
    constexpr uint32_t kLast = 20000;
    for (int round = 0; round < 5; ++round) {
        SendQueue queue;
        std::atomic<bool> done{false};
        std::thread producer([&] {
            for (uint32_t v = 1; v <= kLast; ++v) {
                const uint8_t payload[] = {
                    0x81,      9, 0, 1, 14, 1, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                    uint8_t(v)};
                queue.enqueue(payload, sizeof payload, true);
            }
            done = true;
        });
        uint32_t lastSeen = 0;
        bool ordered = true;
        for (;;) {
            const bool finished = done.load();
            while (auto entry = queue.takeFront()) {
                const auto& p = entry->payload;
                const uint32_t v =
                    uint32_t(p[6]) << 24 | uint32_t(p[7]) << 16 | uint32_t(p[8]) << 8 | p[9];
                ordered = ordered && v > lastSeen;
                lastSeen = v;
            }
            if (finished) {
                break;
            }
            std::this_thread::yield();
        }
        producer.join();
        EXPECT_TRUE(ordered);
        EXPECT_EQ(lastSeen, kLast);
        EXPECT_TRUE(queue.empty());
    }
}

TEST(SendQueueTest, WaitForEntryWakesOnEntryAndOnStop) {
    SendQueue queue;
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        const uint8_t payload[] = {0x81, 0x0E};
        queue.enqueue(payload, sizeof payload, true);
    });
    EXPECT_TRUE(queue.waitForEntry(std::chrono::seconds(10), stop));
    producer.join();
    queue.clear();

    std::thread stopper([&] {
        stop = true;
        queue.wakeAll();
    });
    EXPECT_FALSE(queue.waitForEntry(std::chrono::seconds(10), stop));
    stopper.join();
}

}  // namespace
}  // namespace dsptuner
