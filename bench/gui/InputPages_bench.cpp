// What the input-side pages and dialogs cost on the user-interface thread, in the real main
// window at 1920x1080 (offscreen):
// - opening a page (ShowPage) or a floating dialog and filling it from the model, up to its
//   first finished paint;
// - refreshing the page and every floating dialog after a synchronisation;
// - a page slider dragged at 1000 moves/s for 2 s against an in-process USB device that has
//   stopped answering: the longest gap between two turns of the event loop.
// Needs the Qt offscreen platform; the program sets it when nothing else is chosen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <thread>

#include "core/link/HidBackend.h"
#include "gui/app/AppSettings.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/app/QtEventSink.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/InputDialogs.h"
#include "gui/pages/MicEffectsPage.h"

#include "MainWindowShell.h"

namespace {

using namespace dsptuner;

// The processor on USB, plugged in but silent: every report is taken, none is ever answered.
class SilentHidBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> enumerate() override {
        return {{"/dev/hidraw-silent", kProcessorVendorId, kProcessorProductId}};
    }
    HidOpenResult open(const std::string&) override { return {std::make_unique<Handle>(), 0}; }

private:
    class Handle : public HidDevice {
    public:
        int read(uint8_t*, size_t, int timeoutMs) override {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 50)));
            return 0;
        }
        int write(const uint8_t*, size_t length) override { return static_cast<int>(length); }
    };
};

struct Shell : MainWindowShell {
    Shell() : MainWindowShell(std::make_unique<SilentHidBackend>()) {}
    InputDialogs* dialogs() { return frame->findChild<InputDialogs*>(); }
};

// Made in main after the application object and gone before it.
Shell* g_shell = nullptr;
Shell& TheShell() {
    return *g_shell;
}

// Lets the page that was replaced go, outside the timed part.
void DropReplacedPages() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_ShowPageToFirstPaint(benchmark::State& state) {
    Shell& shell = TheShell();
    const int pageId = static_cast<int>(state.range(0));
    const int other = pageId == kPageMicEffects ? kPageEffectEq : kPageMicEffects;
    QImage image(shell.frame->view()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        shell.frame->view()->ShowPage(other, 0);
        delete shell.frame->view()->keptPage(pageId);  // built anew: this measures the first visit
        DropReplacedPages();
        state.ResumeTiming();
        shell.frame->view()->ShowPage(pageId, 0);
        shell.frame->view()->currentPage()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    DropReplacedPages();
}
BENCHMARK(BM_ShowPageToFirstPaint)
    ->Arg(kPageMicEffects)
    ->Arg(kPageEffectEq)
    ->Unit(benchmark::kMillisecond);

void BM_OpenDialogToFirstPaint(benchmark::State& state) {
    Shell& shell = TheShell();
    const QString name = InputDialogs::dialogNames().at(static_cast<int>(state.range(0)));
    state.SetLabel(name.toStdString());
    for (auto _ : state) {
        state.PauseTiming();
        shell.dialogs()->destroyAll();
        DropReplacedPages();
        state.ResumeTiming();
        QDialog* dialog = shell.dialogs()->openByName(name);
        QImage image(dialog->size(), QImage::Format_ARGB32_Premultiplied);
        dialog->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    shell.dialogs()->destroyAll();
    DropReplacedPages();
}
BENCHMARK(BM_OpenDialogToFirstPaint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RefreshAfterSynchronisation(benchmark::State& state) {
    Shell& shell = TheShell();
    shell.frame->view()->ShowPage(kPageMicEffects, 0);
    DropReplacedPages();
    for (const QString& name : InputDialogs::dialogNames()) {
        shell.dialogs()->openByName(name);
    }
    const QList<QDialog*> dialogs = shell.frame->findChildren<QDialog*>();
    QImage page(shell.frame->view()->size(), QImage::Format_ARGB32_Premultiplied);
    QImage dialogImage(1000, 800, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // What the main view and the dialogs do at 1002, then their repaint.
        shell.frame->view()->currentPage()->reload();
        shell.dialogs()->reloadAll();
        shell.frame->view()->currentPage()->render(&page);
        for (QDialog* dialog : dialogs) {
            if (dialog->isVisible()) {
                dialog->render(&dialogImage);
            }
        }
        benchmark::DoNotOptimize(page.constBits());
    }
    shell.dialogs()->destroyAll();
    DropReplacedPages();
}
BENCHMARK(BM_RefreshAfterSynchronisation)->Unit(benchmark::kMillisecond);

void BM_DragAgainstSilentUsb(benchmark::State& state) {
    Shell& shell = TheShell();
    if (!shell.controller.openUsb()) {
        state.SkipWithError("the silent USB device did not open");
        return;
    }
    shell.frame->view()->ShowPage(kPageMicEffects, 0);
    auto* page = qobject_cast<MicEffectsPage*>(shell.frame->view()->currentPage());
    PictureSlider* slider = page->noiseGateSlider(0);
    double longestGapMs = 0;
    int moves = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTurn;
        QTimer turns;  // one timeout per turn of the event loop
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceTurn.nsecsElapsed() / 1e6);
            sinceTurn.restart();
        });
        QTimer drag;
        drag.setTimerType(Qt::PreciseTimer);
        drag.setInterval(1);
        QObject::connect(&drag, &QTimer::timeout, [&] {
            // Back and forth across the track, one step per move, as a dragging hand does.
            const Qt::Key key = (moves / 50) % 2 == 0 ? Qt::Key_Right : Qt::Key_Left;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(slider, &press);
            ++moves;
        });
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        sinceTurn.start();
        turns.start();
        drag.start();
        loop.exec();
        drag.stop();
        turns.stop();
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["moves"] = moves;
    shell.controller.closeLink(false);
}
BENCHMARK(BM_DragAgainstSilentUsb)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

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
