// Every fault the TCP host can inject, seen from a hand-made client on loopback.

#include <gtest/gtest.h>

#include <memory>

#include "integration/sim_raw_client.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

using namespace dsptuner::sim;
using namespace simtest;

namespace {

// Remote keys are pressed only by the test.
SimProcessorOptions KeysOnlyByHand() {
    SimProcessorOptions options;
    options.learnDelay = std::chrono::milliseconds(0);
    return options;
}

using Clock = std::chrono::steady_clock;

// Members are destroyed in reverse order: the client closes first, then the host goes, and the
// processor it works on goes last. Keep that order of declaration.
class SimFaults : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so the client has to ask host->port() for the real
    // one. connect() can return before the host has taken the connection in, hence the wait: from
    // here on the host knows its client.
    void start(SimHostOptions options) {
        options.port = 0;
        host = std::make_unique<SimTcpHost>(processor, options);
        std::string error;
        ASSERT_TRUE(host->start(&error)) << error;
        ASSERT_TRUE(client.connect(host->port()));
        ASSERT_TRUE(host->waitForClient(true, 2000ms));
    }

    SimProcessor processor{KeysOnlyByHand()};
    std::unique_ptr<SimTcpHost> host;
    RawClient client;
};

// With no heartbeats in the stream, the bytes a test reads are answers alone, which matters most
// where raw bytes are compared.
SimHostOptions Quiet() {
    SimHostOptions options;
    options.heartbeatInterval = std::chrono::milliseconds(0);
    return options;
}

// The clock is read before the first send, so the measured time covers the whole latency. The two
// commands differ (127 and 7) so that swapped answers would show.
TEST_F(SimFaults, LatencyDelaysEveryAnswerInOrder) {
    SimHostOptions options = Quiet();
    options.latency = 150ms;
    start(options);
    const auto sent = Clock::now();
    ASSERT_TRUE(client.send({127}));
    ASSERT_TRUE(client.send({7}));
    auto first = client.readFrame(3000ms);
    ASSERT_TRUE(first);
    EXPECT_GE(Clock::now() - sent, 150ms);
    auto second = client.readFrame(3000ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->message, (Bytes{127, 20}));
    EXPECT_EQ(second->message, (Bytes{7, 0}));
}

// The 300 ms spent waiting for an answer also give the host time to act before the settings are
// looked at. Byte 0 of the message is the command, so settings()[5] is message byte 6, the 50; its
// factory value is 99.
TEST_F(SimFaults, DropRateOneAnswersNothingButStillActs) {
    SimHostOptions options = Quiet();
    options.dropRate = 1.0;
    start(options);
    ASSERT_TRUE(client.send({145, 1, 1, 1, 0, 0, 50, 60, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(client.readFrame(300ms));
    EXPECT_EQ(processor.settings()[5], 50) << "a dropped answer is lost on the way back only";
    EXPECT_EQ(host->stats().repliesDropped, 1u);
    EXPECT_FALSE(client.closed());
}

TEST_F(SimFaults, DropRateIsRepeatableWithASeed) {
    // Each run has its own host with its own seed and does not use the fixture's start(). A
    // request waits for its answer or its time-out before the next one goes out, so the drop
    // decisions fall in the same order in both runs. A failed start gives an empty pattern, which
    // the size check below catches.
    auto run = [this](uint64_t seed) {
        SimHostOptions options = Quiet();
        options.port = 0;
        options.dropRate = 0.5;
        options.seed = seed;
        SimTcpHost seeded(processor, options);
        RawClient local;
        std::string pattern;
        if (!seeded.start() || !local.connect(seeded.port())) {
            return pattern;
        }
        for (int i = 0; i < 16; ++i) {
            // One character per request: 'x' for an answer, '-' for none within 150 ms.
            pattern += local.request({127}, 150ms).empty() ? '-' : 'x';
        }
        return pattern;
    };
    const std::string a = run(42);
    const std::string b = run(42);
    ASSERT_EQ(a.size(), 16u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find('-'), std::string::npos) << a;
    EXPECT_NE(a.find('x'), std::string::npos) << a;
}

TEST_F(SimFaults, CorruptRateOneSpoilsTheCheckByte) {
    SimHostOptions options = Quiet();
    options.corruptRate = 1.0;
    start(options);
    ASSERT_TRUE(client.send({127}));
    // readFrame() hands over a frame even when its check byte is wrong, whereas request() would
    // turn it into an empty message and hide the payload.
    auto frame = client.readFrame();
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->checkOk);
    EXPECT_EQ(frame->message, (Bytes{127, 20})) << "only the check byte is spoilt";
    EXPECT_EQ(host->stats().repliesCorrupted, 1u);
}

TEST_F(SimFaults, DamagedLengthAndStrayStartBytesSpoilOnlyTheFraming) {
    // Read raw bytes, so what the host put on the wire is seen as it is.
    struct Case {
        const char* what;
        double lengthDamage;
        double stray;
    };
    // A rate of 1.0 makes the fault certain, and each case switches on just one of the two.
    for (const Case c : {Case{"length", 1.0, 0.0}, Case{"stray", 0.0, 1.0}}) {
        SCOPED_TRACE(c.what);
        SimHostOptions options = Quiet();
        options.port = 0;
        options.lengthDamageRate = c.lengthDamage;
        options.strayRate = c.stray;
        options.seed = 5;
        SimTcpHost faulty(processor, options);
        ASSERT_TRUE(faulty.start());
        RawClient raw;
        ASSERT_TRUE(raw.connect(faulty.port()));
        ASSERT_TRUE(raw.send({127}));
        // A good answer is 55 04 81 7F 14 and its check byte: six bytes, plus the stray one.
        constexpr uint8_t kCheck = 0xFF ^ 0x04 ^ 0x81 ^ 0x7F ^ 20;
        // The client's parser would not do here: after a stray 0x55 it would take the second 0x55
        // as a length of 85 and wait for 87 bytes. readRaw() may return fewer bytes on time-out,
        // so the size is asserted before any byte is indexed.
        const Bytes bytes = raw.readRaw(c.stray > 0 ? 7 : 6, 3000ms);
        ASSERT_EQ(bytes.size(), c.stray > 0 ? 7u : 6u);
        if (c.stray > 0) {
            EXPECT_EQ(bytes, (Bytes{0x55, 0x55, 0x04, 0x81, 0x7F, 20, kCheck}));
            EXPECT_EQ(faulty.stats().strayBytes, 1u);
        } else {
            EXPECT_EQ(bytes[0], 0x55);
            EXPECT_NE(bytes[1], 0x04) << "the length byte is damaged";
            // The check byte is still 0x11, worked out from the true length 4, so a receiver can
            // tell that the length is wrong.
            EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.end()), (Bytes{0x81, 0x7F, 20, kCheck}))
                << "the rest of the frame is as it was";
            EXPECT_EQ(faulty.stats().lengthsDamaged, 1u);
        }
    }
}

TEST_F(SimFaults, SilentAfterStopsAnswersAndHeartbeatsButKeepsTheConnection) {
    SimHostOptions options;
    options.heartbeatInterval = 20ms;
    options.silentAfter = 250ms;
    start(options);
    // This has to be answered within the first 250 ms, before the silence begins.
    EXPECT_EQ(client.request({127}), (Bytes{127, 20}));
    std::this_thread::sleep_for(300ms);  // the protocol's own silence threshold
    client.readFrame(50ms);              // take in the heartbeats sent before the silence
    // Heartbeats are counted when the client parses them, not when they arrive. Without the read
    // above, old ones still in the socket would be counted later and look as if the host had gone
    // on sending.
    const int heartbeats = client.heartbeats();
    ASSERT_TRUE(client.send({127}));
    EXPECT_FALSE(client.readFrame(300ms));
    EXPECT_EQ(client.heartbeats(), heartbeats);
    EXPECT_FALSE(client.closed());
    EXPECT_TRUE(host->hasClient());
    EXPECT_TRUE(processor.waitForLog(2, 1000ms)) << "a silent host still reads";
}

TEST_F(SimFaults, SilentControlCanBeSwitchedOffAgain) {
    start(Quiet());
    host->setSilent(true);
    // The request waits out its 200 ms, so the host has had time to read and swallow it before the
    // silence is lifted.
    EXPECT_TRUE(client.request({127}, 200ms).empty());
    host->setSilent(false);
    EXPECT_EQ(client.request({127}), (Bytes{127, 20}));
}

TEST_F(SimFaults, CloseAfterMsClosesTheConnection) {
    SimHostOptions options = Quiet();
    options.closeAfter = 150ms;
    start(options);
    EXPECT_EQ(client.request({127}), (Bytes{127, 20}));
    EXPECT_TRUE(client.waitClosed(3000ms));
    EXPECT_TRUE(host->waitForClient(false, 2000ms));
}

TEST_F(SimFaults, CloseAfterRepliesCutsATransferShort) {
    SimHostOptions options = Quiet();
    options.closeAfterReplies = 3;
    start(options);
    for (size_t k = 0; k < 3; ++k) {
        // The addresses are 0, 56 and 112, so the high address byte stays 0. An answer is the four
        // header bytes plus 56 data bytes, and the third must still arrive whole before the close.
        const Bytes answer = client.request({48, 0, static_cast<uint8_t>(56 * k), 56});
        EXPECT_EQ(answer.size(), 60u) << "block " << k;
    }
    EXPECT_TRUE(client.waitClosed(2000ms));
    EXPECT_EQ(host->stats().repliesSent, 3u);
}

TEST_F(SimFaults, CloseClientControlClosesAtOnce) {
    start(Quiet());
    host->closeClient();
    EXPECT_TRUE(client.waitClosed(2000ms));
    EXPECT_TRUE(host->waitForClient(false, 2000ms));
}

TEST_F(SimFaults, HostSurvivesAClientThatVanishesWithAnswersPending) {
    SimHostOptions options = Quiet();
    options.latency = 100ms;
    start(options);
    // Status answers are 31 bytes long and begin with 14, so a leftover one could not pass for the
    // answer to 127 below.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(client.send({14}));
    }
    client.disconnect();
    // The host serves one client at a time; connecting before it has let go of the first would get
    // the busy notice instead of an answer.
    ASSERT_TRUE(host->waitForClient(false, 2000ms));
    RawClient next;
    ASSERT_TRUE(next.connect(host->port()));
    // Nothing meant for the first client reaches the next one.
    EXPECT_EQ(next.request({127}), (Bytes{127, 20}));
}

}  // namespace
