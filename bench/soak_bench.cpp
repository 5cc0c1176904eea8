// The soak: read-all and write-all cycles against the simulated processor over loopback TCP, with
// a share of its answers dropped and another share sent with a wrong check byte. What it records
// is not speed but trust: how many transfers completed, how many failed cleanly (told as a
// failure, the PC's image untouched by a failed read-all), and how many reported success with
// memories that differ, which must be none.
//
// Every cycle changes both memories first (the processor's before the read-all, the PC's before
// the write-all), so a transfer that took nothing over cannot pass for one that took it all.
//
//   build/bench/bench/soak_bench --benchmark_counters_tabular=true
//
// The waits are short (loopback answers in well under a millisecond; a lost answer costs the
// answer wait), and the documented 100 ms / 50 ms start and settle waits are left out: they only
// add time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/Device.h"
#include "core/link/TcpTransport.h"
#include "core/model/SyncEngine.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace dsptuner {
namespace {

using namespace std::chrono_literals;

class FinishedSink : public EventSink {
public:
    void post(Event event, int, int l) override {
        if (event != Event::SyncFinished) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_finished;
            m_lastOk = l == 1;
        }
        m_cv.notify_all();
    }
    // Waits for the next SyncFinished after `seen`: false on time-out.
    bool waitBeyond(int seen, std::chrono::milliseconds timeout, bool& ok) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [&] { return m_finished > seen; })) {
            return false;
        }
        ok = m_lastOk;
        return true;
    }
    int finished() {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_finished = 0;
    bool m_lastOk = false;
};

struct Tally {
    int completed = 0;
    int failedCleanly = 0;
    int falseSuccess = 0;  // success reported, memories differ
    int dirtyFailure = 0;  // failure reported, yet the image changed (read-all)
    int hung = 0;          // no SyncFinished within the bound
};

// range(0): drops in percent; range(1): corruptions in percent.
void BM_SoakReadWrite(benchmark::State& state) {
    const double drop = static_cast<double>(state.range(0)) / 100.0;
    const double corrupt = static_cast<double>(state.range(1)) / 100.0;

    sim::SimProcessorOptions processorOptions;
    processorOptions.learnDelay = 0ms;
    sim::SimProcessor processor(processorOptions);
    sim::SimHostOptions hostOptions;
    hostOptions.port = 0;
    hostOptions.dropRate = drop;
    hostOptions.corruptRate = corrupt;
    hostOptions.seed = 20261215;
    // Heartbeats are never answered wrongly and keep the link alive through a bad patch.
    hostOptions.heartbeatInterval = 1000ms;
    sim::SimTcpHost host(processor, hostOptions);
    if (!host.start()) {
        state.SkipWithError("cannot start the simulated processor");
        return;
    }

    FinishedSink sink;
    Device device(&sink);
    TcpOptions tcpOptions;
    tcpOptions.replyTimeout = 50ms;
    TcpTransport tcp(device, tcpOptions);
    SyncEngine::Timing timing;
    timing.startDelay = 0ms;
    timing.settleDelay = 0ms;
    timing.ackWait = 50ms;
    timing.drainWait = 500ms;
    SyncEngine engine(device, timing);
    if (!tcp.Connect("127.0.0.1", host.port()).connected) {
        state.SkipWithError("cannot connect to the simulated processor");
        return;
    }

    Tally reads;
    Tally writes;
    uint8_t stamp = 0;
    auto runOne = [&](bool read, Tally& tally) {
        const int seen = sink.finished();
        std::array<uint8_t, kDeviceImageSize> before;
        {
            std::lock_guard lock(device.mirrorMutex);
            before = device.mirrors.model.image;
        }
        if (!(read ? engine.startReadAll() : engine.startWriteAll())) {
            ++tally.hung;
            return;
        }
        bool ok = false;
        if (!sink.waitBeyond(seen, 120s, ok)) {
            ++tally.hung;
            return;
        }
        engine.waitIdle(10s);
        std::array<uint8_t, kDeviceImageSize> after;
        {
            std::lock_guard lock(device.mirrorMutex);
            after = device.mirrors.model.image;
        }
        const auto memory = processor.paramMemory();
        const bool same = std::equal(memory.begin(), memory.end(), after.begin());
        if (ok) {
            ++tally.completed;
            tally.falseSuccess += same ? 0 : 1;
        } else {
            ++tally.failedCleanly;
            if (read && after != before) {
                ++tally.dirtyFailure;
            }
        }
    };

    for (auto _ : state) {
        // The processor's memory changes, then the PC reads it; the PC's image changes, then
        // the PC writes it.
        ++stamp;
        auto memory = processor.paramMemory();
        for (size_t i = 0; i < 1400; i += 7) {
            memory[i] = static_cast<uint8_t>(stamp + i);
        }
        processor.setParamMemory(memory);
        runOne(true, reads);
        {
            std::lock_guard lock(device.mirrorMutex);
            for (size_t i = 3; i < 1400; i += 11) {
                device.mirrors.model.image[i] = static_cast<uint8_t>(stamp * 3 + i);
            }
        }
        runOne(false, writes);
        if (!tcp.isConnected()) {
            // A watchdog close in a bad patch: connect again, as the user would.
            engine.waitIdle(10s);
            tcp.Connect("127.0.0.1", host.port());
        }
    }
    tcp.Disconnect(false);
    host.stop();

    state.counters["read_ok"] = reads.completed;
    state.counters["read_failed"] = reads.failedCleanly;
    state.counters["read_false_ok"] = reads.falseSuccess;
    state.counters["read_dirty_fail"] = reads.dirtyFailure;
    state.counters["write_ok"] = writes.completed;
    state.counters["write_failed"] = writes.failedCleanly;
    state.counters["write_false_ok"] = writes.falseSuccess;
    state.counters["hung"] = reads.hung + writes.hung;
    const auto stats = host.stats();
    state.counters["dropped"] = static_cast<double>(stats.repliesDropped);
    state.counters["corrupted"] = static_cast<double>(stats.repliesCorrupted);
}
BENCHMARK(BM_SoakReadWrite)
    ->ArgNames({"drop_pct", "corrupt_pct"})
    ->Args({5, 5})
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace dsptuner
