#include "core/dsp/BandCurve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace dsptuner {
namespace {

// 10·log10(ratio) for a power ratio held in a float. Works on the bit pattern, so it needs no
// comparisons of floats and vectorises: positive floats order like their bit patterns, which
// makes the clamp to [1e-30, 1e30] (±300 dB) two integer min/max operations that also catch
// zero, negatives (sign bit set: below the floor), infinity and denormals. A NaN (0/0) lands on
// one of the bounds. Then ratio = 2^e·m with m in [√½, √2) and ln(m) = 2·atanh(s),
// s = (m − 1)/(m + 1), |s| < 0.172, summed to s^9.
inline float PowerRatioToDb(float ratio) {
    constexpr int32_t kFloorBits = 0x0DA24260;     // 1e-30f
    constexpr int32_t kCeilingBits = 0x7149F2CA;   // 1e30f
    constexpr int32_t kSqrtHalfBits = 0x3F3504F3;  // √½ ≈ 0.70710677f
    constexpr float kLn2 = 0.69314718f;
    constexpr float kDbPerNeper = 4.3429448f;  // 10/ln(10)
    const int32_t bits =
        std::min(std::max(std::bit_cast<int32_t>(ratio), kFloorBits), kCeilingBits);
    const int32_t exponent = (bits - kSqrtHalfBits) >> 23;
    const float m = std::bit_cast<float>(bits - exponent * (int32_t{1} << 23));
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float series =
        1.0f + s2 * (1.0f / 3 + s2 * (1.0f / 5 + s2 * (1.0f / 7 + s2 * (1.0f / 9))));
    return kDbPerNeper * (static_cast<float>(exponent) * kLn2 + 2.0f * s * series);
}

}  // namespace

FrequencyAxis::FrequencyAxis(double widthPx, double minHz, double maxHz)
    : m_widthPx(widthPx >= 1.0 ? widthPx : static_cast<double>(kCurvePoints)),
      m_minHz(minHz),
      m_maxHz(maxHz),
      m_logSpan(std::log10(maxHz / minHz)) {
    for (size_t i = 0; i < kCurvePoints; ++i) {
        // The point frequencies do not depend on the width: i·(width/512)/width is i/512.
        const double fraction = static_cast<double>(i) / kCurvePoints;
        m_pointHz[i] = static_cast<float>(m_minHz * std::pow(10.0, fraction * m_logSpan));
        const double x = std::sin(m_pointHz[i] * kTwoPi / kSampleRateHz * 0.5);
        m_sinSquared[i] = x * x;
    }
}

double LogAxisX(double frequencyHz, double widthPx, double minHz, double maxHz) {
    return std::log10(frequencyHz / minHz) / std::log10(maxHz / minHz) * widthPx;
}

double LogAxisFrequency(double x, double widthPx, double minHz, double maxHz) {
    return minHz * std::pow(10.0, x / widthPx * std::log10(maxHz / minHz));
}

double FrequencyAxis::xAtFrequency(double frequencyHz) const {
    return LogAxisX(frequencyHz, m_widthPx, m_minHz, m_maxHz);
}

double FrequencyAxis::frequencyAtX(double x) const {
    return LogAxisFrequency(x, m_widthPx, m_minHz, m_maxHz);
}

size_t FrequencyAxis::centrePoint(double frequencyHz) const {
    // Pixel first, then point: the editor places the marker on whole pixels, and the forced
    // point must be the one under the marker, not merely the nearest in frequency.
    const float pixelsPerPoint = static_cast<float>(m_widthPx / kCurvePoints);
    const double pixel = std::trunc(xAtFrequency(frequencyHz));
    const double point = std::trunc(pixel / pixelsPerPoint);
    // Also rejects NaN (a frequency of 0 or below).
    if (!(point >= 0.0 && point < static_cast<double>(kCurvePoints))) {
        return kCurvePoints;
    }
    return static_cast<size_t>(point);
}

BandCurve ComputeCurve(const Biquad& b, const FrequencyAxis& axis) {
    // |H(e^jw)|² written in x2 = sin²(w/2): a polynomial of degree 2 in x2 for the numerator and
    // the denominator, so a point costs a few multiplications, one division and one logarithm.
    const double n0 = (b.b0 + b.b1 + b.b2) * (b.b0 + b.b1 + b.b2);
    const double n1 = -4.0 * (4.0 * b.b0 * b.b2 + b.b0 * b.b1 + b.b1 * b.b2);
    const double n2 = 16.0 * b.b0 * b.b2;
    const double d0 = (1.0 + b.a1 + b.a2) * (1.0 + b.a1 + b.a2);
    const double d1 = -4.0 * (4.0 * b.a2 + b.a1 + b.a1 * b.a2);
    const double d2 = 16.0 * b.a2;

    // Two branch-free passes that the compiler vectorises: the ratio N/D, then its logarithm.
    // The curve is drawn in single precision, so the ratio is rounded to float first (a change
    // of at most 3e-7 dB) and the logarithm is a float polynomial (error below 1e-4 dB over the
    // whole ±300 dB range, far below a pixel). A full 15-band sum costs a few microseconds
    // instead of tens with std::log10, which matters because it runs on every drag step.
    BandCurve curve;
    for (size_t i = 0; i < kCurvePoints; ++i) {
        const double x2 = axis.sinSquared(i);
        const double n = n0 + x2 * (n1 + x2 * n2);
        const double d = d0 + x2 * (d1 + x2 * d2);
        curve[i] = static_cast<float>(n / d);
    }
    for (float& value : curve) {
        value = PowerRatioToDb(value);
    }
    return curve;
}

BandCurve ComputeBandCurve(const FilterBand& band, const FrequencyAxis& axis) {
    const Biquad biquad = ComputeBiquad(band.type, band.gainDb, band.frequencyHz, band.q);
    BandCurve curve = ComputeCurve(biquad, axis);
    if (band.type == FilterType::Peaking) {
        const size_t k = axis.centrePoint(band.frequencyHz);
        if (k < kCurvePoints) {
            curve[k] = static_cast<float>(band.gainDb);
        }
    }
    return curve;
}

}  // namespace dsptuner
