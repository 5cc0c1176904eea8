#pragma once

// A naive, independent evaluation of a section's response: H(e^jw) straight from the
// coefficients with complex arithmetic, for checking the library's designs and its curve
// formula against closed-form facts.

#include <cmath>
#include <complex>
#include <numbers>

#include "core/dsp/FilterMath.h"

namespace dsptuner::test {

inline std::complex<double> Response(const Biquad& b, double frequencyHz,
                                     double sampleRateHz = 48000.0) {
    const std::complex<double> zInv =
        std::polar(1.0, -2.0 * std::numbers::pi * frequencyHz / sampleRateHz);
    return (b.b0 + b.b1 * zInv + b.b2 * zInv * zInv) / (1.0 + b.a1 * zInv + b.a2 * zInv * zInv);
}

inline double Db(double amplitude) {
    return 20.0 * std::log10(amplitude);
}

inline double MagnitudeDb(const Biquad& b, double frequencyHz) {
    return Db(std::abs(Response(b, frequencyHz)));
}

}  // namespace dsptuner::test
