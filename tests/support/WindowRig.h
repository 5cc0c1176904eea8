#pragma once

// For the window tests (Qt Test): the main window on the real LinkController against the
// simulated processor over TCP on loopback, with its settings in a temporary folder. Connect,
// wait for the read-all, then drive the window and read back what the simulator received. The
// window test rigs build on this one; every wait is bounded.

#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/app/AppSettings.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/DemoProcessor.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/QtEventSink.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

namespace dsptuner::test {

inline sim::SimHostOptions LoopbackHost() {
    sim::SimHostOptions options;
    options.port = 0;
    return options;
}

// `PromptsT` answers the window's questions (a scripted stand-in for the message boxes).
template <class PromptsT>
struct WindowRig {
    QTemporaryDir dir;
    sim::SimProcessor processor;
    sim::SimTcpHost host;
    QtEventSink events;  // outlives the controller's threads
    LinkController controller;
    PromptsT prompts;
    Language language;
    AppSettings settings;
    Notices notices;
    std::unique_ptr<MainFrame> frame;
    int synchronisations = 0;
    int connectWaitMs = 10000;  // for the read-all of a connection

    // Makes the USB access from the simulated processor; no USB device when empty.
    using HidFactory = std::function<std::unique_ptr<HidBackend>(sim::SimProcessor&)>;

    // `page` is shown before the window opens when not negative.
    explicit WindowRig(int languageIndex, sim::SimProcessorOptions options = {}, int page = -1,
                       const HidFactory& hid = {})
        : processor(options),
          host(processor, LoopbackHost()),
          controller(events, hid ? hid(processor) : std::unique_ptr<HidBackend>(new NoHidBackend)),
          settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")),
                                               QSettings::IniFormat)),
          notices(language) {
        language.setIndex(languageIndex);
        std::string error;
        if (!host.start(&error)) {
            qFatal("simulator host: %s", error.c_str());
        }
        frame = std::make_unique<MainFrame>(
            ShellServices{controller, notices, language, settings, prompts});
        QObject::connect(&events, &QtEventSink::eventArrived, frame->view(),
                         &MainView::handleEvent);
        QObject::connect(frame->view(), &MainView::synchronised, frame.get(),
                         [this] { ++synchronisations; });
        frame->resize(1280, 800);
        if (page >= 0) {
            frame->view()->ShowPage(page, 0);
        }
        frame->show();
    }
    ~WindowRig() {
        frame.reset();
        controller.shutdown();
        events.close();
    }
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    MainView* view() { return frame->view(); }
    QString noticeText() const { return notices.popup() ? notices.popup()->text() : QString(); }

    // The connection dialog's "connect" with the given port on 127.0.0.1.
    ConnectDialog* clickConnect(int port) {
        frame->openConnectDialog();
        ConnectDialog* dialog = frame->connectDialog();
        dialog->addressEdit()->setText(QStringLiteral("127.0.0.1"));
        dialog->portSpin()->setValue(port);
        QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
        return dialog;
    }
    // Connects to the simulator's host; true once the read-all was accepted and its dialog has
    // closed.
    bool connectAndSync() {
        const int before = synchronisations;
        clickConnect(host.port());
        return QTest::qWaitFor([&] { return synchronisations > before; }, connectWaitMs) &&
               !frame->syncDialogOpen();
    }

    // The messages of one command the simulator received, oldest first.
    std::vector<std::vector<uint8_t>> sent(uint8_t command) const {
        std::vector<std::vector<uint8_t>> out;
        for (const sim::SimLogEntry& entry : processor.log()) {
            if (entry.command() == command) {
                out.push_back(entry.message);
            }
        }
        return out;
    }
    size_t count(uint8_t command) const { return sent(command).size(); }
};

}  // namespace dsptuner::test
