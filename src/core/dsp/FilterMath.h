#pragma once

// Biquad coefficients for every equaliser band and crossover section of the processor. This is
// the single source of coefficients: the EQ band write sends exactly these to the processor and
// the curve editors draw the magnitude of exactly these, so what is drawn is what is heard.
//
// Everything here is a pure function of its arguments: no state, safe from any thread.

#include <cstdint>

#include "core/common/SampleRate.h"

namespace dsptuner {

// 2π as the processor's tools have always written it (kept literal so coefficients match).
inline constexpr double kTwoPi = 6.283185307179586;

// The type code stored as the last byte of every band record. Codes 1-5 are the types a user
// picks for a band; 6-21 are crossover sections. Any other byte value (0, 22-255) is a valid
// FilterType too: it means an all-pass section, so a code read from a preset or from the
// processor can be passed to ComputeBiquad unchecked.
//
// Even codes (and 2) form the low-pass family, odd codes (and 3) the high-pass family; the
// crossover tables rely on that parity (see IsLowPassFamily).
enum class FilterType : uint8_t {
    AllPass = 0,              // also every code above 21; Q and level used, gain ignored
    Peaking = 1,              // "PEQ": gain as boost/cut, Q
    LowPass = 2,              // "LP": 2nd order, Q, gain as flat level
    HighPass = 3,             // "HP": 2nd order, Q, gain as flat level
    LowShelf = 4,             // "LS": gain as shelf gain, Q
    HighShelf = 5,            // "HS": gain as shelf gain, Q
    ChebyshevLowPass = 6,     // type I, 2nd order, 0.1 dB ripple; corner = ripple-band edge
    ChebyshevHighPass = 7,    //
    BesselLowPass = 8,        // Q = 1/√3
    BesselHighPass = 9,       //
    FirstOrderLowPass = 10,   // bilinear 1st order, a2 = b2 = 0
    FirstOrderHighPass = 11,  //
    ButterworthLowPass = 12,  // Q = 1/√2
    ButterworthHighPass = 13,
    LowPassQ1 = 14,  // Q = 1/(2·sin(π/6)) = 1: 3rd-order Butterworth, with a 1st order
    HighPassQ1 = 15,
    LowPassQ05 = 16,  // Q = 1/(2·sin(π/2)) = 0.5
    HighPassQ05 = 17,
    LowPassQ1307 = 18,  // Q = 1/(2·sin(π/8)) ≈ 1.3066: 4th-order Butterworth, first pair
    HighPassQ1307 = 19,
    LowPassQ0541 = 20,  // Q = 1/(2·sin(3π/8)) ≈ 0.5412: 4th-order Butterworth, second pair
    HighPassQ0541 = 21,
};

// The parity rule of the crossover tables: an even code (LP, the even crossover sections, but
// also 0 and LS) selects the low-pass family, an odd code the high-pass family.
constexpr bool IsLowPassFamily(FilterType type) {
    return (static_cast<unsigned>(type) % 2) == 0;
}

// One second-order section, normalised so that a0 = 1:
//     H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²)
// First-order sections have a2 = b2 = 0. The member order is the order the processor expects.
struct Biquad {
    double a1 = 0.0;
    double a2 = 0.0;
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;

    // The magnitude in dB at one frequency, |H|² evaluated in x² = sin²(ω/2) as the band curves
    // (BandCurve.h) are. An exact zero of the response gives -inf; draw with ComputeCurve.
    double magnitudeDb(double frequencyHz, double sampleRateHz = kSampleRateHz) const;

    friend bool operator==(const Biquad&, const Biquad&) = default;
};

// The coefficients of one band or crossover section.
//   gainDb:  boost/cut of peaking and shelves, flat level of the low- and high-pass types;
//            ignored by the all-pass.
//   q:       used by codes 1-5 and the all-pass; the crossover sections have their own fixed Q.
//   levelDb: a flat level applied by the peaking band (10^(level/20)) and by the all-pass
//            (10^(level/40), as the processor's tools have always computed it); ignored by
//            codes 2-21. Every caller in this program passes 0.
// Frequencies above sampleRateHz/2 are not rejected: the formulas are evaluated as they stand.
// A q of 0 (for the types that use it) or non-finite arguments give non-finite coefficients;
// callers that take values from outside check IsFinite before sending them anywhere.
Biquad ComputeBiquad(FilterType type, double gainDb, double frequencyHz, double q,
                     double levelDb = 0.0, double sampleRateHz = kSampleRateHz);

// True when all five coefficients are finite numbers.
bool IsFinite(const Biquad& biquad);

// Rounds half away from zero to one decimal, the way gains are stepped while dragging:
// trunc(10·(x + 0.05))/10 for x > 0, trunc(10·(x − 0.05))/10 otherwise.
double RoundToTenth(double x);

}  // namespace dsptuner
