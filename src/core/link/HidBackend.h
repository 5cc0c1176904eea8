#pragma once

// The HID access the USB transport needs, and nothing more: list the HID interfaces, open one by
// path, read and write reports. The real backend is hidapi (HidapiBackend); tests and the demo
// mode plug in their own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dsptuner {

inline constexpr uint16_t kProcessorVendorId = 0x2010;
inline constexpr uint16_t kProcessorProductId = 0x1031;

struct HidDeviceInfo {
    std::string path;  // what open() takes; on Linux the hidraw node, e.g. "/dev/hidraw3"
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// One open HID interface. Destroying it closes it, exactly once.
// Thread safety: one thread may read while another writes; neither call may run while the
// object is being destroyed (the owner joins its reader first).
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // Reads one input report into `buffer` (report id first when the device numbers its
    // reports). Returns the bytes read, 0 when `timeoutMs` passed without a report, -1 on an
    // error (the device is gone or the handle broken).
    virtual int read(uint8_t* buffer, size_t length, int timeoutMs) = 0;
    // Writes one output report, report id first. Returns the bytes written, -1 on an error.
    virtual int write(const uint8_t* report, size_t length) = 0;
};

struct HidOpenResult {
    std::unique_ptr<HidDevice> device;  // null when the open failed
    int error = 0;                      // errno-style reason: EACCES when not permitted
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // The HID interfaces present now, in the system's order.
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    virtual HidOpenResult open(const std::string& path) = 0;
};

}  // namespace dsptuner
