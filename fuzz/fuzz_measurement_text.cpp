// Reads arbitrary bytes as a measured response in text form (export as text, FRD, CSV), then
// smooths and resamples what it read, as the command line and the EQ area do with a dropped
// file. A response that is accepted must hold what the readers promise: rising, finite points.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/measure/Measurement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dsptuner;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Measurement m;
    MeasurementError error;
    if (!ReadMeasurementText(text, m, error)) {
        (void)DescribeMeasurementError(error);
        return 0;
    }
    if (m.size() < 2 || m.magnitudeDb.size() != m.size() ||
        (m.hasPhase() && m.phaseDeg.size() != m.size())) {
        std::abort();
    }
    for (size_t i = 0; i < m.size(); ++i) {
        if (!(m.frequencyHz[i] > 0.0) || !std::isfinite(m.magnitudeDb[i]) ||
            (i > 0 && !(m.frequencyHz[i] > m.frequencyHz[i - 1]))) {
            std::abort();
        }
    }
    const Measurement smoothed = Smooth(m, 1.0 / 6.0, SmoothingKind::Complex);
    const std::vector<double> at = {20.0, 1000.0, 20000.0};
    (void)ResampleDb(smoothed, at);
    (void)MeanLevelDb(m, 20.0, 20000.0);
    return 0;
}
