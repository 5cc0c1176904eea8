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
#include "gui/app/Ribbon.h"
#include "gui/app/StepSlider.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "support/LaterRequest.h"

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
    void silentNewHostLeavesTheWorkingLink();
    void editsMadeWithNoLinkAreAskedAboutOnConnect();
    void rememberedAddressIdentityAndReadingAgain();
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

    // While the new host is being tried (it has accepted, but not yet answered its identity
    // requests), edits still reach the working one. Its answers are slowed down so that this
    // moment lasts.
    second.host.setLatency(std::chrono::milliseconds(1200));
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
    second.host.setLatency(std::chrono::milliseconds(0));

    // Once the new host has answered, the old one is told that we leave, and the new one is
    // read.
    const int before = shell.synchronisations;
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(first.count(138), size_t{1}, kWaitMs);
    QVERIFY(first.host.waitForClient(false, std::chrono::seconds(5)));
    QVERIFY(second.host.hasClient());
    QCOMPARE(second.count(128), size_t{2});  // asked when tried, and again by the read-all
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

void LinkedFirstUseTest::silentNewHostLeavesTheWorkingLink() {
    SimHost first;
    sim::SimHostOptions mute;
    mute.silentAfter = std::chrono::milliseconds(0);  // accepts, then never says a word
    SimHost silent(mute);
    Shell shell(kEnglish);
    // "localhost" is read as --tcp and the command line read it.
    shell.clickConnect(QStringLiteral("localhost"), first.host.port());
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations == 1 && !shell.frame->syncDialogOpen(),
                             kWaitMs);
    QCOMPARE(shell.settings.ipAddress(), QStringLiteral("127.0.0.1"));
    const QString model = shell.controller.identity().moduleName;

    ConnectDialog* dialog = shell.clickConnect(QStringLiteral("127.0.0.1"), silent.host.port());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->attemptRunning(), kWaitMs);
    QCOMPARE(dialog->errorLine()->text(),
             QStringLiteral("No answer from 127.0.0.1:%1! The current connection stays.")
                 .arg(silent.host.port()));
    // The working processor was never told goodbye, nobody reports a lost network, and edits
    // still reach it.
    QCOMPARE(first.count(138), size_t{0});
    QVERIFY(first.host.hasClient());
    QVERIFY(shell.controller.isConnected());
    QCOMPARE(shell.controller.identity().moduleName, model);
    QCOMPARE(shell.settings.ipPort(), int(first.host.port()));
    first.processor.clearLog();
    shell.edit(27);
    QTRY_VERIFY_WITH_TIMEOUT(first.count(9) == 1, kWaitMs);
    QTest::qWait(500);
    QVERIFY(shell.box("linkLostBox") == nullptr);
    QVERIFY(shell.box("hostTimeoutBox") == nullptr);
    QVERIFY(shell.view()->timersRunning());
}

void LinkedFirstUseTest::editsMadeWithNoLinkAreAskedAboutOnConnect() {
    const MasterVolumeSpec& music = VolumeSpec(MasterVolume::Music);
    struct Case {
        QMessageBox::StandardButton answer;  // Yes: write the PC's, No: read the processor's
        bool connected;
        bool keepsEdit;
    };
    for (const Case c : {Case{QMessageBox::Yes, true, true}, Case{QMessageBox::No, true, false},
                         Case{QMessageBox::Cancel, false, true}}) {
        SimHost sim;
        Shell shell(kEnglish);
        const int factory = shell.controller.paramValue(music.group, music.param);
        const int edited = factory == 40 ? 41 : 40;
        shell.edit(edited);  // no link yet
        QCOMPARE(shell.controller.paramValue(music.group, music.param), edited);
        shell.prompts.answer = c.answer;
        shell.clickConnect(QStringLiteral("127.0.0.1"), sim.host.port());
        QTRY_COMPARE_WITH_TIMEOUT(shell.prompts.questions.size(), size_t{1}, kWaitMs);
        QVERIFY(shell.prompts.questions.front().contains(QStringLiteral("no processor")));
        if (c.connected) {
            QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations == 1 && !shell.frame->syncDialogOpen(),
                                     kWaitMs);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!shell.controller.isConnected(), kWaitMs);
            QCOMPARE(sim.count(48), size_t{0});
        }
        QCOMPARE(sim.count(49) > 0, c.answer == QMessageBox::Yes);
        QCOMPARE(shell.controller.paramValue(music.group, music.param),
                 c.keepsEdit ? edited : factory);
    }
}

void LinkedFirstUseTest::rememberedAddressIdentityAndReadingAgain() {
    SimHost sim;
    Shell shell(kEnglish);
    shell.settings.setIpAddress(QStringLiteral("127.0.0.1"));
    shell.settings.setIpPort(sim.host.port());
    // No USB processor at start: the remembered address is one click away.
    shell.view()->startUp();
    QPushButton* remembered = shell.frame->rememberedAddressButton();
    QTRY_VERIFY_WITH_TIMEOUT(remembered->isVisible(), kWaitMs);
    QCOMPARE(remembered->text(), QStringLiteral("Connect to 127.0.0.1:%1").arg(sim.host.port()));
    QTest::mouseClick(remembered, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations == 1 && !shell.frame->syncDialogOpen(),
                             kWaitMs);
    QVERIFY(!remembered->isVisible());

    // The status bar says what the tool is connected to.
    shell.frame->updateStatusBar();
    const QString identity = shell.frame->identityPane()->text();
    QVERIFY2(identity.startsWith(QStringLiteral("127.0.0.1:%1 · ").arg(sim.host.port())),
             qPrintable(identity));
    QVERIFY2(identity.contains(shell.controller.identity().moduleName), qPrintable(identity));

    // "Read device again" reads everything over the same link.
    sim.processor.clearLog();
    QAction* again = shell.frame->findChild<QAction*>(QStringLiteral("readAgainAction"));
    QVERIFY(again != nullptr);
    QCOMPARE(again->text(), QStringLiteral("Read device again"));
    again->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations == 2 && !shell.frame->syncDialogOpen(),
                             kWaitMs);
    QCOMPARE(sim.count(128), size_t{1});
    QCOMPARE(sim.count(48), size_t{63});
    QCOMPARE(sim.count(138), size_t{0});
    QCOMPARE(sim.host.stats().clientsAccepted, uint64_t{1});
    // The ribbon has it too.
    QVERIFY(shell.frame->ribbon()->element(-1, cmd::kReadAgain) != nullptr);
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
    QCOMPARE(shell.prompts.messages.back(),
             QStringLiteral("Mode file version not support!\n") + QDir::toNativeSeparators(cut));
    QVERIFY(test::LaterRequestArrived(
        shell.controller.device(), [&](uint8_t command) { return sim.count(command); }, kWaitMs));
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
