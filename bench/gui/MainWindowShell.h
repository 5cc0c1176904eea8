#pragma once

// The whole main window as the application wires it (its own settings in a temporary folder, no
// processor unless the HID backend given brings one), for the page and window benchmarks. It
// opens on the microphone page at 1920x1080.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <utility>

#include "core/link/HidBackend.h"
#include "gui/app/AppSettings.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/app/QtEventSink.h"

namespace dsptuner {

struct MainWindowShell {
    QTemporaryDir dir;
    QtEventSink events;
    LinkController controller;
    Language language;
    AppSettings settings{
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat)};
    Notices notices{language};
    DialogPrompts prompts;
    std::unique_ptr<MainFrame> frame;

    explicit MainWindowShell(std::unique_ptr<HidBackend> hid) : controller(events, std::move(hid)) {
        frame = std::make_unique<MainFrame>(
            ShellServices{controller, notices, language, settings, prompts});
        frame->resize(1920, 1080);
        frame->show();
        frame->view()->ShowPage(kPageMicEffects, 0);
        QApplication::processEvents();
    }
    ~MainWindowShell() {
        frame.reset();
        controller.shutdown();
        events.close();
    }
    MainWindowShell(const MainWindowShell&) = delete;
    MainWindowShell& operator=(const MainWindowShell&) = delete;
};

}  // namespace dsptuner
