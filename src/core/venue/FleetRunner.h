#pragma once

// The fleet runner: one operation on many rooms, a bounded number at once, each room on its own
// link with its own bounded waits, so one room's failure, slowness or silence never blocks or
// fails another. Cancelling stops rooms that have not started (they are reported skipped) and
// lets the running ones end at their next safe point: a write-all in flight is finished (it is
// short and bounded) rather than cut, so no processor is left half-written without a report.
//
// Thread model: run() blocks its caller (never the user-interface thread) and calls the job on
// its own worker threads; the progress callback comes from those threads. cancel() may be
// called from any thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/model/Compare.h"
#include "core/venue/VenueFile.h"

namespace dsptuner::venue {

inline constexpr int kDefaultJobs = 8;
inline constexpr int kMaxJobs = 64;

enum class RoomStatus { Waiting, Running, Ok, Failed, Skipped };
const char* RoomStatusName(RoomStatus status);  // "waiting", "running", "ok", "failed", "skipped"

// What one room gave. The fields after `error` are filled as far as the operation got.
struct RoomResult {
    std::string room;
    RoomStatus status = RoomStatus::Waiting;
    std::string error;  // one line, for failed and skipped
    std::chrono::milliseconds duration{0};

    bool reached = false;  // the link opened
    bool identified = false;
    std::string module;
    std::string mcuVersion;
    std::string dspVersion;
    int commVersion = 0;
    bool supported = false;
    int currentMode = -1;  // 0..3 once known
    // The processor was changed (a write-all, a store, a restore step, a parameter, bands) and,
    // when it failed part-way, what was changed.
    bool written = false;
    std::string done;  // one line: what was done ("wrote the preset and stored it into M2")
    std::string file;  // a file saved (read-all, backup)
    bool compared = false;
    std::vector<ParamDifference> differences;  // diff
};

struct FleetSummary {
    int total = 0;
    int ok = 0;
    int failed = 0;
    int skipped = 0;
    std::chrono::milliseconds duration{0};
    bool cancelled = false;
    bool allOk() const { return ok == total; }
};
FleetSummary Summarize(const std::vector<RoomResult>& results);

class CancelFlag {
public:
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

class FleetRunner {
public:
    // The job runs one room; it reports through the returned result (status Ok or Failed; a job
    // that throws is reported failed with the exception's text).
    using RoomJob = std::function<RoomResult(const VenueRoom& room, const CancelFlag& cancel)>;
    // Called when a room starts (status Running) and when it ends, with its index in `rooms`.
    using ProgressFn = std::function<void(size_t index, const RoomResult& result)>;

    explicit FleetRunner(int jobs = kDefaultJobs);

    std::vector<RoomResult> run(const std::vector<VenueRoom>& rooms, const RoomJob& job,
                                const ProgressFn& progress = {});
    void cancel() { m_cancel.cancel(); }
    bool cancelled() const { return m_cancel.cancelled(); }
    int jobs() const { return m_jobs; }

private:
    int m_jobs;
    CancelFlag m_cancel;
};

}  // namespace dsptuner::venue
