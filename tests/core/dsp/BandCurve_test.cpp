/*
 * Checks the logarithmic frequency axis and the decibel curve that is computed along it for one
 * filter band. Expected values come from separate routes: FrequencyAtPixel restates the axis
 * formula, and MagnitudeDb evaluates the coefficients from ComputeBiquad directly. A peaking band
 * is special in that the point under its centre is set to the band's gain, so the tests treat that
 * point apart from the rest. centrePoint returns kCurvePoints, one past the last index, when there
 * is no such point.
 */
#include "core/dsp/BandCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/dsp/ReferenceResponse.h"

namespace dsptuner {
namespace {

using test::MagnitudeDb;

// Where the editor draws frequency f on a plot of width w: 18·(23000/18)^(x/w) solved for x.
double FrequencyAtPixel(double x, double widthPx) {
    return 18.0 * std::pow(23000.0 / 18.0, x / widthPx);
}

TEST(FrequencyAxisTest, MapsTheLogAxisBothWays) {
    const FrequencyAxis axis(700.0);
    // On a logarithmic axis the geometric mean of the ends, about 643 Hz, lies exactly halfway, at
    // pixel 350 of 700.
    const double geometricMidHz = std::sqrt(18.0 * 23000.0);
    EXPECT_NEAR(axis.xAtFrequency(18.0), 0.0, 1e-9);
    EXPECT_NEAR(axis.xAtFrequency(23000.0), 700.0, 1e-9);
    EXPECT_NEAR(axis.xAtFrequency(geometricMidHz), 350.0, 1e-9);
    EXPECT_NEAR(axis.xAtFrequency(1000.0),
                700.0 * std::log(1000.0 / 18.0) / std::log(23000.0 / 18.0), 1e-9);
    // The values below 0 and above 700 show that neither direction clamps: the mapping continues
    // past both edges.
    for (double x : {-10.0, 0.0, 1.0, 123.4, 699.0, 700.0, 800.0}) {
        EXPECT_NEAR(axis.xAtFrequency(axis.frequencyAtX(x)), x, 1e-9);
        // The tolerance is scaled by the frequency, since one absolute limit would not suit both
        // 18 Hz and 23 kHz.
        EXPECT_NEAR(axis.frequencyAtX(x), FrequencyAtPixel(x, 700.0), 1e-9 * axis.frequencyAtX(x));
    }
}

TEST(FrequencyAxisTest, PointsAreLogSpacedSinglePrecisionFrequencies) {
    const FrequencyAxis axis(1024.0);
    EXPECT_EQ(axis.pointFrequencyHz(0), 18.0f);
    EXPECT_EQ(axis.pointFrequencyHz(256), static_cast<float>(std::sqrt(18.0 * 23000.0)));
    // Point i sits at the fraction i/512 of the axis, so the last one stops a step short of the
    // right edge, at about 22681 Hz.
    EXPECT_EQ(axis.pointFrequencyHz(511),
              static_cast<float>(18.0 * std::pow(23000.0 / 18.0, 511.0 / 512.0)));
    EXPECT_LT(axis.pointFrequencyHz(511), 23000.0f);
    EXPECT_EQ(axis.pointX(0), 0.0);
    EXPECT_EQ(axis.pointX(256), 512.0);
    // The width only moves the points on screen, never their frequencies.
    EXPECT_EQ(FrequencyAxis(333.0).pointFrequencyHz(100), axis.pointFrequencyHz(100));
}

TEST(FrequencyAxisTest, UnlaidOutWidthFallsBackToOnePixelPerPoint) {
    EXPECT_EQ(FrequencyAxis(0.0).widthPx(), 512.0);
    EXPECT_EQ(FrequencyAxis(-5.0).widthPx(), 512.0);
}

// The curve formula is an algebraic rewrite of |H|²; check it against H evaluated directly.
TEST(BandCurveTest, MatchesTheResponseAtEveryPoint) {
    const FilterBand bands[] = {
        {FilterType::Peaking, 1000.0, 9.0, 4.0},
        {FilterType::Peaking, 63.0, -15.0, 0.3},
        {FilterType::LowPass, 200.0, 0.0, 0.7},
        {FilterType::HighPass, 5000.0, 3.0, 2.0},
        {FilterType::LowShelf, 120.0, 6.0, 0.7},
        {FilterType::HighShelf, 8000.0, -6.0, 1.0},
        {FilterType::ChebyshevLowPass, 90.0, 0.0, 1.0},
        {FilterType::ChebyshevHighPass, 90.0, 0.0, 1.0},
        {FilterType::FirstOrderHighPass, 40.0, 0.0, 1.0},
        {FilterType::LowPassQ1307, 20000.0, 0.0, 1.0},
        {FilterType::AllPass, 1000.0, 0.0, 1.0},
    };
    const FrequencyAxis axis(640.0);
    for (const FilterBand& band : bands) {
        SCOPED_TRACE(static_cast<int>(band.type));
        SCOPED_TRACE(band.frequencyHz);
        const Biquad b = ComputeBiquad(band.type, band.gainDb, band.frequencyHz, band.q);
        const BandCurve curve = ComputeBandCurve(band, axis);
        // The forced point deliberately differs from the true response and is left out. For other
        // types the value is kCurvePoints, which i never reaches, so every point is compared.
        const size_t forced =
            band.type == FilterType::Peaking ? axis.centrePoint(band.frequencyHz) : kCurvePoints;
        for (size_t i = 0; i < kCurvePoints; ++i) {
            if (i != forced) {
                ASSERT_NEAR(curve[i], MagnitudeDb(b, axis.pointFrequencyHz(i)), 2e-4) << i;
            }
        }
    }
}

// The point under the marker's pixel carries the gain exactly: the pixel is truncated first,
// then divided by the pixels per point.
TEST(BandCurveTest, PeakingForcesThePointUnderTheCentrePixel) {
    struct Case {
        double widthPx;
        double centreX;  // where the band's centre falls, in pixels
        size_t point;    // trunc(trunc(x) / (width/512))
    };
    // The 300-pixel row is the one that depends on truncating first: 100.2 / 0.5859375 is 171.01
    // and would give point 171, while 100 / 0.5859375 gives 170.
    const Case cases[] = {
        {512.0, 300.5, 300},  // one pixel per point
        {800.0, 400.7, 256},  // 400 / 1.5625
        {300.0, 100.2, 170},  // 100 / 0.5859375 = 170.67
        {1024.0, 3.9, 1},     // 3 / 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthPx);
        const FrequencyAxis axis(c.widthPx);
        const FilterBand band{FilterType::Peaking, FrequencyAtPixel(c.centreX, c.widthPx), 12.0,
                              30.0};
        EXPECT_EQ(axis.centrePoint(band.frequencyHz), c.point);
        const BandCurve curve = ComputeBandCurve(band, axis);
        // Exact equality is intended: the gain is stored in the point, not calculated from the
        // response.
        EXPECT_EQ(curve[c.point], 12.0f);
        // Without forcing, a narrow peak between two points would be drawn well below its gain.
        const Biquad b = ComputeBiquad(band.type, band.gainDb, band.frequencyHz, band.q);
        EXPECT_LT(MagnitudeDb(b, axis.pointFrequencyHz(c.point)), 11.9);
    }
}

TEST(BandCurveTest, OnlyPeakingBandsForceAPoint) {
    const FrequencyAxis axis(512.0);
    const double centreHz = FrequencyAtPixel(200.5, 512.0);
    const BandCurve shelf = ComputeBandCurve({FilterType::LowShelf, centreHz, 6.0, 0.7}, axis);
    // A shelf reaches half its gain at its centre, here 3 of 6 dB. The centre lies between points
    // 200 and 201, hence the tolerance; a forced point would read 6.
    EXPECT_NEAR(shelf[200], 3.0, 0.05);
}

TEST(BandCurveTest, CentreOffTheAxisForcesNothing) {
    const FrequencyAxis axis(512.0);
    // 10 and 17 Hz fall left of pixel 0. 23000 Hz lands on the right edge, pixel 512, just past
    // the last point, 511. For 0 and -5 the logarithm has no finite value, yet the curve must stay
    // finite.
    for (double centreHz : {10.0, 17.0, 23000.0, 30000.0, 0.0, -5.0}) {
        SCOPED_TRACE(centreHz);
        EXPECT_EQ(axis.centrePoint(centreHz), kCurvePoints);
        const BandCurve curve = ComputeBandCurve({FilterType::Peaking, centreHz, 6.0, 1.0}, axis);
        for (float value : curve) {
            ASSERT_TRUE(std::isfinite(value));
            // Staying strictly below the gain at each point shows that none was forced to 6 dB.
            ASSERT_LT(value, 6.0f);
        }
    }
}

TEST(BandCurveTest, FlatBandsAreFlat) {
    const FrequencyAxis axis(777.0);
    const BandCurve peak0 = ComputeBandCurve({FilterType::Peaking, 1000.0, 0.0, 1.41}, axis);
    // Exactly zero, with no tolerance: at 0 dB the numerator and denominator coefficients of a
    // peaking band are equal, so their ratio is 1 at every frequency.
    for (float value : peak0) {
        ASSERT_EQ(value, 0.0f);
    }
    // These codes all give the all-pass, which must ignore the 12 dB gain set here.
    for (int code : {0, 22, 200}) {
        const FilterBand allPass{static_cast<FilterType>(code), 440.0, 12.0, 0.5};
        for (float value : ComputeBandCurve(allPass, axis)) {
            ASSERT_NEAR(value, 0.0f, 1e-6f) << code;
        }
    }
}

// The decibel value of a zero magnitude is minus infinity, which could not be plotted, so the
// curve has to end at a finite floor.
TEST(BandCurveTest, AnExactZeroIsFlooredNotMinusInfinity) {
    // A low-pass at 0 Hz has b0 = b1 = b2 = 0: no signal passes at all.
    const BandCurve curve = ComputeBandCurve({FilterType::LowPass, 0.0, 0.0, 0.7}, FrequencyAxis());
    for (float value : curve) {
        ASSERT_NEAR(value, -kCurveLimitDb, 0.01f);
    }
}

}  // namespace
}  // namespace dsptuner
