// Reads arbitrary bytes as a WAV impulse response through the in-memory reader, as a dropped
// file would be read. libsndfile parses the container; what it hands over must be checked
// (channels, format, length) before it reaches the transform.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/measure/Measurement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dsptuner;
    if (size > 256 * 1024) {
        return 0;
    }
    Measurement m;
    MeasurementError error;
    (void)ReadMeasurementBytes(std::span(data, size), "fuzz", m, error);
    return 0;
}
