// A venue of 100 simulated processors in this process, each answering after 5 ms, driven by the
// fleet runner with 16 rooms at once:
//   - BM_OneRoomWriteAll: one room's write-all (connect, the identity-checking read-all, the
//     write-all, the disconnect), the unit the venue figures compare with;
//   - BM_VenueWriteAll: the same preset into all 100 rooms; aim: at most 1.5 x (100 / 16) x one
//     room's time;
//   - BM_VenueInfo: model, versions and mode of all 100; aim: under 2 s;
//   - BM_VenueInfoTenSilent: 10 of the 100 go silent as soon as a client connects; the other 90
//     finish in the same time and the 10 are reported failed within their time-out.
// Counters: rooms ok and failed, the slowest room, and the process's peak resident memory (the
// simulators included, so an upper bound of the runner's).
//
//   build/bench/bench/venue_bench --benchmark_counters_tabular=true

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/Device.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/ParamWrites.h"
#include "core/venue/FleetRunner.h"
#include "core/venue/RoomOperations.h"
#include "sim/SimVenue.h"

namespace dsptuner::venue {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kRooms = 100;
constexpr int kJobs = 16;

struct Rig {
    explicit Rig(std::vector<int> silent = {}) {
        sim::SimVenueOptions options;
        options.rooms = kRooms;
        options.portBase = 0;
        options.host.latency = 5ms;
        options.host.heartbeatInterval = 1000ms;
        if (!silent.empty()) {
            options.faulty = silent;
            options.host.silentAfter = 0ms;
        }
        venue = std::make_unique<sim::SimVenue>(options);
        std::string error;
        started = venue->start(&error);
        for (int i = 0; i < kRooms; ++i) {
            rooms.push_back({"Room " + std::to_string(i + 1), "127.0.0.1", venue->port(i), {}, 0});
        }
        // The preset: the factory image with one parameter changed.
        preset =
            (fs::temp_directory_path() / ("venue_bench_" + std::to_string(::getpid()) + ".mode"))
                .string();
        Device device;
        ResetIdentity(device);
        std::snprintf(device.mirrors.identity.moduleName.data(), kModuleNameSize, "NX830");
        device.mirrors.identity.commVersion = 20;
        SetParam(device, 4, 12, 20);
        WriteModeFile(device, preset);
    }
    ~Rig() {
        std::error_code ec;
        fs::remove(preset, ec);
    }
    std::unique_ptr<sim::SimVenue> venue;
    std::vector<VenueRoom> rooms;
    std::string preset;
    bool started = false;
};

void Report(benchmark::State& state, const std::vector<RoomResult>& results) {
    const FleetSummary summary = Summarize(results);
    std::chrono::milliseconds slowestOk{0};
    std::chrono::milliseconds slowestFailed{0};
    for (const RoomResult& r : results) {
        (r.status == RoomStatus::Ok ? slowestOk : slowestFailed) =
            std::max(r.status == RoomStatus::Ok ? slowestOk : slowestFailed, r.duration);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["ok"] = summary.ok;
    state.counters["failed"] = summary.failed;
    state.counters["slowest_ok_ms"] = static_cast<double>(slowestOk.count());
    state.counters["slowest_failed_ms"] = static_cast<double>(slowestFailed.count());
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::vector<RoomResult> RunFleet(const std::vector<VenueRoom>& rooms, VenueOperation op, int jobs) {
    PrepareVenueOperation(op);
    FleetRunner runner(jobs);
    return runner.run(rooms, [&](const VenueRoom& room, const CancelFlag& cancel) {
        return RunRoomOperation(room, op, cancel);
    });
}

void BM_OneRoomWriteAll(benchmark::State& state) {
    Rig rig;
    VenueOperation op;
    op.kind = VenueOperationKind::WriteAll;
    op.presetPath = rig.preset;
    std::vector<RoomResult> results;
    for (auto _ : state) {
        results = RunFleet({rig.rooms[0]}, op, 1);
    }
    Report(state, results);
}
BENCHMARK(BM_OneRoomWriteAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VenueWriteAll(benchmark::State& state) {
    Rig rig;
    VenueOperation op;
    op.kind = VenueOperationKind::WriteAll;
    op.presetPath = rig.preset;
    std::vector<RoomResult> results;
    for (auto _ : state) {
        results = RunFleet(rig.rooms, op, kJobs);
    }
    Report(state, results);
}
BENCHMARK(BM_VenueWriteAll)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_VenueInfo(benchmark::State& state) {
    Rig rig;
    VenueOperation op;
    op.kind = VenueOperationKind::Info;
    std::vector<RoomResult> results;
    for (auto _ : state) {
        results = RunFleet(rig.rooms, op, kJobs);
    }
    Report(state, results);
}
BENCHMARK(BM_VenueInfo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_VenueInfoTenSilent(benchmark::State& state) {
    Rig rig({5, 15, 25, 35, 45, 55, 65, 75, 85, 95});
    VenueOperation op;
    op.kind = VenueOperationKind::Info;
    std::vector<RoomResult> results;
    for (auto _ : state) {
        results = RunFleet(rig.rooms, op, kJobs);
    }
    Report(state, results);
}
BENCHMARK(BM_VenueInfoTenSilent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace dsptuner::venue
