#pragma once

// The coalescing write queue of a link. While a control is dragged the user interface produces
// far more writes than the processor answers; the queue keeps at most one waiting payload per key
// (the newest value wins, in the position of the first), so the link never falls behind the user.
//
// Thread safety: every member may be called from any thread; all state is guarded by one lock
// (the queue lock), which is never held while anything is sent.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace dsptuner {

inline constexpr size_t kSendQueueKeySize = 6;
inline constexpr size_t kMaxQueuedPayload = 66;  // channel byte + message, with room to spare

struct QueuedPayload {
    // Payload bytes 0..4 followed by zeros: for command 9 the group and param, for a block write
    // the command, address and length.
    std::array<uint8_t, kSendQueueKeySize> key{};
    std::array<uint8_t, kMaxQueuedPayload> payload{};
    size_t length = 0;

    const uint8_t* data() const { return payload.data(); }
};

// The key of a payload: its first five bytes, zero-padded to six.
std::array<uint8_t, kSendQueueKeySize> SendQueueKey(const uint8_t* payload, size_t length);

// Whether the far end answers this payload. A Z-Wave ACK or NAK to the controller (TCP payload
// 0x80 0x06 / 0x80 0x15; on USB the queue holds 0x80 18 1 0x06 / 0x15) ends an exchange: nothing
// comes back for it, so a writer that waited for an answer would hold every later payload for
// the whole reply time-out.
bool PayloadExpectsAnswer(const uint8_t* payload, size_t length);

class SendQueue {
public:
    // Adds a payload (channel byte first). With `coalesce` set, the newest waiting entry with the
    // same key is overwritten in place (so the last value written is the last one sent, even
    // where coalescing was off for earlier entries); otherwise the payload is appended. Z-Wave
    // pass-through payloads (channel byte 0x80) are always appended: each is a distinct controller
    // frame. Returns false, queueing nothing, for an empty payload or one longer than
    // kMaxQueuedPayload.
    bool enqueue(const uint8_t* payload, size_t length, bool coalesce);

    // Removes the first entry and returns it, in one step under the queue lock, so a value
    // coalesced into that entry can never be lost between reading and removing it.
    std::optional<QueuedPayload> takeFront();

    // Blocks until the queue holds an entry, `stop` is set (after a call to wakeAll) or the
    // time-out passes. True when an entry is waiting.
    bool waitForEntry(std::chrono::milliseconds timeout, const std::atomic<bool>& stop);
    // Wakes every waitForEntry so it can look at its stop flag.
    void wakeAll();

    void clear();
    size_t size() const;
    bool empty() const { return size() == 0; }
    // A copy of the entries in order; for tests and diagnostics.
    std::vector<QueuedPayload> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<QueuedPayload> m_entries;
};

}  // namespace dsptuner
