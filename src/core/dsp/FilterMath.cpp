#include "core/dsp/FilterMath.h"

#include <cmath>

namespace dsptuner {
namespace {

// Crossover sections that are plain 2nd-order low- or high-passes with a fixed Q. The values are
// 1/√3, 1/√2 and 1/(2·sin(θ)) for the Butterworth pole angles θ = π/6, π/2, π/8 and 3π/8.
struct FixedQSection {
    FilterType lowPass;
    FilterType highPass;
    double q;
};
constexpr FixedQSection kFixedQSections[] = {
    {FilterType::BesselLowPass, FilterType::BesselHighPass, 0.57735026918962576},
    {FilterType::ButterworthLowPass, FilterType::ButterworthHighPass, 0.70710678118654752},
    {FilterType::LowPassQ1, FilterType::HighPassQ1, 1.0},
    {FilterType::LowPassQ05, FilterType::HighPassQ05, 0.5},
    {FilterType::LowPassQ1307, FilterType::HighPassQ1307, 1.3065629648763766},
    {FilterType::LowPassQ0541, FilterType::HighPassQ0541, 0.54119610014619699},
};

double DbToAmplitude(double db) {
    return std::pow(10.0, db / 20.0);
}

// The shared terms of the second-order designs.
struct Angle {
    double c;  // cos(w0)
    double s;  // sin(w0)
};
Angle AngleOf(double frequencyHz, double sampleRateHz) {
    const double w0 = kTwoPi * frequencyHz / sampleRateHz;
    return {std::cos(w0), std::sin(w0)};
}

Biquad Peaking(double gainDb, double frequencyHz, double q, double levelDb, double fs) {
    const auto [c, s] = AngleOf(frequencyHz, fs);
    const double alpha = s / (2.0 * q);
    const double a = std::pow(10.0, gainDb / 40.0);
    const double v = DbToAmplitude(levelDb);
    const double d = 1.0 + alpha / a;
    return {.a1 = -2.0 * c / d,
            .a2 = (1.0 - alpha / a) / d,
            .b0 = (1.0 + alpha * a) * v / d,
            .b1 = -2.0 * c * v / d,
            .b2 = (1.0 - alpha * a) * v / d};
}

Biquad SecondOrderPass(bool lowPass, double gainDb, double frequencyHz, double q, double fs) {
    const auto [c, s] = AngleOf(frequencyHz, fs);
    const double alpha = s / (2.0 * q);
    const double g = DbToAmplitude(gainDb);
    const double d = 1.0 + alpha;
    Biquad out{.a1 = -2.0 * c / d, .a2 = (1.0 - alpha) / d};
    if (lowPass) {
        out.b0 = out.b2 = g * (1.0 - c) / (2.0 * d);
        out.b1 = g * (1.0 - c) / d;
    } else {
        out.b0 = out.b2 = g * (1.0 + c) / (2.0 * d);
        out.b1 = -g * (1.0 + c) / d;
    }
    return out;
}

Biquad Shelf(bool low, double gainDb, double frequencyHz, double q, double fs) {
    const auto [c, s] = AngleOf(frequencyHz, fs);
    const double a = std::pow(10.0, gainDb / 40.0);
    const double beta = std::sqrt(a) * s / q;
    const double ap = a + 1.0;
    const double am = a - 1.0;
    // The high shelf is the low shelf mirrored about fs/4: the sign of every cos term flips.
    const double cc = low ? c : -c;
    const double d = ap + am * cc + beta;
    const double sign = low ? 1.0 : -1.0;
    return {.a1 = -2.0 * sign * (am + ap * cc) / d,
            .a2 = (ap + am * cc - beta) / d,
            .b0 = a * (ap - am * cc + beta) / d,
            .b1 = 2.0 * sign * a * (am - ap * cc) / d,
            .b2 = a * (ap - am * cc - beta) / d};
}

Biquad FirstOrder(bool lowPass, double gainDb, double frequencyHz, double fs) {
    // Bilinear design with K = tan(w0/2) written as s/(1 + c), which stays finite at fs/2.
    const auto [c, s] = AngleOf(frequencyHz, fs);
    const double g = DbToAmplitude(gainDb);
    const double d = 1.0 + c + s;
    Biquad out{.a1 = (s - c - 1.0) / d, .a2 = 0.0, .b2 = 0.0};
    if (lowPass) {
        out.b0 = out.b1 = g * s / d;
    } else {
        out.b0 = g * (1.0 + c) / d;
        out.b1 = -out.b0;
    }
    return out;
}

Biquad Chebyshev(bool lowPass, double gainDb, double frequencyHz, double fs) {
    // 2nd-order type I prototype with 0.1 dB ripple: poles at −sinh(λ)·sin(π/4) ±
    // j·cosh(λ)·cos(π/4) (≈ −1.1862 ± j1.3809, Q ≈ 0.767), bilinear-transformed so the corner is
    // the ripple-band edge. Both the real part (o, u) and the imaginary part (v) of the pole carry
    // the sin(3π/4) factor; without it on u the section peaks at about +0.49 dB instead of 0 dB.
    const double epsilon = std::sqrt(std::pow(10.0, 0.01) - 1.0);
    const double m = 1.0 / std::sqrt(1.0 + epsilon * epsilon);  // −0.1 dB, the ripple floor
    const double lambda = std::asinh(1.0 / epsilon) / 2.0;
    const double poleAngle = 3.0 * kTwoPi / 8.0;  // 3π/4
    const double halfAngle = kTwoPi * frequencyHz / fs / 2.0;
    // The high-pass is the low-pass with its corner mirrored about fs/4 and z → −z.
    const double k = lowPass ? std::tan(halfAngle) : 1.0 / std::tan(halfAngle);
    const double t = k * std::sinh(lambda);
    const double o = 2.0 * t * std::cos(poleAngle);
    const double u = std::pow(t * std::sin(poleAngle), 2);
    const double v = std::pow(k * std::cosh(lambda) * std::sin(poleAngle), 2);
    const double d = 1.0 - o + u + v;
    const double g = DbToAmplitude(gainDb);
    const double flip = lowPass ? 1.0 : -1.0;
    Biquad out{.a1 = flip * 2.0 * (u + v - 1.0) / d, .a2 = (1.0 + o + u + v) / d};
    out.b0 = out.b2 = g * m * (u + v) / d;
    out.b1 = flip * 2.0 * out.b0;
    return out;
}

Biquad AllPass(double frequencyHz, double q, double levelDb, double fs) {
    const auto [c, s] = AngleOf(frequencyHz, fs);
    const double alpha = s / (2.0 * q);
    const double a = std::pow(10.0, levelDb / 40.0);
    const double d = 1.0 + alpha;
    return {.a1 = -2.0 * c / d,
            .a2 = (1.0 - alpha) / d,
            .b0 = (1.0 - alpha) * a / d,
            .b1 = -2.0 * c * a / d,
            .b2 = (1.0 + alpha) * a / d};
}

}  // namespace

Biquad ComputeBiquad(FilterType type, double gainDb, double frequencyHz, double q, double levelDb,
                     double sampleRateHz) {
    const double fs = sampleRateHz;
    switch (type) {
        case FilterType::Peaking:
            return Peaking(gainDb, frequencyHz, q, levelDb, fs);
        case FilterType::LowPass:
            return SecondOrderPass(true, gainDb, frequencyHz, q, fs);
        case FilterType::HighPass:
            return SecondOrderPass(false, gainDb, frequencyHz, q, fs);
        case FilterType::LowShelf:
            return Shelf(true, gainDb, frequencyHz, q, fs);
        case FilterType::HighShelf:
            return Shelf(false, gainDb, frequencyHz, q, fs);
        case FilterType::ChebyshevLowPass:
            return Chebyshev(true, gainDb, frequencyHz, fs);
        case FilterType::ChebyshevHighPass:
            return Chebyshev(false, gainDb, frequencyHz, fs);
        case FilterType::FirstOrderLowPass:
            return FirstOrder(true, gainDb, frequencyHz, fs);
        case FilterType::FirstOrderHighPass:
            return FirstOrder(false, gainDb, frequencyHz, fs);
        default:
            break;
    }
    for (const FixedQSection& row : kFixedQSections) {
        if (type == row.lowPass || type == row.highPass) {
            return SecondOrderPass(type == row.lowPass, gainDb, frequencyHz, row.q, fs);
        }
    }
    return AllPass(frequencyHz, q, levelDb, fs);
}

double Biquad::magnitudeDb(double frequencyHz, double sampleRateHz) const {
    const Biquad& b = *this;
    const double x = std::sin(frequencyHz * kTwoPi / sampleRateHz * 0.5);
    const double x2 = x * x;
    const double n = std::pow(b.b0 + b.b1 + b.b2, 2) -
                     4 * (4 * b.b0 * b.b2 + b.b0 * b.b1 + b.b1 * b.b2) * x2 +
                     16 * b.b0 * b.b2 * x2 * x2;
    const double d = std::pow(1 + b.a1 + b.a2, 2) - 4 * (4 * b.a2 + b.a1 + b.a1 * b.a2) * x2 +
                     16 * b.a2 * x2 * x2;
    return 10 * std::log10(n) - 10 * std::log10(d);
}

bool IsFinite(const Biquad& b) {
    return std::isfinite(b.a1) && std::isfinite(b.a2) && std::isfinite(b.b0) &&
           std::isfinite(b.b1) && std::isfinite(b.b2);
}

double RoundToTenth(double x) {
    return x > 0.0 ? std::trunc(10.0 * (x + 0.05)) / 10.0 : std::trunc(10.0 * (x - 0.05)) / 10.0;
}

}  // namespace dsptuner
