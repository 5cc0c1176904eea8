// Cost of the system response view and the alignment assistant: every output's predicted
// response and their sums (8 outputs, 15 sections each, about 500 points: what the view
// recomputes after each edit), and one pair alignment (the whole delay and polarity search),
// on the shared woofer impulse response.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "core/dsp/Crossover.h"
#include "core/measure/Alignment.h"

namespace dsptuner {
namespace {

// Builds synthetic speaker outputs from one measured response and times the response and alignment
// code on them. The measurement is loaded on the first call and shared afterwards; Late derives
// shifted copies from it, and Chain supplies a different filter chain per channel. Each benchmark
// prepares its inputs before its state loop, so file reading and setup stay out of the timing.
const Measurement& Woofer() {
    static const Measurement m = [] {
        Measurement read;
        MeasurementError error;
        LoadMeasurementFile(
            std::filesystem::path(DSPTUNER_FIXTURE_DIR) / "measurements" / "w_L.ir-text.txt", read,
            error);
        return read;
    }();
    return m;
}

Measurement Late(double ms, bool inverted) {
    Measurement out = Woofer();
    for (size_t i = 0; i < out.size(); ++i) {
        // A delay of ms turns the phase by -360 * f * ms / 1000 degrees, and inversion adds 180.
        // At 1000 Hz, 4.2 ms and inversion take a phase of 0 to -1332, which wraps to 108.
        const double d = std::remainder(
            out.phaseDeg[i] - 360.0 * out.frequencyHz[i] * ms / 1000.0 + (inverted ? 180.0 : 0.0),
            360.0);
        // std::remainder can return either end of -180 to 180; moving -180 to 180 leaves one value
        // for that angle.
        out.phaseDeg[i] = d <= -180.0 ? d + 360.0 : d;
    }
    return out;
}

// Nine peaking bands, a crossover on bands 9-12 and the two delay filters: 15 sections.
OutputChain Chain(int channel) {
    std::vector<EqBand> bands;
    for (int b = 0; b < 9; ++b) {
        // Centres grow by 1.7 per band and are truncated to whole hertz: 40, 68, up to 2790.
        bands.push_back({b % 2 == 0 ? -3.0 : 2.0, static_cast<int>(40 * std::pow(1.7, b)), 2.0, 1});
    }
    for (const FilterType type : CrossoverSectionTypes(3, channel % 2 == 0)) {
        bands.push_back({0.0, 300 + 100 * channel, 1.0, static_cast<uint8_t>(type)});
    }
    OutputChain chain = ChainOfBands(bands);
    chain.bands.push_back({0.0, 1500, 0.707, 3});
    chain.bands.push_back({0.0, 2000, 0.707, 2});
    chain.delaySamples = 100 + 20 * channel;
    return chain;
}

void BM_SystemResponse8Outputs15Sections(benchmark::State& state) {
    std::vector<Measurement> measurements;
    for (int c = 0; c < 8; ++c) {
        measurements.push_back(Late(0.1 * c, c == 3));
    }
    std::vector<SystemOutput> outputs;
    // The outputs point into measurements, so that vector must be complete first: a later
    // push_back could reallocate it and leave the pointers dangling.
    for (int c = 0; c < 8; ++c) {
        outputs.push_back({c, "", &measurements[static_cast<size_t>(c)], Chain(c), true});
    }
    const std::vector<double> grid = SystemGrid();
    size_t sections = 0;
    for (const SystemOutput& o : outputs) {
        sections += o.chain.bands.size();
    }
    for (auto _ : state) {
        SystemResponse r = ComputeSystemResponse(outputs, grid);
        benchmark::DoNotOptimize(r);
    }
    state.counters["points"] = static_cast<double>(grid.size());
    state.counters["sections"] = static_cast<double>(sections);
}
BENCHMARK(BM_SystemResponse8Outputs15Sections)->Unit(benchmark::kMicrosecond);

void BM_ChainResponse8x15On500Points(benchmark::State& state) {
    std::vector<OutputChain> chains;
    for (int c = 0; c < 8; ++c) {
        chains.push_back(Chain(c));
    }
    std::vector<double> f(500);
    for (size_t i = 0; i < f.size(); ++i) {
        // Logarithmic spacing: the exponent runs from 0 to 1, giving 20 Hz at i = 0 and 20000 Hz
        // at i = 499.
        f[i] = 20.0 * std::pow(1000.0, static_cast<double>(i) / (f.size() - 1));
    }
    std::vector<Complex> out(f.size());
    for (auto _ : state) {
        // One iteration covers all eight chains, and they share the preallocated out buffer, so
        // its allocation is not timed.
        for (const OutputChain& chain : chains) {
            ChainResponse(chain, f, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_ChainResponse8x15On500Points)->Unit(benchmark::kMicrosecond);

void BM_AlignPair(benchmark::State& state) {
    const int crossoverHz = static_cast<int>(state.range(0));
    // The partner is the same response 4.2 ms late and inverted, which gives the search both a
    // delay and a polarity difference to resolve.
    const Measurement partner = Late(4.2, true);
    std::vector<EqBand> low, high;
    for (const FilterType type : CrossoverSectionTypes(1, true)) {
        low.push_back({0.0, crossoverHz, 1.0, static_cast<uint8_t>(type)});
    }
    for (const FilterType type : CrossoverSectionTypes(1, false)) {
        high.push_back({0.0, crossoverHz, 1.0, static_cast<uint8_t>(type)});
    }
    const AlignmentOutput first{0, &Woofer(), ChainOfBands(low)};
    const AlignmentOutput second{1, &partner, ChainOfBands(high)};
    PairAlignment result;
    for (auto _ : state) {
        result = AlignPair(first, second);
        benchmark::DoNotOptimize(result);
    }
    // Reports the delay found by the last iteration; the inputs are the same in each one.
    state.counters["delay_samples"] = result.best.delaySamples;
}
BENCHMARK(BM_AlignPair)->Arg(80)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dsptuner
