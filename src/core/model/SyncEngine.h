#pragma once

// Whole-memory synchronisation: the read-all after a connect or a mode reload, and the write-all
// after a preset was opened. Each runs on a worker thread and ends by posting SyncFinished
// (w = 0 read-all, 1 write-all, 2 identity check; l = 1 when it completed, 0 when it failed); the
// event is posted after the engine is idle again, so its handler may start the next transfer. One
// runs at a time.
//
// Both are strictly request, answer, request: the queue of edits still on its way is drained
// before queued mode goes off, and every request waits (bounded) for its own answer, matched by
// command and, for blocks, by address, before the next one goes out. An answer that belongs to
// nothing sent (a late edit's acknowledgement, a Z-Wave event) neither paces nor counts.
//
// Read-all: the identity fields are reset first (a processor that does not answer must not keep
// the previous one's identity), then asked for; a module name or version that was not answered is
// asked for again, and a processor that answered with an unsupported identity is asked a second
// time, as the processor's own tools do. Then the image is read in 63 blocks into the engine's
// own buffer. Blocks that did not arrive are asked for once more; only when all 63 are there is
// the buffer copied into the image and applied. A failed read-all leaves the image untouched.
// Write-all: blocks that were not acknowledged are written once more; completed only when every
// block and the end command were acknowledged. An acknowledgement that names no block is credited
// to the write in flight only while the answers are in step: after a write went unanswered, a
// late acknowledgement may still be on its way, so the block is read back instead (the answer
// names its address and, the link keeping order, comes after any late acknowledgement) and
// counts as written only when it reads back as written.
//
// Every transfer takes its turn from the device's LinkScheduler, which switches the link to
// direct sending for it and back afterwards. A mode-load answer (5 or 6) during a read-all ends
// that read-all as superseded (nothing applied) and starts a fresh one in the same run; during
// another transfer it queues a read-all behind it.

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "core/link/LinkScheduler.h"
#include "core/model/DeviceImage.h"

namespace dsptuner {

class Device;

inline constexpr int kImageBlockCount = 63;
inline constexpr int kImageBlockSize = 56;
inline constexpr int kLastImageBlockSize = 46;  // block 62 at 3472

// Identity: the read-all's identity step alone (with its retries), for callers that only need to
// know which processor answers before they do something else with it (the command line's `info`
// and Z-Wave commands).
enum class SyncKind { ReadAll = 0, WriteAll = 1, Identity = 2 };

enum class SyncOutcome {
    None,  // nothing has run yet
    Running,
    Completed,
    LinkLost,         // the link closed during the transfer
    IdentityRefused,  // the processor is not a supported model or speaks another version
    NoAnswer,         // the processor never answered its module name or version
    BlocksMissing,    // image blocks never arrived (read) or were never acknowledged (write)
    Cancelled,        // the engine was stopped
    Superseded,       // a mode-load answer came mid read-all; a fresh read-all follows
    Busy,             // another transfer held the link for longer than the engine waits
};

const char* DescribeSyncOutcome(SyncOutcome outcome);

class SyncEngine {
public:
    struct Timing {
        std::chrono::milliseconds startDelay{100};  // before the first request
        std::chrono::milliseconds settleDelay{50};  // after the sequence, before queued mode
        // How long one request waits for its answer before the next goes out (and the verdict
        // for late answers). The processor's own pacing allows 2 seconds.
        std::chrono::milliseconds ackWait{2000};
        // How long edits still in the queue may take to go out and be answered first.
        std::chrono::milliseconds drainWait{5000};
        // How long a transfer waits for another one (a Z-Wave memory read, a backup) to give
        // the link up before it reports Busy.
        std::chrono::milliseconds turnWait{30000};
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
    // The read-all's identity step alone: Completed when a supported processor answered,
    // IdentityRefused (the answered identity left in the mirrors) or NoAnswer otherwise.
    bool startIdentityCheck();

    bool isRunning() const { return m_running; }
    // Blocks until no transfer runs and every SyncFinished has been posted, or the time-out
    // passes; true when idle. For tests and exit.
    bool waitIdle(std::chrono::milliseconds timeout);
    // Asks a running transfer to stop at its next step and waits for its thread.
    void stop();

    SyncOutcome lastOutcome() const { return m_outcome; }
    SyncKind lastKind() const { return m_kind; }

private:
    // The request in flight and what answers it: `command` the answer's command byte (0: none),
    // `block` the image block of a block read or write.
    struct InFlight {
        uint8_t command = 0;
        int block = -1;
        bool verify = false;  // a write-all's read-back of `block`
    };

    bool start(SyncKind kind);
    bool startLocked(SyncKind kind);  // m_startMutex held
    void run(SyncKind kind);
    SyncOutcome runOne(SyncKind kind);
    // Reply 5 or 6 from the processor: it switched its whole memory.
    void modeAnswered();
    bool interrupted() const { return m_cancel || m_superseded; }
    // Reads `block` back during a write-all: true when the answer came (the answers are then in
    // step again); the block counts as written when it reads back as written.
    bool verifyBlock(int block);
    SyncOutcome readAll();
    SyncOutcome identityOnly();
    SyncOutcome identityStep();
    SyncOutcome readImage(int mode);
    // Asks command 7 until it is answered (at most three times); empty when it never was.
    std::optional<int> askCurrentMode();
    SyncOutcome writeAll();
    void postStarted(SyncKind kind);
    void beginTransfer();
    bool linkOpen() const;
    // Sends one request and waits (at most Timing::ackWait) for its own answer. False when it
    // was not answered; a send that reaches no link also marks the link as gone.
    bool request(std::span<const uint8_t> message, InFlight answer);
    bool request(std::initializer_list<uint8_t> bytes);
    bool requestBlock(int block);
    // One block's write message, built from `image`; the block counts as sent from here on.
    using BlockWriteMessage = std::array<uint8_t, 4 + kImageBlockSize>;
    size_t prepareBlockWrite(int block, const std::array<uint8_t, kDeviceImageSize>& image,
                             BlockWriteMessage& message);
    bool writeBlock(int block, const std::array<uint8_t, kDeviceImageSize>& image);
    // Waits until `done` holds (called with m_answerMutex held), the link goes or the transfer is
    // cancelled, at most `timeout`. True when `done` holds.
    template <class Done>
    bool waitFor(Done&& done, std::chrono::milliseconds timeout);
    bool answered(uint8_t command);
    void observe(const uint8_t* message, size_t length);
    void collectBlock(const uint8_t* message, size_t length);
    void clearStatus();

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
    std::atomic<bool> m_sendFailed{false};   // a send of this transfer reached no link
    std::atomic<bool> m_superseded{false};   // a mode-load answer came during this read-all
    std::atomic<bool> m_readAllNext{false};  // ... or during another transfer
    std::atomic<SyncOutcome> m_outcome{SyncOutcome::None};
    std::atomic<SyncKind> m_kind{SyncKind::ReadAll};

    // What the receive thread has seen of this transfer; guarded by m_answerMutex, signalled
    // on m_answerCv whenever an answer counted.
    std::mutex m_answerMutex;
    std::condition_variable m_answerCv;
    InFlight m_inFlight;
    bool m_inFlightAnswered = false;
    std::bitset<256> m_answeredCommands;  // commands answered during this transfer
    std::bitset<kImageBlockCount> m_blocksRead;
    std::bitset<kImageBlockCount> m_blocksWritten;  // sent, so an acknowledgement may name them
    std::bitset<kImageBlockCount> m_blocksAcked;
    bool m_endAcked = false;
    // A write went unanswered and its acknowledgement may still come: bare acknowledgements are
    // not credited until a read-back has brought the answers in step again.
    bool m_acksOutOfStep = false;
    std::array<uint8_t, kDeviceImageSize> m_writeImage{};  // what the write-all sends
    std::array<uint8_t, kDeviceImageSize>
        m_readBuffer{};  // the read-all's blocks, applied only when whole
};

}  // namespace dsptuner
