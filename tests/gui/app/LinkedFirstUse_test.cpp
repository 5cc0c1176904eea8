// The shell on the real LinkController against simulated processors on loopback, as a new user
// meets it: addresses typed into the connection dialog, switching from one host to another
// without losing the working link, notices that tell the truth when the link or a preset transfer
// fails, and preset files that cannot be read or written. Every wait is bounded.

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <fstream>
#include <memory>

#include "FakeController.h"
#include "gui/app/AppSettings.h"
#include "gui/app/CommandIds.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/ControlSurface.h"
#include "gui/app/DemoProcessor.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/QtEventSink.h"
#include "gui/app/StepSlider.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"

using namespace dsptuner;
using dsptuner::test::ScriptedPrompts;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kWaitMs = 15000;

// One simulated processor with its network host on a free loopback port.
struct SimHost {
    sim::SimProcessor processor;
    sim::SimTcpHost host;

    explicit SimHost(sim::SimHostOptions options = {}) : host(processor, withFreePort(options)) {
        std::string error;
        if (!host.start(&error)) {
            qFatal("simulator host: %s", error.c_str());
        }
    }
    static sim::SimHostOptions withFreePort(sim::SimHostOptions options) {
        options.port = 0;
        return options;
    }
    size_t count(uint8_t command) const {
        size_t n = 0;
        for (const sim::SimLogEntry& entry : processor.log()) {
            n += entry.command() == command ? 1 : 0;
        }
        return n;
    }
};

struct Shell {
    QTemporaryDir dir;
    QtEventSink events;  // outlives the controller's threads
    LinkController controller;
    ScriptedPrompts prompts;
    Language language;
    AppSettings settings;
    Notices notices;
    std::unique_ptr<MainFrame> frame;
    int synchronisations = 0;

    explicit Shell(int languageIndex = kChinese)
        : controller(events, std::unique_ptr<HidBackend>(new NoHidBackend)),
          settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")),
                                               QSettings::IniFormat)),
          notices(language) {
        language.setIndex(languageIndex);
        frame = std::make_unique<MainFrame>(
            ShellServices{controller, notices, language, settings, prompts});
        QObject::connect(&events, &QtEventSink::eventArrived, frame->view(),
                         &MainView::handleEvent);
        QObject::connect(frame->view(), &MainView::synchronised, frame.get(),
                         [this] { ++synchronisations; });
        frame->resize(1280, 800);
        frame->view()->ShowPage(kPageMicEffects, 0);
        frame->show();
    }
    ~Shell() {
        controller.device().parametersChanged = false;
        frame.reset();
        controller.shutdown();
        events.close();
    }

    MainView* view() { return frame->view(); }
    ConnectDialog* clickConnect(const QString& address, int port) {
        frame->openConnectDialog();
        ConnectDialog* dialog = frame->connectDialog();
        dialog->addressEdit()->setText(address);
        dialog->portSpin()->setValue(port);
        QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
        return dialog;
    }
    // Connects and waits for the read-all to be accepted.
    bool connectAndSync(const SimHost& sim) {
        const int before = synchronisations;
        clickConnect(QStringLiteral("127.0.0.1"), sim.host.port());
        return QTest::qWaitFor([&] { return synchronisations > before; }, kWaitMs) &&
               !frame->syncDialogOpen();
    }
    // An edit from the control surface (the music volume).
    void edit(int value) {
        emit frame->surface()
            ->volumeSlider(MasterVolume::Music, kInputCategory)
            ->userChanged(value);
    }
    QMessageBox* box(const char* name) const {
        return frame->findChild<QMessageBox*>(QString::fromLatin1(name));
    }
};

int ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace

class LinkedFirstUseTest : public QObject {
    Q_OBJECT
private slots:
    void mistypedAddressNeverReachesAnotherUnit();
    void switchingHostsKeepsTheWorkingLinkUntilTheNewOneAnswered();
    void failedSwitchLeavesTheWorkingLinkAsItWas();
    void connectingToTheSameHostAgainKeepsTheLink();
    void receiveErrorIsToldAndTheConnectedNoticeGoes();
    void partialWriteAllShowsABoxThatStays();
    void damagedAndUnwritablePresets();
};

void LinkedFirstUseTest::mistypedAddressNeverReachesAnotherUnit() {
    SimHost sim;
    Shell shell(kEnglish);
    // "127.0.0.1000" would be some other address if read loosely; nothing may be tried.
    ConnectDialog* dialog = shell.clickConnect(QStringLiteral("127.0.0.1000"), sim.host.port());
    QCOMPARE(dialog->errorLine()->text(), QStringLiteral("Invalid IP address!"));
    QVERIFY(!dialog->attemptRunning());
    QTest::qWait(100);
    QCOMPARE(sim.host.stats().clientsAccepted, uint64_t{0});

    // The same address with leading zeros and the port pasted with it.
    dialog->addressEdit()->selectAll();
    QApplication::clipboard()->setText(QStringLiteral("127.000.000.001:%1").arg(sim.host.port()));
    dialog->addressEdit()->paste();
    const int before = shell.synchronisations;
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    QCOMPARE(shell.settings.ipAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(shell.settings.ipPort(), int(sim.host.port()));
}

void LinkedFirstUseTest::switchingHostsKeepsTheWorkingLinkUntilTheNewOneAnswered() {
    SimHost first;
    SimHost second;
    Shell shell;
    QVERIFY(shell.connectAndSync(first));
    first.processor.clearLog();

    // While the new host is being tried (it has accepted, but not yet shown that it will
    // serve us), edits still reach the working one.
    shell.clickConnect(QStringLiteral("127.0.0.1"), second.host.port());
    QVERIFY(shell.controller.connectAttemptRunning());
    QTRY_VERIFY_WITH_TIMEOUT(
        shell.controller.awaitingNewHost() || !shell.controller.connectAttemptRunning(), kWaitMs);
    if (shell.controller.awaitingNewHost()) {
        QVERIFY(second.host.hasClient());
        shell.edit(33);
        QTRY_VERIFY2_WITH_TIMEOUT(
            first.count(9) == 1,
            qPrintable(
                QStringLiteral("first %1, second %2").arg(first.count(9)).arg(second.count(9))),
            kWaitMs);
        QVERIFY(first.host.hasClient());
        QCOMPARE(first.count(138), size_t{0});
    }

    // Once the new host has answered, the old one is told that we leave, and the new one is
    // read.
    const int before = shell.synchronisations;
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(first.count(138), size_t{1}, kWaitMs);
    QVERIFY(first.host.waitForClient(false, std::chrono::seconds(5)));
    QVERIFY(second.host.hasClient());
    QCOMPARE(second.count(128), size_t{1});
    QCOMPARE(second.count(48), size_t{63});
    QCOMPARE(shell.controller.linkKind(), LinkKind::Tcp);
    QCOMPARE(shell.settings.ipPort(), int(second.host.port()));

    // Edits now go to the new host only.
    first.processor.clearLog();
    shell.edit(44);
    QTRY_VERIFY_WITH_TIMEOUT(second.count(9) >= 1, kWaitMs);
    QCOMPARE(first.count(9), size_t{0});
    // The old link ended on request: nobody is told it was lost.
    QTest::qWait(1000);
    QVERIFY(shell.box("linkLostBox") == nullptr);
    QVERIFY(shell.view()->timersRunning());
}

void LinkedFirstUseTest::failedSwitchLeavesTheWorkingLinkAsItWas() {
    SimHost first;
    SimHost busy;
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync(first));

    // Nobody listens there.
    ConnectDialog* dialog = shell.clickConnect(QStringLiteral("127.0.0.1"), ClosedPort());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->attemptRunning(), kWaitMs);
    QCOMPARE(dialog->errorLine()->text(),
             QStringLiteral("Connect failed. Error %1").arg(ECONNREFUSED));

    // A host that serves someone else.
    Device other;
    TcpTransport holder(other);
    QVERIFY(holder.Connect("127.0.0.1", busy.host.port()).connected);
    QVERIFY(busy.host.waitForClient(true, std::chrono::seconds(5)));
    dialog = shell.clickConnect(QStringLiteral("127.0.0.1"), busy.host.port());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->attemptRunning(), kWaitMs);
    QCOMPARE(dialog->errorLine()->text(), QStringLiteral("Host is connected!"));
    QCOMPARE(busy.host.stats().clientsRefused, uint64_t{1});

    // The working link is as it was: connected, polled, edits arrive, nothing was closed.
    QVERIFY(shell.controller.isConnected());
    QVERIFY(first.host.hasClient());
    QCOMPARE(first.count(138), size_t{0});
    QVERIFY(shell.view()->timersRunning());
    QVERIFY(!shell.view()->hostBusy());
    first.processor.clearLog();
    shell.edit(21);
    QTRY_VERIFY_WITH_TIMEOUT(first.count(9) == 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(first.count(14) > 0, kWaitMs);
    QCOMPARE(shell.settings.ipPort(), int(first.host.port()));
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->connectionPane()->text(), QStringLiteral("IP:Connected"));
    holder.Disconnect(false);
}

void LinkedFirstUseTest::connectingToTheSameHostAgainKeepsTheLink() {
    SimHost sim;
    Shell shell;
    QVERIFY(shell.connectAndSync(sim));
    QVERIFY(shell.connectAndSync(sim));  // read again over the same link
    QCOMPARE(sim.host.stats().clientsAccepted, uint64_t{1});
    QCOMPARE(sim.host.stats().clientsRefused, uint64_t{0});
    QCOMPARE(sim.count(138), size_t{0});
    QCOMPARE(sim.count(128), size_t{2});
}

void LinkedFirstUseTest::receiveErrorIsToldAndTheConnectedNoticeGoes() {
    SimHost sim;
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync(sim));
    // The balloon of the connect, held on for the test.
    shell.notices.ShowTrayNotice(QStringLiteral("Information"), QStringLiteral("Device connected!"),
                                 600000);
    QVERIFY(shell.notices.trayNoticeShown());

    sim.host.closeClient();  // the cable pulled on the network side
    QTRY_VERIFY_WITH_TIMEOUT(!shell.notices.trayNoticeShown(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(shell.box("linkLostBox") != nullptr, kWaitMs);
    QCOMPARE(shell.box("linkLostBox")->text(),
             QStringLiteral("The network connection to the host was lost. Check the processor's "
                            "power and network cable!"));
    QVERIFY(!shell.controller.isConnected());
    QVERIFY(!shell.view()->timersRunning());
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->connectionPane()->text(), QStringLiteral("Disconnected"));
    QCOMPARE(shell.frame->findChildren<QMessageBox*>().size(), 1);  // one message, not two

    // Connected again, a later notice of another kind is left alone when the link is closed on
    // purpose.
    QVERIFY(shell.connectAndSync(sim));
    shell.notices.ShowTrayNotice(QStringLiteral("Information"), QStringLiteral("Other"), 600000);
    shell.controller.closeLink(true);
    QTest::qWait(1500);
    QVERIFY(shell.notices.trayNoticeShown());
    QCOMPARE(shell.frame->findChildren<QMessageBox*>(QStringLiteral("linkLostBox")).size(), 1);
}

void LinkedFirstUseTest::partialWriteAllShowsABoxThatStays() {
    sim::SimHostOptions slow;
    slow.latency = std::chrono::milliseconds(15);  // a transfer long enough to cut in two
    SimHost sim(slow);
    Shell shell;
    QVERIFY(shell.connectAndSync(sim));
    const QString preset = shell.dir.filePath(QStringLiteral("party.mode"));
    QVERIFY(shell.controller.saveModeFile(preset));
    sim.processor.clearLog();

    shell.prompts.openPath = preset;
    shell.frame->runCommand(cmd::kLoadFileIn);
    QTRY_VERIFY_WITH_TIMEOUT(sim.count(49) >= 2, kWaitMs);
    sim.host.closeClient();
    QTRY_VERIFY_WITH_TIMEOUT(shell.box("writeAllFailedBox") != nullptr, kWaitMs);
    QVERIFY(sim.count(49) < 63);
    QMessageBox* box = shell.box("writeAllFailedBox");
    QVERIFY(box->text().contains(QStringLiteral("机器中现在可能只有部分预设参数")));
    QCOMPARE(box->windowTitle(), QStringLiteral("错误"));
    // It stays until dismissed, well past any notice's time.
    QTest::qWait(3500);
    QVERIFY(shell.box("writeAllFailedBox") != nullptr && box->isVisible());
    QVERIFY(!shell.frame->syncDialogOpen());
    box->close();
    QTRY_VERIFY_WITH_TIMEOUT(shell.box("writeAllFailedBox") == nullptr, kWaitMs);
}

void LinkedFirstUseTest::damagedAndUnwritablePresets() {
    SimHost sim;
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync(sim));
    const QString whole = shell.dir.filePath(QStringLiteral("whole.mode"));
    QVERIFY(shell.controller.saveModeFile(whole));

    // The right version, cut short.
    QFile in(whole);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = shell.dir.filePath(QStringLiteral("cut.mode"));
    QFile out(cut);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(1000));
    out.close();
    sim.processor.clearLog();
    shell.prompts.openPath = cut;
    shell.frame->runCommand(cmd::kLoadFileIn);
    QCOMPARE(
        shell.prompts.messages.back(),
        QStringLiteral("The file is damaged or not a preset!\n") + QDir::toNativeSeparators(cut));
    // Another version keeps its own message.
    QByteArray other = bytes;
    other[0] = 19;
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(other);
    out.close();
    shell.frame->runCommand(cmd::kLoadFileIn);
    QCOMPARE(shell.prompts.messages.back(), QStringLiteral("Mode file version not support!"));
    QTest::qWait(200);
    QCOMPARE(sim.count(49), size_t{0});  // nothing was written to the processor

    // A folder that is not there: the system's code and the path.
    const QString nowhere = shell.dir.filePath(QStringLiteral("usb/party.mode"));
    shell.prompts.savePath = nowhere;
    shell.frame->runCommand(cmd::kSaveFileIn);
    QCOMPARE(shell.prompts.titles.back(), QStringLiteral("Can't write to file"));
    QCOMPARE(shell.prompts.messages.back(),
             QStringLiteral("Errcode=%1,Can't write to file:\n%2\nProbaby it is write protected.")
                 .arg(ENOENT)
                 .arg(QDir::toNativeSeparators(nowhere)));
    QCOMPARE(sim.count(4), size_t{0});  // the mode is not stored when the file failed
}

QTEST_MAIN(LinkedFirstUseTest)
#include "LinkedFirstUse_test.moc"
