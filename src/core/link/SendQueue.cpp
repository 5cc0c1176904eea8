#include "core/link/SendQueue.h"

#include <algorithm>
#include <cstring>

#include "core/link/LinkCommand.h"
#include "core/link/LinkFrame.h"

namespace dsptuner {

std::array<uint8_t, kSendQueueKeySize> SendQueueKey(const uint8_t* payload, size_t length) {
    std::array<uint8_t, kSendQueueKeySize> key{};
    std::memcpy(key.data(), payload, std::min<size_t>(length, kSendQueueKeySize - 1));
    return key;
}

bool PayloadExpectsAnswer(const uint8_t* payload, size_t length) {
    if (payload == nullptr || length < 2 || payload[0] != kChannelZwave) {
        return true;
    }
    auto isHandshake = [](uint8_t b) { return b == 0x06 || b == 0x15; };
    if (length == 2) {
        return !isHandshake(payload[1]);
    }
    if (length == 4 && Is(payload[1], LinkCommand::ZwaveFrame) && payload[2] == 1) {
        return !isHandshake(payload[3]);
    }
    return true;
}

bool SendQueue::enqueue(const uint8_t* payload, size_t length, bool coalesce) {
    if (payload == nullptr || length == 0 || length > kMaxQueuedPayload) {
        return false;
    }
    QueuedPayload entry;
    entry.key = SendQueueKey(payload, length);
    std::memcpy(entry.payload.data(), payload, length);
    entry.length = length;
    const bool mergeable = coalesce && payload[0] != kChannelZwave;
    {
        std::lock_guard lock(m_mutex);
        // The newest entry with the key, not the first: where coalescing was off for a while the
        // queue holds several, and merging into an older one would send this value before the
        // one queued after it, leaving the processor with a stale value.
        auto same = m_entries.rend();
        if (mergeable) {
            same = std::find_if(m_entries.rbegin(), m_entries.rend(), [&](const QueuedPayload& e) {
                return e.key == entry.key && e.payload[0] != kChannelZwave;
            });
        }
        if (same != m_entries.rend()) {
            *same = entry;
        } else {
            m_entries.push_back(entry);
        }
    }
    m_cv.notify_all();
    return true;
}

std::optional<QueuedPayload> SendQueue::takeFront() {
    std::lock_guard lock(m_mutex);
    if (m_entries.empty()) {
        return std::nullopt;
    }
    QueuedPayload entry = m_entries.front();
    m_entries.pop_front();
    return entry;
}

bool SendQueue::waitForEntry(std::chrono::milliseconds timeout, const std::atomic<bool>& stop) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, timeout, [&] { return !m_entries.empty() || stop.load(); });
    return !m_entries.empty();
}

void SendQueue::wakeAll() {
    // Taking the lock orders the waker's stop flag before any waiter's predicate check, so a
    // waiter that is about to sleep cannot miss the wake.
    { std::lock_guard lock(m_mutex); }
    m_cv.notify_all();
}

void SendQueue::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

size_t SendQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::vector<QueuedPayload> SendQueue::snapshot() const {
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

}  // namespace dsptuner
