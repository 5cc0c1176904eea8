#include "core/measure/SystemResponse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/dsp/BandCurve.h"
#include "core/dsp/Crossover.h"
#include "core/measure/Alignment.h"
#include "core/model/DeviceImage.h"
#include "core/model/Outputs.h"

namespace dsptuner {
namespace {

const std::filesystem::path kFixtures =
    std::filesystem::path(DSPTUNER_FIXTURE_DIR) / "measurements";

// The shared woofer impulse response, read once: it is large.
const Measurement& Woofer() {
    static const Measurement m = [] {
        Measurement read;
        MeasurementError error;
        EXPECT_TRUE(LoadMeasurementFile(kFixtures / "w_L.ir-text.txt", read, error))
            << DescribeMeasurementError(error);
        return read;
    }();
    return m;
}

double Wrap(double degrees) {
    double d = std::remainder(degrees, 360.0);
    return d <= -180.0 ? d + 360.0 : d;
}

// The same driver arriving `delayMs` later (earlier when negative), inverted when asked.
Measurement Partner(const Measurement& m, double delayMs, bool inverted) {
    Measurement out = m;
    for (size_t i = 0; i < out.size(); ++i) {
        out.phaseDeg[i] = Wrap(out.phaseDeg[i] - 360.0 * out.frequencyHz[i] * delayMs / 1000.0 +
                               (inverted ? 180.0 : 0.0));
    }
    return out;
}

// A chain with one crossover slope of family `family` at `hz`.
OutputChain Crossover(int family, int hz, bool lowPass) {
    std::vector<EqBand> bands;
    for (const FilterType type : CrossoverSectionTypes(family, lowPass)) {
        bands.push_back({0.0, hz, 1.0, static_cast<uint8_t>(type)});
    }
    return ChainOfBands(bands);
}

TEST(OutputChain, DelayPolarityAndMuteAreExact) {
    OutputChain chain;
    chain.delaySamples = 96;  // 2 ms
    chain.inverted = true;
    const std::vector<double> f = {100.0, 250.0, 1000.0};
    const std::vector<Complex> h = ChainResponse(chain, f);
    for (size_t i = 0; i < f.size(); ++i) {
        const Complex expected = -std::polar(1.0, -2.0 * M_PI * f[i] * 0.002);
        EXPECT_NEAR(std::abs(h[i] - expected), 0.0, 1e-12) << f[i];
    }
    chain.muted = true;
    EXPECT_EQ(ChainResponse(chain, f)[1], Complex(0.0, 0.0));
}

TEST(OutputChain, ReadFromTheMirrorsWithItsCrossoverAndSwitches) {
    ParamModel model;
    LoadDefaultImage(model);
    ApplyDeviceImage(model);
    const int c = 2;
    // A Linkwitz-Riley 24 dB high-pass at 80 Hz on band 9 and its links, a cut on band 0.
    StoreEqBand(model, OutputEqSet(c), 0, EncodeEqBand({-4.0, 200, 2.0, 1}));
    int b = 9;
    for (const FilterType type : CrossoverSectionTypes(1, false)) {
        StoreEqBand(model, OutputEqSet(c), b++, EncodeEqBand({0.0, 80, 0.707, uint8_t(type)}));
    }
    ASSERT_TRUE(StoreParam(model, OutputGroup(c), outparam::kDelayTime, 3.5));
    ASSERT_TRUE(StoreParam(model, OutputGroup(c), outparam::kDelayOff, 0));
    ASSERT_TRUE(StoreParam(model, OutputGroup(c), outparam::kPhase, -100));
    ASSERT_TRUE(StoreParam(model, OutputGroup(c), outparam::kMute, 100));
    OutputChain chain = ReadOutputChain(model, c);
    EXPECT_EQ(chain.bands.size(), 15u);
    EXPECT_EQ(chain.delaySamples, 168);
    EXPECT_TRUE(chain.inverted);
    EXPECT_FALSE(chain.muted);
    EXPECT_EQ(chain.highPassHz, 80.0);
    EXPECT_EQ(chain.lowPassHz, 0.0);  // bands 13 and 14 are not a crossover

    ASSERT_TRUE(StoreParam(model, OutputGroup(c), outparam::kDelayOff, 1));
    ASSERT_TRUE(StoreParam(model, OutputGroup(c), outparam::kMute, 0));
    chain = ReadOutputChain(model, c);
    EXPECT_EQ(chain.delaySamples, 0);
    EXPECT_TRUE(chain.muted);

    // The predicted magnitude of the editor bands is the curve the editor draws: the sum of the
    // bands' curves on its axis (the peaking band's forced centre point aside).
    chain.muted = false;
    chain.bands.resize(kChannelEditorBands);
    const FrequencyAxis axis(900.0);
    std::vector<double> f;
    for (size_t i = 0; i < kCurvePoints; ++i) {
        f.push_back(axis.pointFrequencyHz(i));
    }
    const std::vector<Complex> h = ChainResponse(chain, f);
    std::vector<double> drawn(kCurvePoints, 0.0);
    for (const EqBand& band : chain.bands) {
        const BandCurve curve = ComputeBandCurve(
            {static_cast<FilterType>(band.type), double(band.frequencyHz), band.gainDb, band.q},
            axis);
        for (size_t i = 0; i < kCurvePoints; ++i) {
            drawn[i] += curve[i];
        }
    }
    const size_t forced = axis.centrePoint(200.0);
    for (size_t i = 0; i < kCurvePoints; ++i) {
        if (i != forced) {
            EXPECT_NEAR(20.0 * std::log10(std::abs(h[i])), drawn[i], 2e-3) << f[i];
        }
    }
}

TEST(SystemResponse, MeasurementOnGridKeepsALateArrivalExact) {
    // A pure 12 ms delay sampled at 96 points an octave turns by more than half a turn between
    // points at the top: the unwrap must follow it, also between the measured points.
    Measurement m;
    for (const double f : LogGrid(20.0, 20000.0)) {
        m.frequencyHz.push_back(f);
        m.magnitudeDb.push_back(0.0);
        m.phaseDeg.push_back(Wrap(-360.0 * f * 0.012));
    }
    const std::vector<double> between = {1234.5, 5678.9, 15000.0};
    const std::vector<Complex> h = MeasurementOnGrid(m, between);
    for (size_t i = 0; i < between.size(); ++i) {
        EXPECT_NEAR(std::abs(h[i] - std::polar(1.0, -2.0 * M_PI * between[i] * 0.012)), 0.0, 1e-6);
    }
    EXPECT_TRUE(std::isnan(MeasurementOnGrid(m, std::vector<double>{5.0})[0].real()));
}

TEST(SystemResponse, APhaselessMeasurementIsShownButNotSummed) {
    Measurement noPhase = Woofer();
    noPhase.phaseDeg.clear();
    std::vector<SystemOutput> outputs(2);
    outputs[0] = {0, "", &Woofer(), Crossover(1, 200, true), true};
    outputs[1] = {1, "", &noPhase, Crossover(1, 200, false), true};
    const std::vector<double> grid = LogGrid(20.0, 20000.0, 24);
    const SystemResponse r = ComputeSystemResponse(outputs, grid);
    EXPECT_TRUE(r.outputs[1].shown);
    EXPECT_FALSE(r.outputs[1].hasPhase);
    EXPECT_FALSE(r.summed);
    EXPECT_NE(r.sumError.find("CH 2"), std::string::npos) << r.sumError;
    EXPECT_NE(r.sumError.find("no phase"), std::string::npos) << r.sumError;
    EXPECT_FALSE(r.sumErrorZh.empty());

    const PairAlignment a =
        AlignPair({0, &Woofer(), outputs[0].chain}, {1, &noPhase, outputs[1].chain});
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find("no phase"), std::string::npos) << a.error;
}

TEST(SystemResponse, AnAlignedLinkwitzRileyPairLosesNothingAtItsJunction) {
    const Measurement late = Partner(Woofer(), 2.5, false);
    std::vector<SystemOutput> outputs(2);
    outputs[0] = {0, "", &Woofer(), Crossover(1, 300, true), true};
    outputs[1] = {1, "", &late, Crossover(1, 300, false), true};
    outputs[0].chain.delaySamples = 120;  // 2.5 ms: the partner's extra arrival time
    const std::vector<double> grid = LogGrid(20.0, 20000.0, 48);
    const SystemResponse aligned = ComputeSystemResponse(outputs, grid);
    ASSERT_TRUE(aligned.summed);
    ASSERT_EQ(aligned.junctions.size(), 1u);
    EXPECT_EQ(aligned.junctions[0].lower, 0);
    EXPECT_EQ(aligned.junctions[0].upper, 1);
    EXPECT_NEAR(aligned.junctions[0].frequencyHz, 300.0, 1e-9);
    EXPECT_LT(aligned.junctions[0].lossDb, 0.5);

    outputs[1].chain.inverted = true;
    const SystemResponse wrong = ComputeSystemResponse(outputs, grid);
    EXPECT_GT(wrong.junctions[0].lossDb, 6.0);
}

struct AlignCase {
    int family;  // 0 LR12, 1 LR24, 2 LR36, 3 LR48
    int crossoverHz;
    double lagMs;        // the second output arrives this much later (earlier when negative)
    bool inverted;       // the second driver is wired inverted
    int firstDelay = 0;  // present delays, samples
    int secondDelay = 0;
};

class AlignTable : public ::testing::TestWithParam<AlignCase> {};

TEST_P(AlignTable, FindsTheDelayWithinOneStepAndThePolarity) {
    const AlignCase& c = GetParam();
    const Measurement partner = Partner(Woofer(), c.lagMs, c.inverted);
    AlignmentOutput first{0, &Woofer(), Crossover(c.family, c.crossoverHz, true)};
    AlignmentOutput second{1, &partner, Crossover(c.family, c.crossoverHz, false)};
    first.chain.delaySamples = c.firstDelay;
    second.chain.delaySamples = c.secondDelay;
    const PairAlignment r = AlignPair(first, second);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(r.crossoverHz, c.crossoverHz, 1e-9);
    int firstAfter = first.chain.delaySamples;
    int secondAfter = second.chain.delaySamples;
    (r.best.delayedChannel == 0 ? firstAfter : secondAfter) = r.best.delaySamples;
    EXPECT_NEAR(firstAfter - secondAfter, c.lagMs * 48.0, 1.0)
        << "delayed CH " << r.best.delayedChannel + 1 << " to " << r.best.delaySamples;
    // Linkwitz-Riley slopes of 12 and 36 dB sum with the high side inverted.
    const bool slopeInverts = c.family == 0 || c.family == 2;
    EXPECT_EQ(r.best.inverted, c.inverted != slopeInverts);
    EXPECT_EQ(r.best.invertedChannel, 1);
    EXPECT_LT(r.best.lossAfterDb, 0.5);
    EXPECT_LE(r.best.lossAfterDb, r.best.lossBeforeDb + 1e-9);
    // In phase at the crossover, but for half a sample of rounding (15° at 4 kHz).
    EXPECT_NEAR(r.best.phaseAfterDeg, 0.0, 16.0);
    EXPECT_EQ(r.best.periodsFromEstimate, 0.0);
    if (r.runnerUp) {
        EXPECT_LE(r.runnerUp->lossAfterDb - r.best.lossAfterDb, 0.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, AlignTable,
    ::testing::Values(AlignCase{1, 80, 0.0, false}, AlignCase{1, 80, 4.2, false},
                      AlignCase{1, 60, 10.0, true}, AlignCase{3, 60, 7.31, false},
                      AlignCase{1, 100, -3.0, false}, AlignCase{0, 120, 2.0, false},
                      AlignCase{2, 150, 5.5, true}, AlignCase{1, 200, 1.6, true},
                      AlignCase{3, 250, 9.99, true}, AlignCase{1, 300, 0.0, true},
                      AlignCase{1, 500, 0.4, false, 0, 96}, AlignCase{3, 800, 3.33, false},
                      AlignCase{1, 1000, 6.0, true}, AlignCase{0, 1200, -1.9, false},
                      AlignCase{3, 2000, 2.71, false}, AlignCase{1, 2500, 8.0, true},
                      AlignCase{1, 3000, 0.9, false, 0, 100}, AlignCase{3, 4000, 4.0, true},
                      AlignCase{1, 4000, 10.0, false}, AlignCase{2, 4000, 1.55, false},
                      AlignCase{1, 1600, -0.3, true, 200, 0}, AlignCase{3, 100, 5.0, false, 96, 96},
                      AlignCase{1, 60, 2.0, false, 0, 0}, AlignCase{3, 3500, 9.0, false}));

TEST(Alignment, WithoutASharedCrossoverAFrequencyIsNeeded) {
    AlignmentOutput first{0, &Woofer(), OutputChain{}};
    AlignmentOutput second{1, &Woofer(), OutputChain{}};
    PairAlignment r = AlignPair(first, second);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("share no crossover"), std::string::npos) << r.error;
    PairOptions options;
    options.crossoverHz = 90.0;
    r = AlignPair(first, second, options);
    EXPECT_TRUE(r.ok) << r.error;
    // Identical flat outputs: already in phase, nothing to change.
    EXPECT_EQ(r.best.delaySamples, 0);
    EXPECT_FALSE(r.best.inverted);
}

TEST(Alignment, AGapBelowTheShortestDelayIsReported) {
    // 0.5 ms apart with both delays off: the processor cannot delay by less than 1.5 ms.
    const Measurement partner = Partner(Woofer(), 0.5, false);
    const PairAlignment r = AlignPair({0, &Woofer(), Crossover(1, 2000, true)},
                                      {1, &partner, Crossover(1, 2000, false)});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_NEAR(r.estimatedOffsetMs, 0.5, 1.0 / 48.0);
    bool noted = false;
    for (const std::string& note : r.notes) {
        noted = noted || note.find("1.5 ms") != std::string::npos;
    }
    EXPECT_TRUE(noted);
}

TEST(Alignment, AWholeSystemFromTheLowestJunctionUp) {
    // Sub (LP 80), woofer (HP 80, LP 400), mid (HP 400): the woofer is the reference, the sub
    // arrives 6 ms late, the mid 1.5 ms early and inverted.
    const Measurement sub = Partner(Woofer(), 6.0, false);
    const Measurement mid = Partner(Woofer(), -1.5, true);
    OutputChain woofer = Crossover(1, 80, false);
    const OutputChain wooferLow = Crossover(1, 400, true);
    woofer.bands.insert(woofer.bands.end(), wooferLow.bands.begin(), wooferLow.bands.end());
    woofer = ChainOfBands(woofer.bands);
    ASSERT_EQ(woofer.highPassHz, 80.0);
    ASSERT_EQ(woofer.lowPassHz, 400.0);
    const std::vector<AlignmentOutput> outputs = {{4, &sub, Crossover(1, 80, true)},
                                                  {0, &Woofer(), woofer},
                                                  {2, &mid, Crossover(1, 400, false)}};
    const SystemAlignment r = AlignSystem(outputs);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.steps.size(), 2u);
    EXPECT_NEAR(r.steps[0].crossoverHz, 80.0, 1e-9);
    EXPECT_NEAR(r.steps[1].crossoverHz, 400.0, 1e-9);
    // The woofer's own low-pass delays it near 80 Hz and its high-pass advances it near 400 Hz,
    // so the delays are not the bare arrival differences; what counts is that both junctions
    // now add up, the second step kept the first one's decision, and the mid was turned round.
    for (const PairAlignment& step : r.steps) {
        EXPECT_LT(step.best.lossAfterDb, -2.0) << step.crossoverHz;
        EXPECT_EQ(step.best.periodsFromEstimate, 0.0);
    }
    std::vector<SystemOutput> view;
    for (const AlignmentOutput& o : r.outputs) {
        view.push_back({o.channel, "", o.measurement, o.chain, true});
    }
    const SystemResponse after = ComputeSystemResponse(view, SystemGrid());
    ASSERT_EQ(after.junctions.size(), 2u);
    for (const Junction& j : after.junctions) {
        EXPECT_LT(j.lossDb, -2.0) << j.frequencyHz;
    }
    EXPECT_FALSE(r.outputs[1].chain.inverted);
    EXPECT_TRUE(r.outputs[2].chain.inverted);
    for (const AlignmentOutput& o : r.outputs) {
        EXPECT_TRUE(IsSettableDelay(o.chain.delaySamples)) << o.chain.delaySamples;
    }
}

}  // namespace
}  // namespace dsptuner
