/*
 * Stands in for real HID devices in tests that need reads, writes, failures and reconnects under
 * their control. The backend creates an endpoint for each added path, and every successful open
 * returns a new device object on that same endpoint. Test and device share the endpoint through a
 * shared_ptr, so writes and close counts can still be read after the device is gone. One mutex and
 * one condition variable per endpoint serve readers, held writers and waiting tests alike.
 */
#pragma once

// A HID backend without a kernel: interfaces are listed from a table and an open interface is an
// in-memory endpoint that records every output report and hands out queued input reports.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/link/HidBackend.h"

namespace dsptuner::test {

struct FakeHidEndpoint {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::vector<uint8_t>> inbox;     // input reports waiting to be read
    std::vector<std::vector<uint8_t>> written;  // every output report, in order
    // Reading does not reset this flag, so reads keep failing once it is set.
    bool readError = false;                     // the next read fails (the device broke)
    bool holdWrites = false;                    // writes block until released
    int closes = 0;
    // Called on every write; what it returns (when not empty) becomes the next input report.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> responder;

    void pushInput(std::vector<uint8_t> report) {
        {
            std::lock_guard lock(mutex);
            inbox.push_back(std::move(report));
        }
        // Readers, held writers and waitForWrites() share this condition variable, so all are
        // woken and each checks its own condition; notify_one might wake the wrong one.
        cv.notify_all();
    }
    void failReads() {
        {
            std::lock_guard lock(mutex);
            readError = true;
        }
        cv.notify_all();
    }
    void setHoldWrites(bool hold) {
        {
            std::lock_guard lock(mutex);
            holdWrites = hold;
        }
        cv.notify_all();
    }
    std::vector<std::vector<uint8_t>> writes() {
        std::lock_guard lock(mutex);
        return written;
    }
    int closeCount() {
        std::lock_guard lock(mutex);
        return closes;
    }
    // Counts every write since the endpoint was made, across reopened devices, and returns at once
    // if enough are already there. False means the timeout passed first.
    bool waitForWrites(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return written.size() >= count; });
    }
};

class FakeHidDevice : public HidDevice {
public:
    explicit FakeHidDevice(std::shared_ptr<FakeHidEndpoint> endpoint)
        : m_endpoint(std::move(endpoint)) {}
    // Destroying the device is what counts as closing it.
    ~FakeHidDevice() override {
        std::lock_guard lock(m_endpoint->mutex);
        ++m_endpoint->closes;
    }

    int read(uint8_t* buffer, size_t length, int timeoutMs) override {
        auto& e = *m_endpoint;
        std::unique_lock lock(e.mutex);
        e.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return e.readError || !e.inbox.empty(); });
        // Checked before the inbox, so a broken device fails even while reports are still queued.
        if (e.readError) {
            return -1;
        }
        // Zero means that the timeout passed without a report.
        if (e.inbox.empty()) {
            return 0;
        }
        auto report = std::move(e.inbox.front());
        e.inbox.pop_front();
        // One read takes one whole report; whatever does not fit into the buffer is lost, not kept
        // for the next read.
        const size_t n = std::min(length, report.size());
        std::copy(report.begin(), report.begin() + static_cast<long>(n), buffer);
        return static_cast<int>(n);
    }

    int write(const uint8_t* report, size_t length) override {
        auto& e = *m_endpoint;
        std::vector<uint8_t> bytes(report, report + length);
        std::unique_lock lock(e.mutex);
        // Has no timeout: a held write blocks its thread until setHoldWrites(false).
        e.cv.wait(lock, [&] { return !e.holdWrites; });
        e.written.push_back(bytes);
        if (e.responder) {
            auto answer = e.responder(bytes);
            // An empty answer is not queued, since read() would return 0 for it and it would look
            // like a timeout.
            if (!answer.empty()) {
                e.inbox.push_back(std::move(answer));
            }
        }
        lock.unlock();
        // Wakes tests in waitForWrites() as well as a reader for which the responder has just
        // queued an answer.
        e.cv.notify_all();
        return static_cast<int>(length);
    }

private:
    std::shared_ptr<FakeHidEndpoint> m_endpoint;
};

class FakeHidBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> interfaces;
    std::map<std::string, std::shared_ptr<FakeHidEndpoint>> endpoints;
    std::map<std::string, int> openErrors;  // path -> errno of a refused open
    std::vector<std::string> opened;        // every path open() was asked for

    std::shared_ptr<FakeHidEndpoint> addDevice(const std::string& path, uint16_t vendor,
                                               uint16_t product) {
        interfaces.push_back({path, vendor, product});
        auto endpoint = std::make_shared<FakeHidEndpoint>();
        endpoints[path] = endpoint;
        return endpoint;
    }

    std::vector<HidDeviceInfo> enumerate() override { return interfaces; }

    HidOpenResult open(const std::string& path) override {
        // Recorded before the outcome is known, so refused attempts can be counted too.
        opened.push_back(path);
        // Looked up first, so a path that has an endpoint can still be made to refuse.
        if (auto it = openErrors.find(path); it != openErrors.end()) {
            return {nullptr, it->second};
        }
        auto it = endpoints.find(path);
        if (it == endpoints.end()) {
            return {nullptr, ENOENT};
        }
        return {std::make_unique<FakeHidDevice>(it->second), 0};
    }
};

}  // namespace dsptuner::test
