#pragma once

// A HidBackend whose one device is the simulated processor's USB interface, in process. Tests
// and the demo mode hand it to UsbTransport exactly as the application hands it the hidapi
// backend. Every open() makes a fresh endpoint, as plugging the device in again would.
//
// Thread safety: every member may be called from any thread. The SimProcessor must outlive the
// backend and every device it opened.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/link/HidBackend.h"
#include "sim/SimProcessor.h"
#include "sim/SimUsbEndpoint.h"

namespace dsptuner::sim {

inline constexpr const char* kInProcessHidPath = "sim:hid/dsptuner-0";

class InProcessHidBackend : public HidBackend {
public:
    explicit InProcessHidBackend(SimProcessor& processor);

    // One interface, vendor 0x2010 product 0x1031, at kInProcessHidPath; none while unplugged.
    std::vector<HidDeviceInfo> enumerate() override;
    // A new endpoint on the processor; ENOENT for any other path or while unplugged.
    HidOpenResult open(const std::string& path) override;

    // --- Faults and observation, for tests and benchmarks.
    // Answers become readable this long after their request; applies to the open endpoint and
    // to every later one.
    void setLatency(std::chrono::milliseconds latency);
    // Unplugged: the open endpoint is closed (its reads fail, as a removed device's do) and the
    // interface disappears from enumerate() until plugged in again.
    void setPlugged(bool plugged);
    // The device is unplugged (as by setPlugged(false)) right after the n-th report written from
    // now on has reached the processor, so that report is never answered: a link lost in the
    // middle of a transfer, at an exact point. 0 cancels.
    void setUnplugAfterWrites(int n);
    // The endpoint of the latest open(), or null before the first.
    std::shared_ptr<SimUsbEndpoint> endpoint() const;
    // Every output report written through any opened device, in order.
    std::vector<std::vector<uint8_t>> writtenReports() const;
    int openCount() const;

private:
    class OpenDevice;
    // Notes a written report; true when it was the one to unplug after.
    bool recordWrite(const uint8_t* report, size_t length);

    SimProcessor& m_processor;
    mutable std::mutex m_mutex;  // guards everything below
    std::chrono::milliseconds m_latency{0};
    bool m_plugged = true;
    std::shared_ptr<SimUsbEndpoint> m_endpoint;
    std::vector<std::vector<uint8_t>> m_reports;
    int m_openCount = 0;
    int m_writesUntilUnplug = 0;  // 0: never
};

}  // namespace dsptuner::sim
