#pragma once

// A small auto-reset event: set() releases exactly one waiter (or the next one to arrive), and a
// successful wait consumes the signal. Used as the reply event that paces requests on the link.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dsptuner {

class AutoResetEvent {
public:
    explicit AutoResetEvent(bool signalled = false) : m_signalled(signalled) {}

    void set() {
        {
            std::lock_guard lock(m_mutex);
            m_signalled = true;
        }
        m_cv.notify_one();
    }

    void reset() {
        std::lock_guard lock(m_mutex);
        m_signalled = false;
    }

    // True when the event was signalled within the time-out (the signal is consumed).
    bool wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return m_signalled; })) {
            return false;
        }
        m_signalled = false;
        return true;
    }

    bool isSignalled() const {
        std::lock_guard lock(m_mutex);
        return m_signalled;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled;
};

}  // namespace dsptuner
