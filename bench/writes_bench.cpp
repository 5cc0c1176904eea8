// Cost of one EQ band edit from the page's call to the bytes handed to the transport: the biquad,
// the band record, the mirror update under its lock and the two messages (coefficients and
// record). The transport only counts bytes, so the figure is the tool's own share of a drag step.

#include <benchmark/benchmark.h>

#include "core/Device.h"
#include "core/link/Transport.h"
#include "core/model/DeviceImage.h"
#include "core/model/ParamWrites.h"

namespace dsptuner {
namespace {

class CountingTransport : public Transport {
public:
    bool isConnected() const override { return true; }
    int sendMessage(const uint8_t* message, size_t length, bool, uint8_t) override {
        benchmark::DoNotOptimize(message);
        bytes += length;
        return static_cast<int>(length);
    }
    size_t bytes = 0;
};

void BM_SetEqBand(benchmark::State& state) {
    Device device;
    LoadDefaultImage(device.mirrors.model);
    ApplyDeviceImage(device.mirrors.model);
    CountingTransport transport;
    device.setTransport(&transport);
    double gainDb = -6.0;
    for (auto _ : state) {
        SetEqBand(device, 0, 7, 1, 1000, gainDb, 1.41);
        gainDb = gainDb > 6.0 ? -6.0 : gainDb + 0.1;
    }
    state.counters["bytes/edit"] =
        benchmark::Counter(static_cast<double>(transport.bytes) / state.iterations());
}
BENCHMARK(BM_SetEqBand);

void BM_SetParam(benchmark::State& state) {
    Device device;
    LoadDefaultImage(device.mirrors.model);
    ApplyDeviceImage(device.mirrors.model);
    CountingTransport transport;
    device.setTransport(&transport);
    int value = 0;
    for (auto _ : state) {
        SetParam(device, 4, 12, value);
        value = (value + 1) % 100;
    }
}
BENCHMARK(BM_SetParam);

}  // namespace
}  // namespace dsptuner
