// The in-process USB endpoint: 61-byte reports in both directions, hidapi-like results.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sim/SimProcessor.h"
#include "sim/SimUsbEndpoint.h"

using namespace dsptuner::sim;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// Remote keys are pressed only by the test.
SimProcessorOptions KeysOnlyByHand() {
    SimProcessorOptions options;
    options.learnDelay = std::chrono::milliseconds(0);
    return options;
}

// Output report: id 2, the message, zero fill to 61 bytes.
std::array<uint8_t, 61> Report(const Bytes& message) {
    std::array<uint8_t, 61> report{};
    report[0] = 2;
    // The copy has no bounds check: a message longer than 60 bytes would run past the end of the
    // array.
    std::copy(message.begin(), message.end(), report.begin() + 1);
    return report;
}

// Each test gets a new processor and endpoint, so the log starts empty and no answer is left over
// from another test.
class SimUsb : public ::testing::Test {
protected:
    // The next input report, or empty on time-out.
    Bytes next(int timeoutMs = 2000) {
        // Larger than a report, so an answer longer than 61 bytes would show in the returned size
        // instead of being cut to fit.
        std::array<uint8_t, 64> buffer{};
        const int n = usb.read(buffer.data(), buffer.size(), timeoutMs);
        // A time-out (0) and a closed endpoint (-1) both come back as empty here; tests that must
        // tell them apart call read() themselves.
        return n > 0 ? Bytes(buffer.begin(), buffer.begin() + n) : Bytes{};
    }
    Bytes request(const Bytes& message) {
        const auto report = Report(message);
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // failed write the call still waits in next().
        EXPECT_EQ(usb.write(report.data(), report.size()), 61);
        return next();
    }

    // Declared before usb, which is built on it and destroyed first: an endpoint going away still
    // cancels its learning in the processor.
    SimProcessor processor{KeysOnlyByHand()};
    SimUsbEndpoint usb{processor};
};

TEST_F(SimUsb, AnswersWithWholeInputReports) {
    const Bytes answer = request({128});
    ASSERT_EQ(answer.size(), 61u);
    Bytes expected{1, 128, 'N', 'X', '8', '3', '0'};
    expected.resize(61, 0);
    EXPECT_EQ(answer, expected);

    // A block read: command, address, length, then the data.
    const Bytes block = request({48, 0x05, 0x8E, 56});
    ASSERT_EQ(block.size(), 61u);
    EXPECT_EQ(Bytes(block.begin() + 1, block.begin() + 5), (Bytes{48, 0x05, 0x8E, 56}));
    const ParamMemory memory = processor.paramMemory();
    // Address 0x058E is 1422. Five leading bytes plus 56 data bytes make exactly 61, so the data
    // runs to the end of the report with no zero fill.
    EXPECT_TRUE(std::equal(block.begin() + 5, block.end(), memory.begin() + 1422));
}

TEST_F(SimUsb, ZeroFillBehindAMessageIsIgnored) {
    // The whole 60-byte message reaches the processor; the zero fill changes nothing.
    const Bytes mode = request({7});
    ASSERT_EQ(mode.size(), 61u);
    EXPECT_EQ(Bytes(mode.begin(), mode.begin() + 3), (Bytes{1, 7, 0}));
    const auto log = processor.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message.size(), 60u);

    // A short report (hidapi allows it) is taken as zero-filled.
    const uint8_t shortReport[] = {2, 127};
    // The result is the number of bytes handed in, 2, not the filled length of 61.
    EXPECT_EQ(usb.write(shortReport, sizeof shortReport), 2);
    const Bytes version = next();
    ASSERT_EQ(version.size(), 61u);
    EXPECT_EQ(Bytes(version.begin(), version.begin() + 3), (Bytes{1, 127, 20}));
}

TEST_F(SimUsb, RefusesBadReports) {
    const auto good = Report({127});
    auto wrongId = good;
    wrongId[0] = 1;
    // One byte over the limit but with the right id, so only the length can be the reason for
    // refusal.
    std::array<uint8_t, 62> tooLong{};
    tooLong[0] = 2;
    EXPECT_EQ(usb.write(wrongId.data(), wrongId.size()), -1);
    EXPECT_EQ(usb.write(tooLong.data(), tooLong.size()), -1);
    EXPECT_EQ(usb.write(good.data(), 1), -1);
    EXPECT_EQ(usb.write(nullptr, 61), -1);
    // A refused report must not reach the processor at all, not even as a log entry.
    EXPECT_TRUE(processor.log().empty());
    EXPECT_EQ(usb.read(nullptr, 0, 0), 0);
}

TEST_F(SimUsb, ReadTimesOutThenReturnsMinusOneOnceClosed) {
    std::array<uint8_t, 61> buffer{};
    EXPECT_EQ(usb.read(buffer.data(), buffer.size(), 0), 0);
    EXPECT_EQ(usb.read(buffer.data(), buffer.size(), 50), 0);

    // A reader blocked without a time-out is released by close().
    std::atomic<int> result{1};
    std::thread reader([&] { result = usb.read(buffer.data(), buffer.size(), -1); });
    // Gives the reader time to block inside read(); otherwise close() could come first and the
    // release would go untested.
    std::this_thread::sleep_for(50ms);
    usb.close();
    reader.join();
    EXPECT_EQ(result.load(), -1);
    const auto report = Report({127});
    EXPECT_EQ(usb.write(report.data(), report.size()), -1);
    usb.close();  // twice is fine
}

TEST_F(SimUsb, SmallBufferGetsTheHeadOfTheReport) {
    const auto report = Report({127});
    ASSERT_EQ(usb.write(report.data(), report.size()), 61);
    uint8_t buffer[3] = {};
    EXPECT_EQ(usb.read(buffer, sizeof buffer, 2000), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 127, 20}));
}

TEST_F(SimUsb, RemoteLearningOverUsb) {
    const auto learn = Report({96, 25});
    ASSERT_EQ(usb.write(learn.data(), learn.size()), 61);
    // No key has been pressed yet, so the learn request stays unanswered.
    EXPECT_TRUE(next(100).empty());
    EXPECT_TRUE(processor.pressRemoteKey(0xC4));
    const Bytes answer = next();
    ASSERT_EQ(answer.size(), 61u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 5), (Bytes{1, 96, 0x5A, 25, 0xC4}));
}

TEST_F(SimUsb, ClosingCancelsALearningStartedFromIt) {
    // A second endpoint on the same processor, held by pointer so that it can be destroyed in
    // mid-test.
    auto other = std::make_unique<SimUsbEndpoint>(processor);
    const auto learn = Report({96, 3});
    ASSERT_EQ(other->write(learn.data(), learn.size()), 61);
    EXPECT_EQ(processor.learningKey(), 3);
    other.reset();
    EXPECT_EQ(processor.learningKey(), 0);
    EXPECT_FALSE(processor.pressRemoteKey(1));
}

TEST_F(SimUsb, LatencyAndSilence) {
    usb.setLatency(100ms);
    const auto sent = std::chrono::steady_clock::now();
    // at() throws on an empty answer, so a time-out fails the test instead of reading out of
    // range.
    EXPECT_EQ(request({127}).at(2), 20);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 100ms);

    usb.setLatency(0ms);
    usb.setSilent(true);
    const auto report = Report({127});
    ASSERT_EQ(usb.write(report.data(), report.size()), 61);
    EXPECT_TRUE(next(150).empty());
    usb.setSilent(false);
    EXPECT_EQ(request({127}).at(2), 20);
}

TEST_F(SimUsb, ConcurrentWritersAndAReaderStayConsistent) {
    constexpr int kWriters = 4;
    constexpr int kEach = 50;
    std::atomic<int> answers{0};
    std::thread reader([&] {
        std::array<uint8_t, 61> buffer{};
        while (answers < kWriters * kEach) {
            const int n = usb.read(buffer.data(), buffer.size(), 2000);
            // A lost answer ends the reader after two seconds, so join() returns and the count
            // below falls short of 200.
            if (n <= 0) {
                return;
            }
            ++answers;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i) {
                // Each writer has its own four bytes: writer 2 writes at 0x0B08 to 0x0B0B, next to
                // writer 3 at 0x0B0C.
                const auto report = Report(
                    {49, 0x0B, static_cast<uint8_t>(w * 4), 4, 1, 2, 3, static_cast<uint8_t>(i)});
                usb.write(report.data(), report.size());
            }
        });
    }
    for (auto& t : writers) {
        t.join();
    }
    reader.join();
    EXPECT_EQ(answers.load(), kWriters * kEach);
    EXPECT_EQ(processor.log().size(), static_cast<size_t>(kWriters * kEach));
}

}  // namespace
