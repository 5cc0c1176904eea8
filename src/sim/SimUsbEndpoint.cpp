#include "sim/SimUsbEndpoint.h"

#include <algorithm>
#include <cstring>

namespace dsptuner::sim {

using Clock = std::chrono::steady_clock;

SimUsbEndpoint::SimUsbEndpoint(SimProcessor& processor) : m_processor(processor) {}

SimUsbEndpoint::~SimUsbEndpoint() {
    close();
}

int SimUsbEndpoint::write(const uint8_t* report, size_t length) {
    // Held across the hand-over, so close() cannot detach between the check and the processor
    // taking this endpoint as the link to answer (a learning it would remember past our end).
    std::lock_guard writeLock(m_writeMutex);
    if (m_closed || report == nullptr || length < 2 || length > kUsbReportSize ||
        report[0] != kUsbOutputReportId) {
        return -1;
    }
    // The device always sees a whole report: the message and the zero fill behind it.
    std::array<uint8_t, kMaxLinkMessage> message{};
    std::memcpy(message.data(), report + 1, length - 1);
    m_processor.handle(*this, kChannelProcessor, message);
    return static_cast<int>(length);
}

void SimUsbEndpoint::deliver(uint8_t /*channel*/, std::span<const uint8_t> message) {
    // USB has no channel byte: a Z-Wave frame travels as command 18 like everything else.
    Pending pending{};
    pending.report.fill(0);
    pending.report[0] = kUsbInputReportId;
    std::copy_n(message.begin(), std::min(message.size(), kMaxLinkMessage),
                pending.report.begin() + 1);
    {
        std::lock_guard lock(m_mutex);
        if (m_silent || m_closed) {
            return;
        }
        pending.due = Clock::now() + m_latency;
        m_pending.push_back(pending);
    }
    m_readable.notify_all();
}

int SimUsbEndpoint::read(uint8_t* buffer, size_t length, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    const auto deadline = timeoutMs >= 0 ? Clock::now() + std::chrono::milliseconds(timeoutMs)
                                         : Clock::time_point::max();
    for (;;) {
        if (m_closed) {
            return -1;
        }
        const auto now = Clock::now();
        if (!m_pending.empty() && m_pending.front().due <= now) {
            break;
        }
        if (now >= deadline) {
            return 0;
        }
        const auto wakeAt =
            m_pending.empty() ? deadline : std::min(deadline, m_pending.front().due);
        if (wakeAt == Clock::time_point::max()) {
            m_readable.wait(lock);
        } else {
            m_readable.wait_until(lock, wakeAt);
        }
    }
    const Pending pending = m_pending.front();
    m_pending.pop_front();
    const size_t count = std::min(length, kUsbReportSize);
    if (buffer != nullptr) {
        std::memcpy(buffer, pending.report.data(), count);
    }
    return static_cast<int>(buffer != nullptr ? count : 0);
}

void SimUsbEndpoint::close() {
    std::lock_guard writeLock(m_writeMutex);
    if (m_closed.exchange(true)) {
        return;
    }
    // After detach the processor holds no reference to this endpoint.
    m_processor.detach(*this);
    {
        std::lock_guard lock(m_mutex);
        m_pending.clear();
    }
    m_readable.notify_all();
}

void SimUsbEndpoint::setSilent(bool silent) {
    std::lock_guard lock(m_mutex);
    m_silent = silent;
}

void SimUsbEndpoint::setLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(m_mutex);
    m_latency = latency;
}

}  // namespace dsptuner::sim
