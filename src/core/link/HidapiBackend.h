#pragma once

// HidBackend on hidapi (the hidraw flavour on Linux). Thread safety: enumerate and open may be
// called from any thread; see HidDevice for the open handles.

#include "core/link/HidBackend.h"

namespace dsptuner {

class HidapiBackend : public HidBackend {
public:
    HidapiBackend();
    std::vector<HidDeviceInfo> enumerate() override;
    // A node the user may not open (no udev rule installed) fails with EACCES.
    HidOpenResult open(const std::string& path) override;
};

}  // namespace dsptuner
