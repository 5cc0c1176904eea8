#include <gtest/gtest.h>

#include "core/dsp/BandCurve.h"
#include "core/dsp/FilterMath.h"
#include "core/dsp/ReferenceResponse.h"

namespace dsptuner {
namespace {

// A section's own magnitude (the one the EQ previews sum) agrees with the naive complex
// evaluation, across the user types and a crossover section, from the bass to near Nyquist.
TEST(SectionMagnitude, MatchesTheComplexEvaluation) {
    struct Case {
        FilterType type;
        double gainDb;
        double frequencyHz;
        double q;
    };
    const Case cases[] = {
        {FilterType::Peaking, 6, 1000, 1.41},        {FilterType::Peaking, -12, 63, 4},
        {FilterType::LowPass, 0, 2000, 0.707},       {FilterType::HighShelf, 3, 5000, 0.707},
        {FilterType::LowShelf, -6, 120, 1},          {FilterType::LowPassQ1307, 0, 100, 1},
        {FilterType::FirstOrderHighPass, 0, 300, 1}, {FilterType::AllPass, 0, 800, 2},
    };
    for (const Case& c : cases) {
        const Biquad b = ComputeBiquad(c.type, c.gainDb, c.frequencyHz, c.q);
        for (const double hz : {20.0, 100.0, c.frequencyHz, 3000.0, 20000.0}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " at " << hz);
            EXPECT_NEAR(b.magnitudeDb(hz), test::MagnitudeDb(b, hz), 1e-6);
        }
    }
}

// The plain axis mapping and the tabled axis are one mapping, and x and frequency invert.
TEST(SectionMagnitude, LogAxisMappingInverts) {
    const FrequencyAxis axis(700.0);
    for (const double hz : {18.0, 20.0, 1000.0, 16000.0, 23000.0}) {
        const double x = LogAxisX(hz, 700.0);
        EXPECT_DOUBLE_EQ(x, axis.xAtFrequency(hz));
        EXPECT_NEAR(LogAxisFrequency(x, 700.0), hz, hz * 1e-12);
    }
    EXPECT_DOUBLE_EQ(LogAxisX(kAxisMinHz, 700.0), 0.0);
    EXPECT_NEAR(LogAxisX(kAxisMaxHz, 700.0), 700.0, 1e-9);
}

}  // namespace
}  // namespace dsptuner
