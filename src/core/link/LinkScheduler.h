#pragma once

// The one owner of the link's state. Every transfer (read-all, write-all, mode load and store,
// backup, restore, remote table, Z-Wave memory read and reset) takes a turn here before it
// sends; turns run one at a time, and only the scheduler switches queued/direct sending and
// status polling. When the last turn ends, the link is put back in the state everyday editing
// needs (queued sending, status polling on), whatever overlapped or failed, so no transfer can
// leave it as some earlier one found it.
//
// Edits made while a turn runs (a page's parameter, EQ or settings write from any thread but the
// job's own) never wait on the caller's thread: the send primitives hand them here and they are
// held, coalesced per address in the order they came (the newest value in the place of the
// first), and sent through the queue when the turn ends, even when the job failed. A read-all or
// mode load that applies a fresh image applies the held edits on top of it (applyImage), so the
// user's last change wins on the processor, in the PC's image and on the page.
//
// A job may admit nested turns (a backup's mode loads start read-alls on the synchronisation
// engine's thread); a thread that already holds a turn may take another inside it. Everything
// else waits its turn (bounded) or is refused.
//
// Thread safety: every member may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/link/SendQueue.h"
#include "core/model/DeviceImage.h"

namespace dsptuner {

class Device;
struct DeviceMirrors;

enum class LinkJob : uint8_t {
    ReadAll,
    WriteAll,
    Identity,
    ModeLoad,
    ModeStore,
    Backup,
    Restore,
    RemoteTable,
    ZwaveRead,
    ZwaveReset,
    ZwaveScene,
    Request,  // a short exchange of its own (the command line's identity and mode questions)
};

// "reading the processor", "writing the processor", ... (English, for messages and traces).
const char* DescribeLinkJob(LinkJob job);

class LinkScheduler {
public:
    // A held turn; ending it (destruction or release) ends the job's hold on the link.
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        ~Turn() { release(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        explicit operator bool() const { return m_scheduler != nullptr; }
        void release();

    private:
        friend class LinkScheduler;
        LinkScheduler* m_scheduler = nullptr;
        const LinkScheduler* m_previousMark = nullptr;  // the thread's mark before this turn
    };

    // How long edits stay held after a mode load was sent, for the read-all its answer starts.
    static constexpr std::chrono::milliseconds kReloadWait{3000};
    // How long a strict job waits for edits already queued to go out before it switches to
    // direct sending.
    static constexpr std::chrono::milliseconds kDrainWait{5000};

    explicit LinkScheduler(Device& device) : m_device(device) {}
    LinkScheduler(const LinkScheduler&) = delete;
    LinkScheduler& operator=(const LinkScheduler&) = delete;

    // Takes the link for `job`, waiting at most `wait` for a running job to end (zero: refused
    // at once when busy); `cancel`, when given and set, gives up the wait. An empty Turn means
    // refused. Strict jobs (all but mode load and store, which go through the queue in order
    // with the edits before them) have every request wait for its answer: edits already queued
    // go out first, then queued mode goes off.
    Turn take(LinkJob job, std::chrono::milliseconds wait = std::chrono::milliseconds(0),
              const std::atomic<bool>* cancel = nullptr);
    // Lets later turns of other threads run inside the current job instead of waiting for it
    // (a backup's mode loads and their read-alls). Ends with the job.
    void admitNested();

    // A job holds the link, or a mode load's answer is still awaited.
    bool busy() const;
    std::optional<LinkJob> running() const;
    // "reading the processor is still running; try again when it has finished".
    std::string busyMessage() const;
    // Whether the calling thread runs inside a turn.
    bool onJobThread() const;

    // ---- Edits -------------------------------------------------------------------------------

    // Called by the send primitives with every message: true when it was held (an edit from
    // outside the job while the link is taken), false when it is to be sent as usual.
    bool hold(const uint8_t* message, size_t length);
    size_t heldCount() const;
    std::vector<QueuedPayload> held() const;  // channel byte first, in order

    // Puts `image` into the mirrors, applies the held edits on top (records, EQ bytes, the
    // settings as edited, the pitch) and derives every model value. The caller holds the mirror
    // lock. The edits stay held: they are still sent when the job ends.
    void applyImage(DeviceMirrors& mirrors,
                    const std::array<uint8_t, kDeviceImageSize>& image) const;

    // A mode load or recall has been sent: edits stay held (and polling off) until the read-all
    // its answer starts has ended, or kReloadWait has passed without it.
    void expectReload();
    // Sends edits held for a mode load's answer that never came; cheap, for a periodic timer.
    void tick();

    // For tests: scales the reload wait down.
    void setReloadWait(std::chrono::milliseconds wait) { m_reloadWait = wait; }

private:
    bool busyLocked(std::chrono::steady_clock::time_point now) const;
    void end();
    // Puts the link back for everyday editing and sends the held edits; the caller has made
    // sure no turn runs.
    void settle();
    bool reloadExpired(std::chrono::steady_clock::time_point now) const;

    Device& m_device;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_depth = 0;
    LinkJob m_job = LinkJob::ReadAll;
    bool m_nestable = false;
    bool m_settling = false;  // held edits are being sent; newer ones queue behind them
    std::optional<std::chrono::steady_clock::time_point> m_reloadUntil;
    std::atomic<std::chrono::milliseconds> m_reloadWait{kReloadWait};
    SendQueue m_held;
};

}  // namespace dsptuner
