/*
 * Runs one job over a list of rooms on a limited number of threads and returns one result per
 * room, in the order of the rooms. The workers draw room indexes from a shared counter until none
 * is left, so a slow room holds up only the worker that has it. Exceptions from a job become that
 * room's failure, and a cancel is looked at before each room starts.
 */
#include "core/venue/FleetRunner.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace dsptuner::venue {

const char* RoomStatusName(RoomStatus status) {
    switch (status) {
        case RoomStatus::Waiting:
            return "waiting";
        case RoomStatus::Running:
            return "running";
        case RoomStatus::Ok:
            return "ok";
        case RoomStatus::Failed:
            return "failed";
        case RoomStatus::Skipped:
            return "skipped";
    }
    return "?";
}

// Each comparison adds 0 or 1. Rooms still waiting or running count in the total alone, and
// duration and cancelled keep their defaults.
FleetSummary Summarize(const std::vector<RoomResult>& results) {
    FleetSummary summary;
    summary.total = static_cast<int>(results.size());
    for (const RoomResult& r : results) {
        summary.ok += r.status == RoomStatus::Ok;
        summary.failed += r.status == RoomStatus::Failed;
        summary.skipped += r.status == RoomStatus::Skipped;
    }
    return summary;
}

// A count of 0 or less becomes 1, so a run always has a worker for its rooms; 500 becomes 64.
FleetRunner::FleetRunner(int jobs) : m_jobs(std::clamp(jobs, 1, kMaxJobs)) {}

std::vector<RoomResult> FleetRunner::run(const std::vector<VenueRoom>& rooms, const RoomJob& job,
                                         const ProgressFn& progress) {
    std::vector<RoomResult> results(rooms.size());
    for (size_t i = 0; i < rooms.size(); ++i) {
        results[i].room = rooms[i].name;
    }
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (;;) {
            // fetch_add gives each index to exactly one worker, which is why the entries need no
            // lock.
            const size_t i = next.fetch_add(1);
            if (i >= rooms.size()) {
                return;
            }
            // Each worker writes only its own rooms' entries; the vector itself never grows.
            RoomResult& result = results[i];
            // The flag has no reset: once cancelled, a runner skips the rooms of later runs too.
            if (m_cancel.cancelled()) {
                result.status = RoomStatus::Skipped;
                result.error = "cancelled before it started";
                if (progress) {
                    progress(i, result);
                }
                continue;
            }
            result.status = RoomStatus::Running;
            if (progress) {
                progress(i, result);
            }
            const auto start = std::chrono::steady_clock::now();
            try {
                // Replaces the whole entry, so the room name is set again below.
                result = job(rooms[i], m_cancel);
            } catch (const std::exception& e) {
                result.status = RoomStatus::Failed;
                result.error = e.what();
            } catch (...) {
                result.status = RoomStatus::Failed;
                result.error = "an unexpected error";
            }
            result.room = rooms[i].name;
            // A default result still says Waiting; a job that returns it unchanged is counted as
            // failed.
            if (result.status != RoomStatus::Ok && result.status != RoomStatus::Skipped) {
                result.status = RoomStatus::Failed;
                if (result.error.empty()) {
                    result.error = "failed";
                }
            }
            result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            if (progress) {
                progress(i, result);
            }
        }
    };
    // Three rooms with eight jobs start three threads; no rooms start none.
    const size_t threads = std::min(rooms.size(), static_cast<size_t>(m_jobs));
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back(worker);
    }
    // The workers use this function's locals by reference, so they must end before it returns.
    for (std::thread& t : workers) {
        t.join();
    }
    return results;
}

}  // namespace dsptuner::venue
