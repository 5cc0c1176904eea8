// Cost of the filter math on the paths that run while the user drags a marker: one band write
// (ComputeBiquad), one band's curve, and the summed curve of the largest EQ set (15 bands).

#include <benchmark/benchmark.h>

#include <array>

#include "core/dsp/BandCurve.h"

namespace dsptuner {
namespace {

void BM_ComputeBiquad(benchmark::State& state) {
    const auto type = static_cast<FilterType>(state.range(0));
    double frequencyHz = 1000.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeBiquad(type, 6.0, frequencyHz, 1.41));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComputeBiquad)
    ->ArgName("type")
    ->Arg(1)    // peaking
    ->Arg(4)    // low shelf
    ->Arg(6)    // Chebyshev, the costliest design
    ->Arg(18);  // fixed-Q crossover section

void BM_ComputeBandCurve(benchmark::State& state) {
    const FrequencyAxis axis(900.0);
    const FilterBand band{FilterType::Peaking, 1000.0, 6.0, 1.41};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeBandCurve(band, axis));
    }
}
BENCHMARK(BM_ComputeBandCurve);

// What the editor does on every drag step of a microphone set: recompute all 15 curves and sum.
void BM_SumCurve15Bands(benchmark::State& state) {
    const FrequencyAxis axis(900.0);
    constexpr std::array<double, 15> kDefaultsHz = {25,   40,   63,   100,  160,  250,   400,  630,
                                                    1000, 1600, 2500, 4000, 6300, 10000, 16000};
    std::array<FilterBand, 15> bands{};
    for (size_t i = 0; i < bands.size(); ++i) {
        bands[i] = {FilterType::Peaking, kDefaultsHz[i], (i % 2 ? -3.0 : 4.5), 1.41};
    }
    for (auto _ : state) {
        BandCurve sum{};
        for (const FilterBand& band : bands) {
            const BandCurve curve = ComputeBandCurve(band, axis);
            for (size_t i = 0; i < kCurvePoints; ++i) {
                sum[i] += curve[i];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SumCurve15Bands)->Unit(benchmark::kMicrosecond);

void BM_FrequencyAxisConstruction(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrequencyAxis(900.0));
    }
}
BENCHMARK(BM_FrequencyAxisConstruction)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace dsptuner
