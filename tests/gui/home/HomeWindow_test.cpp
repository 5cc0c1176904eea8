// The home-automation window in the main window on the real LinkController, over loopback TCP,
// against the simulated processor with its Z-Wave controller: opening, the sockets, adding and
// removing, the dimmer, the scene editor, the infrared key lists and the reset. Every wait is
// bounded.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../app/FakeController.h"
#include "core/home/ZwaveLink.h"
#include "core/remote/KeyList.h"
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
#include "gui/home/HomeAutomation.h"
#include "gui/home/HomeDialogs.h"
#include "gui/home/HomeWindow.h"
#include "gui/home/KeyListTab.h"
#include "gui/home/SceneEditor.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "sim/SimZwaveController.h"
#include "support/WindowRig.h"

using namespace dsptuner;
using dsptuner::test::ScriptedPrompts;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// An upper bound and not a delay: the waits return as soon as their condition holds, and they run
// the event loop meanwhile, so a passing test seldom takes this long.
constexpr int kWaitMs = 10000;

// The main window with its simulated processor, to which a simulated Z-Wave controller is added.
// The tests start with connectAndSync(), then openWindow(), and drive the window from there. They
// can compare three views of the state: the window, the link's copy and the simulator's own
// memory.
struct Shell : test::WindowRig<ScriptedPrompts> {
    // Comes from InstallSimZwaveController and is not deleted here. The tests use it to press
    // device buttons, inject faults and read the requests that arrived.
    sim::SimZwaveController* zwave;
    // The Z-Wave workers' end events the window has been given, counted after its own handler ran.
    int zwaveWorkersEnded = 0;

    // The base class is built first, so the processor and the frame exist when the Z-Wave
    // controller is installed and the handlers are connected. The key folder is moved into the
    // rig's own directory before a window opens, so key files are made there.
    explicit Shell(int languageIndex = kChinese, sim::SimZwaveOptions options = {})
        : WindowRig(languageIndex), zwave(sim::InstallSimZwaveController(processor, options)) {
        home()->setKeyFolder(keyFolder());
        // Slots run in the order they were connected, so this counter goes up after the handlers
        // that were connected while the frame was being built. The frame is the context object,
        // which ends the connection when the frame is destroyed.
        QObject::connect(&events, &QtEventSink::eventArrived, frame.get(),
                         [this](Event event, int w, int) {
                             // Other ZwaveProgress events report steps on the way; the value 8 is
                             // what counts as the end of a worker.
                             if (event == Event::ZwaveProgress && w == 8) {
                                 ++zwaveWorkersEnded;
                             }
                         });
    }

    QString keyFolder() const { return dir.filePath(QStringLiteral("Documents/830/Plug")); }
    // The key list of a node is one file named after its number, so node 4 has 4.xml.
    fs::path keyFile(int node) const {
        return fs::path(keyFolder().toStdString()) / (std::to_string(node) + ".xml");
    }
    HomeAutomation* home() const { return frame->homeAutomation(); }
    ZwaveLink& link() const { return home()->link(); }

    // Connected once the read-all was accepted and its dialog has gone.
    bool connectAndSync() {
        // The count is taken before the click, so a synchronisation that ends quickly is still
        // noticed. Comparing with the old count, and not with zero, also works on a second call.
        // The dialog is waited for only if the first wait succeeded.
        const int before = synchronisations;
        clickConnect(host.port());
        return QTest::qWaitFor([&] { return synchronisations > before; }, kWaitMs) &&
               QTest::qWaitFor([&] { return !frame->syncDialogOpen(); }, kWaitMs);
    }

    // Opens the window and waits for its Z-Wave read-all.
    HomeWindow* openWindow() {
        // Read before the command, so that an end event which arrives early is still counted as
        // new.
        const int ended = zwaveWorkersEnded;
        frame->runCommand(cmd::kHomeAutomation);
        HomeWindow* window = home()->window();
        // Null means that the window was refused, as it is without a connection, or that the
        // read-all did not finish in time. Callers check for it before they use the result.
        if (window == nullptr || !QTest::qWaitFor(
                                     [&] {
                                         // Three things must hold: the data is there, the worker
                                         // has stopped and its end event was handled. Without the
                                         // last one, a late end event could fall into the
                                         // operation a test starts next and be taken for its end.
                                         return link().synchronised() && !link().workerRunning() &&
                                                zwaveWorkersEnded > ended;  // its end event handled
                                     },
                                     kWaitMs)) {
            return nullptr;
        }
        return window;
    }

    // Searches the whole list of requests the controller returns for one with exactly these bytes.
    // A match says that it was sent at some time: a second identical request cannot be told from
    // the first.
    bool requested(const Bytes& request) const {
        const auto all = zwave->requests();
        return std::find(all.begin(), all.end(), request) != all.end();
    }
    bool waitRequested(const Bytes& request) const {
        return QTest::qWaitFor([&] { return requested(request); }, kWaitMs);
    }
    // Decodes a scene from the simulated processor's memory and not from the link's copy, so it
    // shows what really arrived there.
    std::vector<SceneCommand> simScene(int s) const {
        const sim::HomeMemory m = processor.homeMemory();
        // The record has a fixed length of 56 bytes. The span points into the local copy m, which
        // lives until the decoding is done.
        return DecodeScene(
            std::span<const uint8_t, kSceneRecordSize>(m.data() + SceneRecordAddress(s), 56));
    }
    // Keeps the order of the list, so a test can check the positions as well as the names.
    std::vector<QString> listedNames(HomeWindow* window) const {
        std::vector<QString> names;
        QListWidget* list = window->devicesTab()->list();
        for (int i = 0; i < list->count(); ++i) {
            names.push_back(list->item(i)->text());
        }
        return names;
    }
};

// Makes the row current, as a user's click would, because the buttons of the key list and the
// scene editor work on the selected row. The row has to exist, since topLevelItem returns null for
// one that does not.
QTreeWidgetItem* Row(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->setCurrentItem(item);
    return item;
}

}  // namespace

// Each test builds its own Shell and so its own processor, controller and folder. What one test
// stores, erases or breaks does not reach the next.
class HomeWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensOnlyWhileConnectedAndNamesEveryControl();
    void proposedNameSkipsUsedNumbers();
    void addingRemovesFirstThenAddsWithTheTemplate();
    void removeFailureShowsAndCloses();
    void forceStopEndsTheRemoval();
    void dimmerReleaseSendsTheLevel();
    void sceneEditorLimitsSavesAndKeepsWhatItCannotList();
    void unsavedSceneEditsAskFirst();
    void writesCheckTheLinkFirst();
    void learningMarksOnlyTheWaitingSlot();
    void transmitEndsWithItsOwnText();
    void renameAndLoadFailures();
    void resetAskedFirstAndKeyFilesGoOnlyWhenConfirmed();
    void usbArrivalClosesTheChildFirst();
};

void HomeWindowTest::opensOnlyWhileConnectedAndNamesEveryControl() {
    Shell shell;
    // Before any connection the command creates no window and leaves a notice instead.
    shell.frame->runCommand(cmd::kHomeAutomation);
    QVERIFY(shell.home()->window() == nullptr);
    QCOMPARE(shell.noticeText(), QStringLiteral("请先连接设备!"));

    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("智能家居"));
    QCOMPARE(shell.listedNames(window),
             (std::vector<QString>{QStringLiteral("Switch 1"), QStringLiteral("Dimmer 1"),
                                   QStringLiteral("IR remote")}));
    // The infrared node (the scenes send it remote keys) has its own icon, not the switch's.
    QListWidget* devices = window->devicesTab()->list();
    // The extra role is true for the infrared node only. It is checked along with the icon, which
    // is compared pixel by pixel.
    QVERIFY(!devices->item(0)->data(Qt::UserRole + 1).toBool());
    QVERIFY(devices->item(2)->data(Qt::UserRole + 1).toBool());
    QVERIFY(devices->item(2)->icon().pixmap(48).toImage() !=
            devices->item(0)->icon().pixmap(48).toImage());
    // Level polling pauses while the window is open and comes back when it closes.
    QVERIFY(!shell.frame->view()->levelPolling());

    // Each page has to be selected first, because isVisibleTo(window) is false for the controls of
    // a page that is not the current one.
    for (int tab : {HomeWindow::DevicesPage, HomeWindow::ScenesPage, HomeWindow::KeysPage}) {
        QVERIFY(window->selectTab(tab));
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // The kinds of widget a user can operate or read a value from. Labels and plain
            // containers do not need a name here.
            const bool control =
                qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                qobject_cast<QTreeWidget*>(widget) || qobject_cast<QListWidget*>(widget);
            // Scroll bars are QAbstractSlider objects too, and Qt gives its internal children,
            // such as the line edit in a spin box, names that start with qt_. Both are left out,
            // as the window does not name them itself.
            if (control && widget->isVisibleTo(window) && widget->parent() != nullptr &&
                !widget->inherits("QScrollBar") && !widget->objectName().startsWith("qt_")) {
                // The message gives the class and the object name, since the failing line alone
                // would not tell which widget has no name.
                QVERIFY2(!widget->accessibleName().isEmpty(),
                         qPrintable(QStringLiteral("%1 %2").arg(widget->metaObject()->className(),
                                                                widget->objectName())));
            }
        }
    }
    QCOMPARE(window->tabButton(2)->accessibleName(), QStringLiteral("遥控学习"));
    // A toggle through the accessibility interface turns the page, as a click does.
    QVERIFY(window->selectTab(HomeWindow::DevicesPage));
    // The loop starts from the devices page, so each of the two toggles has to change the page.
    for (int tab : {HomeWindow::ScenesPage, HomeWindow::KeysPage}) {
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(window->tabButton(tab));
        QVERIFY(button != nullptr && button->actionInterface() != nullptr);
        QVERIFY(button->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::toggleAction()));
        button->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QTRY_COMPARE(window->currentTab(), tab);
        QVERIFY(window->tabButton(tab)->isChecked());
    }
    // The key tab created the first socket's file with the 32 default keys.
    QCOMPARE(window->keyListTab()->list()->topLevelItemCount(), kKeySlotCount);
    QCOMPARE(window->keyListTab()->list()->topLevelItem(0)->text(1), QStringLiteral("Key1"));
    QCOMPARE(window->keyListTab()->list()->topLevelItem(0)->text(2), QStringLiteral("未学习"));
    QVERIFY(fs::exists(shell.keyFile(window->keyListTab()->chosenNode())));

    // The language changes while the window is open, and both the tab names and the states already
    // shown in the list must follow without reopening it.
    shell.language.setIndex(kEnglish);
    QCOMPARE(window->tabButton(2)->accessibleName(), QStringLiteral("Remote keys"));
    QCOMPARE(window->keyListTab()->list()->topLevelItem(0)->text(2), QStringLiteral("Not Ready"));
    window->close();
    QVERIFY(shell.frame->view()->levelPolling());
}

void HomeWindowTest::proposedNameSkipsUsedNumbers() {
    Shell shell;
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    // A positive result means that the record was accepted. The numbers 1 and 3 are now in use, so
    // the lowest free one for the next name is 2.
    QVERIFY(shell.link().StoreNodeRecord(2, {1, u"开关1"}) > 0);
    QVERIFY(shell.link().StoreNodeRecord(3, {2, u"开关3"}) > 0);
    window->addDevice();
    // value(0) gives null when no dialog is open and qobject_cast gives null for a dialog of
    // another type, so the check below covers both cases.
    auto* edit = qobject_cast<DeviceEditDialog*>(window->openChildren().value(0));
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->nameEdit()->text(), QStringLiteral("开关2"));
    QCOMPARE(edit->okButton()->text(), QStringLiteral("添加"));
    QCOMPARE(edit->kindBox()->accessibleName(), QStringLiteral("类型"));
    // The dialog is dismissed without confirming, so no adding starts.
    edit->reject();
}

// Adding runs in two stages with one button press each: the device is first removed from any
// network it may be in, then it is added. The test follows both the requests on the wire and the
// text the user sees.
void HomeWindowTest::addingRemovesFirstThenAddsWithTheTemplate() {
    Shell shell;
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    window->addDevice();
    auto* edit = qobject_cast<DeviceEditDialog*>(window->openChildren().value(0));
    QVERIFY(edit != nullptr);
    // The second kind is the dimmer, stored as kind 2 in the record that is checked at the end.
    edit->kindBox()->setCurrentIndex(1);
    edit->nameEdit()->setText(QStringLiteral("台灯"));
    QTest::mouseClick(edit->okButton(), Qt::LeftButton);

    // First the removal: the wait dialog asks for the first press.
    QVERIFY(shell.waitRequested({0x4B, 0x01, 0x09}));
    // The dialog may be up before its text is set, so both are waited for together.
    QTRY_VERIFY_WITH_TIMEOUT(
        window->waitDialog() != nullptr &&
            window->waitDialog()->text() == QStringLiteral("请长按3秒第一次确认"),
        kWaitMs);
    QVERIFY(shell.zwave->pressButton(0));
    // Removed (the socket was in no network): remove mode ends, adding starts.
    QVERIFY(shell.waitRequested({0x4B, 0x05, 0x00}));
    QVERIFY(shell.waitRequested({0x4A, 0x01, 0x30}));
    // The dialog may be gone at the moment of a poll. An empty text then stands in for it, and the
    // wait goes on instead of using a null pointer.
    QTRY_COMPARE_WITH_TIMEOUT(window->waitDialog() ? window->waitDialog()->text() : QString(),
                              QStringLiteral("请长按3秒第二次确认"), kWaitMs);
    QVERIFY(shell.zwave->pressButton(0));
    QVERIFY(shell.waitRequested({0x4A, 0x05, 0x00}));
    QTRY_VERIFY_WITH_TIMEOUT(window->waitDialog() == nullptr, kWaitMs);
    // The simulator starts with three devices, so the new one makes four and stands last in the
    // list.
    QTRY_COMPARE_WITH_TIMEOUT(shell.listedNames(window).size(), size_t{4}, kWaitMs);
    QCOMPARE(shell.listedNames(window).back(), QStringLiteral("台灯"));
    // The template reached the processor's memory as the new node's record.
    const int id = shell.link().sockets().back();
    // Reads the memory anew on each call, so the wait below sees the record once the write has
    // arrived.
    const auto recordOnProcessor = [&] {
        const sim::HomeMemory m = shell.processor.homeMemory();
        return DecodeNodeRecord(std::span<const uint8_t, kNodeRecordSize>(
            m.data() + NodeRecordAddress(id), kNodeRecordSize));
    };
    // The extra parentheses keep the comma inside the braces from being read as a separator
    // between macro arguments.
    QTRY_VERIFY_WITH_TIMEOUT((recordOnProcessor() == NodeRecord{2, u"台灯"}), kWaitMs);
    QVERIFY(shell.prompts.messages.empty());
}

void HomeWindowTest::removeFailureShowsAndCloses() {
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    sim::SimZwaveFaults faults;
    // Makes the simulated removal end with a failure. It is set after the window opened, so the
    // first read-all has already run without it.
    faults.failStatus = 1;
    shell.zwave->setFaults(faults);
    QTest::mouseClick(window->devicesTab()->removeButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->waitDialog() != nullptr, kWaitMs);
    // The dialog closes by itself after the failure and may be deleted. QPointer turns null in
    // that case, so the later checks can still ask about it.
    QPointer<WaitDialog> wait = window->waitDialog();
    QTRY_COMPARE_WITH_TIMEOUT(wait->text(), QStringLiteral("Press and hold 3 second"), kWaitMs);
    QCOMPARE(wait->stopButton()->accessibleName(), QStringLiteral("Force stop"));
    QVERIFY(shell.zwave->pressButton(2));
    // The error text is caught in the time between the failure and the moment the dialog closes by
    // itself.
    QTRY_COMPARE_WITH_TIMEOUT(wait ? wait->text() : QString(),
                              QStringLiteral("Remove failed,please retry"), kWaitMs);
    QVERIFY(wait->showsError());
    QTRY_VERIFY_WITH_TIMEOUT(wait == nullptr || !wait->isVisible(), kWaitMs);
    QVERIFY(!window->operationPending());
    QVERIFY(shell.prompts.messages.empty());  // no time-out error after it
    // A removal that failed must leave the three devices in the list.
    QCOMPARE(shell.listedNames(window).size(), size_t{3});
}

void HomeWindowTest::forceStopEndsTheRemoval() {
    Shell shell;
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    window->removeDevice();
    QTRY_VERIFY_WITH_TIMEOUT(window->waitDialog() != nullptr, kWaitMs);
    QPointer<WaitDialog> wait = window->waitDialog();
    // More than 20 seconds remain, while the waits below last 10 at most. The dialog therefore
    // closes because of the stop button and not because its own limit ran out.
    QVERIFY(wait->limitRemainingMs() > 20000);
    QCOMPARE(wait->stopButton()->text(), QStringLiteral("强行中止"));
    // Waits until the controller really is in remove mode. A click before that could stop the
    // operation too early and would not test that the mode is ended.
    QTRY_VERIFY_WITH_TIMEOUT(shell.zwave->removing(), kWaitMs);
    QTest::mouseClick(wait->stopButton(), Qt::LeftButton);
    QVERIFY(shell.waitRequested({0x4B, 0x05, 0x00}));
    QTRY_VERIFY_WITH_TIMEOUT(!shell.zwave->removing(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(wait == nullptr || !wait->isVisible(), kWaitMs);
    QVERIFY(!window->operationPending());
    QVERIFY(shell.prompts.messages.empty());  // a force stop is no time-out
}

// The level is sent when the slider is released and not while it moves, so dragging does not fill
// the link with requests.
void HomeWindowTest::dimmerReleaseSendsTheLevel() {
    Shell shell;
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    window->controlDevice(3);
    auto* dimmer = qobject_cast<DimmerDialog*>(window->openChildren().value(0));
    QVERIFY(dimmer != nullptr);
    // setSliderDown stands for holding the handle: the label follows the value, but the request
    // has to wait.
    dimmer->slider()->setSliderDown(true);
    dimmer->slider()->setValue(50);
    QCOMPARE(dimmer->levelLabel()->text(), QStringLiteral("50%"));
    // Gives a request that was sent too early the time to arrive, otherwise the check below would
    // prove little.
    QTest::qWait(50);
    QVERIFY(!shell.requested({0x13, 0x03, 0x03, 0x20, 0x01, 0x32, 0x25, 0x43}));  // not while held
    dimmer->slider()->setSliderDown(false);
    // The second byte is node 3 and the sixth is the level, 0x32 for 50.
    QVERIFY(shell.waitRequested({0x13, 0x03, 0x03, 0x20, 0x01, 0x32, 0x25, 0x43}));
    QTRY_COMPARE_WITH_TIMEOUT(shell.zwave->nodeLevel(3), 50, kWaitMs);
    // Waits for the first operation to end, so that the click on the maximum button below starts a
    // new one.
    QTRY_VERIFY_WITH_TIMEOUT(!window->operationPending(), kWaitMs);

    // The two ends of the range have words of their own, and a level between them is shown as a
    // percentage.
    for (const auto& [level, text] :
         {std::pair{0, "关"}, std::pair{99, "最大"}, std::pair{7, "7%"}}) {
        QCOMPARE(LevelText(level, shell.language), QString::fromUtf8(text));
    }
    QTest::mouseClick(dimmer->maxButton(), Qt::LeftButton);
    QCOMPARE(dimmer->slider()->value(), 99);
    // The button sends at once, with no slider to release: 0x63 is the 99 that the slider now
    // shows.
    QVERIFY(shell.waitRequested({0x13, 0x03, 0x03, 0x20, 0x01, 0x63, 0x25, 0x43}));
}

void HomeWindowTest::sceneEditorLimitsSavesAndKeepsWhatItCannotList() {
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->selectTab(HomeWindow::ScenesPage));
    SceneEditor* editor = window->sceneEditor();

    // 28 commands fill a scene; the 29th is refused.
    editor->sceneBox()->setCurrentIndex(1);
    QCOMPARE(editor->scene(), 1);
    editor->clearList();
    editor->delaySlider()->setValue(3);
    // Each call adds one wait of 3 seconds, the value the slider was given above, until the scene
    // is full.
    for (int i = 0; i < kSceneCommandCount; ++i) {
        editor->addDelay();
    }
    QCOMPARE(editor->list()->topLevelItemCount(), kSceneCommandCount);
    QCOMPARE(editor->list()->topLevelItem(0)->text(2), QStringLiteral("3s"));
    editor->addDelay();
    // The refused command must not be added in part, so the number of commands is checked as well
    // as the notice.
    QCOMPARE(shell.noticeText(), QStringLiteral("command over range"));
    QCOMPARE(editor->commands().size(), size_t{kSceneCommandCount});

    // Three commands are written as one 56-byte record, zero after the sixth byte.
    editor->clearList();
    // The socket is looked up by its node number, since its position in the box depends on which
    // devices exist.
    editor->socketBox()->setCurrentIndex(editor->socketBox()->findData(3));
    editor->levelSlider()->setValue(40);
    editor->addValue();
    editor->addDelay();
    editor->socketBox()->setCurrentIndex(editor->socketBox()->findData(2));
    editor->onBox()->setChecked(true);
    editor->addValue();
    // Clears the log just before saving, so that the write found below can only come from this
    // save.
    shell.processor.clearLog();
    QVERIFY(editor->saveList());
    // The newest notice comes last; the refusal before it stays readable above it.
    QCOMPARE(shell.noticeText().section(QLatin1Char('\n'), -1), QStringLiteral("Save finished"));
    // Collects the messages with command 19, the scene write, that went to the processor's
    // channel. It reads the log again on each call, so it can be polled.
    const auto sceneWrites = [&] {
        std::vector<Bytes> out;
        for (const sim::SimLogEntry& entry : shell.processor.log()) {
            if (entry.channel == kChannelProcessor && entry.command() == 19) {
                out.push_back(entry.message);
            }
        }
        return out;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sceneWrites().size(), size_t{1}, kWaitMs);
    const Bytes written = sceneWrites().front();
    const size_t address = SceneRecordAddress(1);
    // The header holds the command, the high and low byte of the address and the length, followed
    // by 56 bytes of data, which take up positions 4 to 59.
    QCOMPARE(Bytes(written.begin(), written.begin() + 4),
             (Bytes{19, uint8_t(address >> 8), uint8_t(address & 0xFF), 56}));
    Bytes record(56, 0);
    // A command is a pair of bytes: node 3 to level 40, a wait (240) of 3 seconds, node 2 on (99).
    // Three pairs fill six bytes.
    const uint8_t first[] = {3, 40, 240, 3, 2, 99};
    std::copy(std::begin(first), std::end(first), record.begin());
    QCOMPARE(Bytes(written.begin() + 4, written.begin() + 60), record);

    // Commands the window cannot list stay where they are and count toward the 28.
    const std::vector<SceneCommand> mixed = {{2, 99}, {9, 50}, {254, 1}, {240, 5}, {4, 128 + 40}};
    QVERIFY(shell.link().StoreScene(2, mixed) > 0);
    editor->sceneBox()->setCurrentIndex(2);
    QCOMPARE(editor->list()->topLevelItemCount(), 2);
    Row(editor->list(), 1);
    editor->moveSelected(-1);  // the wait moves above the socket command, past nothing listed
    QVERIFY(editor->saveList());
    // The two listed commands swap positions 0 and 3, while the three that are not listed stay at
    // 1, 2 and 4.
    QTRY_COMPARE_WITH_TIMEOUT(
        shell.simScene(2),
        (std::vector<SceneCommand>{{240, 5}, {9, 50}, {254, 1}, {2, 99}, {4, 128 + 40}}), kWaitMs);
    // Five commands are already stored, though only two are shown, so 23 more fill the scene to
    // 28. If the hidden ones were not counted, saving could run past the record.
    for (int i = 0; i < kSceneCommandCount - 5; ++i) {
        editor->addDelay();
    }
    QCOMPARE(editor->commands().size(), size_t{kSceneCommandCount});
    editor->addDelay();
    QCOMPARE(shell.noticeText().section(QLatin1Char('\n'), -1),
             QStringLiteral("command over range"));
}

// Unsaved edits are asked about on three ways out: another scene, another page and closing the
// window. The scripted answer comes back at once, so no real message box holds up the test.
void HomeWindowTest::unsavedSceneEditsAskFirst() {
    Shell shell;
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->selectTab(HomeWindow::ScenesPage));
    SceneEditor* editor = window->sceneEditor();
    editor->addDelay();
    QVERIFY(editor->changed());

    // Cancel must undo the attempt completely. The box has already moved to scene 3 when the
    // question comes, so it has to be set back to 0 to match the scene being edited.
    shell.prompts.answer = QMessageBox::Cancel;
    editor->sceneBox()->setCurrentIndex(3);
    QCOMPARE(editor->scene(), 0);
    QCOMPARE(editor->sceneBox()->currentIndex(), 0);
    QVERIFY(!window->selectTab(HomeWindow::DevicesPage));
    QCOMPARE(window->currentTab(), int(HomeWindow::ScenesPage));
    window->close();
    QVERIFY(window->isVisible());
    // One question for each of the three attempts, and none asked twice.
    QCOMPARE(shell.prompts.questions.size(), size_t{3});
    QCOMPARE(shell.prompts.questions.back(), QStringLiteral("情景已更改，是否保存？"));

    // No drops the edits and lets the change go on, so the scene is 3 and no longer counts as
    // changed.
    shell.prompts.answer = QMessageBox::No;
    editor->sceneBox()->setCurrentIndex(3);
    QCOMPARE(editor->scene(), 3);
    QVERIFY(!editor->changed());
    // The link's copy and the processor's memory still agree on scene 0, so the dropped wait
    // reached neither of them alone.
    QCOMPARE(shell.simScene(0), shell.link().scene(0));  // nothing was written
}

void HomeWindowTest::writesCheckTheLinkFirst() {
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->selectTab(HomeWindow::ScenesPage));
    SceneEditor* editor = window->sceneEditor();
    editor->addDelay();
    // A copy taken before the save, to show that a refused save leaves the link's own data alone
    // too.
    const auto before = shell.link().scene(0);
    // Closes the link while the window stays open, so each of the following actions has to find
    // out for itself that there is no connection.
    shell.controller.closeLink(false);
    QVERIFY(!editor->saveList());
    QCOMPARE(shell.noticeText(), QStringLiteral("Please connect device!"));
    // The edits still count as unsaved, so the user can save them after connecting again.
    QVERIFY(editor->changed());
    QCOMPARE(shell.link().scene(0), before);
    // These three are refused before their questions are asked: the user should not confirm
    // something that cannot be done.
    window->resetNetwork();
    window->runPowerScene(true);
    window->removeDevice();
    QVERIFY(shell.prompts.questions.empty());
    QCOMPARE(shell.noticeText(), QStringLiteral("Please connect device!"));
    QVERIFY(!window->operationPending());
}

void HomeWindowTest::learningMarksOnlyTheWaitingSlot() {
    sim::SimZwaveOptions options;
    // Keeps the node learning for 1.5 seconds, long enough to choose another row and send a level
    // from a second node before it ends.
    options.learnDelay = std::chrono::milliseconds(1500);
    Shell shell(kChinese, options);
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->selectTab(HomeWindow::KeysPage));
    KeyListTab* keys = window->keyListTab();
    keys->socketBox()->setCurrentIndex(keys->socketBox()->findData(4));
    QCOMPARE(keys->list()->topLevelItemCount(), kKeySlotCount);
    // Rows count from 0 and the default names from 1, so row 5 holds Key6.
    Row(keys->list(), 5);
    QCOMPARE(keys->nameEdit()->text(), QStringLiteral("Key6"));
    QTest::mouseClick(keys->learnButton(), Qt::LeftButton);
    // The sixth byte is 192 plus the slot, 197 here. Sending a key uses 128 plus the slot instead,
    // as the transmit test shows.
    QVERIFY(shell.waitRequested({0x13, 0x04, 0x03, 0x20, 0x01, 192 + 5, 0x25, 0x44}));
    QTRY_COMPARE_WITH_TIMEOUT(window->waitDialog() ? window->waitDialog()->text() : QString(),
                              QStringLiteral("准备就绪，请按下遥控器按键"), kWaitMs);
    // The user picks another row meanwhile, and a dimmer reports level 3 (what the infrared
    // node says when it has learned): neither changes which slot the learn marks.
    Row(keys->list(), 9);
    shell.link().SetNodeLevel(3, 3);
    QTRY_COMPARE_WITH_TIMEOUT(shell.zwave->nodeLevel(3), 3, kWaitMs);
    // Gives the window time to handle the dimmer's report. If it took that level for the end of
    // the learning, the next two checks would fail.
    QTest::qWait(100);
    QVERIFY(window->operationPending());
    // Reads the file through a store of its own, so the answer comes from the disk and not from
    // what the tab holds.
    QVERIFY(!KeyListStore(shell.keyFile(4).parent_path()).read(4)->at(5).learned);

    QTRY_VERIFY_WITH_TIMEOUT(!window->operationPending(), kWaitMs);
    const auto learned = KeyListStore(shell.keyFile(4).parent_path()).read(4);
    QVERIFY(learned);
    // Checks the other slots too: slot 9 is the row selected when the learning ended and must not
    // be marked in place of 5.
    for (int slot = 0; slot < kKeySlotCount; ++slot) {
        QCOMPARE(learned->at(static_cast<size_t>(slot)).learned, slot == 5);
    }
    QCOMPARE(keys->list()->topLevelItem(5)->text(2), QStringLiteral("已学习"));
    QCOMPARE(keys->list()->topLevelItem(9)->text(2), QStringLiteral("未学习"));
    QVERIFY(shell.prompts.messages.empty());  // no time-out error
    QCOMPARE(window->lastOutcome(), QStringLiteral("学习完成"));

    // Clearing marks it not learned again.
    Row(keys->list(), 5);
    // Row 9 is still current, so slot 5 has to be selected again before it is cleared.
    keys->clearKey();
    QCOMPARE(keys->list()->topLevelItem(5)->text(2), QStringLiteral("未学习"));
}

void HomeWindowTest::transmitEndsWithItsOwnText() {
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->selectTab(HomeWindow::KeysPage));
    KeyListTab* keys = window->keyListTab();
    keys->socketBox()->setCurrentIndex(keys->socketBox()->findData(4));
    // A key never learned: the node reports the failure, which ends the wait at once.
    Row(keys->list(), 20);
    keys->transmit();
    QVERIFY(shell.waitRequested({0x13, 0x04, 0x03, 0x20, 0x01, 128 + 20, 0x25, 0x44}));
    QTRY_VERIFY_WITH_TIMEOUT(!window->operationPending(), kWaitMs);
    QCOMPARE(window->lastOutcome(), QStringLiteral("Sending the key failed"));
    QVERIFY(shell.prompts.messages.empty());
    // Without a row or a socket the user is told what is missing; nothing is sent.
    keys->list()->clearSelection();
    keys->transmit();
    QCOMPARE(shell.noticeText().section(QLatin1Char('\n'), -1),
             QStringLiteral("Please select a row"));
}

void HomeWindowTest::renameAndLoadFailures() {
    Shell shell(kEnglish);
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->selectTab(HomeWindow::KeysPage));
    KeyListTab* keys = window->keyListTab();
    keys->socketBox()->setCurrentIndex(keys->socketBox()->findData(4));
    Row(keys->list(), 4);
    // The spaces around the name are cut off, while the ampersand and the quotes must survive the
    // way through the XML file. The second check below reads the name back from the store, node 4
    // and slot 4.
    keys->nameEdit()->setText(QStringLiteral("  TV & \"Sound\"  "));
    QTest::mouseClick(keys->renameButton(), Qt::LeftButton);
    QCOMPARE(keys->list()->topLevelItem(4)->text(1), QStringLiteral("TV & \"Sound\""));
    QCOMPARE(shell.home()->keys().GetKeyName(4, 4), std::string("TV & \"Sound\""));

    // Only spaces are left as nothing after trimming, so this counts as an empty name and is
    // refused with a message.
    keys->nameEdit()->setText(QStringLiteral("   "));
    keys->rename();
    QCOMPARE(shell.prompts.messages.back(), QStringLiteral("The key name must not be empty!"));
    QCOMPARE(shell.prompts.titles.back(), QStringLiteral("Information"));  // never an empty title
    // A tab inside the name is refused as well, and the old name stays.
    keys->nameEdit()->setText(QStringLiteral("a\tb"));
    keys->rename();
    QCOMPARE(keys->list()->topLevelItem(4)->text(1), QStringLiteral("TV & \"Sound\""));

    // The folder cannot be made (a file stands where it should be): the rename fails and says
    // so, and the list keeps the name the file holds.
    const QString blocked = shell.dir.filePath(QStringLiteral("blocked"));
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the folder is changed.
    std::ofstream(blocked.toStdString()) << "file";
    shell.home()->setKeyFolder(blocked + QStringLiteral("/Plug"));
    // Counted here so that each of the two failures below can be shown to give exactly one
    // message.
    const size_t messages = shell.prompts.messages.size();
    keys->nameEdit()->setText(QStringLiteral("Power"));
    keys->rename();
    QCOMPARE(shell.prompts.messages.size(), messages + 1);
    QCOMPARE(keys->list()->topLevelItem(4)->text(1), QStringLiteral("TV & \"Sound\""));
    // Another socket's list cannot be loaded: the list is emptied, not left showing node 4's.
    keys->socketBox()->setCurrentIndex(keys->socketBox()->findData(2));
    QCOMPARE(keys->list()->topLevelItemCount(), 0);
    QCOMPARE(shell.prompts.messages.size(), messages + 2);

    // A damaged file is kept as .bak and recreated, with a notice.
    shell.home()->setKeyFolder(shell.keyFolder());
    // Leaves a file that breaks off in the middle of a tag. It is written before node 3 is chosen,
    // since choosing the node is what loads it.
    std::ofstream(shell.keyFile(3)) << "<Keys><Key";
    keys->socketBox()->setCurrentIndex(keys->socketBox()->findData(3));
    QCOMPARE(keys->list()->topLevelItemCount(), kKeySlotCount);
    // The ending is added to the full name, so the copy is 3.xml.bak. concat is used because
    // replace_extension would give 3.bak.
    QVERIFY(fs::exists(fs::path(shell.keyFile(3)).concat(".bak")));
    QVERIFY(shell.prompts.messages.back().contains(QStringLiteral(".bak")));
}

// Goes through three resets: one the user declines, one the controller never confirms and one that
// succeeds. Key files may be erased only in the last.
void HomeWindowTest::resetAskedFirstAndKeyFilesGoOnlyWhenConfirmed() {
    Shell shell;
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    QVERIFY(window->selectTab(HomeWindow::KeysPage));
    // Opening the keys page created the file of the first socket, node 2, so there is something to
    // lose.
    QVERIFY(fs::exists(shell.keyFile(2)));
    // A file that is not a key list, used to show that the reset does not empty the whole folder.
    std::ofstream(fs::path(shell.keyFolder().toStdString()) / "notes.txt") << "keep";

    shell.prompts.answer = QMessageBox::No;
    QTest::mouseClick(window->resetButton(), Qt::LeftButton);
    QCOMPARE(shell.prompts.titles.back(), QStringLiteral("提示"));
    // A short pause, so that a reset sent in spite of the No would have time to arrive and be
    // seen.
    QTest::qWait(100);
    QVERIFY(!shell.requested({0x42, 0x02}));
    QVERIFY(fs::exists(shell.keyFile(2)));

    // The controller never confirms: nothing is erased on the PC either.
    sim::SimZwaveFaults faults;
    // The controller takes the request but never reports that it is done, so the worker has to
    // give up by itself.
    faults.noCallback = true;
    shell.zwave->setFaults(faults);
    shell.prompts.answer = QMessageBox::Yes;
    const int ended = shell.zwaveWorkersEnded;
    window->resetNetwork();
    QVERIFY(shell.waitRequested({0x42, 0x02}));
    QVERIFY(shell.link().waitIdle(std::chrono::seconds(15)));
    // The worker being idle is not enough: if the files were checked before the window handled the
    // end, they would still be there whatever the window did afterwards.
    QTRY_VERIFY_WITH_TIMEOUT(shell.zwaveWorkersEnded > ended, kWaitMs);  // the window was told
    QVERIFY(fs::exists(shell.keyFile(2)));

    shell.zwave->setFaults({});
    window->resetNetwork();
    // Waits for the result and not for the request, because the same bytes are already in the
    // controller's list from the second reset. The limit is longer here, as the erasing has to
    // wait for the controller's confirmation.
    QTRY_VERIFY_WITH_TIMEOUT(!fs::exists(shell.keyFile(2)), 15000);
    QVERIFY(shell.link().waitIdle(std::chrono::seconds(15)));
    QVERIFY(fs::exists(fs::path(shell.keyFolder().toStdString()) / "notes.txt"));
    // With the network reset, the window's own device list has to become empty too.
    QTRY_COMPARE_WITH_TIMEOUT(shell.listedNames(window).size(), size_t{0}, kWaitMs);
}

void HomeWindowTest::usbArrivalClosesTheChildFirst() {
    Shell shell;
    QVERIFY(shell.connectAndSync());
    HomeWindow* window = shell.openWindow();
    QVERIFY(window != nullptr);
    window->controlDevice(2);
    QPointer<QDialog> child = window->openChildren().value(0);
    QVERIFY(child != nullptr);
    QVERIFY(child->isVisible());
    // Starts an operation, so that the windows are closed while one is still pending, which is the
    // harder case.
    QTest::mouseClick(qobject_cast<SwitchDialog*>(child.data())->onButton(), Qt::LeftButton);
    QVERIFY(window->operationPending());
    // Emits the view's signal directly, which takes the place of a USB device being plugged in.
    emit shell.frame->view()->closeDeviceWindows();
    // The child may be hidden or already deleted, and QPointer covers both cases. The home window
    // and its pending operation must be gone with it.
    QTRY_VERIFY_WITH_TIMEOUT(child == nullptr || !child->isVisible(), kWaitMs);
    QVERIFY(!window->isVisible());
    QVERIFY(!window->operationPending());
    QTest::qWait(300);  // the wait timer would have fired by now
    // A timer left running from the cancelled operation would have brought up a wait dialog for a
    // window that is already closed.
    QVERIFY(window->waitDialog() == nullptr);
}

QTEST_MAIN(HomeWindowTest)
#include "HomeWindow_test.moc"
