// Cost of the measurement path: the automatic 13-band fit of each shared curve (the figure the
// Auto EQ dialog waits for), the summed response of 15 bands on 500 points (what the overlay
// redraws on every drag step), and reading the 3.4 MB impulse-response text.
//
// The fixtures are found through DSPTUNER_FIXTURE_DIR (set by bench/CMakeLists.txt).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/measure/FitEq.h"

namespace dsptuner {
namespace {

const std::filesystem::path kFixtures =
    std::filesystem::path(DSPTUNER_FIXTURE_DIR) / "measurements";

struct Curve {
    const char* file;
    double f0, f1;
};
constexpr Curve kCurves[] = {
    {"rta_sw.txt", 22, 120},   {"rta_w_L.txt", 40, 500},      {"rta_m_L.txt", 150, 8000},
    {"rta_c.txt", 150, 10000}, {"rta_tw_L.txt", 1500, 16000},
};

void BM_FitEq13Bands(benchmark::State& state) {
    const Curve& curve = kCurves[state.range(0)];
    Measurement m;
    MeasurementError error;
    if (!LoadMeasurementFile(kFixtures / curve.file, m, error)) {
        state.SkipWithError(DescribeMeasurementError(error).c_str());
        return;
    }
    // 13 independent bands: a microphone set (15 shown) limited to 13. An output set has 13
    // bands, but its bands 11..13 are band 10's crossover sections and stay out of the fit.
    FitConstraints limits;
    limits.set = state.range(1);
    limits.maxBands = limits.set == 0 ? 13 : -1;
    limits.f0 = curve.f0;
    limits.f1 = curve.f1;
    FitResult result;
    for (auto _ : state) {
        result = FitEq(m, Target{}, limits);
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(curve.file);
    state.counters["rms_before_db"] = result.report.rmsBeforeDb;
    state.counters["rms_after_db"] = result.report.rmsAfterDb;
    state.counters["max_after_db"] = result.report.maxAfterDb;
    state.counters["bands"] = result.report.bandsUsed;
}
BENCHMARK(BM_FitEq13Bands)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 7}})
    ->ArgNames({"curve", "set"})
    ->Unit(benchmark::kMillisecond);

void BM_EqResponse15Bands500Points(benchmark::State& state) {
    std::vector<EqBand> bands;
    for (int b = 0; b < 15; ++b) {
        bands.push_back({b % 2 == 0 ? -4.0 : 3.0, static_cast<int>(25 * std::pow(1.6, b)), 2.0,
                         static_cast<uint8_t>(b == 0 ? 4 : (b == 14 ? 5 : 1))});
    }
    std::vector<double> f(500), out(500);
    for (size_t i = 0; i < f.size(); ++i) {
        f[i] = 20.0 * std::pow(1000.0, static_cast<double>(i) / 499.0);
    }
    for (auto _ : state) {
        EqResponseDb(bands, f, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EqResponse15Bands500Points)->Unit(benchmark::kMicrosecond);

void BM_ReadImpulseText(benchmark::State& state) {
    for (auto _ : state) {
        Measurement m;
        MeasurementError error;
        if (!LoadMeasurementFile(kFixtures / "w_L.ir-text.txt", m, error)) {
            state.SkipWithError(DescribeMeasurementError(error).c_str());
            return;
        }
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_ReadImpulseText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dsptuner
