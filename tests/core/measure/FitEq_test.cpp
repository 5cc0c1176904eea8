#include "core/measure/FitEq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>

#include "core/dsp/FilterMath.h"

namespace dsptuner {
namespace {

const std::filesystem::path kFixtures =
    std::filesystem::path(DSPTUNER_FIXTURE_DIR) / "measurements";

Measurement Load(const std::string& name) {
    Measurement m;
    MeasurementError error;
    EXPECT_TRUE(LoadMeasurementFile(kFixtures / name, m, error)) << DescribeMeasurementError(error);
    return m;
}

// A naive reference: |H| at one frequency straight from the transfer function.
double NaiveDb(const EqBand& band, double f) {
    const Biquad b =
        ComputeBiquad(static_cast<FilterType>(band.type), band.gainDb, band.frequencyHz, band.q);
    const std::complex<double> z = std::polar(1.0, -kTwoPi * f / 48000.0);
    return 20.0 *
           std::log10(std::abs((b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z)));
}

TEST(EqResponse, MatchesTheTransferFunction) {
    const std::vector<EqBand> bands = {{-6.3, 117, 5.12, 1},
                                       {4.0, 60, 0.7, 4},
                                       {-3.0, 9000, 1.0, 5},
                                       {0.0, 500, 0.7, 3},
                                       {9.0, 1000, 1.0, 0}};
    const std::vector<double> f = {20.0, 117.0, 1000.0, 15000.0};
    const std::vector<double> sum = EqResponseDb(bands, f);
    for (size_t i = 0; i < f.size(); ++i) {
        double expected = 0.0;
        for (size_t b = 0; b < 4; ++b) {  // type 0 is off: not part of the sum
            expected += NaiveDb(bands[b], f[i]);
        }
        EXPECT_NEAR(sum[i], expected, 1e-9) << f[i];
    }
}

// The whole contract on a table of constraint sets: quantisation, limits, band count, reserved
// and kept bands, and figures computed from the stored bands.
TEST(FitEq, RespectsEveryConstraint) {
    const Measurement w = Load("rta_w_L.txt");
    struct Case {
        const char* what;
        int set;
        double f0, f1;
        double maxBoost, maxCut, maxQ;
        bool cutsOnly, shelves;
        int maxBands;
        int keptBand;  // a band carrying a crossover type before the fit, -1 none
    };
    const Case cases[] = {
        {"defaults on an output", 7, 40, 500, 6, -15, 10, false, true, -1, -1},
        {"cuts only", 7, 40, 500, 6, -15, 10, true, true, -1, -1},
        {"tight limits", 8, 40, 500, 2, -4, 3, false, false, -1, -1},
        {"five bands", 9, 40, 500, 6, -15, 10, false, true, 5, -1},
        {"around a crossover", 10, 40, 500, 6, -15, 10, false, true, -1, 9},
        {"music set", 6, 40, 500, 6, -15, 10, false, true, -1, -1},
        {"record set", 15, 40, 500, 6, -15, 10, false, true, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitConstraints limits;
        limits.set = c.set;
        limits.f0 = c.f0;
        limits.f1 = c.f1;
        limits.maxBoostDb = c.maxBoost;
        limits.maxCutDb = c.maxCut;
        limits.maxQ = c.maxQ;
        limits.cutsOnly = c.cutsOnly;
        limits.allowShelves = c.shelves;
        limits.maxBands = c.maxBands;
        limits.current.assign(15, EqBand{0.0, 1000, 1.41, 1});
        if (c.keptBand >= 0) {
            limits.current[c.keptBand] = {0.0, 2500, 0.707, 12};  // Butterworth low-pass
        }
        const FitResult result = FitEq(w, Target{}, limits);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(static_cast<int>(result.bands.size()), FitBandCount(c.set));
        EXPECT_LE(result.bands.size(), 15u);
        int fitted = 0;
        std::vector<EqBand> stored;
        for (const FitBandInfo& band : result.bands) {
            stored.push_back(band.stored);
            // What is reported is exactly what the record holds.
            EXPECT_EQ(band.stored, DecodeEqBand(band.record.data()));
            if (band.band == c.keptBand) {
                EXPECT_FALSE(band.fitted);
                EXPECT_EQ(band.record, EncodeEqBand(limits.current[c.keptBand]));
                continue;
            }
            const EqBand& s = band.stored;
            if (IsLinkedSection(c.set, band.band)) {
                EXPECT_FALSE(band.fitted) << band.band;  // hidden in the editor
            }
            EXPECT_TRUE(s.type == 1 || s.type == 4 || s.type == 5) << int(s.type);
            EXPECT_GE(s.frequencyHz, 20);
            EXPECT_LE(s.frequencyHz, 20000);
            EXPECT_LE(s.gainDb, (c.cutsOnly ? 0.0 : c.maxBoost) + 1e-9);
            EXPECT_GE(s.gainDb, c.maxCut - 1e-9);
            EXPECT_GE(s.q, 0.1 - 1e-9);
            EXPECT_LE(s.q, (s.type == 1 ? c.maxQ : 2.0) + 1e-9);
            if (band.fitted) {
                ++fitted;
            } else {
                EXPECT_EQ(s.gainDb, 0.0);  // left flat, free for the user
            }
        }
        if (c.maxBands >= 0) {
            EXPECT_LE(fitted, c.maxBands);
        }
        EXPECT_EQ(fitted, result.report.bandsUsed);
        // The reported residual, recomputed from the stored bands.
        std::vector<double> f;
        for (const double hz : w.frequencyHz) {
            if (hz >= c.f0 && hz <= c.f1) {
                f.push_back(hz);
            }
        }
        const std::vector<double> eq = EqResponseDb(stored, f);
        const std::vector<double> level = ResampleDb(w, f);
        const double mean = MeanLevelDb(w, c.f0, c.f1);
        double sum = 0.0;
        for (size_t i = 0; i < f.size(); ++i) {
            sum += std::pow(level[i] + eq[i] - mean, 2);
        }
        EXPECT_NEAR(std::sqrt(sum / f.size()), result.report.rmsAfterDb, 1e-9);
        EXPECT_LT(result.report.rmsAfterDb, result.report.rmsBeforeDb);
    }
}

TEST(FitEq, LeavesNarrowNullsAloneAndNamesThem) {
    // Flat at 80 dB with a 15 dB null about 1/12 octave wide at 117 Hz.
    Measurement m;
    for (int k = 0; k <= 96 * 5; ++k) {
        const double f = 30.0 * std::pow(2.0, k / 96.0);
        const double octaves = std::log2(f / 117.0);
        m.frequencyHz.push_back(f);
        m.magnitudeDb.push_back(80.0 - 15.0 * std::exp(-octaves * octaves / (2 * 0.02 * 0.02)));
    }
    FitConstraints limits;
    limits.f0 = 40;
    limits.f1 = 500;
    const FitResult result = FitEq(m, Target{}, limits);
    ASSERT_TRUE(result.ok) << result.error;
    std::vector<EqBand> stored;
    for (const FitBandInfo& band : result.bands) {
        stored.push_back(band.stored);
    }
    const std::vector<double> at = {117.0, 60.0, 300.0};
    const std::vector<double> eq = EqResponseDb(stored, at);
    EXPECT_LE(eq[0], 3.0 + 0.5);  // at most 3 dB into the null (plus what its flanks need)
    ASSERT_EQ(result.report.dipsLeftHz.size(), 1u);
    EXPECT_NEAR(result.report.dipsLeftHz[0], 117.0, 2.0);
    bool named = false;
    for (const std::string& line : result.report.lines) {
        named = named || line == "null at 117 Hz, left alone";
    }
    EXPECT_TRUE(named);
}

// The figures the shared curves reach (see BENCHMARKS.md); a change that loses quality fails.
// 13 bands: a microphone set (15 bands of its own) limited to 13. The bounds leave a little room
// over the figures, as the fit is a local search and rounding differs between builds.
TEST(FitEq, QualityOnTheSharedCurves) {
    struct Case {
        const char* file;
        double f0, f1, before, atMost;
    };
    const Case cases[] = {
        {"rta_sw.txt", 22, 120, 5.21, 0.45},       {"rta_w_L.txt", 40, 500, 5.62, 0.75},
        {"rta_m_L.txt", 150, 8000, 4.37, 0.69},    {"rta_c.txt", 150, 10000, 4.60, 0.99},
        {"rta_tw_L.txt", 1500, 16000, 1.68, 0.65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FitConstraints limits;
        limits.set = 0;
        limits.maxBands = 13;
        limits.f0 = c.f0;
        limits.f1 = c.f1;
        const FitResult result = FitEq(Load(c.file), Target{}, limits);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_NEAR(result.report.rmsBeforeDb, c.before, 0.005);
        EXPECT_LE(result.report.rmsAfterDb, c.atMost);
        EXPECT_EQ(result.report.bandsUsed, 13);
    }
}

// An output channel's bands 11..13 (indices 10..12) are band 10's linked crossover sections: the
// editor hides them and moves them with band 10, so the fit never puts a correction there. Band
// 10 itself is fitted only while its sections are flat, and the sections then follow its
// frequency as the editor writes them.
TEST(FitEq, LeavesAChannelsLinkedSectionsToTheirCarrier) {
    const Measurement w = Load("rta_w_L.txt");
    struct Case {
        const char* what;
        EqBand section;  // what bands 10..12 hold before the fit
        bool carrierFitted;
    };
    const Case cases[] = {
        {"flat sections", {0.0, 16000, 1.41, 1}, true},
        {"a correction left in a section", {-3.0, 200, 4.0, 1}, false},
        {"crossover sections", {0.0, 120, 0.707, 13}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitConstraints limits;
        limits.set = 9;
        limits.f0 = 40;
        limits.f1 = 500;
        limits.current.assign(13, EqBand{0.0, 1000, 1.41, 1});
        for (int b = 10; b <= 12; ++b) {
            limits.current[b] = c.section;
        }
        const FitResult result = FitEq(w, Target{}, limits);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.bands.size(), 13u);
        EXPECT_EQ(result.bands[9].fitted, c.carrierFitted);
        EXPECT_EQ(result.report.bandsUsed, c.carrierFitted ? 10 : 9);
        for (int b = 10; b <= 12; ++b) {
            const FitBandInfo& info = result.bands[b];
            EXPECT_TRUE(IsLinkedSection(9, b));
            EXPECT_FALSE(info.fitted);
            EXPECT_TRUE(info.kept);
            EXPECT_EQ(info.stored.type, c.section.type);
            EXPECT_EQ(info.stored.gainDb, c.section.gainDb);
            EXPECT_EQ(info.stored.frequencyHz,
                      c.carrierFitted ? result.bands[9].stored.frequencyHz : c.section.frequencyHz);
        }
    }
    // Outside the channel sets nothing is linked: a microphone set uses all 15 bands.
    EXPECT_FALSE(IsLinkedSection(0, 10));
    EXPECT_FALSE(IsLinkedSection(6, 10));
}

TEST(FitEq, RefusesBadRequestsAndHonoursCancel) {
    const Measurement w = Load("rta_w_L.txt");
    FitConstraints limits;
    limits.set = 16;
    EXPECT_FALSE(FitEq(w, Target{}, limits).ok);
    limits = {};
    limits.f0 = 500;
    limits.f1 = 400;
    EXPECT_FALSE(FitEq(w, Target{}, limits).ok);
    limits = {};
    limits.maxBoostDb = 20;
    EXPECT_FALSE(FitEq(w, Target{}, limits).ok);
    limits = {};
    limits.f0 = 30000.0 / 1.05;
    EXPECT_FALSE(FitEq(w, Target{}, limits).ok);
    limits = {};
    const std::atomic<bool> cancel{true};
    const FitResult cancelled = FitEq(w, Target{}, limits, &cancel);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.error, "cancelled");
}

}  // namespace
}  // namespace dsptuner
