// The fleet runner with stand-in jobs: the bound on rooms at once, a failing or throwing room
// that leaves the others alone, and cancelling, which skips rooms not yet started.

#include "core/venue/FleetRunner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace dsptuner::venue {
namespace {

// Rooms are named R0, R1 and so on, and the jobs below pick out the ones to treat differently by
// these names. The addresses are filler, as the jobs open no connection.
std::vector<VenueRoom> Rooms(int n) {
    std::vector<VenueRoom> rooms;
    for (int i = 0; i < n; ++i) {
        rooms.push_back(
            {"R" + std::to_string(i), "127.0.0.1", static_cast<uint16_t>(1000 + i), {}, 0});
    }
    return rooms;
}

RoomResult Ok() {
    RoomResult r;
    r.status = RoomStatus::Ok;
    return r;
}

TEST(FleetRunner, NeverRunsMoreRoomsAtOnceThanItsJobs) {
    // Twenty rooms are more than the largest bound, so it is the bound and not the number of rooms
    // that limits how many run.
    for (const int jobs : {1, 3, 8}) {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        int most = 0;
        FleetRunner runner(jobs);
        const auto results = runner.run(Rooms(20), [&](const VenueRoom&, const CancelFlag&) {
            // Guards both counters. The wait below gives the mutex up while it sleeps, so other
            // rooms can enter and be counted; holding it throughout would keep the peak at 1.
            std::unique_lock lock(mutex);
            ++running;
            most = std::max(most, running);
            changed.notify_all();
            // Hold until as many rooms run as may (or a little while passes), so the bound is
            // actually reached.
            changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return running >= jobs; });
            // The wait has taken the mutex again by now, so the count drops under the lock.
            --running;
            return Ok();
        });
        // Equality tests both sides: a higher peak breaks the bound, a lower one means that the
        // runner leaves some of its jobs idle.
        EXPECT_EQ(most, jobs);
        EXPECT_EQ(Summarize(results).ok, 20);
    }
}

TEST(FleetRunner, AFailingOrThrowingRoomFailsAlone) {
    FleetRunner runner(4);
    const auto results = runner.run(Rooms(6), [](const VenueRoom& room, const CancelFlag&) {
        if (room.name == "R1") {
            // The exception must not come out of run(): its text becomes the room's error and the
            // room counts as failed.
            throw std::runtime_error("the link was lost during the read-all");
        }
        if (room.name == "R4") {
            RoomResult r;
            r.status = RoomStatus::Failed;
            r.error = "cannot connect";
            return r;
        }
        return Ok();
    });
    // Results stand in the order of the rooms, so index 1 is R1. The size is asserted first
    // because the lines below index into it.
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[1].status, RoomStatus::Failed);
    EXPECT_EQ(results[1].error, "the link was lost during the read-all");
    // A job that throws returns no result, so the room's name has to come from the runner.
    EXPECT_EQ(results[1].room, "R1");
    EXPECT_EQ(results[4].error, "cannot connect");
    const FleetSummary summary = Summarize(results);
    EXPECT_EQ(summary.ok, 4);
    EXPECT_EQ(summary.failed, 2);
    EXPECT_FALSE(summary.allOk());
}

TEST(FleetRunner, CancelSkipsRoomsNotStartedAndReportsEveryRoomOnce) {
    // R0 and R1 take both places and hold them until the cancel, so no third room can start early.
    FleetRunner runner(2);
    std::vector<int> reports(10, 0);
    std::mutex mutex;
    std::condition_variable changed;
    bool secondStarted = false;
    const auto results = runner.run(
        Rooms(10),
        [&](const VenueRoom& room, const CancelFlag& cancel) {
            std::unique_lock lock(mutex);
            if (room.name == "R0") {
                // Cancel while R1 runs: R1 is let finish, R2..R9 never start.
                changed.wait(lock, [&] { return secondStarted; });
                // Called with the mutex held, which the report callback also locks, so cancel()
                // must not call that callback on this thread.
                runner.cancel();
                // R1 waits on the condition variable, and the runner's flag does not wake it;
                // without this call it could sleep forever.
                changed.notify_all();
            } else if (room.name == "R1") {
                // Set under the mutex, and R0 waits on the value itself, so it does not matter
                // which of the two rooms gets here first.
                secondStarted = true;
                changed.notify_all();
                changed.wait(lock, [&] { return cancel.cancelled(); });
            }
            return Ok();
        },
        [&](size_t i, const RoomResult& r) {
            std::lock_guard lock(mutex);
            // Reports of a room that has merely started are passed over, which leaves the final
            // ones to be counted.
            if (r.status != RoomStatus::Running) {
                ++reports[i];
            }
        });
    const FleetSummary summary = Summarize(results);
    EXPECT_TRUE(runner.cancelled());
    EXPECT_EQ(summary.ok, 2);
    EXPECT_EQ(summary.skipped, 8);
    for (size_t i = 2; i < 10; ++i) {
        EXPECT_EQ(results[i].status, RoomStatus::Skipped) << i;
        EXPECT_EQ(results[i].error, "cancelled before it started");
    }
    // Skipped rooms must be reported too: a 0 is a room forgotten, a 2 a room reported twice.
    for (int n : reports) {
        EXPECT_EQ(n, 1);
    }
}

}  // namespace
}  // namespace dsptuner::venue
