#pragma once

// Magnitude curves of bands on the curve editor's logarithmic frequency axis, and the one
// mapping between that axis and pixels. Painting, hit tests and curve points all go through
// FrequencyAxis so they can never disagree about where a frequency is.

#include <array>
#include <cstddef>

#include "core/dsp/FilterMath.h"

namespace dsptuner {

inline constexpr size_t kCurvePoints = 512;
inline constexpr double kAxisMinHz = 18.0;     // left edge of every editor
inline constexpr double kAxisMaxHz = 23000.0;  // right edge of every editor

// One dB value per axis point; point i is drawn at x = i·width/512.
using BandCurve = std::array<float, kCurvePoints>;

// The mapping of the logarithmic axis on its own, for plots that need no curve tables (hit tests,
// grid lines, overlays): x from the plot's left edge, x = 0 at minHz, x = widthPx at maxHz. Not
// clamped. FrequencyAxis maps with exactly these.
double LogAxisX(double frequencyHz, double widthPx, double minHz = kAxisMinHz,
                double maxHz = kAxisMaxHz);
double LogAxisFrequency(double x, double widthPx, double minHz = kAxisMinHz,
                        double maxHz = kAxisMaxHz);

// The logarithmic frequency axis of a plot `widthPx` pixels wide. x is measured from the plot's
// left edge: x = 0 is minHz, x = widthPx is maxHz. Construct once per resize: it holds a table
// of per-point terms (4 KiB) so that computing a curve needs no trigonometry.
class FrequencyAxis {
public:
    // widthPx below 1 is taken as kCurvePoints (one pixel per point), so an editor that has not
    // been laid out yet still gets sensible curves. minHz and maxHz must be positive, minHz <
    // maxHz.
    explicit FrequencyAxis(double widthPx = kCurvePoints, double minHz = kAxisMinHz,
                           double maxHz = kAxisMaxHz);

    double widthPx() const { return m_widthPx; }
    double minHz() const { return m_minHz; }
    double maxHz() const { return m_maxHz; }

    // x = width·log10(f/minHz)/log10(maxHz/minHz). Not clamped: frequencies outside the axis map
    // outside 0..width. frequencyHz must be positive.
    double xAtFrequency(double frequencyHz) const;
    // The inverse: minHz·(maxHz/minHz)^(x/width).
    double frequencyAtX(double x) const;

    // Curve point i (0..511): its x and its frequency, minHz·(maxHz/minHz)^(i/512) rounded to
    // single precision. The last point lies just below maxHz.
    double pointX(size_t i) const { return static_cast<double>(i) * m_widthPx / kCurvePoints; }
    float pointFrequencyHz(size_t i) const { return m_pointHz[i]; }

    // The point a peaking band's curve forces to its gain: the point at or left of the band's
    // centre pixel, trunc(trunc(xAtFrequency(f))/(width/512)), with width/512 in single
    // precision. Returns kCurvePoints when the centre lies outside the axis (no point is forced);
    // truncation is toward zero, so a centre less than a pixel left of minHz still gives point 0.
    size_t centrePoint(double frequencyHz) const;

    // sin²(π·f_i/48000) of point i: the only frequency-dependent term of |H|².
    double sinSquared(size_t i) const { return m_sinSquared[i]; }

private:
    double m_widthPx;
    double m_minHz;
    double m_maxHz;
    double m_logSpan;  // log10(maxHz/minHz)
    std::array<float, kCurvePoints> m_pointHz{};
    std::array<double, kCurvePoints> m_sinSquared{};
};

// What a curve needs to know of a band. The editor's own band record carries more (markers,
// links); it passes these four fields.
struct FilterBand {
    FilterType type = FilterType::Peaking;
    double frequencyHz = 1000.0;
    double gainDb = 0.0;
    double q = 1.41;
};

// Curve values lie within ±300 dB: an exact zero of a response (or a rounding error just below
// it) yields a drawable −300 dB instead of −inf or NaN. Values are accurate to about 1e-4 dB.
inline constexpr float kCurveLimitDb = 300.0f;

// The magnitude in dB of `biquad` (designed at 48 000 Hz) at every point of the axis.
BandCurve ComputeCurve(const Biquad& biquad, const FrequencyAxis& axis);

// The curve of one band: ComputeBiquad(type, gain, frequency, q, level 0, 48 000 Hz) on the axis.
// For a peaking band the point at axis.centrePoint(frequency) is set to the band's gain exactly,
// so the drawn peak reaches the set gain even when no point falls on the centre. A band with
// linked sections is drawn as the sum of its own curve and its links' curves; this is the
// band's own curve only.
BandCurve ComputeBandCurve(const FilterBand& band, const FrequencyAxis& axis);

}  // namespace dsptuner
