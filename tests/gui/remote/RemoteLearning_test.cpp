// The remote-learning dialogs in the main window on the real LinkController against the
// simulated processor on loopback (TCP, and USB through the in-process HID backend): learning a
// key, giving up, the table on the wire, files, level polling and a USB arrival while a key is
// being learned. Every wait is bounded.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../app/FakeController.h"
#include "core/link/Dispatcher.h"
#include "core/remote/RemoteKeys.h"
#include "gui/app/AppSettings.h"
#include "gui/app/CommandIds.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/DemoProcessor.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/QtEventSink.h"
#include "gui/pages/MicEffectsPage.h"
#include "gui/remote/KeyLearningDialog.h"
#include "gui/remote/RemoteLearningDialog.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "sim/SimUsbEndpoint.h"
#include "support/WindowRig.h"

using namespace dsptuner;
using dsptuner::test::ScriptedPrompts;
using Bytes = std::vector<uint8_t>;

namespace {

// An upper bound, not a delay: the waits that use it return as soon as their condition holds, so a
// generous value costs time just when a test fails.
constexpr int kWaitMs = 10000;
// Proving that the level poll is off: two of its periods with a margin, the shortest quiet time in
// which a running poll is sure to have asked for the status at least once.
constexpr int kQuietMs = 2 * MicEffectsPage::kLevelPollMs + 100;
// The one path that SimHidBackend lists and opens. The unplug test hands the same string to
// deviceRemoved(), so it has to match the path of the open link.
const QString kUsbPath = QStringLiteral("/dev/hidraw-sim");

// Puts the simulated processor behind the HID interface, so that the controller finds and opens it
// as it would a USB device. The backend keeps no plugged-in state: arrival and removal are played
// by the test through the main view.
class SimHidBackend : public HidBackend {
public:
    explicit SimHidBackend(sim::SimProcessor& processor) : m_processor(processor) {}
    std::vector<HidDeviceInfo> enumerate() override {
        // The device is listed on each call, also after a simulated removal, which is why a second
        // arrival can find it again.
        return {{kUsbPath.toStdString(), kProcessorVendorId, kProcessorProductId}};
    }
    // The second member of the result is an errno value: EACCES with no handle for a foreign path,
    // 0 with a handle on success. Each successful open makes a new endpoint on the same processor,
    // so a reopened link starts afresh while the processor keeps its table and the key it is
    // learning.
    HidOpenResult open(const std::string& path) override {
        if (path != kUsbPath.toStdString()) {
            return {nullptr, EACCES};
        }
        return {std::make_unique<Handle>(std::make_unique<sim::SimUsbEndpoint>(m_processor)), 0};
    }

private:
    // Owns one endpoint and passes reads and writes straight to it; destroying the handle destroys
    // the endpoint.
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
    // Not owned: the processor must outlive the backend.
    sim::SimProcessor& m_processor;
};

sim::SimProcessorOptions ManualKeys() {
    sim::SimProcessorOptions options;
    options.learnDelay = std::chrono::milliseconds(0);  // only pressRemoteKey presses a key
    return options;
}

// Builds a table in which each byte tells its own position: with base 0x60, byte 0 is 0x60 and
// byte 25 is 0x79. A shifted, shortened or partly written table therefore cannot compare equal.
// The cast would wrap above 0xFF, which the bases used here stay clear of.
sim::RemoteTable Numbered(uint8_t base) {
    sim::RemoteTable table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<uint8_t>(base + i);
    }
    return table;
}

// A file that cannot be opened gives an empty result, so comparing with a table's bytes also
// proves that the file exists.
Bytes ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held. With no bytes it still creates the file, which loadFiles() uses for
// its empty one.
void WriteFile(const QString& path, const Bytes& bytes) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// One main window with its controller and simulated processor, as set up by the rig. Every test
// builds its own, so tables, logs and notices do not carry over from one test to the next.
struct Shell : test::WindowRig<ScriptedPrompts> {
    QString openPath;
    QString savePath;

    // Without USB the factory is left empty. With it, the backend is built on the rig's own
    // processor, so TCP and USB reach the same remote table and the same command log.
    explicit Shell(int languageIndex = kChinese, bool withUsb = false)
        : WindowRig(languageIndex, ManualKeys(), -1,
                    withUsb ? HidFactory([](sim::SimProcessor& processor) {
                        return std::unique_ptr<HidBackend>(new SimHidBackend(processor));
                    })
                            : HidFactory()) {}

    // The count shows that the table was requested, the comparison that the reply has reached the
    // mirror. Tests that read mirrorTable() straight afterwards depend on both; otherwise a late
    // reply could change the mirror in the middle of a test.
    bool connectAndSync() {
        // The table the read-all asks for last is answered after the read-all has ended.
        return WindowRig::connectAndSync() &&
               QTest::qWaitFor(
                   [&] { return count(98) > 0 && mirrorTable() == processor.remoteTable(); },
                   kWaitMs);
    }

    // Returns null when the command opened no dialog, as happens without a link. On a dialog that
    // is already open it returns that one and sets the file callbacks again.
    RemoteLearningDialog* openDialog() {
        frame->runCommand(cmd::kRemoteLearning);
        RemoteLearningDialog* dialog = frame->remoteLearningDialog();
        if (dialog != nullptr) {
            // The callbacks read openPath and savePath when a button is clicked, so a test may set
            // or change the paths after opening the dialog. They also keep a real file dialog from
            // blocking the run.
            dialog->setFileDialogs(
                {[this](QWidget*) { return openPath; }, [this](QWidget*) { return savePath; }});
        }
        return dialog;
    }

    // The table as the program knows it, in contrast to processor.remoteTable(), which is what the
    // device holds. Many tests compare the two to tell a local change from one that was sent.
    RemoteKeyTable mirrorTable() { return ReadRemoteKeyTable(controller.device()); }
    // A notice still on screen stays readable above the next one: the newest is the last line.
    QString newestNotice() const { return noticeText().section(QLatin1Char('\n'), -1); }
};

}  // namespace

// The tests click the dialog's buttons and then look at both ends: the notices, tooltips and
// mirror on the program's side, the command log and table on the processor's. In the log, 96
// starts learning a key, 97 gives it up, 98 reads the key table, 99 writes it, and 14 is the
// status request of the level poll. Commands travel asynchronously, so effects at the processor
// are waited for, while effects in the window are mostly checked right after the click.
class RemoteLearningTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnlyWhileConnected();
    void learningKeySevenInEnglish();
    void giveUpSendsCancelAndLeavesTheTable();
    void pollingPausedAndRestoredOnce_data();
    void pollingPausedAndRestoredOnce();
    void applySendsTheWholeTable();
    void applyRefusesATableThatArrivedShort();
    void saveUnderTxtWritesRemo();
    void loadFiles();
    void actionsWithoutLink();
    void usbArrivalClosesTheKeyDialogFirst();
    void languageSwitchRelabels();
};

// The command is first run without a link and must leave no dialog behind, then again after
// connecting.
void RemoteLearningTest::opensOnlyWhileConnected() {
    Shell shell;
    shell.frame->runCommand(cmd::kRemoteLearning);
    QVERIFY(shell.frame->remoteLearningDialog() == nullptr);
    QVERIFY(shell.connectAndSync());
    RemoteLearningDialog* dialog = shell.openDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("遥控学习"));
    // Every key has its caption as text and accessible name; the three actions theirs.
    for (int k = 1; k <= kRemoteKeyCount; ++k) {
        RemoteKeyButton* button = dialog->keyButton(k);
        // Control ids follow the key number: key 1 has 1599, key 7 has 1605. Keys count from 1.
        QCOMPARE(ControlId(button), 1598 + k);
        // The caption is passed with its length, so the comparison does not rely on a terminating
        // zero.
        QCOMPARE(button->text(),
                 QString::fromUtf8(FindRemoteKeyFunction(k)->captionChinese.data(),
                                   FindRemoteKeyFunction(k)->captionChinese.size()));
        QCOMPARE(button->accessibleName(), button->text());
    }
    QCOMPARE(dialog->applyButton()->text(), QStringLiteral("应用参数"));
    QCOMPARE(dialog->loadButton()->accessibleName(), QStringLiteral("载入参数"));
    QCOMPARE(dialog->saveButton()->text(), QStringLiteral("保存参数"));
    // Opening again reuses it.
    QCOMPARE(shell.openDialog(), dialog);
}

// Follows a key through the whole exchange: click, command 96, key press, code shown, automatic
// close, then the mirror and the button's mark.
void RemoteLearningTest::learningKeySevenInEnglish() {
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync());
    RemoteLearningDialog* dialog = shell.openDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(!dialog->keyButton(7)->learned());
    QCOMPARE(dialog->keyButton(7)->toolTip(), QStringLiteral("Not learned yet"));
    // Drops the traffic of the synchronisation, so that the counts at the end cover the learning
    // alone.
    shell.processor.clearLog();

    QTest::mouseClick(dialog->keyButton(7), Qt::LeftButton);
    // The click returns while the key dialog is still open, so the dialog does not block the
    // caller and the test can go on driving it.
    KeyLearningDialog* keyDialog = dialog->keyDialog();
    QVERIFY(keyDialog != nullptr);
    QVERIFY(keyDialog->isVisible());
    QCOMPARE(keyDialog->windowTitle(), QStringLiteral("Learning"));
    QCOMPARE(keyDialog->promptLabel()->text(), QStringLiteral("Learning key:Rgith"));
    QVERIFY(keyDialog->giveUpButton()->isVisible());
    QCOMPARE(keyDialog->giveUpButton()->text(), QStringLiteral("Cancel"));
    QVERIFY(!keyDialog->closeButton()->isVisible());
    // The processor must have entered learning before the key is pressed, since a press is refused
    // while nothing is being learned.
    QTRY_COMPARE_WITH_TIMEOUT(shell.processor.learningKey(), 7, kWaitMs);
    // Exactly one command went out: the command byte followed by the key number.
    QCOMPARE(shell.sent(96), std::vector<Bytes>{(Bytes{96, 7})});

    // 0x0A is the code the simulated remote sends for the key; it has to come back through the
    // link to appear in the dialog.
    QVERIFY(shell.processor.pressRemoteKey(0x0A));
    QTRY_COMPARE_WITH_TIMEOUT(keyDialog->codeEdit()->text(), QStringLiteral("0A"), kWaitMs);
    QVERIFY(!keyDialog->giveUpButton()->isVisible());
    QVERIFY(keyDialog->closeButton()->isVisible());
    QCOMPARE(keyDialog->closeButton()->text(), QStringLiteral("Close"));
    QCOMPARE(keyDialog->closingLabel()->text(), QStringLiteral("Window will be closed!"));
    QVERIFY(keyDialog->autoCloseRunning());
    // It closes itself a second later; the key now carries its mark and code.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->keyDialog() == nullptr, kWaitMs);
    // The key number is the index into the table, so key 7 lands in byte 7. Byte 0 belongs to no
    // key, as keys start at 1, and has to keep its value.
    QCOMPARE(shell.mirrorTable()[7], uint8_t{0x0A});
    QCOMPARE(shell.mirrorTable()[0], uint8_t{0x5A});
    QVERIFY(dialog->keyButton(7)->learned());
    QCOMPARE(dialog->keyButton(7)->toolTip(), QStringLiteral("Learned, code 0A"));
    // Closing after a learned key must not send the give-up command.
    QCOMPARE(shell.count(97), size_t{0});
    // No status request went out either: the level poll rests while the dialog is open.
    QCOMPARE(shell.count(14), size_t{0});
}

// Gives up once with the button and once with Esc; in both cases the mirror must stay as it was.
void RemoteLearningTest::giveUpSendsCancelAndLeavesTheTable() {
    Shell shell;
    // Set before connecting, so that the synchronisation brings this table into the mirror.
    shell.processor.setRemoteTable(Numbered(0x20));
    QVERIFY(shell.connectAndSync());
    RemoteLearningDialog* dialog = shell.openDialog();
    const RemoteKeyTable before = shell.mirrorTable();
    QCOMPARE(before, shell.processor.remoteTable());

    QTest::mouseClick(dialog->keyButton(3), Qt::LeftButton);
    KeyLearningDialog* keyDialog = dialog->keyDialog();
    QVERIFY(keyDialog != nullptr);
    QCOMPARE(keyDialog->promptLabel()->text(), QStringLiteral("您正在学习的键：输入选择"));
    QCOMPARE(keyDialog->giveUpButton()->text(), QStringLiteral("放弃学习"));
    QTRY_COMPARE_WITH_TIMEOUT(shell.processor.learningKey(), 3, kWaitMs);
    QTest::mouseClick(keyDialog->giveUpButton(), Qt::LeftButton);
    // The key dialog is gone as soon as the click returns, while the cancel command is still on
    // its way; hence the bounded waits that follow.
    QVERIFY(dialog->keyDialog() == nullptr);
    QVERIFY(shell.processor.waitForCommand(97, std::chrono::milliseconds(kWaitMs)));
    QTRY_COMPARE_WITH_TIMEOUT(shell.processor.learningKey(), 0, kWaitMs);
    QVERIFY(!shell.processor.pressRemoteKey(0x33));  // nothing is being learned any more
    QCOMPARE(shell.mirrorTable(), before);
    QCOMPARE(shell.processor.remoteTable(), Numbered(0x20));

    // Esc gives up as well.
    QTest::mouseClick(dialog->keyButton(4), Qt::LeftButton);
    QVERIFY(dialog->keyDialog() != nullptr);
    QTest::keyClick(dialog->keyDialog(), Qt::Key_Escape);
    QVERIFY(dialog->keyDialog() == nullptr);
    // The log was not cleared in between, so the count is two: one give-up from the button and one
    // from Esc.
    QTRY_COMPARE_WITH_TIMEOUT(shell.count(97), size_t{2}, kWaitMs);
    QCOMPARE(shell.mirrorTable(), before);
}

void RemoteLearningTest::pollingPausedAndRestoredOnce_data() {
    QTest::addColumn<bool>("pollingOn");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

// Runs once per row of the data function. With "on" the poll has to come back after the dialog
// closes, with "off" it has to stay off, so a dialog that simply switched polling on when closing
// would fail the second row.
void RemoteLearningTest::pollingPausedAndRestoredOnce() {
    QFETCH(bool, pollingOn);
    Shell shell;
    QVERIFY(shell.connectAndSync());
    shell.frame->view()->setLevelPolling(pollingOn);
    RemoteLearningDialog* dialog = shell.openDialog();
    QVERIFY(!shell.frame->view()->levelPolling());
    // Reopening while open (twice) must not take "off" for the user's choice.
    QCOMPARE(shell.openDialog(), dialog);
    QCOMPARE(shell.openDialog(), dialog);
    QVERIFY(!shell.frame->view()->levelPolling());
    // Requests sent before the dialog opened would otherwise be counted in the quiet time below.
    shell.processor.clearLog();
    // Two poll periods pass without a status request: a running poll would have asked by then.
    QTest::qWait(kQuietMs);
    QCOMPARE(shell.count(14), size_t{0});

    dialog->close();
    // The frame may let go of the dialog only after close() has returned, so this waits for it
    // before reading the restored state.
    QTRY_VERIFY_WITH_TIMEOUT(shell.frame->remoteLearningDialog() == nullptr, kWaitMs);
    QCOMPARE(shell.frame->view()->levelPolling(), pollingOn);
    // A running poll is proved by its first request, which ends the wait early. That nothing is
    // sent can be shown only by letting the full quiet time pass.
    if (pollingOn) {
        QTRY_VERIFY_WITH_TIMEOUT(shell.count(14) > 0, kWaitMs);
    } else {
        QTest::qWait(kQuietMs);
        QCOMPARE(shell.count(14), size_t{0});
    }

    // A second life of the dialog remembers afresh.
    QVERIFY(shell.openDialog() != nullptr);
    QVERIFY(!shell.frame->view()->levelPolling());
    shell.frame->remoteLearningDialog()->close();
    QTRY_VERIFY_WITH_TIMEOUT(shell.frame->remoteLearningDialog() == nullptr, kWaitMs);
    QCOMPARE(shell.frame->view()->levelPolling(), pollingOn);
}

// Apply sends what the mirror holds, not what the processor has, as one command with the complete
// table.
void RemoteLearningTest::applySendsTheWholeTable() {
    Shell shell(kEnglish);
    shell.processor.setRemoteTable(Numbered(0x60));
    QVERIFY(shell.connectAndSync());
    // The read-all brought every byte, the carried 26..29 included.
    QCOMPARE(shell.mirrorTable(), Numbered(0x60));
    RemoteLearningDialog* dialog = shell.openDialog();
    QVERIFY(dialog->keyButton(1)->learned());
    // Byte 25 is 0x60 + 25 = 0x79, and the tooltip shows the code in hexadecimal.
    QCOMPARE(dialog->keyButton(25)->toolTip(), QStringLiteral("Learned, code 79"));

    // Clears the table on the processor's side alone. The mirror keeps the numbered one, so the
    // final comparison can succeed only if the write really arrived.
    shell.processor.setRemoteTable(sim::RemoteTable{});
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(shell.count(99), size_t{1}, kWaitMs);
    // The expected message is the command byte 99 followed by the table's 30 bytes, 31 in all,
    // including the bytes that belong to no key.
    Bytes expected{99};
    const auto table = Numbered(0x60);
    expected.insert(expected.end(), table.begin(), table.end());
    QCOMPARE(shell.sent(99)[0], expected);
    QTRY_COMPARE_WITH_TIMEOUT(shell.processor.remoteTable(), Numbered(0x60), kWaitMs);
    QCOMPARE(shell.newestNotice(), QStringLiteral("Save successed !"));
}

// With half of the table unknown, writing it back would overwrite good codes in the processor, so
// apply has to refuse and send nothing.
void RemoteLearningTest::applyRefusesATableThatArrivedShort() {
    Shell shell(kEnglish);
    shell.processor.setRemoteTable(Numbered(0x60));
    QVERIFY(shell.connectAndSync());
    RemoteLearningDialog* dialog = shell.openDialog();
    // A reply 98 of 15 bytes, as a processor sent it: the other fifteen are not known.
    Bytes reply{0x81, 98};
    // Fifteen bytes follow the two leading ones, half of the 30 a full table has.
    reply.insert(reply.end(), 15, 0x33);
    // Hands the reply directly to the dispatcher, as if the link had received it. The simulated
    // processor is not involved and keeps its full table, which the last check relies on.
    Dispatch(shell.controller.device(), reply.data(), reply.size());
    const size_t before = shell.count(99);
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QCOMPARE(shell.newestNotice(),
             QStringLiteral("The key table did not arrive whole: read the processor again, then "
                            "apply."));
    QCOMPARE(shell.count(99), before);
    QCOMPARE(shell.processor.remoteTable(), Numbered(0x60));
}

// Saving works on the mirror and on disk; the final check on command 99 shows that it does not
// write to the processor.
void RemoteLearningTest::saveUnderTxtWritesRemo() {
    Shell shell;
    shell.processor.setRemoteTable(Numbered(0x10));
    QVERIFY(shell.connectAndSync());
    RemoteLearningDialog* dialog = shell.openDialog();
    const QString txt = shell.dir.filePath(QStringLiteral("keys.txt"));
    const QString remo = shell.dir.filePath(QStringLiteral("keys.remo"));
    // The chosen name ends in .txt, yet the file is written under .remo and no keys.txt appears.
    shell.savePath = txt;
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    const auto table = Numbered(0x10);
    QCOMPARE(ReadFile(remo), Bytes(table.begin(), table.end()));
    QVERIFY(!QFile::exists(txt));
    // keys.remo did not exist yet, so there was nothing to ask about.
    QVERIFY(shell.prompts.questions.empty());
    QCOMPARE(shell.newestNotice(), QStringLiteral("保存遥控文件成功"));

    // keys.remo exists now and differs from the confirmed keys.txt: asked, and No keeps it.
    WriteFile(remo, Bytes(30, 0x01));
    shell.prompts.answer = QMessageBox::No;
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(shell.prompts.questions.size(), size_t{1});
    QVERIFY(shell.prompts.questions[0].contains(QStringLiteral("keys.remo")));
    QCOMPARE(ReadFile(remo), Bytes(30, 0x01));
    shell.prompts.answer = QMessageBox::Yes;
    // The same click with the answer Yes replaces the file, which shows that the earlier No was
    // what kept it.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(ReadFile(remo), Bytes(table.begin(), table.end()));

    // A folder that cannot be written: the documented box, the failure notice, the file kept.
    shell.savePath = shell.dir.filePath(QStringLiteral("missing/keys.remo"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(shell.prompts.messages.size(), size_t{1});
    // Error code 2 is ENOENT on Linux: the parent folder does not exist.
    QVERIFY(shell.prompts.messages[0].startsWith(QStringLiteral("Errcode=2,Can't write to file:")));
    QVERIFY(shell.prompts.messages[0].endsWith(QStringLiteral("Probaby it is write protected.")));
    QCOMPARE(shell.newestNotice(), QStringLiteral("保存遥控文件失败"));
    QCOMPARE(shell.count(99), size_t{0});
}

// Goes from files that must be refused to a short one that is accepted. Accepted bytes are merged
// into the mirror, and then the whole table is sent.
void RemoteLearningTest::loadFiles() {
    Shell shell;
    shell.processor.setRemoteTable(Numbered(0x40));
    QVERIFY(shell.connectAndSync());
    RemoteLearningDialog* dialog = shell.openDialog();

    // Not remote files: refused with a box and the failure notice; nothing sent or changed.
    const struct {
        const char* name;
        size_t size;
    } refused[] = {{"empty.remo", 0}, {"long.remo", 31}};
    // The sizes lie just outside the usable range: nothing at all, and one byte more than the
    // table's 30.
    for (const auto& file : refused) {
        const QString path = shell.dir.filePath(QString::fromLatin1(file.name));
        WriteFile(path, Bytes(file.size, 0x0A));
        shell.openPath = path;
        QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
        QCOMPARE(shell.newestNotice(), QStringLiteral("载入遥控文件失败"));
        QCOMPARE(shell.mirrorTable(), Numbered(0x40));
    }
    // One box for each refused file; the missing file below adds the third.
    QCOMPARE(shell.prompts.messages.size(), size_t{2});
    shell.openPath = shell.dir.filePath(QStringLiteral("none.txt"));  // looks for none.remo
    QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
    QCOMPARE(shell.prompts.messages.size(), size_t{3});
    QVERIFY(shell.prompts.messages[2].contains(QStringLiteral("none.remo")));
    QCOMPARE(shell.count(99), size_t{0});

    // Ten bytes replace bytes 0..9; the whole table goes to the processor.
    const QString ten = shell.dir.filePath(QStringLiteral("ten.remo"));
    WriteFile(ten, Bytes(10, 0x0A));
    shell.openPath = ten;
    QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
    QCOMPARE(shell.newestNotice(), QStringLiteral("载入遥控文件成功"));
    // The expected result of the merge: bytes 0 to 9 become 0x0A, and from byte 10 on the old
    // codes stay, starting with 0x4A.
    sim::RemoteTable expected = Numbered(0x40);
    std::fill_n(expected.begin(), 10, 0x0A);
    QCOMPARE(shell.mirrorTable(), expected);
    // The mirror changes with the click, the processor only once the command has arrived, so this
    // comparison waits and the one before it does not.
    QTRY_COMPARE_WITH_TIMEOUT(shell.processor.remoteTable(), expected, kWaitMs);
    QCOMPARE(shell.count(99), size_t{1});
    // Key 9 is the last one the ten bytes reach; its button has to show the new code without the
    // dialog being reopened.
    QCOMPARE(dialog->keyButton(9)->toolTip(), QStringLiteral("已学习，键码 0A"));
}

// The dialog stays open when the link is closed, so each of its actions has to check the link by
// itself.
void RemoteLearningTest::actionsWithoutLink() {
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync());
    RemoteLearningDialog* dialog = shell.openDialog();
    const QString path = shell.dir.filePath(QStringLiteral("keys.remo"));
    // The content differs from the processor's table, so an unwanted save over this file would
    // show in the comparison below.
    WriteFile(path, Bytes(30, 0x0B));
    shell.openPath = path;
    shell.savePath = path;
    const RemoteKeyTable before = shell.mirrorTable();
    shell.controller.closeLink(false);
    QVERIFY(!shell.controller.isConnected());
    // Cleared after the link is closed: the empty log at the end then covers the button clicks and
    // nothing earlier.
    shell.processor.clearLog();

    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QCOMPARE(shell.newestNotice(), QStringLiteral("Please connect device!"));
    QTest::mouseClick(dialog->loadButton(), Qt::LeftButton);
    QCOMPARE(shell.newestNotice(), QStringLiteral("请先连接机器再进行此操作!"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(shell.newestNotice(), QStringLiteral("请先连接机器再进行此操作!"));
    QCOMPARE(ReadFile(path), Bytes(30, 0x0B));
    QTest::mouseClick(dialog->keyButton(5), Qt::LeftButton);
    // Without a link the key button opens no key dialog, so the user is not left waiting for a
    // code that cannot come.
    QVERIFY(dialog->keyDialog() == nullptr);
    QCOMPARE(shell.newestNotice(), QStringLiteral("Please connect device!"));
    QCOMPARE(shell.mirrorTable(), before);
    QVERIFY(shell.processor.log().empty());
}

// A new arrival starts a synchronisation, which must not run while a key is being learned. Both
// dialogs have to close, and the processor has to be told to stop learning over the new link.
void RemoteLearningTest::usbArrivalClosesTheKeyDialogFirst() {
    Shell shell(kEnglish, /*withUsb=*/true);
    // This test connects through a USB arrival instead of connectAndSync(), so it watches the
    // counter to learn when the synchronisation has happened.
    int before = shell.synchronisations;
    shell.frame->view()->deviceArrived();
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.frame->syncDialogOpen(), kWaitMs);
    // The arrival destroys both dialogs while the test still holds them. QPointer turns null at
    // that moment, where a plain pointer would dangle.
    QPointer<RemoteLearningDialog> dialog = shell.openDialog();
    QVERIFY(dialog != nullptr);
    QTest::mouseClick(dialog->keyButton(12), Qt::LeftButton);
    QPointer<KeyLearningDialog> keyDialog = dialog->keyDialog();
    QVERIFY(keyDialog != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(shell.processor.learningKey(), 12, kWaitMs);

    // The processor is unplugged and plugged in again while the key is being learned.
    shell.frame->view()->deviceRemoved(kUsbPath);
    QVERIFY(!shell.controller.isConnected());
    // Cleared between the two links, so a command 97 found later must have come over the new one.
    shell.processor.clearLog();
    before = shell.synchronisations;
    shell.frame->view()->deviceArrived();
    QVERIFY(shell.controller.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(dialog == nullptr, kWaitMs);
    QVERIFY(keyDialog == nullptr);
    QVERIFY(shell.frame->remoteLearningDialog() == nullptr);
    // The give-up went out on the new link.
    QVERIFY(shell.processor.waitForCommand(97, std::chrono::milliseconds(kWaitMs)));
    QTRY_VERIFY_WITH_TIMEOUT(shell.synchronisations > before, kWaitMs);
    // Closing by an arrival must restore the poll too, just as closing by hand does.
    QVERIFY(shell.frame->view()->levelPolling());
}

// Switches the language while both dialogs are open, so texts that are already on screen must
// change as well, and then switches back.
void RemoteLearningTest::languageSwitchRelabels() {
    Shell shell;
    QVERIFY(shell.connectAndSync());
    RemoteLearningDialog* dialog = shell.openDialog();
    QTest::mouseClick(dialog->keyButton(7), Qt::LeftButton);
    KeyLearningDialog* keyDialog = dialog->keyDialog();
    QVERIFY(keyDialog != nullptr);
    shell.frame->toggleLanguage();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Learn remoter control "));
    QCOMPARE(dialog->keyButton(7)->text(), QStringLiteral("Right"));
    QCOMPARE(dialog->keyButton(7)->accessibleName(), QStringLiteral("Right"));
    QCOMPARE(dialog->applyButton()->text(), QStringLiteral("Apply"));
    QCOMPARE(keyDialog->promptLabel()->text(), QStringLiteral("Learning key:Rgith"));
    QCOMPARE(keyDialog->giveUpButton()->accessibleName(), QStringLiteral("Cancel"));
    // Closes the key dialog before the second switch; keyDialog must not be used from here on.
    keyDialog->giveUp();
    shell.frame->toggleLanguage();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("遥控学习"));
    QCOMPARE(dialog->keyButton(7)->text(), QStringLiteral("向右选择"));
}

QTEST_MAIN(RemoteLearningTest)
#include "RemoteLearning_test.moc"
