#pragma once

// The processor's USB HID interface, in process: the calls a hidapi device handle offers, so the
// USB transport's in-process backend (tests, --demo) can wrap it. Reports are 61 bytes: output
// reports are id 2 then the message; input reports are an id byte, the command, then its data.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "sim/SimProcessor.h"

namespace dsptuner::sim {

inline constexpr uint16_t kUsbVendorId = 0x2010;
inline constexpr uint16_t kUsbProductId = 0x1031;
inline constexpr uint8_t kUsbInputReportId = 1;

// Thread-safe: one thread may block in read() while others write() or close().
class SimUsbEndpoint : private SimLink {
public:
    explicit SimUsbEndpoint(SimProcessor& processor);
    ~SimUsbEndpoint() override;  // closes
    SimUsbEndpoint(const SimUsbEndpoint&) = delete;
    SimUsbEndpoint& operator=(const SimUsbEndpoint&) = delete;

    // Writes one output report: byte 0 the report id (2), then the message; a short report is
    // taken as zero-filled to 61 bytes. Returns `length`, or -1 when the endpoint is closed, the
    // report id is not 2 or the length is not 2..61.
    int write(const uint8_t* report, size_t length);

    // Reads the next input report (61 bytes; a smaller buffer gets the first `length` bytes).
    // timeoutMs: 0 does not wait, negative waits without limit. Returns the number of bytes
    // copied, 0 on time-out, -1 when the endpoint is closed (also while waiting).
    int read(uint8_t* buffer, size_t length, int timeoutMs);

    // Ends every wait in read(); later calls return -1. Safe to call twice.
    void close();
    bool isClosed() const { return m_closed.load(); }

    // --- Faults, for tests of the USB transport.
    void setSilent(bool silent);                         // answers are swallowed
    void setLatency(std::chrono::milliseconds latency);  // answers become readable this late

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::array<uint8_t, kUsbReportSize> report;
    };

    void deliver(uint8_t channel, std::span<const uint8_t> message) override;

    SimProcessor& m_processor;
    std::atomic<bool> m_closed{false};
    std::mutex m_writeMutex;     // serialises write() and close(); taken before m_mutex
    mutable std::mutex m_mutex;  // guards the members below
    std::condition_variable m_readable;
    std::deque<Pending> m_pending;
    bool m_silent = false;
    std::chrono::milliseconds m_latency{0};
};

}  // namespace dsptuner::sim
