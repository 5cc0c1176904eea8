// The main window on the real LinkController against the simulated processor on loopback: the
// read-all after a connect, writes on the wire, mode and preset commands, the device events, the
// synchronisation guard and closing. Every wait is bounded.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <memory>

#include <poll.h>

#include "FakeController.h"
#include "core/link/HotplugMonitor.h"
#include "core/link/SendPrimitives.h"
#include "core/model/Encoding.h"
#include "core/model/Modes.h"
#include "gui/app/AppSettings.h"
#include "gui/app/CommandIds.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/ControlSurface.h"
#include "gui/app/DemoProcessor.h"
#include "gui/app/HostedPage.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/QtEventSink.h"
#include "gui/app/Ribbon.h"
#include "gui/app/StepSlider.h"
#include "gui/app/SyncDialog.h"
#include "gui/pages/LocationPage.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "sim/SimUsbEndpoint.h"
#include "support/LaterRequest.h"
#include "support/WindowRig.h"

using namespace dsptuner;
using dsptuner::test::ScriptedPrompts;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kWaitMs = 10000;
const QString kUsbPath = QStringLiteral("/dev/hidraw-sim");

// The processor's USB interface, in process: one HID device on the simulator's endpoint.
class SimHidBackend : public HidBackend {
public:
    explicit SimHidBackend(sim::SimProcessor& processor) : m_processor(processor) {}
    std::vector<HidDeviceInfo> enumerate() override {
        return {{"/dev/hidraw0", 0x046d, 0xc077},  // a mouse, never opened
                {kUsbPath.toStdString(), kProcessorVendorId, kProcessorProductId}};
    }
    HidOpenResult open(const std::string& path) override {
        if (path != kUsbPath.toStdString()) {
            return {nullptr, EACCES};
        }
        return {std::make_unique<Handle>(std::make_unique<sim::SimUsbEndpoint>(m_processor)), 0};
    }

private:
    class Handle : public HidDevice {
    public:
        explicit Handle(std::unique_ptr<sim::SimUsbEndpoint> endpoint)
            : m_endpoint(std::move(endpoint)) {}
        int read(uint8_t* buffer, size_t length, int timeoutMs) override {
            return m_endpoint->read(buffer, length, timeoutMs);
        }
        int write(const uint8_t* report, size_t length) override {
            return m_endpoint->write(report, length);
        }

    private:
        std::unique_ptr<sim::SimUsbEndpoint> m_endpoint;
    };
    sim::SimProcessor& m_processor;
};

// Writes a centi-encoded value (float v / 100) into the simulator's working memory.
void SetSimCenti(sim::SimProcessor& processor, uint8_t group, uint8_t param, int value) {
    sim::ParamMemory memory = processor.paramMemory();
    const auto record = sim::FindRecord(memory, group, param);
    QVERIFY(record.has_value());
    const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(value) / 100.0f);
    for (int i = 0; i < 4; ++i) {
        memory[record->valueOffset + static_cast<size_t>(i)] =
            static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
    processor.setParamMemory(memory);
}

struct LinkedShell : test::WindowRig<ScriptedPrompts> {
    explicit LinkedShell(sim::SimProcessorOptions options = {}, int languageIndex = kChinese,
                         bool withUsb = false)
        : WindowRig(languageIndex, options, kPageMicEffects,
                    withUsb ? HidFactory([](sim::SimProcessor& processor) {
                        return std::unique_ptr<HidBackend>(new SimHidBackend(processor));
                    })
                            : HidFactory()) {}

    ControlSurface& surface() { return *frame->surface(); }
};

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Show ? 1 : 0;
        return false;
    }
};

}  // namespace

class LinkedShellTest : public QObject {
    Q_OBJECT
private slots:
    void connectReadsAllAndShowsTheProcessorsValues();
    void muteClicksSendZeroThenHundred();
    void loadModeAsksOnlyWhenParametersChanged();
    void aModeTheProcessorLoadsItselfIsCoveredByTheSyncDialog();
    void presetButtonsWithoutDevice_data();
    void presetButtonsWithoutDevice();
    void namedPresetIsStoredIntoItsModeAfterWriteAll();
    void identityErrorShownOnce();
    void busyHostClosesTheLink();
    void closingWithChangesAsksAndCancelKeepsRunning();
    void refusedConnectionKeepsTheUsbLink();
    void syncGuardClosesTheNetworkLink();
    void parameterErrorShownOnce();
    void usbArrivalAndRemoval();
    void compressorChannelBecomesTheLastOutputChannel();
    void quittingWhileLocatingStopsTheLocateFirst();
    void aHotplugMonitorThatEndedIsStartedAgain();
};

void LinkedShellTest::connectReadsAllAndShowsTheProcessorsValues() {
    LinkedShell shell;
    sim::SimProcessor* processor = &shell.processor;
    SetSimCenti(*processor, 1, 14, 37);  // microphone volume
    SetSimCenti(*processor, 4, 12, 23);  // music volume
    SetSimCenti(*processor, 2, 29, 0);   // echo off
    QVERIFY(shell.connectAndSync());

    // Identity, mode, the 63 blocks of the image, the settings, the remote table.
    const std::vector<uint8_t> commands = processor->commandLog();
    QVERIFY(commands.size() >= 5 + 63 + 2);
    QCOMPARE(Bytes(commands.begin(), commands.begin() + 6), (Bytes{128, 127, 129, 126, 7, 48}));
    QCOMPARE(shell.count(48), size_t{63});
    QCOMPARE(shell.sent(48).back(), (Bytes{48, 0x0D, 0x90, 46}));
    QCOMPARE(shell.count(146), size_t{1});
    QCOMPARE(shell.count(98), size_t{1});

    for (int category : {kInputCategory, kOutputCategory}) {
        QCOMPARE(shell.surface().volumeSlider(MasterVolume::Mic, category)->value(), 37);
        QCOMPARE(shell.surface().volumeSlider(MasterVolume::Music, category)->value(), 23);
        QVERIFY(shell.surface().muteBox(MasterVolume::Echo, category)->isChecked());
        QVERIFY(!shell.surface().muteBox(MasterVolume::Mic, category)->isChecked());
    }
    QCOMPARE(shell.surface().volumeLabel(MasterVolume::Mic, kInputCategory)->text(),
             QStringLiteral("话筒音量: 37"));
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->connectionPane()->text(), QStringLiteral("IP：已连接"));
    QVERIFY(shell.frame->connectionPane()->styleSheet().contains(QStringLiteral("#009600")));
    QVERIFY(!shell.frame->connectDialog()->isVisible());
    QCOMPARE(shell.settings.ipAddress(), QStringLiteral("127.0.0.1"));

    // The status poll runs every 500 ms once the transfer has ended.
    QTRY_VERIFY_WITH_TIMEOUT(shell.count(14) > 0, kWaitMs);
}

void LinkedShellTest::muteClicksSendZeroThenHundred() {
    LinkedShell shell;
    QVERIFY(shell.connectAndSync());
    QCheckBox* box = shell.surface().muteBox(MasterVolume::Mic, kInputCategory);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    // A user's second click comes after the first write has gone out.
    QTRY_COMPARE_WITH_TIMEOUT(shell.count(9), size_t{1}, kWaitMs);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QTRY_COMPARE_WITH_TIMEOUT(shell.count(9), size_t{2}, kWaitMs);
    // 9, 0, group 1, param 15, one value: float 0.0, then float(100 / 100 + 0.0000001), the
    // float just above 1.0.
    QCOMPARE(shell.sent(9)[0], (Bytes{9, 0, 1, 15, 1, 0x00, 0x00, 0x00, 0x00}));
    QCOMPARE(shell.sent(9)[1], (Bytes{9, 0, 1, 15, 1, 0x3F, 0x80, 0x00, 0x01}));
    QVERIFY(!box->isChecked());
}

void LinkedShellTest::loadModeAsksOnlyWhenParametersChanged() {
    LinkedShell shell(sim::SimProcessorOptions{}, kEnglish);
    QVERIFY(shell.connectAndSync());
    QVERIFY(!shell.controller.parametersChanged());
    const int before = shell.synchronisations;
    shell.frame->runCommand(cmd::kLoadModeItem0 + 1);
    QVERIFY(shell.prompts.questions.empty());
    QTRY_VERIFY_WITH_TIMEOUT(shell.count(5) > 0, kWaitMs);
    QCOMPARE(shell.sent(5), std::vector<Bytes>{(Bytes{5, 1})});
    // The processor answers 5 and is read back.
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    QCOMPARE(shell.processor.currentMode(), 1);
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->modePane()->text(), QStringLiteral("Current Mode:M2"));

    // An acknowledged edit marks the parameters changed; the next load asks, and No sends
    // nothing.
    emit shell.surface().volumeSlider(MasterVolume::Effect, kInputCategory)->userChanged(12);
    QTRY_VERIFY_WITH_TIMEOUT(shell.controller.parametersChanged(), kWaitMs);
    shell.prompts.answer = QMessageBox::No;
    shell.frame->runCommand(cmd::kLoadModeItem0 + 2);
    QCOMPARE(shell.prompts.questions,
             std::vector<QString>{QStringLiteral("Setting changed ! Are you sure load mode 3?")});
    QVERIFY(test::LaterRequestArrived(
        shell.controller.device(), [&](uint8_t command) { return shell.count(command); }, kWaitMs));
    QCOMPARE(shell.count(5), size_t{1});
}

// A mode chosen on the processor (its remote's Mode key) is announced with the same answer a
// mode load gets: the read-all it starts covers the pages like any other, then lets them go.
void LinkedShellTest::aModeTheProcessorLoadsItselfIsCoveredByTheSyncDialog() {
    LinkedShell shell(sim::SimProcessorOptions{}, kEnglish);
    QVERIFY(shell.connectAndSync());
    const int before = shell.synchronisations;
    // Slow enough that the read-all is seen running (70 requests, 10 ms each way).
    shell.host.setLatency(std::chrono::milliseconds(10));
    // Not through the window: nothing of the frame's own asks for the dialog.
    QVERIFY(LoadDeviceMode(shell.controller.device(), 1));
    QTRY_VERIFY_WITH_TIMEOUT(shell.frame->syncDialogOpen(), kWaitMs);
    QCOMPARE(shell.synchronisations, before);
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.frame->syncDialogOpen(), kWaitMs);
    QCOMPARE(shell.controller.device().currentMode.load(), 1);
}

void LinkedShellTest::presetButtonsWithoutDevice_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("notice");
    QTest::newRow("zh") << int(kChinese) << QStringLiteral("请先连接设备!");
    QTest::newRow("en") << int(kEnglish) << QStringLiteral("Please connect device!");
}

void LinkedShellTest::presetButtonsWithoutDevice() {
    QFETCH(int, language);
    QFETCH(QString, notice);
    LinkedShell shell(sim::SimProcessorOptions{}, language);
    shell.prompts.openPath = shell.dir.filePath(QStringLiteral("m1.mode"));
    for (int id : {cmd::kLoadFileIn, cmd::kLoadFileOut, cmd::kSaveFileIn, cmd::kSaveFileOut,
                   cmd::kOpen, cmd::kSave}) {
        shell.frame->runCommand(id);
        QCOMPARE(shell.noticeText(), notice);
    }
    QCOMPARE(shell.notices.popup()->shownCount(), 6);
    // At least long enough to read.
    QCOMPARE(shell.notices.popup()->intervalMs(),
             std::max(1100, NoticeReadingMs(shell.notices.popup()->text())));
    QVERIFY(shell.prompts.proposedNames.empty());
    QVERIFY(shell.processor.log().empty());
    QVERIFY(!QFile::exists(shell.prompts.openPath));
}

void LinkedShellTest::namedPresetIsStoredIntoItsModeAfterWriteAll() {
    LinkedShell shell;
    QVERIFY(shell.connectAndSync());
    const QString preset = shell.dir.filePath(QStringLiteral("M3-party.mode"));
    QVERIFY(shell.controller.saveModeFile(preset));
    shell.processor.clearLog();

    shell.prompts.openPath = preset;
    const int before = shell.synchronisations;
    shell.frame->runCommand(cmd::kLoadFileIn);
    QVERIFY(shell.frame->syncDialogOpen());
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    QVERIFY(!shell.frame->syncDialogOpen());
    QTRY_VERIFY_WITH_TIMEOUT(shell.count(4) > 0, kWaitMs);

    QCOMPARE(shell.count(49), size_t{63});
    QCOMPARE(shell.count(50), size_t{1});
    std::vector<Bytes> modeCommands;
    bool afterEnd = false;
    for (const sim::SimLogEntry& entry : shell.processor.log()) {
        afterEnd = afterEnd || entry.command() == 50;
        if (entry.command() == 3 || entry.command() == 4) {
            QVERIFY2(afterEnd, "the mode is stored only after the write-all");
            modeCommands.push_back(entry.message);
        }
    }
    QCOMPARE(modeCommands, (std::vector<Bytes>{{3, 2}, {4, 2}}));
    QCOMPARE(shell.processor.currentMode(), 2);
    QCOMPARE(shell.settings.recentFiles().value(0), preset);

    // party.mode leaves the current mode alone.
    const QString plain = shell.dir.filePath(QStringLiteral("party.mode"));
    QVERIFY(QFile::copy(preset, plain));
    shell.prompts.openPath = plain;
    const int second = shell.synchronisations;
    shell.frame->runCommand(cmd::kLoadFileOut);
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > second, kWaitMs);
    QTest::qWait(200);
    QCOMPARE(shell.count(3), size_t{1});
    QCOMPARE(shell.count(49), size_t{126});
}

void LinkedShellTest::identityErrorShownOnce() {
    sim::SimProcessorOptions options;
    options.identity.moduleName = "XYZ9";  // a model the tool does not serve, version 20
    LinkedShell shell(options);
    shell.clickConnect(shell.host.port());
    QTRY_COMPARE_WITH_TIMEOUT(shell.view()->identityErrorsShown(), 1, kWaitMs);
    QCOMPARE(shell.view()->lastIdentityError(), QStringLiteral("E:XYZ9_14 机器型号不匹配!"));
    QTRY_VERIFY_WITH_TIMEOUT(shell.count(138) > 0, kWaitMs);  // with notice
    QVERIFY(!shell.controller.isConnected());
    QVERIFY(!shell.view()->timersRunning());
    QCOMPARE(shell.count(48), size_t{0});  // nothing of the image was read
    QCOMPARE(shell.count(128), size_t{1});

    // A second attempt ends the same way while the box is still open: no second box.
    shell.clickConnect(shell.host.port());
    QTRY_COMPARE_WITH_TIMEOUT(shell.count(138), size_t{2}, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.controller.isConnected(), kWaitMs);
    QCOMPARE(shell.view()->identityErrorsShown(), 1);
    QCOMPARE(shell.frame->findChildren<QMessageBox*>(QStringLiteral("identityErrorBox")).size(), 1);
    QVERIFY(shell.synchronisations == 0);
}

void LinkedShellTest::busyHostClosesTheLink() {
    LinkedShell shell;
    // Another client holds the host.
    Device other;
    TcpTransport first(other);
    QVERIFY(first.Connect("127.0.0.1", shell.host.port()).connected);
    QVERIFY(shell.host.waitForClient(true, std::chrono::seconds(3)));

    shell.clickConnect(shell.host.port());
    QTRY_COMPARE_WITH_TIMEOUT(shell.noticeText(), QStringLiteral("主机已连接其他设备，请先断开!"),
                              kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.controller.isConnected(), kWaitMs);
    QVERIFY(shell.view()->hostBusy());
    // At least long enough to read.
    QCOMPARE(shell.notices.popup()->intervalMs(),
             std::max(3000, NoticeReadingMs(shell.notices.popup()->text())));
    // The transfer that the busy host cut short does not replace the notice.
    QTRY_VERIFY_WITH_TIMEOUT(!shell.controller.syncEngine().isRunning(), kWaitMs);
    QTest::qWait(200);
    QCOMPARE(shell.noticeText(), QStringLiteral("主机已连接其他设备，请先断开!"));
    QVERIFY(!shell.frame->syncDialogOpen());
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->connectionPane()->text(), QStringLiteral("未连接"));
    QCOMPARE(shell.host.stats().clientsRefused, uint64_t{1});
    first.Disconnect(false);
}

void LinkedShellTest::closingWithChangesAsksAndCancelKeepsRunning() {
    LinkedShell shell;
    QVERIFY(shell.connectAndSync());
    emit shell.surface().volumeSlider(MasterVolume::Reverb, kOutputCategory)->userChanged(20);
    QTRY_VERIFY_WITH_TIMEOUT(shell.controller.parametersChanged(), kWaitMs);

    shell.prompts.answer = QMessageBox::Cancel;
    QVERIFY(!shell.frame->close());
    QCOMPARE(shell.prompts.questions.size(), size_t{1});
    QVERIFY(shell.prompts.questions[0].startsWith(QStringLiteral("参数已改动")));
    QVERIFY(shell.frame->isVisible());
    QVERIFY(shell.controller.isConnected());
    QVERIFY(shell.view()->timersRunning());
    // The link keeps working: the status poll goes on, no disconnect notice was sent.
    const size_t polls = shell.count(14);
    QTRY_VERIFY_WITH_TIMEOUT(shell.count(14) >= polls + 2, kWaitMs);
    QCOMPARE(shell.count(138), size_t{0});
    QVERIFY(shell.host.hasClient());

    // No: closes with the disconnect notice.
    shell.prompts.answer = QMessageBox::No;
    QVERIFY(shell.frame->close());
    QTRY_VERIFY_WITH_TIMEOUT(shell.count(138) > 0, kWaitMs);
    QVERIFY(!shell.controller.isConnected());
}

void LinkedShellTest::refusedConnectionKeepsTheUsbLink() {
    LinkedShell shell(sim::SimProcessorOptions{}, kEnglish, /*withUsb=*/true);
    QVERIFY(shell.controller.openUsb());
    QCOMPARE(shell.controller.linkKind(), LinkKind::Usb);
    QCOMPARE(shell.controller.usbDevicePath(), kUsbPath);

    // A port nobody listens on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const int closedPort = probe.serverPort();
    probe.close();
    ConnectDialog* dialog = shell.clickConnect(closedPort);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->attemptRunning(), kWaitMs);
    QCOMPARE(dialog->errorLine()->text(),
             QStringLiteral("Connect failed. Error %1").arg(ECONNREFUSED));
    QVERIFY(dialog->isVisible());
    QVERIFY(shell.settings.ipAddress().isEmpty());
    QCOMPARE(shell.controller.linkKind(), LinkKind::Usb);  // the USB link stayed open

    // A host that answers: the USB link gives way once the network link is up.
    QVERIFY(shell.connectAndSync());
    QCOMPARE(shell.controller.linkKind(), LinkKind::Tcp);
    QVERIFY(shell.controller.usbDevicePath().isEmpty());
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->connectionPane()->text(), QStringLiteral("IP:Connected"));
}

void LinkedShellTest::syncGuardClosesTheNetworkLink() {
    LinkedShell shell;
    shell.frame->RunSyncDialog();
    QCOMPARE(shell.frame->syncDialog()->text(),
             QStringLiteral("当前正在与机器同步数据,请稍候......"));
    QCOMPARE(shell.frame->syncDialog()->windowTitle(), QStringLiteral("同步过程"));
    QCOMPARE(shell.frame->syncDialog()->guardMs(), kSyncGuardMs);
    shell.frame->syncDialog()->finish();
    shell.frame->syncDialog()->setGuardMs(400);

    shell.host.setSilent(true);  // takes requests, answers nothing
    // On a busy machine the dialog can open and close again between two looks: its showing is
    // counted as it happens.
    ShowCounter shown(shell.frame->syncDialog());
    shell.clickConnect(shell.host.port());
    QTRY_VERIFY_WITH_TIMEOUT(shown.count > 0, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.frame->syncDialogOpen(), kWaitMs);
    QCOMPARE(shell.prompts.messages,
             std::vector<QString>{QStringLiteral("发生错误，与设备数据同步超时……")});
    QVERIFY(!shell.controller.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(shell.count(128) > 0, kWaitMs);
    QTest::qWait(100);
    QCOMPARE(shell.count(138), size_t{0});  // closed without notice
}

void LinkedShellTest::parameterErrorShownOnce() {
    LinkedShell shell;
    QVERIFY(shell.connectAndSync());
    // A parameter of group 15, which the processor does not have.
    const uint8_t bad[] = {9, 0, 15, 1, 1, 0, 0, 0, 0};
    SendLinkMessage(shell.controller.device(), bad, sizeof bad, false);
    QTRY_COMPARE_WITH_TIMEOUT(
        shell.frame->findChildren<QMessageBox*>(QStringLiteral("parameterErrorBox")).size(), 1,
        kWaitMs);
    auto* box = shell.frame->findChild<QMessageBox*>(QStringLiteral("parameterErrorBox"));
    QCOMPARE(box->windowTitle(), QStringLiteral("错误"));
    QCOMPARE(box->text(), QStringLiteral("参数错误,代码0x:01,指令1:0x0F,指令2:0x01 "));

    const uint8_t bad2[] = {9, 0, 16, 2, 1, 0, 0, 0, 0};
    SendLinkMessage(shell.controller.device(), bad2, sizeof bad2, false);
    QTRY_COMPARE_WITH_TIMEOUT(shell.count(9), size_t{2}, kWaitMs);
    QTest::qWait(200);
    QCOMPARE(shell.frame->findChildren<QMessageBox*>(QStringLiteral("parameterErrorBox")).size(),
             1);
}

void LinkedShellTest::usbArrivalAndRemoval() {
    LinkedShell shell(sim::SimProcessorOptions{}, kEnglish, /*withUsb=*/true);
    const int before = shell.synchronisations;
    shell.view()->deviceArrived();
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    QCOMPARE(shell.controller.linkKind(), LinkKind::Usb);
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->connectionPane()->text(), QStringLiteral("USB:Connected"));

    // Another HID device going away changes nothing; ours closes the link without notice.
    shell.view()->deviceRemoved(QStringLiteral("/dev/hidraw0"));
    QVERIFY(shell.controller.isConnected());
    shell.view()->deviceRemoved(kUsbPath.toUpper());
    QVERIFY(!shell.controller.isConnected());
    QVERIFY(!shell.view()->timersRunning());
    QCOMPARE(shell.count(138), size_t{0});
    QCOMPARE(shell.notices.inWindowNotice()->text(), QStringLiteral("Device Disconnected!"));
    shell.frame->updateStatusBar();
    QCOMPARE(shell.frame->connectionPane()->text(), QStringLiteral("Disconnected"));
}

void LinkedShellTest::compressorChannelBecomesTheLastOutputChannel() {
    LinkedShell shell;
    MainView* view = shell.view();
    view->ShowPage(kPageOutputs, 2);
    view->ShowPage(kPageCompressor, 0);
    auto* channels = view->currentPage()->findChild<QComboBox*>();
    QVERIFY(channels != nullptr);
    QCOMPARE(channels->currentIndex(), 2);  // opens on the channel the outputs page showed
    emit channels->activated(5);
    shell.frame->ribbon()->setActiveCategory(kInputCategory);
    shell.frame->ribbon()->setActiveCategory(kOutputCategory);
    QCOMPARE(view->currentPage()->pageId(), kPageOutputs);
    QCOMPARE(view->currentPage()->index(), 5);
}

void LinkedShellTest::quittingWhileLocatingStopsTheLocateFirst() {
    LinkedShell shell;
    QVERIFY(shell.connectAndSync());
    shell.view()->ShowPage(kPageLocation, 0);
    auto* page = qobject_cast<LocationPage*>(shell.view()->currentPage());
    QVERIFY(page != nullptr);
    auto locateWrites = [&] {
        std::vector<Bytes> out;
        for (const Bytes& m : shell.sent(9)) {
            if (m.size() >= 5 && m[2] == 4 && m[3] == 38) {
                out.emplace_back(m.begin() + 5, m.end());
            }
        }
        return out;
    };
    const WireValue eight = IntWire(8);
    page->locateBox(0)->click();
    QVERIFY(page->locateBox(0)->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(
        !locateWrites().empty() && locateWrites().back() != Bytes(eight.begin(), eight.end()),
        kWaitMs);

    // The stop has to reach the processor before the link's goodbye, or the speaker keeps
    // sounding the locate signal after the tool is gone.
    shell.prompts.answer = QMessageBox::No;  // leave the processor's mode as it is
    QVERIFY(shell.frame->close());
    QTRY_VERIFY_WITH_TIMEOUT(shell.count(138) > 0, kWaitMs);
    const std::vector<uint8_t> commands = shell.processor.commandLog();
    const auto goodbye = std::find(commands.begin(), commands.end(), uint8_t{138});
    QVERIFY(std::find(goodbye, commands.end(), uint8_t{9}) == commands.end());
    QCOMPARE(locateWrites().back(), Bytes(eight.begin(), eight.end()));
}

// A monitor whose wait fails once, as a broken netlink socket would make it.
class FailingOnceMonitor : public HotplugMonitor {
public:
    using HotplugMonitor::HotplugMonitor;
    ~FailingOnceMonitor() override { stop(); }
    std::atomic<int> waits{0};

protected:
    int waitForEvents(pollfd* fds, unsigned long count) override {
        if (waits.fetch_add(1) == 0) {
            errno = EIO;
            return -1;
        }
        return HotplugMonitor::waitForEvents(fds, count);
    }
};

void LinkedShellTest::aHotplugMonitorThatEndedIsStartedAgain() {
    QtEventSink events;
    FailingOnceMonitor* monitor = nullptr;
    LinkControllerOptions options;
    options.hotplugCheckMs = 20;
    options.makeHotplug = [&monitor](HotplugMonitor::Callback callback) {
        auto made = std::make_unique<FailingOnceMonitor>(std::move(callback));
        monitor = made.get();
        return made;
    };
    LinkController controller(events, std::make_unique<NoHidBackend>(), options);
    if (!controller.startHotplug()) {
        QSKIP("no udev monitor on this machine");
    }
    // The first wait fails and ends the monitor's thread; the controller notices and starts it
    // again, and the second thread waits as it should.
    QTRY_VERIFY_WITH_TIMEOUT(monitor->waits.load() >= 2 && controller.hotplugRunning(), kWaitMs);
    controller.shutdown();
    QVERIFY(!controller.hotplugRunning());
    events.close();
}

QTEST_MAIN(LinkedShellTest)
#include "LinkedShell_test.moc"
