// Cost of the output-side pages: opening the speaker outputs page on a channel and filling it from
// the model, switching its channel, and one listener drag step of the location page (model, eight
// levels, room panel repaint); and how many messages a listener dragged at 120 moves a second
// puts on the wire against a processor that answers 5 ms after each request.
// Needs the Qt offscreen platform; the program sets it when nothing else is chosen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "core/Device.h"
#include "core/link/TcpTransport.h"
#include "core/model/Identity.h"
#include "gui/app/AppSettings.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/controls/RoomPanel.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/LocationPage.h"
#include "gui/pages/OutputsPage.h"
#include "gui/pages/PageContext.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace {

using namespace dsptuner;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class QuietSink : public EventSink {
public:
    void post(Event, int, int) override {}
};

// A page context on a device of its own, without a link unless one is attached.
struct Pages {
    QTemporaryDir dir;
    QuietSink sink;
    Device device{&sink};
    Language language;
    Notices notices{language};
    DialogPrompts prompts;
    AppSettings settings{
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    CopiedEqSet copied;
    PageContext context{device,
                        language,
                        notices,
                        prompts,
                        settings,
                        copied,
                        [] { return true; },
                        [](int, int) {},
                        [] {},
                        [] { return false; },
                        [](bool) {}};
    Pages() { ResetIdentity(device); }
};

void BM_OutputsPageOpen(benchmark::State& state) {
    Pages pages;
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    int channel = 0;
    for (auto _ : state) {
        auto* page = new OutputsPage(pages.context, channel, nullptr);
        page->resize(1920, 1080);
        page->render(&image);  // layout and the first paint
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        delete page;
        channel = (channel + 1) % 8;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OutputsPageOpen)->Unit(benchmark::kMillisecond);

void BM_OutputsPageSwitchChannel(benchmark::State& state) {
    Pages pages;
    auto* page = new OutputsPage(pages.context, 0, nullptr);
    page->resize(1920, 1080);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    page->render(&image);
    int channel = 0;
    for (auto _ : state) {
        channel = (channel + 1) % 8;
        page->SelectChannel(channel);
        page->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    delete page;
}
BENCHMARK(BM_OutputsPageSwitchChannel)->Unit(benchmark::kMillisecond);

void BM_ListenerDragStep(benchmark::State& state) {
    Pages pages;
    auto* page = new LocationPage(pages.context, nullptr);
    page->resize(1280, 800);
    RoomPanel* panel = page->panel();
    QImage image(panel->size(), QImage::Format_ARGB32_Premultiplied);
    panel->render(&image);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 40;
        page->PanelMoved(0, -2.0 + step * 0.1, 1.0 - step * 0.05);
        panel->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    delete page;
}
BENCHMARK(BM_ListenerDragStep)->Unit(benchmark::kMillisecond);

// The listener dragged for 2 s at 120 moves a second over TCP against a processor answering 5 ms
// after each request. Counts per address what reached the processor.
void BM_ListenerDragOnTheWire(benchmark::State& state) {
    Pages pages;
    sim::SimProcessor processor;
    sim::SimHostOptions options;
    options.port = 0;
    options.latency = 5ms;
    sim::SimTcpHost host(processor, options);
    TcpTransport link(pages.device);
    if (!host.start() || !link.Connect("127.0.0.1", host.port()).connected) {
        state.SkipWithError("cannot connect to the simulated processor");
        return;
    }
    auto* page = new LocationPage(pages.context, nullptr);
    double moves = 0, levelBlocks = 0, locationBlocks = 0, maxPairsPerChannel = 0;
    for (auto _ : state) {
        processor.clearLog();
        const auto start = Clock::now();
        auto next = start;
        int step = 0;
        while (Clock::now() - start < 2s) {
            step = (step + 1) % 40;
            page->PanelMoved(0, -2.0 + step * 0.1, 1.0 - step * 0.05);
            moves += 1;
            next += std::chrono::microseconds(1000000 / 120);
            std::this_thread::sleep_until(next);
        }
        std::this_thread::sleep_for(200ms);  // let the queue drain
        std::map<int, double> pairs;
        for (const sim::SimLogEntry& e : processor.log()) {
            if (e.command() == 133 && e.message.size() > 3) {
                const int address = (e.message[1] << 8) | e.message[2];
                levelBlocks += address == 1358;
                locationBlocks += address == 1390;
            } else if (e.command() == 9 && e.message.size() > 3 && e.message[3] == 29) {
                pairs[e.message[2]] += 1;
            }
        }
        for (const auto& [group, count] : pairs) {
            maxPairsPerChannel = std::max(maxPairsPerChannel, count);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double seconds = 2.0 * static_cast<double>(state.iterations());
    state.counters["moves_per_s"] = moves / seconds;
    state.counters["level_blocks_per_s"] = levelBlocks / seconds;
    state.counters["location_blocks_per_s"] = locationBlocks / seconds;
    state.counters["gain_pairs_per_s_max"] = maxPairsPerChannel / seconds;
    delete page;
    link.Disconnect(false);
    host.stop();
}
BENCHMARK(BM_ListenerDragOnTheWire)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
