#include "core/dsp/Crossover.h"

#include <gtest/gtest.h>

#include <complex>
#include <numbers>

#include "core/dsp/ReferenceResponse.h"

namespace dsptuner {
namespace {

using test::Db;

SectionTypes Codes(int s1, int s2, int s3, int s4) {
    return {static_cast<FilterType>(s1), static_cast<FilterType>(s2), static_cast<FilterType>(s3),
            static_cast<FilterType>(s4)};
}

// The four sections as the processor runs them: all at the crossover frequency, the carrying
// band at 0 dB, the links at 0 dB; Q matters only to the flat PEQ sections.
std::complex<double> CascadeResponse(const SectionTypes& sections, double crossoverHz,
                                     double atHz) {
    std::complex<double> h = 1.0;
    for (FilterType type : sections) {
        h *= test::Response(ComputeBiquad(type, 0.0, crossoverHz, 1.41), atHz);
    }
    return h;
}

TEST(CrossoverTest, TableRowsReadAsDocumented) {
    EXPECT_EQ(CrossoverSectionTypes(0, true), Codes(10, 10, 1, 1));
    EXPECT_EQ(CrossoverSectionTypes(2, false), Codes(15, 11, 15, 11));
    EXPECT_EQ(CrossoverSectionTypes(3, true), Codes(18, 20, 18, 20));
    EXPECT_EQ(CrossoverSectionTypes(5, false), Codes(9, 11, 1, 1));
    EXPECT_EQ(CrossoverSectionTypes(10, false), Codes(7, 1, 1, 1));
    EXPECT_EQ(CrossoverSectionTypes(11, true), Codes(1, 1, 1, 1));
    EXPECT_EQ(kCrossoverFamilies[0].name, "LinkwitzRiely 12dB");
    EXPECT_EQ(kCrossoverFamilies[6].name, "Bessel 24dB");
    EXPECT_EQ(kCrossoverFamilies[10].name, "Chebyshev 12dB");
    for (int index : {-1, 12, 99}) {
        EXPECT_EQ(CrossoverSectionTypes(index, true), Codes(10, 10, 1, 1)) << index;
        EXPECT_EQ(CrossoverSectionTypes(index, false), Codes(11, 11, 1, 1)) << index;
    }
}

// Every low-pass row uses only low-pass-family (even) sections or flat PEQ, every high-pass row
// only odd ones: the rule a page relies on when it picks the family by parity.
TEST(CrossoverTest, RowsFollowTheParityRule) {
    for (const CrossoverFamily& family : kCrossoverFamilies) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(family.lowPass[i] == FilterType::Peaking ||
                        IsLowPassFamily(family.lowPass[i]))
                << family.name;
            EXPECT_FALSE(IsLowPassFamily(family.highPass[i])) << family.name;
        }
    }
}

TEST(CrossoverTest, IdentifyInvertsTheFamilyTable) {
    for (int family = 0; family < kCrossoverFamilyCount; ++family) {
        for (bool lowPass : {true, false}) {
            const SectionIdentity id = IdentifySectionTypes(CrossoverSectionTypes(family, lowPass));
            EXPECT_TRUE(id.matched);
            EXPECT_EQ(id.familyIndex, family);
            const int expectedMenu = family == kFlatCrossoverFamily ? 1 : (lowPass ? 2 : 3);
            EXPECT_EQ(id.menuType, expectedMenu) << family;
        }
    }
}

TEST(CrossoverTest, LinkedBandMenuTypes) {
    struct Case {
        int menuType;
        SectionTypes sections;
        int familyIndex;  // as identified afterwards
    };
    const Case cases[] = {
        {1, Codes(1, 1, 1, 1), 11}, {2, Codes(18, 20, 1, 1), 9}, {3, Codes(19, 21, 1, 1), 9},
        {4, Codes(4, 1, 1, 1), 12}, {5, Codes(5, 1, 1, 1), 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuType);
        EXPECT_EQ(LinkedBandSectionTypes(c.menuType), c.sections);
        const SectionIdentity id = IdentifySectionTypes(c.sections);
        EXPECT_TRUE(id.matched);
        EXPECT_EQ(id.familyIndex, c.familyIndex);
        EXPECT_EQ(id.menuType, c.menuType);
    }
    EXPECT_EQ(LinkedBandSectionTypes(0), Codes(1, 1, 1, 1));
    EXPECT_EQ(LinkedBandSectionTypes(6), Codes(1, 1, 1, 1));
}

TEST(CrossoverTest, UnknownCombinationIsNotMatched) {
    for (const SectionTypes& s : {Codes(2, 2, 2, 2), Codes(10, 10, 1, 0), Codes(0, 0, 0, 0)}) {
        const SectionIdentity id = IdentifySectionTypes(s);
        EXPECT_FALSE(id.matched);
        EXPECT_EQ(id.familyIndex, 0);
        EXPECT_EQ(id.menuType, 0);
    }
}

// What each slope does at its crossover frequency, from filter theory: Linkwitz-Riley sums are
// squared Butterworths (−6.02 dB), a Butterworth of any order is −3.01 dB, the Bessel section is
// 1/√3, the Chebyshev corner is the ripple floor.
TEST(CrossoverTest, EachFamilyHasItsTextbookLevelAtTheCrossover) {
    const double butterworth = Db(std::sqrt(0.5));
    const double bessel = Db(1.0 / std::sqrt(3.0));
    const double expectedDb[kCrossoverFamilyCount] = {
        2 * butterworth,
        2 * butterworth,
        2 * butterworth,
        2 * butterworth,  // Linkwitz-Riley
        bessel,
        bessel + butterworth,
        2 * bessel,  // Bessel 12/18/24
        butterworth,
        butterworth,
        butterworth,  // Butterworth
        -0.1,
        0.0,  // Chebyshev, flat
    };
    for (double crossoverHz : {80.0, 1000.0, 6000.0}) {
        for (int family = 0; family < kCrossoverFamilyCount; ++family) {
            for (bool lowPass : {true, false}) {
                const SectionTypes s = CrossoverSectionTypes(family, lowPass);
                EXPECT_NEAR(Db(std::abs(CascadeResponse(s, crossoverHz, crossoverHz))),
                            expectedDb[family], 1e-6)
                    << kCrossoverFamilies[family].name << (lowPass ? " LP " : " HP ")
                    << crossoverHz;
            }
        }
    }
}

// A Linkwitz-Riley pair sums to an all-pass: flat magnitude at every frequency. The 12 and 36
// dB/octave slopes need one side inverted.
TEST(CrossoverTest, LinkwitzRileyPairsSumFlat) {
    struct Case {
        int family;
        double highPassSign;
    };
    const Case cases[] = {{0, -1.0}, {1, 1.0}, {2, -1.0}, {3, 1.0}};
    const double crossoverHz = 1200.0;
    for (const Case& c : cases) {
        const SectionTypes lp = CrossoverSectionTypes(c.family, true);
        const SectionTypes hp = CrossoverSectionTypes(c.family, false);
        for (double f : {20.0, 300.0, 1000.0, 1200.0, 1500.0, 5000.0, 20000.0}) {
            const std::complex<double> sum = CascadeResponse(lp, crossoverHz, f) +
                                             c.highPassSign * CascadeResponse(hp, crossoverHz, f);
            EXPECT_NEAR(Db(std::abs(sum)), 0.0, 1e-6)
                << kCrossoverFamilies[c.family].name << " " << f;
        }
    }
}

}  // namespace
}  // namespace dsptuner
