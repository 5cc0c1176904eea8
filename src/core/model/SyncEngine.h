#pragma once

// Whole-memory synchronisation: the read-all after a connect or a mode reload, and the write-all
// after a preset was opened. Each runs on a worker thread and ends by posting SyncFinished
// (w = 0 read-all, 1 write-all; l = 1 when it completed, 0 when it failed); the event is posted
// after the engine is idle again, so its handler may start the next transfer. One runs at a time.
//
// Read-all: the identity fields are reset first (a processor that does not answer must not keep
// the previous one's identity), then asked for, then the image is read in 63 blocks. Blocks that
// did not arrive are asked for once more; if any is still missing the read-all fails, the image
// goes back to what it was before the transfer and nothing is applied.
// Write-all: completed only when every block and the end command were acknowledged.

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace dsptuner {

class Device;

inline constexpr int kImageBlockCount = 63;
inline constexpr int kImageBlockSize = 56;
inline constexpr int kLastImageBlockSize = 46;  // block 62 at 3472

enum class SyncKind { ReadAll = 0, WriteAll = 1 };

enum class SyncOutcome {
    None,  // nothing has run yet
    Running,
    Completed,
    LinkLost,         // the link closed during the transfer
    IdentityRefused,  // the processor is not a supported model or speaks another version
    BlocksMissing,    // image blocks never arrived (read) or were never acknowledged (write)
    Cancelled,        // the engine was stopped
};

const char* DescribeSyncOutcome(SyncOutcome outcome);

class SyncEngine {
public:
    struct Timing {
        std::chrono::milliseconds startDelay{100};  // before the first request
        std::chrono::milliseconds settleDelay{50};  // after the sequence, before queued mode
        std::chrono::milliseconds ackWait{2000};    // for the last answer of a write-all
    };

    // Installs itself as the device's reply-5/6 hook and message observer. Construct it before
    // the device's link opens (the hooks are not guarded against a running receive thread); it
    // may be destroyed at any time, the link running or not.
    explicit SyncEngine(Device& device);
    SyncEngine(Device& device, Timing timing);
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Starts a transfer unless one is running (then the request is ignored, with a trace).
    // Returns whether it started.
    bool startReadAll();
    bool startWriteAll();

    bool isRunning() const { return m_running; }
    // Blocks until no transfer runs and every SyncFinished has been posted, or the time-out
    // passes; true when idle. For tests and exit.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Asks a running transfer to stop at its next step and waits for its thread.
    void stop();

    SyncOutcome lastOutcome() const { return m_outcome; }
    SyncKind lastKind() const { return m_kind; }

private:
    bool start(SyncKind kind);
    void run(SyncKind kind);
    SyncOutcome readAll();
    SyncOutcome writeAll();
    bool linkOpen() const;
    bool send(std::initializer_list<uint8_t> bytes);
    bool noteSent(int result);
    bool requestBlock(int block);
    void observe(const uint8_t* message, size_t length);
    void clearStatus();
    void awaitLastAnswer();

    struct HookTarget {
        std::mutex mutex;
        SyncEngine* engine = nullptr;  // null once the engine is being destroyed
    };

    Device& m_device;
    Timing m_timing;
    std::shared_ptr<HookTarget> m_hookTarget;

    std::mutex m_startMutex;  // serialises start/stop and guards m_thread
    std::mutex m_idleMutex;   // guards m_active; with m_idleCv, for waitIdle
    std::condition_variable m_idleCv;
    int m_active = 0;  // transfers started and not yet past their SyncFinished
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_sendFailed{false};  // a send of this transfer reached no link
    std::atomic<SyncOutcome> m_outcome{SyncOutcome::None};
    std::atomic<SyncKind> m_kind{SyncKind::ReadAll};

    std::mutex m_blockMutex;  // guards the two sets below
    std::bitset<kImageBlockCount> m_blocksRead;
    int m_writeAcks = 0;
    int m_endAcks = 0;
};

}  // namespace dsptuner
