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
// BM_SoakEditsDuringTransfers runs the same cycles with a user editing while each transfer holds
// the link, and now and then the processor switching modes (its remote's Mode key) in the middle
// of a read-all. It counts edits lost (the processor or the PC's image does not end on the user's
// last value), mixed images (a read-all that reported success with blocks of two modes) and false
// successes (success reported, yet the two memories or the current mode differ once the held
// edits have gone out).
//
// The waits are short (loopback answers in well under a millisecond; a lost answer costs the
// answer wait), and the documented 100 ms / 50 ms start and settle waits are left out: they only
// add time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "core/Device.h"
#include "core/link/LinkScheduler.h"
#include "core/link/TcpTransport.h"
#include "core/model/DeviceImage.h"
#include "core/model/ParamWrites.h"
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

// The simulated processor behind a lossy loopback host, and the PC's side connected to it with
// short waits, so a lost answer costs little.
struct LossyLink {
    sim::SimTcpHost host;
    FinishedSink sink;
    Device device{&sink};
    TcpTransport tcp{device, FastTcp()};
    SyncEngine engine{device, FastTiming()};
    const char* error = nullptr;

    LossyLink(sim::SimProcessor& processor, double drop, double corrupt, uint64_t seed)
        : host(processor, HostOptions(drop, corrupt, seed)) {
        if (!host.start()) {
            error = "cannot start the simulated processor";
        } else if (!tcp.Connect("127.0.0.1", host.port()).connected) {
            error = "cannot connect to the simulated processor";
        }
    }

    static sim::SimHostOptions HostOptions(double drop, double corrupt, uint64_t seed) {
        sim::SimHostOptions options;
        options.port = 0;
        options.dropRate = drop;
        options.corruptRate = corrupt;
        options.seed = seed;
        // Heartbeats are never answered wrongly and keep the link alive through a bad patch.
        options.heartbeatInterval = 1000ms;
        return options;
    }
    static TcpOptions FastTcp() {
        TcpOptions options;
        options.replyTimeout = 50ms;
        return options;
    }
    static SyncEngine::Timing FastTiming() {
        SyncEngine::Timing timing;
        timing.startDelay = 0ms;
        timing.settleDelay = 0ms;
        timing.ackWait = 50ms;
        timing.drainWait = 500ms;
        return timing;
    }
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
    LossyLink link(processor, drop, corrupt, 20261215);
    if (link.error != nullptr) {
        state.SkipWithError(link.error);
        return;
    }
    sim::SimTcpHost& host = link.host;
    FinishedSink& sink = link.sink;
    Device& device = link.device;
    TcpTransport& tcp = link.tcp;
    SyncEngine& engine = link.engine;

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

// Polls `done` until it holds or the time-out passes.
template <typename Done>
bool PollUntil(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Answers nothing: for commands handed to the processor directly (storing the modes).
class NullSimLink : public sim::SimLink {
public:
    void deliver(uint8_t, std::span<const uint8_t>) override {}
};

// Changes every third byte the processor keeps as a value (the EQ memory and each record's
// values), never a record's group, parameter or count: the processor finds its records by walking
// those, and a memory without them would store the user's edits nowhere.
template <typename Byte>
void ScribbleValues(sim::ParamMemory& memory, Byte byte) {
    for (size_t i = 0; i < sim::kEqMemorySize; i += 3) {
        memory[i] = byte(i);
    }
    size_t at = sim::kParamAreaOffset;
    while (at + 3 <= memory.size()) {
        const size_t count = memory[at + 2];
        const size_t end = at + 3 + 4 * count;
        if (count == 0 || end > memory.size()) {
            break;
        }
        for (size_t i = at + 3; i < end; ++i) {
            if (i % 3 == 0) {
                memory[i] = byte(i);
            }
        }
        at = end;
    }
}

// The edited parameter: the first microphone's volume, a whole number 0..100.
constexpr int kEditGroup = 1;
constexpr int kEditParam = 14;

struct EditTally {
    int readOk = 0;
    int readFailed = 0;
    int writeOk = 0;
    int writeFailed = 0;
    int modeSwitches = 0;    // read-alls armed to have the processor switch modes midway
    int modeSwitched = 0;    // of those, the switches that happened (the block was reached)
    int editsMade = 0;       // SetParam calls during transfers
    int editsHeld = 0;       // of the transfers, how many had an edit held at some point
    int lostEdits = 0;       // the processor or the PC's image did not end on the last value
    int unsentLinkLost = 0;  // the link closed before the held edits could go out
    int mixedImages = 0;     // success with blocks of the mode before and of the one after
    int falseSuccesses = 0;  // success with memories or current mode that differ
    int linkLeftStrict = 0;  // after a transfer: direct sending or status polling off
    int hung = 0;
};

// range(0): drops in percent; range(1): corruptions in percent.
void BM_SoakEditsDuringTransfers(benchmark::State& state) {
    const double drop = static_cast<double>(state.range(0)) / 100.0;
    const double corrupt = static_cast<double>(state.range(1)) / 100.0;

    sim::SimProcessorOptions processorOptions;
    processorOptions.learnDelay = 0ms;
    sim::SimProcessor processor(processorOptions);
    {
        // Four modes that differ from each other and from the working memory, stored through
        // the processor's own command, so a mode switch changes every block.
        NullSimLink null;
        const sim::ParamMemory working = processor.paramMemory();
        for (uint8_t mode = 0; mode < 4; ++mode) {
            sim::ParamMemory memory = working;
            ScribbleValues(memory, [mode](size_t i) {
                return static_cast<uint8_t>(i * (mode + 5) + mode * 17 + 1);
            });
            processor.setParamMemory(memory);
            const uint8_t store[] = {4, mode};
            processor.handle(null, kChannelProcessor, store);
        }
        processor.setParamMemory(working);
        const uint8_t select[] = {3, 0};
        processor.handle(null, kChannelProcessor, select);
    }
    LossyLink link(processor, drop, corrupt, 20261218);
    if (link.error != nullptr) {
        state.SkipWithError(link.error);
        return;
    }
    sim::SimTcpHost& host = link.host;
    FinishedSink& sink = link.sink;
    Device& device = link.device;
    TcpTransport& tcp = link.tcp;
    SyncEngine& engine = link.engine;

    EditTally tally;
    uint8_t stamp = 0;
    int cycle = 0;

    auto editedBytes = [&](const ParamModel& model) {
        const std::span<const uint8_t> record = RecordValues(model, kEditGroup, kEditParam);
        return std::make_pair(static_cast<size_t>(record.data() - model.image.data()),
                              record.size());
    };
    auto snapshot = [&] {
        std::lock_guard lock(device.mirrorMutex);
        return device.mirrors.model;
    };
    // Once the transfer has ended: waits for the held edits to go out, then judges.
    auto settle = [&] {
        return PollUntil(
            [&] {
                return !device.scheduler.busy() && device.scheduler.heldCount() == 0 &&
                       tcp.queue().empty();
            },
            10s);
    };

    // One transfer with the user dragging meanwhile; true when it reported success.
    auto runOne = [&](bool read) -> std::optional<bool> {
        const int seen = sink.finished();
        processor.clearLog();
        const sim::ParamMemory before = processor.paramMemory();
        if (!(read ? engine.startReadAll() : engine.startWriteAll())) {
            ++tally.hung;
            return std::nullopt;
        }
        // A few edits at once, more after a varying number of requests, the last one last.
        double last = 0;
        bool held = false;
        auto edit = [&](int k) {
            last = static_cast<double>((stamp * 7 + k * 13) % 101);
            dsptuner::SetParam(device, kEditGroup, kEditParam, last);
            ++tally.editsMade;
            held = held || device.scheduler.heldCount() > 0;
        };
        // Until that many requests have reached the processor or the transfer has ended.
        auto requestsOrEnd = [&](size_t count) {
            PollUntil([&] { return processor.commandLog().size() >= count || !engine.isRunning(); },
                      3s);
        };
        edit(0);
        requestsOrEnd(static_cast<size_t>(4 + cycle % 60));
        for (int k = 1; k <= 5; ++k) {
            edit(k);
        }
        requestsOrEnd(static_cast<size_t>(70 + cycle % 50));
        edit(6);
        tally.editsHeld += held ? 1 : 0;

        bool ok = false;
        if (!sink.waitBeyond(seen, 120s, ok)) {
            ++tally.hung;
            return std::nullopt;
        }
        engine.waitIdle(10s);
        // A superseded read-all starts a fresh one; wait for it too (it posts the one answer).
        PollUntil([&] { return !engine.isRunning(); }, 120s);
        ok = engine.lastOutcome() == SyncOutcome::Completed;
        const bool settled = settle();
        if (!tcp.isConnected()) {
            ++tally.unsentLinkLost;
            return ok;
        }
        if (!settled) {
            ++tally.hung;
        }
        if (!device.queuedMode || !device.statusPollAllowed) {
            ++tally.linkLeftStrict;
        }
        // The last edit's answer may still be on its way back when the queue is empty: each
        // verdict is given a moment to come true before it counts against the transfer.
        ParamModel model;
        sim::ParamMemory memory;
        auto look = [&] {
            model = snapshot();
            memory = processor.paramMemory();
        };
        auto editKept = [&] {
            look();
            const auto [offset, length] = editedBytes(model);
            return model.value(kEditGroup, kEditParam) == last &&
                   std::equal(memory.begin() + offset, memory.begin() + offset + length,
                              model.image.begin() + offset);
        };
        tally.lostEdits += PollUntil(editKept, 2s) ? 0 : 1;
        if (!ok) {
            return false;
        }
        auto same = [&] {
            look();
            return std::equal(memory.begin(), memory.end(), model.image.begin()) &&
                   (!read || device.currentMode.load() == processor.currentMode());
        };
        tally.falseSuccesses += PollUntil(same, 2s) ? 0 : 1;
        const auto [offset, length] = editedBytes(model);
        if (read) {
            // Blocks that only the memory before a mode switch has, beside blocks that only the
            // memory after it has: an image of two modes.
            bool fromBefore = false;
            bool fromAfter = false;
            for (size_t start = 0; start < memory.size(); start += 56) {
                const size_t end = std::min(memory.size(), start + 56);
                if (offset < end && offset + length > start) {
                    continue;  // the edited record: the user's value, in both by now
                }
                const bool asBefore = std::equal(before.begin() + start, before.begin() + end,
                                                 model.image.begin() + start);
                const bool asAfter = std::equal(memory.begin() + start, memory.begin() + end,
                                                model.image.begin() + start);
                fromBefore = fromBefore || (asBefore && !asAfter);
                fromAfter = fromAfter || (asAfter && !asBefore);
            }
            tally.mixedImages += fromBefore && fromAfter ? 1 : 0;
        }
        return true;
    };

    for (auto _ : state) {
        ++stamp;
        ++cycle;
        auto memory = processor.paramMemory();
        for (size_t i = 0; i < 1400; i += 7) {
            memory[i] = static_cast<uint8_t>(stamp + i);
        }
        processor.setParamMemory(memory);
        if (cycle % 5 == 0) {
            // The remote's Mode key, pressed while a block in the middle is being read.
            sim::SimFaults faults;
            faults.modeSwitchAtRead = 56 * (5 + cycle % 55);
            faults.modeSwitchTo = (processor.currentMode() + 1) % 4;
            processor.setFaults(faults);
            ++tally.modeSwitches;
        }
        const int modeBefore = processor.currentMode();
        if (const auto ok = runOne(true)) {
            ++(*ok ? tally.readOk : tally.readFailed);
        }
        tally.modeSwitched += processor.currentMode() != modeBefore ? 1 : 0;
        processor.setFaults(sim::SimFaults{});
        {
            std::lock_guard lock(device.mirrorMutex);
            for (size_t i = 3; i < 1400; i += 11) {
                device.mirrors.model.image[i] = static_cast<uint8_t>(stamp * 3 + i);
            }
        }
        if (const auto ok = runOne(false)) {
            ++(*ok ? tally.writeOk : tally.writeFailed);
        }
        if (!tcp.isConnected()) {
            engine.waitIdle(10s);
            tcp.Connect("127.0.0.1", host.port());
        }
    }
    tcp.Disconnect(false);
    host.stop();

    state.counters["read_ok"] = tally.readOk;
    state.counters["read_failed"] = tally.readFailed;
    state.counters["write_ok"] = tally.writeOk;
    state.counters["write_failed"] = tally.writeFailed;
    state.counters["mode_armed"] = tally.modeSwitches;
    state.counters["mode_switched"] = tally.modeSwitched;
    state.counters["edits"] = tally.editsMade;
    state.counters["transfers_holding"] = tally.editsHeld;
    state.counters["lost_edits"] = tally.lostEdits;
    state.counters["mixed_images"] = tally.mixedImages;
    state.counters["false_ok"] = tally.falseSuccesses;
    state.counters["link_lost"] = tally.unsentLinkLost;
    state.counters["left_strict"] = tally.linkLeftStrict;
    state.counters["hung"] = tally.hung;
    const auto stats = host.stats();
    state.counters["dropped"] = static_cast<double>(stats.repliesDropped);
    state.counters["corrupted"] = static_cast<double>(stats.repliesCorrupted);
}
BENCHMARK(BM_SoakEditsDuringTransfers)
    ->ArgNames({"drop_pct", "corrupt_pct"})
    ->Args({5, 5})
    ->Args({0, 0})
    ->Iterations(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace dsptuner
