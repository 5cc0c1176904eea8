#include "core/dsp/FilterMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/dsp/ReferenceResponse.h"

namespace dsptuner {
namespace {

using test::Db;
using test::MagnitudeDb;

constexpr double kNyquistHz = 24000.0;
const double kMinus3Db = Db(std::sqrt(0.5));  // −3.0103
const double kMinus6Db = Db(0.5);             // −6.0206
// The Chebyshev ripple floor: 0.1 dB below unity by construction of ε.
constexpr double kRippleDb = -0.1;

FilterType Code(int code) {
    return static_cast<FilterType>(code);
}

struct MagnitudeCase {
    std::string name;
    int type;
    double gainDb;
    double frequencyHz;
    double q;
    double levelDb;
    double atHz;
    double expectedDb;
};

void PrintTo(const MagnitudeCase& c, std::ostream* os) {
    *os << c.name;
}

class MagnitudeTest : public ::testing::TestWithParam<MagnitudeCase> {};

// Closed-form magnitudes at DC, at the centre or corner and at Nyquist, evaluated from the
// coefficients with complex arithmetic.
TEST_P(MagnitudeTest, MatchesClosedForm) {
    const MagnitudeCase& c = GetParam();
    const Biquad b = ComputeBiquad(Code(c.type), c.gainDb, c.frequencyHz, c.q, c.levelDb);
    EXPECT_NEAR(MagnitudeDb(b, c.atHz), c.expectedDb, 1e-6);
}

std::vector<MagnitudeCase> MagnitudeCases() {
    const double sqrt3 = std::sqrt(3.0);
    const double q18 = 1.0 / (2.0 * std::sin(std::numbers::pi / 8.0));
    const double q20 = 1.0 / (2.0 * std::sin(3.0 * std::numbers::pi / 8.0));
    return {
        // Peaking: unity at both ends, the gain at the centre, the level everywhere on top.
        {"peak +6 dc", 1, 6, 1000, 1.41, 0, 0, 0},
        {"peak +6 centre", 1, 6, 1000, 1.41, 0, 1000, 6},
        {"peak +6 nyquist", 1, 6, 1000, 1.41, 0, kNyquistHz, 0},
        {"peak -12 centre, narrow", 1, -12, 100, 8, 0, 100, -12},
        {"peak -12 dc", 1, -12, 100, 8, 0, 0, 0},
        {"peak +6 level +3 dc", 1, 6, 1000, 1.41, 3, 0, 3},
        {"peak +6 level +3 centre", 1, 6, 1000, 1.41, 3, 1000, 9},
        {"peak above nyquist, centre", 1, 6, 30000, 1, 0, 30000, 6},
        // Shelves: the gain on their side, unity on the other, half the gain at the centre.
        {"low shelf +9 dc", 4, 9, 200, 0.7, 0, 0, 9},
        {"low shelf +9 centre", 4, 9, 200, 0.7, 0, 200, 4.5},
        {"low shelf +9 nyquist", 4, 9, 200, 0.7, 0, kNyquistHz, 0},
        {"low shelf -6 centre", 4, -6, 3000, 2, 0, 3000, -3},
        {"high shelf +9 dc", 5, 9, 5000, 0.7, 0, 0, 0},
        {"high shelf +9 centre", 5, 9, 5000, 0.7, 0, 5000, 4.5},
        {"high shelf +9 nyquist", 5, 9, 5000, 0.7, 0, kNyquistHz, 9},
        {"high shelf -6 centre", 5, -6, 80, 1.2, 0, 80, -3},
        // Second-order passes: |H| = Q at the corner, the gain as a flat level.
        {"LP q 0.7 gain +3 dc", 2, 3, 1000, 0.7, 0, 0, 3},
        {"LP q 0.7 gain +3 corner", 2, 3, 1000, 0.7, 0, 1000, 3 + Db(0.7)},
        {"HP q 2 gain -2 nyquist", 3, -2, 1000, 2, 0, kNyquistHz, -2},
        {"HP q 2 gain -2 corner", 3, -2, 1000, 2, 0, 1000, -2 + Db(2)},
        {"LP ignores level", 2, 0, 1000, 0.7, 6, 0, 0},
        // First order: −3.01 dB at the corner.
        {"1st LP corner", 10, 0, 1000, 5, 0, 1000, kMinus3Db},
        {"1st LP dc with gain", 10, 6, 1000, 5, 0, 0, 6},
        {"1st HP corner", 11, 0, 250, 5, 0, 250, kMinus3Db},
        {"1st HP nyquist", 11, 0, 250, 5, 0, kNyquistHz, 0},
        // Fixed-Q sections ignore the band's Q: |H| at the corner is their own Q.
        {"Bessel LP corner", 8, 0, 1000, 5, 0, 1000, Db(1 / sqrt3)},
        {"Bessel HP corner", 9, 0, 1000, 5, 0, 1000, Db(1 / sqrt3)},
        {"Butterworth LP corner", 12, 0, 1000, 5, 0, 1000, kMinus3Db},
        {"Butterworth HP corner", 13, 0, 2000, 5, 0, 2000, kMinus3Db},
        {"Butterworth LP dc with gain", 12, -4, 2000, 5, 0, 0, -4},
        {"Q 1 LP corner", 14, 0, 1000, 5, 0, 1000, 0},
        {"Q 1 HP corner", 15, 0, 1000, 5, 0, 1000, 0},
        {"Q 0.5 LP corner", 16, 0, 1000, 5, 0, 1000, kMinus6Db},
        {"Q 0.5 HP corner", 17, 0, 1000, 5, 0, 1000, kMinus6Db},
        {"Q 1.3066 LP corner", 18, 0, 1000, 5, 0, 1000, Db(q18)},
        {"Q 1.3066 HP corner", 19, 0, 1000, 5, 0, 1000, Db(q18)},
        {"Q 0.5412 LP corner", 20, 0, 1000, 5, 0, 1000, Db(q20)},
        {"Q 0.5412 HP nyquist", 21, 0, 1000, 5, 0, kNyquistHz, 0},
        // Chebyshev: the ripple floor at the passband end and at the corner.
        {"Chebyshev LP dc", 6, 0, 1000, 5, 0, 0, kRippleDb},
        {"Chebyshev LP corner", 6, 0, 1000, 5, 0, 1000, kRippleDb},
        {"Chebyshev LP corner gain +2", 6, 2, 5000, 5, 0, 5000, 2 + kRippleDb},
        {"Chebyshev HP nyquist", 7, 0, 1000, 5, 0, kNyquistHz, kRippleDb},
        {"Chebyshev HP corner", 7, 0, 1000, 5, 0, 1000, kRippleDb},
        // The all-pass passes every frequency at the level, whatever the gain.
        {"all-pass 0 corner", 0, 12, 1000, 1, 0, 1000, 0},
        {"all-pass 22 dc", 22, -9, 1000, 1, 0, 0, 0},
        {"all-pass 255 nyquist", 255, 3, 1000, 1, 0, kNyquistHz, 0},
    };
}

INSTANTIATE_TEST_SUITE_P(Types, MagnitudeTest, ::testing::ValuesIn(MagnitudeCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(ComputeBiquadTest, ZeroDbPeakingIsExactlyFlat) {
    for (double frequencyHz : {20.0, 1000.0, 19999.0}) {
        for (double q : {0.1, 1.41, 30.0}) {
            const Biquad b = ComputeBiquad(FilterType::Peaking, 0.0, frequencyHz, q);
            EXPECT_EQ(b.b0, 1.0);
            EXPECT_EQ(b.b1, b.a1);
            EXPECT_EQ(b.b2, b.a2);
        }
    }
}

// An all-pass has mirrored coefficients: b0 = a2, b1 = a1, b2 = 1 (at level 0).
TEST(ComputeBiquadTest, UnknownCodesGiveTheAllPassAndIgnoreGain) {
    for (int code : {0, 22, 23, 100, 255}) {
        SCOPED_TRACE(code);
        const Biquad b = ComputeBiquad(Code(code), 9.0, 700.0, 2.0);
        EXPECT_DOUBLE_EQ(b.b0, b.a2);
        EXPECT_DOUBLE_EQ(b.b1, b.a1);
        EXPECT_DOUBLE_EQ(b.b2, 1.0);
        EXPECT_NEAR(b.a1,
                    -2.0 * std::cos(2 * std::numbers::pi * 700 / 48000) /
                        (1.0 + std::sin(2 * std::numbers::pi * 700 / 48000) / 4.0),
                    1e-15);
        EXPECT_EQ(b, ComputeBiquad(Code(code), 0.0, 700.0, 2.0));
    }
}

TEST(ComputeBiquadTest, CrossoverAndPassTypesIgnoreLevel) {
    for (int code = 2; code <= 21; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ComputeBiquad(Code(code), 2.0, 1500.0, 0.9, 0.0),
                  ComputeBiquad(Code(code), 2.0, 1500.0, 0.9, 6.0));
    }
}

TEST(ComputeBiquadTest, FirstOrderSectionsHaveNoSecondOrderTerms) {
    for (int code : {10, 11}) {
        const Biquad b = ComputeBiquad(Code(code), 0.0, 3000.0, 1.0);
        EXPECT_EQ(b.a2, 0.0);
        EXPECT_EQ(b.b2, 0.0);
    }
}

// A 2nd-order Chebyshev low-pass ripples between −0.1 dB and 0 dB in its passband and falls
// monotonically above the corner. A section built with the wrong pole radius overshoots 0 dB.
TEST(ComputeBiquadTest, ChebyshevRippleStaysWithinItsBand) {
    const double cornerHz = 2000.0;
    const Biquad lowPass = ComputeBiquad(FilterType::ChebyshevLowPass, 0.0, cornerHz, 1.0);
    const Biquad highPass = ComputeBiquad(FilterType::ChebyshevHighPass, 0.0, cornerHz, 1.0);
    double peakDb = -100.0;
    for (double f = 1.0; f <= cornerHz; f += 1.0) {
        peakDb = std::max(peakDb, MagnitudeDb(lowPass, f));
    }
    EXPECT_NEAR(peakDb, 0.0, 1e-4);
    double previousDb = MagnitudeDb(lowPass, cornerHz);
    for (double f = cornerHz + 100.0; f < 24000.0; f += 100.0) {
        const double db = MagnitudeDb(lowPass, f);
        EXPECT_LT(db, previousDb) << f;
        previousDb = db;
    }
    // The high-pass is the low-pass mirrored: its ripple lies between the corner and Nyquist.
    peakDb = -100.0;
    for (double f = cornerHz; f <= 24000.0; f += 10.0) {
        peakDb = std::max(peakDb, MagnitudeDb(highPass, f));
    }
    EXPECT_NEAR(peakDb, 0.0, 1e-4);
}

TEST(ComputeBiquadTest, NonFiniteOnlyForDegenerateQ) {
    EXPECT_TRUE(IsFinite(ComputeBiquad(FilterType::Peaking, 6.0, 30000.0, 1.0)));
    EXPECT_TRUE(IsFinite(ComputeBiquad(FilterType::ButterworthLowPass, 0.0, 1000.0, 0.0)));
    EXPECT_FALSE(IsFinite(ComputeBiquad(FilterType::Peaking, 6.0, 1000.0, 0.0)));
}

TEST(RoundToTenthTest, RoundsHalfAwayFromZero) {
    struct Case {
        double x;
        double expected;
    };
    const Case cases[] = {
        {1.25, 1.3},   {1.24, 1.2},   {-1.25, -1.3},   {-1.24, -1.2}, {0.04, 0.0},
        {-0.05, -0.1}, {14.96, 15.0}, {-14.96, -15.0}, {2.349, 2.3},  {0.0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(RoundToTenth(c.x), c.expected) << c.x;
    }
}

}  // namespace
}  // namespace dsptuner
