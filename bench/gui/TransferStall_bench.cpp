// How long the user-interface thread stalls while a page slider is dragged during a transfer that
// holds the link, in the real main window at 1920x1080 (offscreen) against the simulated processor
// on the in-process USB link:
// - (a) the home-automation window's Z-Wave memory read (the window opened as the user does);
// - (b) the read-all that follows a factory recall from the device settings dialog;
// - (c) a whole-device backup from the application menu.
// Each runs with the processor answering 300 ms after every request, and again with a processor
// that answers (at 300 ms) until the transfer is under way and then falls silent: it takes every
// report and never answers again, as a device that hangs on USB does.
//
// The drag presses the noise-gate slider's arrow keys from a 1 ms timer, from the start of the
// transfer until it has ended (the scheduler no longer holds the link, no edit is held) or
// the cap below has passed; the longest gap is measured between two turns of the event loop (a
// zero-interval timer), as BM_DragAgainstSilentUsb in InputPages_bench does. The gaps include
// everything the window does meanwhile: the pages' reload at the end of a read-all, the home
// window's lists, the notices, the progress and synchronisation dialogs.
//
//   build/bench/bench/TransferStall_bench --benchmark_counters_tabular=true
//
// Needs the Qt offscreen platform; the program sets it when nothing else is chosen.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>

#include "core/home/ZwaveLink.h"
#include "core/link/LinkScheduler.h"
#include "gui/app/AppSettings.h"
#include "gui/app/DeviceJobDialog.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/app/QtEventSink.h"
#include "gui/controls/PictureSlider.h"
#include "gui/home/HomeAutomation.h"
#include "gui/pages/DeviceSettingsDialog.h"
#include "gui/pages/InputDialogs.h"
#include "gui/pages/MicEffectsPage.h"
#include "sim/InProcessHidBackend.h"
#include "sim/SimProcessor.h"
#include "sim/SimZwaveController.h"

namespace {

using namespace dsptuner;
using namespace std::chrono_literals;

constexpr auto kLatency = 300ms;
// A processor that has fallen silent: its answers would come an hour late.
constexpr auto kSilent = std::chrono::milliseconds(std::chrono::hours(1));
// How long after the transfer's start the silent processor stops answering: a few answers in.
constexpr int kSilentAfterMs = 1000;
// The longest drag. With answers at 300 ms a factory recall's read-all (some 70 requests) and a
// Z-Wave memory read end well within it, a backup (four modes read, some 300 requests) does not;
// a silent processor costs the default 2 s answer wait per request, so its transfers run for
// minutes and the drag covers their first 20 s.
constexpr int kDragCapMs = 60000;
constexpr int kSilentDragCapMs = 20000;
// How long the drag goes on after the transfer has ended.
constexpr int kAfterEndMs = 1000;

enum Transfer { kZwaveRead = 0, kRecallReadAll = 1, kBackup = 2 };
enum Answers { kAnswersLate = 0, kGoesSilent = 1 };

// Every question answered Yes, every message box taken as shown.
class YesPrompts : public Prompts {
public:
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons) override {
        return QMessageBox::Yes;
    }
    void message(QWidget*, QMessageBox::Icon, const QString&, const QString& text) override {
        lastMessage = text;
    }
    int choose(QWidget*, const QString&, const QString&, const QStringList&, int) override {
        return 0;
    }
    QString openModeFile(QWidget*) override { return {}; }
    QString saveModeFile(QWidget*, const QString&) override { return {}; }

    QString lastMessage;
};

sim::SimProcessorOptions ProcessorOptions() {
    sim::SimProcessorOptions options;
    options.learnDelay = 0ms;
    return options;
}

// The application as main() wires it, on the simulated processor's USB interface.
struct Rig {
    QTemporaryDir dir;
    sim::SimProcessor processor{ProcessorOptions()};
    sim::InProcessHidBackend* hid = nullptr;  // owned by the controller
    QtEventSink events;
    std::unique_ptr<LinkController> controller;
    Language language;
    AppSettings settings{
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    Notices notices{language};
    YesPrompts prompts;
    std::unique_ptr<MainFrame> frame;

    Rig() {
        sim::SimZwaveOptions zwave;
        sim::InstallSimZwaveController(processor, zwave);
        auto backend = std::make_unique<sim::InProcessHidBackend>(processor);
        hid = backend.get();
        controller = std::make_unique<LinkController>(events, std::move(backend));
        frame = std::make_unique<MainFrame>(
            ShellServices{*controller, notices, language, settings, prompts});
        QObject::connect(&events, &QtEventSink::eventArrived, frame->view(),
                         &MainView::handleEvent);
        if (HomeAutomation* home = frame->homeAutomation()) {
            home->setKeyFolder(dir.filePath(QStringLiteral("Plug")));
        }
        frame->resize(1920, 1080);
        frame->show();
        frame->view()->ShowPage(kPageMicEffects, 0);
        QApplication::processEvents();
    }
    ~Rig() {
        frame.reset();
        controller->shutdown();
        events.close();
    }

    Device& device() { return controller->device(); }
    // A transfer holds the link, an edit is still held, or a transfer's worker has not finished.
    bool linkBusy(bool countHeld = true) {
        DeviceJobDialog* job = frame->deviceJobDialog();
        return device().scheduler.busy() || (countHeld && device().scheduler.heldCount() > 0) ||
               controller->syncEngine().isRunning() ||
               frame->homeAutomation()->link().workerRunning() ||
               (job != nullptr && job->running());
    }
    // Turns the event loop until `done` holds or `timeoutMs` passes.
    template <typename Done>
    bool spinUntil(Done done, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeoutMs) {
                return false;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    // The device plugged in, as the hot-plug monitor reports it: the window opens the link,
    // starts its timers (status polling) and reads the processor, here without latency.
    bool connectAndSynchronise() {
        bool synchronised = false;
        const QMetaObject::Connection watch =
            QObject::connect(frame->view(), &MainView::synchronised, frame.get(),
                             [&synchronised] { synchronised = true; });
        frame->view()->deviceArrived();
        const bool done = controller->isConnected() &&
                          spinUntil([&] { return synchronised && !linkBusy(); }, 30000);
        QObject::disconnect(watch);
        return done;
    }
};

// The device settings dialog, opened (and painted) on the first call.
DeviceSettingsDialog* SettingsDialog(Rig& rig) {
    return qobject_cast<DeviceSettingsDialog*>(
        rig.frame->findChild<InputDialogs*>()->openByName(QStringLiteral("settings")));
}

void StartTransfer(Rig& rig, Transfer transfer) {
    switch (transfer) {
        case kZwaveRead:
            // Presenting the window reads the controller's memory when it has not been read
            // since the link opened (the window itself was built and shown before).
            rig.frame->homeAutomation()->link().linkOpened();
            rig.frame->homeAutomation()->open();
            break;
        case kRecallReadAll:
            // The dialog is open already: its factory button's click.
            SettingsDialog(rig)->recallFactoryMode(rig.device().currentMode.load());
            break;
        case kBackup:
            rig.frame->backUpDevice(rig.dir.filePath(QStringLiteral("device.dspbackup")));
            break;
    }
}

// range(0): the transfer; range(1): late answers or a processor that falls silent.
void BM_DragDuringTransfer(benchmark::State& state) {
    const auto transfer = static_cast<Transfer>(state.range(0));
    const auto answers = static_cast<Answers>(state.range(1));
    Rig rig;
    if (!rig.connectAndSynchronise()) {
        state.SkipWithError("the simulated processor was not read");
        return;
    }
    if (transfer == kZwaveRead) {
        // The window's first opening (building and painting it, and its first read, without
        // latency) is not what is measured.
        HomeAutomation* home = rig.frame->homeAutomation();
        home->open();
        if (!rig.spinUntil(
                [&] { return home->link().synchronised() && !home->link().workerRunning(); },
                20000)) {
            state.SkipWithError("the home-automation window did not read the controller");
            return;
        }
    }
    if (transfer == kRecallReadAll) {
        SettingsDialog(rig);
        QApplication::processEvents();
    }
    rig.frame->view()->ShowPage(kPageMicEffects, 0);
    auto* page = qobject_cast<MicEffectsPage*>(rig.frame->view()->currentPage());
    PictureSlider* slider = page->noiseGateSlider(0);
    rig.hid->setLatency(kLatency);

    double longestGapMs = 0;
    int gapsOver20 = 0;
    int moves = 0;
    size_t heldPeak = 0;
    bool seenBusy = false;
    bool ended = false;
    bool silent = false;
    double jobMs = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceStart;
        QElapsedTimer sinceTurn;
        QTimer turns;  // one timeout per turn of the event loop
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const double gap = sinceTurn.nsecsElapsed() / 1e6;
            longestGapMs = std::max(longestGapMs, gap);
            gapsOver20 += gap > 20.0 ? 1 : 0;
            sinceTurn.restart();
            heldPeak = std::max(heldPeak, rig.device().scheduler.heldCount());
            if (answers == kGoesSilent && !silent && sinceStart.elapsed() >= kSilentAfterMs) {
                rig.hid->setLatency(kSilent);
                silent = true;
            }
            // Ended: the link was taken and is back for editing with nothing held.
            const bool busy = rig.linkBusy();
            seenBusy = seenBusy || busy;
            if (seenBusy && !busy && !ended && sinceStart.elapsed() > kSilentAfterMs) {
                ended = true;
                jobMs = static_cast<double>(sinceStart.elapsed());
                // The window's answer to the end (the pages' reload, the lists, closing the
                // progress) comes as queued events: the drag goes on over it.
                QTimer::singleShot(kAfterEndMs, &loop, &QEventLoop::quit);
            }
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
        QTimer::singleShot(answers == kGoesSilent ? kSilentDragCapMs : kDragCapMs, &loop,
                           &QEventLoop::quit);
        sinceStart.start();
        StartTransfer(rig, transfer);
        sinceTurn.start();
        turns.start();
        drag.start();
        loop.exec();
        drag.stop();
        turns.stop();
        if (!ended) {
            jobMs = static_cast<double>(sinceStart.elapsed());
        }
    }
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["gaps_over_20ms"] = gapsOver20;
    state.counters["moves"] = moves;
    state.counters["held_peak"] = static_cast<double>(heldPeak);
    state.counters["job_ended"] = ended ? 1 : 0;
    state.counters["job_s"] = jobMs / 1000.0;
    state.counters["link_queued_after"] = rig.device().queuedMode ? 1 : 0;
    state.counters["polling_after"] = rig.device().statusPollAllowed ? 1 : 0;
    static const char* const kTransfers[] = {"zwave-read", "recall-read-all", "backup"};
    state.SetLabel(std::string(kTransfers[transfer]) +
                   (answers == kGoesSilent ? " / goes silent" : " / 300 ms"));

    // Whatever still runs ends with the link, outside the measurement.
    rig.controller->closeLink(false);
    rig.spinUntil([&] { return !rig.linkBusy(false); }, 20000);
}
BENCHMARK(BM_DragDuringTransfer)
    ->ArgNames({"transfer", "silent"})
    ->ArgsProduct({{kZwaveRead, kRecallReadAll, kBackup}, {kAnswersLate, kGoesSilent}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
