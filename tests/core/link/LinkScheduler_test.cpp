// The link's owner on its own: turns one at a time and the link put back for everyday editing
// whatever order they end in; edits held in order, coalesced per address, and applied on top of a
// fresh image; a mode load holding edits until its read-all, or until its answer is given up.

#include "core/link/LinkScheduler.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/Device.h"
#include "core/link/SendPrimitives.h"
#include "core/model/Modes.h"
#include "core/model/ParamWrites.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

struct Fixture {
    Device device;
    test::RecordingTransport transport;
    Fixture() {
        device.setTransport(&transport);
        device.queuedMode = true;
        device.statusPollAllowed = true;
    }
};

TEST(LinkSchedulerTest, OverlappingTurnsEndWithTheLinkReadyForEditingInAnyOrder) {
    // The Z-Wave read that overlapped a read-all used to put back what it saw at its start.
    for (const bool innerEndsFirst : {true, false}) {
        Fixture f;
        auto outer = f.device.scheduler.take(LinkJob::Backup);
        ASSERT_TRUE(outer);
        f.device.scheduler.admitNested();
        EXPECT_FALSE(f.device.queuedMode);
        EXPECT_FALSE(f.device.statusPollAllowed);
        LinkScheduler::Turn inner;
        std::thread([&] { inner = f.device.scheduler.take(LinkJob::ReadAll); }).join();
        ASSERT_TRUE(inner);
        (innerEndsFirst ? inner : outer).release();
        EXPECT_FALSE(f.device.queuedMode);
        EXPECT_TRUE(f.device.scheduler.busy());
        (innerEndsFirst ? outer : inner).release();
        EXPECT_TRUE(f.device.queuedMode);
        EXPECT_TRUE(f.device.statusPollAllowed);
        EXPECT_FALSE(f.device.scheduler.busy());
    }
}

TEST(LinkSchedulerTest, ASecondJobWaitsItsTurnOrIsRefused) {
    Fixture f;
    auto first = f.device.scheduler.take(LinkJob::ZwaveRead);
    ASSERT_TRUE(first);
    std::thread([&] { EXPECT_FALSE(f.device.scheduler.take(LinkJob::ReadAll)); }).join();
    EXPECT_EQ(f.device.scheduler.busyMessage(),
              "reading the home-automation memory is still running; try again when it has "
              "finished");
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        auto turn = f.device.scheduler.take(LinkJob::ReadAll, 10s);
        got = static_cast<bool>(turn);
    });
    first.release();
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(f.device.queuedMode);
}

TEST(LinkSchedulerTest, EditsDuringATurnAreHeldCoalescedAndSentInOrderAfterIt) {
    Fixture f;
    LinkScheduler::Turn turn;
    std::thread([&] { turn = f.device.scheduler.take(LinkJob::WriteAll); }).join();
    ASSERT_TRUE(turn);
    // The job's own thread is not this one: everything below is an edit of the user's.
    ASSERT_TRUE(SetParam(f.device, 1, 14, 10));
    ASSERT_TRUE(SetParam(f.device, 1, 15, 20));
    ASSERT_TRUE(SetParam(f.device, 1, 14, 30));
    EXPECT_EQ(SendCommandBytes(f.device, {7}), 1);  // not an edit: goes out
    EXPECT_EQ(f.device.scheduler.heldCount(), 2u);
    EXPECT_EQ(f.transport.sent(), (std::vector<Bytes>{Bytes{7}}));
    f.transport.clear();
    turn.release();
    const auto sent = f.transport.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ((Bytes{sent[0][2], sent[0][3]}), (Bytes{1, 14}));
    EXPECT_EQ((Bytes{sent[1][2], sent[1][3]}), (Bytes{1, 15}));
    // The newest value of (1, 14), in the place of the first.
    Device check;
    const auto wire = StoreParam(check.mirrors.model, 1, 14, 30);
    ASSERT_TRUE(wire);
    EXPECT_TRUE(std::equal(wire->begin(), wire->end(), sent[0].begin() + 5));
}

TEST(LinkSchedulerTest, HeldEditsGoOnTopOfAFreshImage) {
    Fixture f;
    LinkScheduler::Turn turn;
    std::thread([&] { turn = f.device.scheduler.take(LinkJob::ReadAll); }).join();
    ASSERT_TRUE(SetParam(f.device, 1, 14, 64));
    ASSERT_TRUE(SetParamRaw(f.device, 4, 21, std::vector<uint8_t>{0, 0, 0, 7}));  // pitch +2
    std::array<uint8_t, kDeviceImageSize> fresh{};
    {
        ParamModel defaults;
        LoadDefaultImage(defaults);
        fresh = defaults.image;
    }
    {
        std::lock_guard lock(f.device.mirrorMutex);
        f.device.scheduler.applyImage(f.device.mirrors, fresh);
        EXPECT_EQ(f.device.mirrors.model.value(1, 14), 64.0);
        EXPECT_EQ(f.device.mirrors.model.pitchPosition, 2);
    }
    turn.release();
    EXPECT_EQ(f.transport.sent().size(), 2u);
}

TEST(LinkSchedulerTest, AModeLoadHoldsEditsUntilItsReadAllOrUntilItsAnswerIsGivenUp) {
    Fixture f;
    f.device.scheduler.setReloadWait(50ms);
    ASSERT_TRUE(LoadDeviceMode(f.device, 1));
    EXPECT_FALSE(f.device.statusPollAllowed);
    EXPECT_TRUE(f.device.queuedMode);  // the load itself went through the queue
    f.transport.clear();
    ASSERT_TRUE(SetParam(f.device, 1, 14, 5));
    EXPECT_TRUE(f.transport.sent().empty());
    EXPECT_EQ(f.device.scheduler.heldCount(), 1u);
    // No answer came: the link is the user's again, the held edit goes out.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (f.device.scheduler.heldCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        f.device.scheduler.tick();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(f.transport.sent().size(), 1u);
    EXPECT_TRUE(f.device.statusPollAllowed);
    EXPECT_FALSE(f.device.scheduler.busy());

    // Answered: the read-all's turn takes over, and its end sends what was held.
    f.device.scheduler.setReloadWait(10s);
    ASSERT_TRUE(LoadDeviceMode(f.device, 2));
    f.transport.clear();
    ASSERT_TRUE(SetParam(f.device, 1, 14, 6));
    LinkScheduler::Turn readAll;
    std::thread([&] { readAll = f.device.scheduler.take(LinkJob::ReadAll); }).join();
    EXPECT_TRUE(f.transport.sent().empty());
    readAll.release();
    EXPECT_EQ(f.transport.sent().size(), 1u);
    EXPECT_TRUE(f.device.statusPollAllowed);
}

}  // namespace
}  // namespace dsptuner
