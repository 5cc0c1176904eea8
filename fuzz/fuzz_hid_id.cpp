// The udev HID_ID property text ("0003:00002010:00001031") as the hot-plug monitor reads it:
// any text gives an answer, and an accepted one names exactly the numbers written in it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/link/HotplugMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
    uint16_t vendor = 0;
    uint16_t product = 0;
    if (!dsptuner::ParseHidId(text.c_str(), vendor, product)) {
        return 0;
    }
    // What was accepted must parse again the same when written back in the canonical form.
    char canonical[32];
    std::snprintf(canonical, sizeof canonical, "0003:%08X:%08X", vendor, product);
    uint16_t vendorAgain = 0;
    uint16_t productAgain = 0;
    if (!dsptuner::ParseHidId(canonical, vendorAgain, productAgain) || vendorAgain != vendor ||
        productAgain != product) {
        std::abort();
    }
    return 0;
}
