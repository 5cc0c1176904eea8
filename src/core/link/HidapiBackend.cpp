/*
 * Lists and opens HID interfaces through hidapi and wraps an opened handle in an object that
 * closes it on destruction. Initialising, listing and opening share one mutex; reads and writes
 * don't take it, so a blocking read doesn't hold up a listing.
 */
#include "core/link/HidapiBackend.h"

#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/common/Trace.h"

namespace dsptuner {
namespace {

class HidapiDevice : public HidDevice {
public:
    explicit HidapiDevice(hid_device* handle) : m_handle(handle) {}
    ~HidapiDevice() override { hid_close(m_handle); }
    // A copy would close the same handle twice.
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    int read(uint8_t* buffer, size_t length, int timeoutMs) override {
        return hid_read_timeout(m_handle, buffer, length, timeoutMs);
    }
    int write(const uint8_t* report, size_t length) override {
        return hid_write(m_handle, report, length);
    }

private:
    hid_device* m_handle;
};

std::mutex g_hidapiMutex;  // hid_init, hid_enumerate and hid_open_path share library state

}  // namespace

HidapiBackend::HidapiBackend() {
    std::lock_guard lock(g_hidapiMutex);
    if (hid_init() != 0) {
        Trace("hid_init failed\n");
    }
}

std::vector<HidDeviceInfo> HidapiBackend::enumerate() {
    std::lock_guard lock(g_hidapiMutex);
    std::vector<HidDeviceInfo> out;
    // Zero for both ids matches any vendor and product, so choosing the processor is left to the
    // caller.
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        // The path is copied into a string because the list is freed below.
        out.push_back({d->path != nullptr ? d->path : "", d->vendor_id, d->product_id});
    }
    hid_free_enumeration(list);
    return out;
}

HidOpenResult HidapiBackend::open(const std::string& path) {
    std::lock_guard lock(g_hidapiMutex);
    if (hid_device* handle = hid_open_path(path.c_str())) {
        return {std::make_unique<HidapiDevice>(handle), 0};
    }
    // hidapi keeps the reason only as text; ask the node itself whether we may open it.
    int error = ENODEV;
    // If the node is accessible, the open failed for some other reason and ENODEV stands. EPERM is
    // folded into EACCES so callers test one code.
    if (access(path.c_str(), R_OK | W_OK) != 0) {
        error = errno == EPERM ? EACCES : errno;
    }
    return {nullptr, error};
}

}  // namespace dsptuner
