// What switching pages costs on the user-interface thread, in the real main window at 1920x1080
// (offscreen), from `ShowPage` up to the page's first finished paint:
// - the first visit builds the page and fills it from the model;
// - a second visit shows the page the view kept, which reloads from the model (it may have
//   changed in every way while the page was hidden);
// and what keeping every page costs in memory (resident set after all seven were visited).
// Needs the Qt offscreen platform; the program sets it when nothing else is chosen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "core/link/HidBackend.h"
#include "gui/app/AppSettings.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/app/QtEventSink.h"

#include "MainWindowShell.h"

namespace {

using namespace dsptuner;

class NoHid : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    HidOpenResult open(const std::string&) override { return {nullptr, -1}; }
};

struct Shell : MainWindowShell {
    Shell() : MainWindowShell(std::make_unique<NoHid>()) {}
};

Shell* g_shell = nullptr;

constexpr int kPages[] = {kPageMicEffects, kPageEffectEq, kPageOutputs,  kPageCompressor,
                          kPageDelay,      kPageLocation, kPageRecording};

int OtherPage(int pageId) {
    return pageId == kPageMicEffects ? kPageOutputs : kPageMicEffects;
}

void ShowAndPaint(MainView* view, int pageId, QImage& image) {
    view->ShowPage(pageId, 0);
    view->currentPage()->render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_PageFirstVisit(benchmark::State& state) {
    MainView* view = g_shell->frame->view();
    const int pageId = static_cast<int>(state.range(0));
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        view->ShowPage(OtherPage(pageId), 0);
        delete view->keptPage(pageId);  // built anew at the next visit
        state.ResumeTiming();
        ShowAndPaint(view, pageId, image);
    }
}

void BM_PageSecondVisit(benchmark::State& state) {
    MainView* view = g_shell->frame->view();
    const int pageId = static_cast<int>(state.range(0));
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    ShowAndPaint(view, pageId, image);  // built once
    for (auto _ : state) {
        state.PauseTiming();
        view->ShowPage(OtherPage(pageId), 0);
        state.ResumeTiming();
        ShowAndPaint(view, pageId, image);
    }
}

long ResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// Every page built and kept, against a view that keeps only the one shown: the resident set's
// growth after visiting all seven pages once.
void BM_KeepEveryPage(benchmark::State& state) {
    MainView* view = g_shell->frame->view();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    long grown = 0;
    for (auto _ : state) {
        for (int pageId : kPages) {
            if (pageId != kPageMicEffects) {
                view->ShowPage(kPageMicEffects, 0);
                delete view->keptPage(pageId);
            }
        }
        ShowAndPaint(view, kPageMicEffects, image);
        QApplication::processEvents();
        const long before = ResidentKiB();
        for (int pageId : kPages) {
            ShowAndPaint(view, pageId, image);
        }
        QApplication::processEvents();
        grown = ResidentKiB() - before;
    }
    state.counters["kept_pages_rss_kib"] = static_cast<double>(grown);
}

}  // namespace

BENCHMARK(BM_PageFirstVisit)
    ->ArgName("page")
    ->Arg(kPageMicEffects)
    ->Arg(kPageOutputs)
    ->Arg(kPageEffectEq)
    ->Arg(kPageCompressor)
    ->Arg(kPageDelay)
    ->Arg(kPageLocation)
    ->Arg(kPageRecording)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageSecondVisit)
    ->ArgName("page")
    ->Arg(kPageMicEffects)
    ->Arg(kPageOutputs)
    ->Arg(kPageEffectEq)
    ->Arg(kPageCompressor)
    ->Arg(kPageDelay)
    ->Arg(kPageLocation)
    ->Arg(kPageRecording)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepEveryPage)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Shell shell;
        g_shell = &shell;
        benchmark::RunSpecifiedBenchmarks();
        g_shell = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
