// Reads arbitrary bytes as an impulse response exported as text and converts it to a frequency
// response (windowing and FFT included). The header's values come from the file: a sample
// interval or start time chosen to break the conversion must be refused, never crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/measure/Measurement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dsptuner;
    // Large responses are valid but slow to transform; the parser is what is fuzzed here.
    if (size > 64 * 1024) {
        return 0;
    }
    Measurement m;
    MeasurementError error;
    if (!ReadImpulseText(std::string_view(reinterpret_cast<const char*>(data), size), m, error)) {
        (void)DescribeMeasurementError(error);
    }
    return 0;
}
