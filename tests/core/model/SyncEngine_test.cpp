// The synchronisation engine against a scripted processor that answers at once and can lose
// chosen answers: which requests it sends, when it asks again, and what a failure leaves behind.

#include "core/model/SyncEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "core/Device.h"
#include "core/link/Dispatcher.h"
#include "core/model/DeviceImage.h"
#include "support/Recorders.h"

using namespace dsptuner;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// Answers every request as the processor would, by calling the dispatcher before returning.
// `lose[k]` answers of a request whose bytes are k are never given.
class ScriptedProcessor : public Transport {
public:
    explicit ScriptedProcessor(Device& device) : m_device(device) {
        for (size_t i = 0; i < memory.size(); ++i) {
            // Steps of 13 make neighbouring bytes differ. The same place one block on is 56 * 13 =
            // 728 higher, which is 216 modulo 256, so a block stored one place off would not
            // compare equal.
            memory[i] = static_cast<uint8_t>(i * 13 + 1);
        }
    }

    bool isConnected() const override { return connected; }

    // The result says whether the link took the request, not whether an answer came: a lost answer
    // still returns length, while a closed link returns 0 and leaves nothing in m_requests. A
    // request is checked against lose, then substitute, and what passes both goes to answer() and
    // also.
    int sendMessage(const uint8_t* message, size_t length, bool wait, uint8_t) override {
        if (!connected) {
            return 0;
        }
        if (wait) {
            m_device.replyEvent.wait(20ms);  // pacing as on the wire
        }
        const Bytes request(message, message + length);
        {
            // Recorded before the loss is decided, so tests count unanswered requests too. The
            // lock ends before any reply because Dispatch runs on this same thread, and a call
            // from there back into sendMessage or requests() would block on the mutex.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            if (auto it = lose.find(request); it != lose.end() && it->second > 0) {
                // The count runs down by one per request: with 1 the first try is lost and the
                // second answered. Returning here also skips answer(), so a lost write does not
                // change memory.
                --it->second;
                return static_cast<int>(length);
            }
        }
        Bytes instead;
        {
            std::lock_guard lock(m_mutex);
            if (auto it = substitute.find(request);
                it != substitute.end() && it->second.first > 0) {
                --it->second.first;
                instead = it->second.second;
            }
        }
        // An empty message means no substitute was due, so an empty entry in the map would use up
        // a count and still let the right answer through.
        if (!instead.empty()) {
            reply(instead);
            return static_cast<int>(length);
        }
        answer(request);
        Bytes extra;
        {
            std::lock_guard lock(m_mutex);
            if (auto it = also.find(request); it != also.end()) {
                extra = it->second;
            }
        }
        if (!extra.empty()) {
            reply(extra);
        }
        // Lost and substituted answers returned earlier and are not counted here. With 30, the
        // 30th answered request still gets its reply, and the 31st send finds the link closed.
        if (dropLinkAfter > 0 && --dropLinkAfter == 0) {
            connected = false;
        }
        return static_cast<int>(length);
    }

    std::vector<Bytes> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    std::array<uint8_t, kDeviceImageSize> memory{};
    std::map<Bytes, int> lose;
    // The next `first` answers to a request are `second` instead of the right one.
    std::map<Bytes, std::pair<int, Bytes>> substitute;
    // After the right answer to a request, this message as well.
    std::map<Bytes, Bytes> also;
    std::atomic<bool> connected{true};
    int dropLinkAfter = 0;  // requests answered before the link goes away; 0: never

private:
public:
    // A message from the processor that answers nothing (a late answer, an event).
    void reply(Bytes message) {
        // Callers pass the message from its command byte on; the leading 0x81 is added here, and
        // the copy taken by value makes that harmless to them.
        message.insert(message.begin(), 0x81);
        Dispatch(m_device, message.data(), message.size());
    }

private:
    // Chosen by the first byte of the request. Whatever has no case of its own, such as 7, 50, 98
    // or 146, is answered by that byte alone.
    void answer(const Bytes& r) {
        switch (r[0]) {
            case 128:
                reply({128, 'N', 'X', '6', '2', '0', 0});
                break;
            case 127:
                reply({127, 20});
                break;
            case 129:
            case 126:
                reply({r[0], '2', '0', '1', '7', 0});
                break;
            case 48: {
                // The address is sent high byte first: block 5 arrives as 1 and 24, and 1 * 256 +
                // 24 = 280 = 5 * 56.
                const size_t address = r[1] * 256 + r[2];
                // The answer repeats address and length ahead of the data, so the receiver can
                // tell which block it holds.
                Bytes m{48, r[1], r[2], r[3]};
                m.insert(m.end(), memory.begin() + address, memory.begin() + address + r[3]);
                reply(m);
                break;
            }
            case 49: {
                const size_t address = r[1] * 256 + r[2];
                // The payload starts after the four header bytes. Storing it lets a later read of
                // the same block return what was written.
                std::copy(r.begin() + 4, r.begin() + 4 + r[3], memory.begin() + address);
                reply({49});
                break;
            }
            default:
                reply({r[0]});
                break;
        }
    }

    Device& m_device;
    mutable std::mutex m_mutex;
    std::vector<Bytes> m_requests;
};

// The image travels as blocks 0 to 62, all of 56 bytes but the last. Block 5 gives {48, 1, 24,
// 56}; block 62 starts at 3472 and gives {48, 13, 144, 46}, ending at byte 3517.
Bytes BlockRequest(int block) {
    const int address = block * 56;
    return {48, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
            static_cast<uint8_t>(block == 62 ? 46 : 56)};
}

class SyncEngineTest : public ::testing::Test {
protected:
    SyncEngineTest() {
        device.setTransport(&processor);
        std::lock_guard lock(device.mirrorMutex);
        LoadDefaultImage(device.mirrors.model);
        ApplyDeviceImage(device.mirrors.model);
    }

    // Runs one transfer to its end and returns its outcome. Counting the finish events before and
    // after shows that success and failure alike report exactly once.
    SyncOutcome run(bool read) {
        const size_t before = events.count(Event::SyncFinished);
        EXPECT_TRUE(read ? engine.startReadAll() : engine.startWriteAll());
        EXPECT_TRUE(engine.waitIdle(10s));
        EXPECT_EQ(events.count(Event::SyncFinished), before + 1);
        return engine.lastOutcome();
    }

    // Returns a copy made under the lock, so a test can keep the state from before a transfer and
    // compare it afterwards.
    ParamModel model() {
        std::lock_guard lock(device.mirrorMutex);
        return device.mirrors.model;
    }

    // The order matters: device takes the address of events, processor and engine take device, and
    // destruction runs backwards, so the engine goes before what it refers to.
    test::RecordingEventSink events;
    Device device{&events};
    ScriptedProcessor processor{device};
    SyncEngine engine{device, SyncEngine::Timing{0ms, 0ms, 100ms}};
};

TEST_F(SyncEngineTest, ABlockLostOnceIsAskedForAgainAfterTheLastBlock) {
    processor.lose[BlockRequest(5)] = 1;
    EXPECT_EQ(run(true), SyncOutcome::Completed);

    // Five opening requests, 63 blocks, one repeat and three closing requests make 72. Comparing
    // the whole log also shows that block 5 is not repeated before block 62 has been asked for.
    std::vector<Bytes> expected{{128}, {127}, {129}, {126}, {7}};
    for (int k = 0; k < 63; ++k) {
        expected.push_back(BlockRequest(k));
    }
    expected.push_back(BlockRequest(5));
    expected.push_back({7});  // the mode asked again once every block is in
    expected.push_back({146});
    expected.push_back({98});
    EXPECT_EQ(processor.requests(), expected);
    EXPECT_EQ(model().image, processor.memory);
    // The first number of the event is 0 for a read and 1 for a write; the second is 1 when the
    // transfer completed and 0 when it failed.
    EXPECT_EQ(events.events().back(), (test::RecordedEvent{Event::SyncFinished, 0, 1}));
    EXPECT_TRUE(device.queuedMode);
}

TEST_F(SyncEngineTest, ABlockLostTwiceFailsAndPutsTheOldImageBack) {
    // Losing both the first and the last block checks the two ends of the range. Two losses use up
    // both tries, so the counts below also prove that there is no third.
    processor.lose[BlockRequest(0)] = 2;
    processor.lose[BlockRequest(62)] = 2;
    device.parametersChanged = true;
    const ParamModel before = model();

    EXPECT_EQ(run(true), SyncOutcome::BlocksMissing);
    const auto requests = processor.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), BlockRequest(0)), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), BlockRequest(62)), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), Bytes{98}), 0);

    const ParamModel after = model();
    EXPECT_EQ(after.image, before.image);
    EXPECT_EQ(after.eq, before.eq);
    EXPECT_EQ(after.values, before.values);
    EXPECT_TRUE(device.parametersChanged);
    EXPECT_TRUE(device.queuedMode);  // failed or not, edits go through the queue again
    EXPECT_EQ(events.events().back(), (test::RecordedEvent{Event::SyncFinished, 0, 0}));
}

TEST_F(SyncEngineTest, ALinkThatClosesDuringTheBlocksFailsWithTheOldImage) {
    // Five opening requests leave 25 of the 30 for blocks, so blocks 0 to 24 have been answered
    // when the link goes. The old image must come back although part of a new one had arrived.
    processor.dropLinkAfter = 30;
    const ParamModel before = model();
    EXPECT_EQ(run(true), SyncOutcome::LinkLost);
    EXPECT_EQ(model().image, before.image);
    EXPECT_EQ(processor.requests().size(), 30u);
}

// Must match the engine's message byte for byte, payload included, because lose, substitute and
// also look requests up by their full content. Build it from the image that is about to be sent.
Bytes BlockWrite(const std::array<uint8_t, kDeviceImageSize>& image, int block) {
    const int address = block * 56;
    const int length = block == 62 ? 46 : 56;
    Bytes message{49, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF),
                  static_cast<uint8_t>(length)};
    message.insert(message.end(), image.begin() + address, image.begin() + address + length);
    return message;
}

TEST_F(SyncEngineTest, WriteAllWritesAnUnacknowledgedBlockOnceMoreAndFailsAfterTwo) {
    std::array<uint8_t, kDeviceImageSize> image;
    {
        std::lock_guard lock(device.mirrorMutex);
        image = device.mirrors.model.image;
    }
    const Bytes block30 = BlockWrite(image, 30);
    struct Case {
        Bytes lost;
        int times;
        SyncOutcome outcome;
        long writesOfIt;
    };
    // Two tries are the limit for a block and for the closing {50} alike: one loss is made good by
    // the second, two losses fail without a third.
    for (const Case& c : {Case{block30, 1, SyncOutcome::Completed, 2},
                          Case{block30, 2, SyncOutcome::BlocksMissing, 2},
                          Case{Bytes{50}, 1, SyncOutcome::Completed, 2},
                          Case{Bytes{50}, 2, SyncOutcome::BlocksMissing, 2}}) {
        SCOPED_TRACE(c.lost.size() > 1 ? "block 30" : "end");
        // The log keeps growing over the cases, so counting starts at its length before this one.
        const size_t before = processor.requests().size();
        processor.lose.clear();
        processor.lose[c.lost] = c.times;
        // A write that went unanswered is read back: the block must not already hold the bytes
        // (an earlier case wrote them), or reading it back would rightly count it as written.
        processor.memory[30 * 56] = static_cast<uint8_t>(image[30 * 56] ^ 0xFF);
        // Set anew each round, because a completed write clears it and only a failed one leaves it
        // standing.
        device.parametersChanged = true;
        EXPECT_EQ(run(false), c.outcome);
        EXPECT_EQ(device.parametersChanged, c.outcome != SyncOutcome::Completed);
        EXPECT_EQ(events.events().back(),
                  (test::RecordedEvent{Event::SyncFinished, 1,
                                       c.outcome == SyncOutcome::Completed ? 1 : 0}));
        const auto requests = processor.requests();
        EXPECT_EQ(std::count(requests.begin() + static_cast<long>(before), requests.end(), c.lost),
                  c.writesOfIt);
    }
    processor.lose.clear();
    EXPECT_EQ(run(false), SyncOutcome::Completed);
    EXPECT_EQ(processor.memory, image);
    EXPECT_EQ(processor.requests().back(), Bytes{50});
}

TEST_F(SyncEngineTest, OnlyAnAcknowledgementOfWhatWasSentCounts) {
    std::array<uint8_t, kDeviceImageSize> image;
    {
        std::lock_guard lock(device.mirrorMutex);
        image = device.mirrors.model.image;
    }
    // Both writes of block 30 are answered by something that is not its acknowledgement: one
    // that names block 29, a Z-Wave event, one that names the last block.
    for (const Bytes& stray :
         {Bytes{49, 0x06, 0x58, 56}, Bytes{18, 5, 1, 3, 0, 0x13}, Bytes{49, 0x0D, 0x90, 46}}) {
        // The count of 2 covers the first write and its repeat. A substituted write skips
        // answer(), so the block is not stored either. In the first stray, 0x0658 is 1624 = 29 *
        // 56.
        processor.substitute[BlockWrite(image, 30)] = {2, stray};
        EXPECT_EQ(run(false), SyncOutcome::BlocksMissing) << int(stray[0]) << " " << int(stray[1]);
    }
    // An end acknowledgement arriving unasked before the end was sent does not count either.
    processor.substitute.clear();
    // The stray {50} follows the proper answer to block 62, just before the engine sends its own
    // {50}. Both real answers to that are lost, so counting the early one would wrongly give
    // Completed.
    processor.also[BlockWrite(image, 62)] = Bytes{50};
    processor.lose[Bytes{50}] = 2;
    EXPECT_EQ(run(false), SyncOutcome::BlocksMissing);
}

TEST_F(SyncEngineTest, LostIdentityAnswersAreAskedForAgainNotJudged) {
    struct Case {
        const char* what;
        std::map<Bytes, int> lose;
        SyncOutcome outcome;
        std::vector<Bytes> identityRequests;
    };
    // The four questions are asked once through before anything is repeated, and each may be asked
    // three times in all. A name lost twice therefore still completes, while 99 losses outlast the
    // tries and end in NoAnswer.
    const Case cases[] = {
        {"name lost once",
         {{{128}, 1}},
         SyncOutcome::Completed,
         {{128}, {127}, {129}, {126}, {128}}},
        {"version lost once",
         {{{127}, 1}},
         SyncOutcome::Completed,
         {{128}, {127}, {129}, {126}, {127}}},
        {"both lost once",
         {{{128}, 1}, {{127}, 1}},
         SyncOutcome::Completed,
         {{128}, {127}, {129}, {126}, {128}, {127}}},
        {"name lost twice",
         {{{128}, 2}},
         SyncOutcome::Completed,
         {{128}, {127}, {129}, {126}, {128}, {128}}},
        {"version never answered",
         {{{127}, 99}},
         SyncOutcome::NoAnswer,
         {{128}, {127}, {129}, {126}, {127}, {127}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = processor.requests().size();
        // Replaces the whole map, so counts left over from one case do not reach the next.
        processor.lose = c.lose;
        EXPECT_EQ(run(true), c.outcome);
        std::vector<Bytes> identity;
        const auto requests = processor.requests();
        for (size_t i = before; i < requests.size(); ++i) {
            // Keeps 126 to 129 and drops the mode request 7, the blocks and the closing requests,
            // whose order other tests check.
            if (requests[i][0] >= 126 && requests[i][0] <= 129) {
                identity.push_back(requests[i]);
            }
        }
        EXPECT_EQ(identity, c.identityRequests);
    }
}

TEST_F(SyncEngineTest, AReplyAfterAFailedReadAllNeverReachesTheImage) {
    processor.lose[BlockRequest(7)] = 2;
    const ParamModel before = model();
    EXPECT_EQ(run(true), SyncOutcome::BlocksMissing);
    EXPECT_EQ(model().image, before.image);
    // The lost answer turns up after all.
    Bytes late{48, 0x01, 0x88, 56};
    late.insert(late.end(), 56, 0xEE);
    processor.reply(late);
    EXPECT_EQ(model().image, before.image);
}

TEST_F(SyncEngineTest, OneTransferAtATime) {
    // A second engine on the same device, with 300ms as its first timing value so that the
    // transfer is still running when the next calls are made.
    SyncEngine slow(device, SyncEngine::Timing{300ms, 0ms, 100ms});
    EXPECT_TRUE(slow.startReadAll());
    EXPECT_FALSE(slow.startReadAll());
    EXPECT_FALSE(slow.startWriteAll());
    // The reply-5 hook belongs to the latest engine; a reload answered now is ignored too.
    const uint8_t reload[] = {0x81, 5, 1};
    Dispatch(device, reload, sizeof reload);
    EXPECT_TRUE(slow.waitIdle(10s));
    // One finish event in all: neither the refused starts nor the reload led to a second transfer.
    EXPECT_EQ(events.count(Event::SyncFinished), 1u);
    EXPECT_EQ(slow.lastOutcome(), SyncOutcome::Completed);
    // Idle again: the next request starts at once.
    EXPECT_TRUE(slow.startWriteAll());
    EXPECT_TRUE(slow.waitIdle(10s));
}

}  // namespace
