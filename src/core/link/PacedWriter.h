#pragma once

// The writer both transports run for queued sends, and the state it shares with their other
// threads. At most one queued payload is unanswered at a time: the writer waits for the answer
// (the receive side clears m_awaitingReply and calls notifyWake), but never longer than the
// reply time-out, so one lost answer delays the next payload and nothing more.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/link/SendQueue.h"

namespace dsptuner {

class PacedWriter {
protected:
    PacedWriter() = default;
    ~PacedWriter() = default;

    // Wakes the writer (answer arrived, payload sent) and anything else waiting on m_wakeCv.
    void notifyWake() {
        { std::lock_guard lock(m_wakeMutex); }
        m_wakeCv.notify_all();
    }

    // Loops until m_stop. `sendNext` takes the first entry from m_queue (in one step, so a value
    // coalesced into it meanwhile is never lost), sets m_awaitingReply and writes it.
    template <class SendNext>
    void runPacedWriter(std::chrono::milliseconds replyTimeout, SendNext&& sendNext) {
        // Bounds how long a stop can go unnoticed when the queue stays empty.
        constexpr auto kIdleWait = std::chrono::milliseconds(250);
        while (!m_stop) {
            if (m_awaitingReply) {
                std::unique_lock lock(m_wakeMutex);
                m_wakeCv.wait_for(lock, replyTimeout,
                                  [this] { return !m_awaitingReply || m_stop; });
            }
            if (m_stop) {
                break;
            }
            if (!m_queue.waitForEntry(kIdleWait, m_stop)) {
                continue;
            }
            m_writerBusy = true;
            sendNext();
            m_lastQueuedSendNs = SteadyNowNs();
            m_writerBusy = false;
            notifyWake();
        }
    }

    // Waits until the queue is empty, the writer holds nothing and the last payload it sent was
    // answered or has had its reply time-out, or `linkGone` holds; at most `timeout`. True when
    // drained (or the link is gone: nothing more will go out).
    template <class LinkGone>
    bool waitQueueDrainedFor(std::chrono::milliseconds timeout,
                             std::chrono::milliseconds replyTimeout, LinkGone&& linkGone) {
        // The reply time-out passes without anyone waking us, so look again in short steps.
        constexpr auto kStep = std::chrono::milliseconds(20);
        const auto replyNs = std::chrono::nanoseconds(replyTimeout).count();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(m_wakeMutex);
        for (;;) {
            if (linkGone()) {
                return true;
            }
            if (m_queue.empty() && !m_writerBusy &&
                (!m_awaitingReply || SteadyNowNs() - m_lastQueuedSendNs.load() >= replyNs)) {
                return true;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return false;
            }
            m_wakeCv.wait_for(lock,
                              std::min<std::chrono::steady_clock::duration>(deadline - now, kStep));
        }
    }

    static int64_t SteadyNowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_awaitingReply{false};
    std::atomic<bool> m_writerBusy{false};       // the writer holds a payload it took
    std::atomic<int64_t> m_lastQueuedSendNs{0};  // when the writer last sent a payload
    SendQueue m_queue;

    // Wakes the writer, and the transport's other waiters (watchdog, drain on stop).
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
};

}  // namespace dsptuner
