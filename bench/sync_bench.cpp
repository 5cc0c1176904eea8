// The whole-link figures: a read-all against the simulated processor over loopback TCP and over
// the in-process HID backend, against the floor that the protocol itself sets (every request
// waits for the previous answer, plus the documented 100 ms start and 50 ms settle waits); and a
// dragged slider, 1,000 edits a second for one parameter, through the coalescing queue.
//
// Times are wall-clock (manual time): the link's cost is waiting, not computing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Device.h"
#include "core/link/SendPrimitives.h"
#include "core/link/TcpTransport.h"
#include "core/link/UsbTransport.h"
#include "core/model/ParamWrites.h"
#include "core/model/SyncEngine.h"
#include "sim/InProcessHidBackend.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace dsptuner {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Requests of a read-all, each of which waits for its own answer: 128 127 129 126 7, 63 blocks,
// 146 and 98 (queued mode comes back only once the last direct request was answered).
constexpr int kReadAllRoundTrips = 70;
constexpr double kDocumentedWaitsMs = 100.0 + 50.0;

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
    // Waits for the next SyncFinished after `seen`; its success.
    bool waitBeyond(int seen, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return m_finished > seen; }) && m_lastOk;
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

// One PC side against one simulated processor.
struct Link {
    Link(bool usb, std::chrono::milliseconds latency) : device(&sink) {
        sim::SimProcessorOptions p;
        p.learnDelay = 0ms;
        processor = std::make_unique<sim::SimProcessor>(p);
        if (usb) {
            hid = std::make_unique<sim::InProcessHidBackend>(*processor);
            hid->setLatency(latency);
            usbLink = std::make_unique<UsbTransport>(device, *hid);
            connected = usbLink->Connect().ok();
        } else {
            sim::SimHostOptions h;
            h.port = 0;
            h.latency = latency;
            host = std::make_unique<sim::SimTcpHost>(*processor, h);
            connected = host->start() && (tcpLink = std::make_unique<TcpTransport>(device))
                                             ->Connect("127.0.0.1", host->port())
                                             .connected;
        }
        engine = std::make_unique<SyncEngine>(device);
    }
    ~Link() {
        engine.reset();
        if (tcpLink) {
            tcpLink->Disconnect(false);
        }
        if (usbLink) {
            usbLink->Disconnect(false);
        }
        tcpLink.reset();
        usbLink.reset();
        if (host) {
            host->stop();
        }
    }

    // Mean time of one request and its answer through the whole stack (a waiting send of 127,
    // the processor, the receive thread, the reply event), outside queued mode.
    double roundTripMs(int count) {
        device.queuedMode = false;
        const uint8_t ask[] = {127};
        SendLinkMessage(device, ask, 1, true);
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            SendLinkMessage(device, ask, 1, true);
        }
        device.replyEvent.wait(2000ms);  // the last answer
        device.replyEvent.set();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        device.queuedMode = true;
        return ms / count;
    }

    size_t queueSize() const { return tcpLink ? tcpLink->queue().size() : usbLink->queue().size(); }

    FinishedSink sink;
    Device device;
    std::unique_ptr<sim::SimProcessor> processor;
    std::unique_ptr<sim::SimTcpHost> host;
    std::unique_ptr<sim::InProcessHidBackend> hid;
    std::unique_ptr<TcpTransport> tcpLink;
    std::unique_ptr<UsbTransport> usbLink;
    std::unique_ptr<SyncEngine> engine;
    bool connected = false;
};

// range(0): 0 TCP, 1 USB; range(1): the processor's reply latency in ms.
void BM_ReadAll(benchmark::State& state) {
    Link link(state.range(0) == 1, std::chrono::milliseconds(state.range(1)));
    if (!link.connected) {
        state.SkipWithError("cannot connect to the simulated processor");
        return;
    }
    const double rttMs = link.roundTripMs(200);
    int failures = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const int seen = link.sink.finished();
        const auto start = Clock::now();
        link.engine->startReadAll();
        failures += link.sink.waitBeyond(seen, 60s) ? 0 : 1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        totalMs += seconds * 1000;
        link.engine->waitIdle(5s);
    }
    const double floorMs = kReadAllRoundTrips * rttMs + kDocumentedWaitsMs;
    const double meanMs = totalMs / static_cast<double>(state.iterations());
    state.counters["rtt_ms"] = rttMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio"] = meanMs / floorMs;
    state.counters["failures"] = failures;
}
BENCHMARK(BM_ReadAll)
    ->ArgNames({"usb", "latency_ms"})
    ->Args({0, 0})
    ->Args({0, 5})
    ->Args({1, 0})
    ->Args({1, 5})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A slider dragged for 2 s: one SetParam of (1, 14) every millisecond, values sweeping 0..100,
// against a processor answering 5 ms after each request. range(0): 0 TCP, 1 USB.
void BM_DraggedSlider(benchmark::State& state) {
    Link link(state.range(0) == 1, 5ms);
    if (!link.connected) {
        state.SkipWithError("cannot connect to the simulated processor");
        return;
    }
    int calls = 0;
    size_t peakQueue = 0;
    size_t wireMessages = 0;
    int lastArrived = 0;
    double settleMs = 0;
    for (auto _ : state) {
        link.processor->clearLog();
        const auto start = Clock::now();
        auto next = start;
        int value = 0;
        int step = 1;
        while (Clock::now() - start < 2s) {
            SetParam(link.device, 1, 14, value);
            ++calls;
            peakQueue = std::max(peakQueue, link.queueSize());
            if (value + step < 0 || value + step > 100) {
                step = -step;
            }
            value += step;
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
        // The last value sent: the image's record bytes, which the processor's memory must
        // reach.
        std::array<uint8_t, 4> last{};
        {
            std::lock_guard lock(link.device.mirrorMutex);
            std::copy_n(link.device.mirrors.model.image.begin() + 1495, 4, last.begin());
        }
        const auto dragEnd = Clock::now();
        bool arrived = false;
        while (!arrived && Clock::now() - dragEnd < 3s) {
            const auto memory = link.processor->paramMemory();
            arrived = std::equal(last.begin(), last.end(), memory.begin() + 1495);
            if (!arrived) {
                std::this_thread::sleep_for(1ms);
            }
        }
        settleMs += std::chrono::duration<double, std::milli>(Clock::now() - dragEnd).count();
        lastArrived += arrived ? 1 : 0;
        for (const auto& entry : link.processor->log()) {
            wireMessages += entry.command() == 9 ? 1 : 0;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["calls"] = calls / runs;
    state.counters["wire_msgs"] = static_cast<double>(wireMessages) / runs;
    state.counters["peak_queue"] = static_cast<double>(peakQueue);
    state.counters["last_arrived"] = lastArrived / runs;
    state.counters["settle_ms"] = settleMs / runs;
}
BENCHMARK(BM_DraggedSlider)
    ->ArgName("usb")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dsptuner
