#include "core/dsp/BandCurve.h"

#include <cmath>

namespace dsptuner {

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

double FrequencyAxis::xAtFrequency(double frequencyHz) const {
    return std::log10(frequencyHz / m_minHz) / m_logSpan * m_widthPx;
}

double FrequencyAxis::frequencyAtX(double x) const {
    return m_minHz * std::pow(10.0, x / m_widthPx * m_logSpan);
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
    // the denominator, so each point costs a few multiplications and one logarithm.
    const double n0 = (b.b0 + b.b1 + b.b2) * (b.b0 + b.b1 + b.b2);
    const double n1 = -4.0 * (4.0 * b.b0 * b.b2 + b.b0 * b.b1 + b.b1 * b.b2);
    const double n2 = 16.0 * b.b0 * b.b2;
    const double d0 = (1.0 + b.a1 + b.a2) * (1.0 + b.a1 + b.a2);
    const double d1 = -4.0 * (4.0 * b.a2 + b.a1 + b.a1 * b.a2);
    const double d2 = 16.0 * b.a2;
    constexpr double kFloorRatio = 1e-30;  // −300 dB
    constexpr double kCeilingRatio = 1e30;

    BandCurve curve;
    for (size_t i = 0; i < kCurvePoints; ++i) {
        const double x2 = axis.sinSquared(i);
        const double n = n0 + x2 * (n1 + x2 * n2);
        const double d = d0 + x2 * (d1 + x2 * d2);
        double ratio = n / d;
        if (!(ratio >= kFloorRatio)) {  // also NaN
            ratio = kFloorRatio;
        } else if (ratio > kCeilingRatio) {
            ratio = kCeilingRatio;
        }
        curve[i] = static_cast<float>(10.0 * std::log10(ratio));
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
