#pragma once

// The writer both transports run for queued sends, and the state it shares with their other
// threads. At most one queued payload is unanswered at a time: the writer waits for the answer
// (the receive side clears m_awaitingReply and calls notifyWake), but never longer than the
// reply time-out, so one lost answer delays the next payload and nothing more.

#include <atomic>
#include <chrono>
#include <condition_variable>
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
            m_writerBusy = false;
            notifyWake();
        }
    }

    std::atomic<bool> m_stop{true};
    std::atomic<bool> m_awaitingReply{false};
    std::atomic<bool> m_writerBusy{false};  // the writer holds a payload it took
    SendQueue m_queue;

    // Wakes the writer, and the transport's other waiters (watchdog, drain on stop).
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
};

}  // namespace dsptuner
