/*
 * Lets code written for HID devices talk to a simulated processor without hardware. open() wraps a
 * new SimUsbEndpoint in an OpenDevice, whose reads and writes go straight to that endpoint, while
 * the backend keeps a second reference so that setLatency() and setPlugged() can reach it later.
 * Written reports pass through recordWrite(), which logs them and counts down to a planned unplug.
 * m_mutex guards the shared state, and writes and closes run outside it.
 */
#include "sim/InProcessHidBackend.h"

#include <algorithm>
#include <cerrno>

namespace dsptuner::sim {

// One opened interface: a hidapi-like handle over its own endpoint. Destroying it closes the
// endpoint, which detaches it from the processor.
class InProcessHidBackend::OpenDevice : public HidDevice {
public:
    OpenDevice(InProcessHidBackend& backend, std::shared_ptr<SimUsbEndpoint> endpoint)
        : m_backend(backend), m_endpoint(std::move(endpoint)) {}
    // The backend's m_endpoint still shares this endpoint, so dropping the reference here would
    // not end it; it has to be closed explicitly.
    ~OpenDevice() override { m_endpoint->close(); }

    int read(uint8_t* buffer, size_t length, int timeoutMs) override {
        return m_endpoint->read(buffer, length, timeoutMs);
    }
    int write(const uint8_t* report, size_t length) override {
        const int written = m_endpoint->write(report, length);
        // recordWrite() has released m_mutex before setPlugged() takes it; a std::mutex locked
        // twice by one thread would deadlock. Failed writes are neither logged nor counted.
        if (written > 0 && m_backend.recordWrite(report, length)) {
            m_backend.setPlugged(false);
        }
        return written;
    }

private:
    InProcessHidBackend& m_backend;
    std::shared_ptr<SimUsbEndpoint> m_endpoint;
};

InProcessHidBackend::InProcessHidBackend(SimProcessor& processor) : m_processor(processor) {}

std::vector<HidDeviceInfo> InProcessHidBackend::enumerate() {
    std::lock_guard lock(m_mutex);
    if (!m_plugged) {
        return {};
    }
    return {HidDeviceInfo{kInProcessHidPath, kUsbVendorId, kUsbProductId}};
}

HidOpenResult InProcessHidBackend::open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!m_plugged || path != kInProcessHidPath) {
        return {nullptr, ENOENT};
    }
    auto endpoint = std::make_shared<SimUsbEndpoint>(m_processor);
    endpoint->setLatency(m_latency);
    m_endpoint = endpoint;
    ++m_openCount;
    return {std::make_unique<OpenDevice>(*this, std::move(endpoint)), 0};
}

void InProcessHidBackend::setLatency(std::chrono::milliseconds latency) {
    std::lock_guard lock(m_mutex);
    m_latency = latency;
    if (m_endpoint) {
        m_endpoint->setLatency(latency);
    }
}

void InProcessHidBackend::setPlugged(bool plugged) {
    std::shared_ptr<SimUsbEndpoint> removed;
    {
        std::lock_guard lock(m_mutex);
        m_plugged = plugged;
        // Plugging in again leaves the closed endpoint as it is; a client has to call open() for a
        // new one.
        if (!plugged) {
            removed = m_endpoint;
        }
    }
    if (removed) {
        removed->close();
    }
}

std::shared_ptr<SimUsbEndpoint> InProcessHidBackend::endpoint() const {
    std::lock_guard lock(m_mutex);
    return m_endpoint;
}

std::vector<std::vector<uint8_t>> InProcessHidBackend::writtenReports() const {
    std::lock_guard lock(m_mutex);
    return m_reports;
}

int InProcessHidBackend::openCount() const {
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

bool InProcessHidBackend::recordWrite(const uint8_t* report, size_t length) {
    std::lock_guard lock(m_mutex);
    m_reports.emplace_back(report, report + length);
    // The test for a positive count keeps 0 as off. With 2 set, the first write leaves 1 and
    // returns false, the second reaches 0 and returns true.
    return m_writesUntilUnplug > 0 && --m_writesUntilUnplug == 0;
}

void InProcessHidBackend::setUnplugAfterWrites(int n) {
    std::lock_guard lock(m_mutex);
    m_writesUntilUnplug = std::max(n, 0);
}

}  // namespace dsptuner::sim
