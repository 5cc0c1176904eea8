#pragma once

// The two conversions every measured, predicted and summed curve goes through.

#include <algorithm>
#include <cmath>

namespace dsptuner {

// Power (|H|²) to dB, floored so silence and a null stay finite: -300 dB.
inline double PowerToDb(double power) {
    constexpr double kFloorDb = -300.0;
    return power > 0.0 ? std::max(10.0 * std::log10(power), kFloorDb) : kFloorDb;
}

// Degrees into (-180, 180].
inline double WrapDegrees(double degrees) {
    double wrapped = std::remainder(degrees, 360.0);
    if (wrapped <= -180.0) {
        wrapped += 360.0;
    }
    return wrapped;
}

}  // namespace dsptuner
