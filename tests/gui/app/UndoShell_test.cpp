// Undo and redo from the main window on the real LinkController against the simulated processor
// on loopback: Ctrl+Z and the menu entries reach the processor, the ribbon shows the restored
// value, a click is one step, and without a link the step is refused with the usual notice.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "core/Device.h"
#include "core/model/ParamWrites.h"
#include "gui/app/ControlSurface.h"
#include "gui/app/EditCommands.h"
#include "gui/app/Ribbon.h"
#include "gui/app/StepSlider.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/MicEffectsPage.h"
#include "gui/pages/PageRig.h"

using namespace dsptuner;
using test::kWaitMs;

namespace {

// The microphone volume (1, 14) as the processor holds it: its centi-encoded float, rounded.
int SimMicVolume(const sim::SimProcessor& processor) {
    const sim::ParamMemory memory = processor.paramMemory();
    const auto record = sim::FindRecord(memory, 1, 14);
    if (!record) {
        return -1;
    }
    // Hundredths such as 0.35 have no exact float, so the product is rounded to the nearest whole
    // number, here 35, where a plain cast could cut it to one less.
    return static_cast<int>(std::lround(test::BeFloat(&memory[record->valueOffset]) * 100.0f));
}

// Adds short ways to the microphone slider and the edit commands. Cases that compare Chinese text
// pass kChinese, the others run in English.
struct UndoShell : test::PageRig {
    explicit UndoShell(int languageIndex = kEnglish) : PageRig(languageIndex) {}
    StepSlider* micSlider() { return frame->surface()->volumeSlider(MasterVolume::Mic, 0); }
    EditCommands* edit() { return frame->editCommands(); }
    // Window shortcuts fire only in the active window, so cases that send Ctrl+Z as a key call
    // this first. Cases that trigger the action directly don't need it. The result is false when
    // the window does not become active in time.
    bool activate() {
        frame->activateWindow();
        return QTest::qWaitForWindowActive(frame.get());
    }
};

}  // namespace

// Each case builds its own UndoShell. The usual pattern is to edit, wait until the simulated
// processor holds the edit, undo, and then compare the processor with the slider or the PC's
// mirror. Waits are needed because writes travel over the link while the slider moves at once.
class UndoShellTest : public QObject {
    Q_OBJECT
private slots:
    void ctrlZReachesTheProcessorAndTheRibbonFollows();
    void aClickIsOneStepAndTheMenuEntriesFollowTheHistory();
    void withoutALinkTheStepIsRefusedAndKept();
    void anEqResetIsOneStep();
    void anEqPasteIsOneStep();
    void menuEntriesInBothLanguages();
};

void UndoShellTest::ctrlZReachesTheProcessorAndTheRibbonFollows() {
    UndoShell shell;
    QVERIFY(shell.connectAndSync());
    QVERIFY(shell.activate());
    const int start = SimMicVolume(shell.processor);
    StepSlider* slider = shell.micSlider();
    QCOMPARE(slider->value(), start);
    // The sync itself must leave nothing to undo, or the step counts below would be off.
    QVERIFY(!shell.edit()->undoAction()->isEnabled());

    slider->setFocus();
    // The direction leaves room for two presses. With a maximum of 100 and single steps, a start
    // of 97 goes up to 99, and a start of 98 goes down to 96.
    const Qt::Key key = start < slider->maximum() - 2 ? Qt::Key_Up : Qt::Key_Down;
    // Each key press is a step of its own, closed once its events have been handled.
    QTest::keyClick(slider, key);
    QTRY_COMPARE_WITH_TIMEOUT(shell.device().history.undoCount(), size_t{1}, kWaitMs);
    // The wait above lets the first press finish its step. Without it both presses could end up in
    // one step and the count would stay at 1.
    QTest::keyClick(slider, key);
    QTRY_COMPARE_WITH_TIMEOUT(shell.device().history.undoCount(), size_t{2}, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(SimMicVolume(shell.processor), slider->value(), kWaitMs);
    const int moved = slider->value();
    // Without a real move, the later return to start would prove nothing.
    QVERIFY(moved != start);
    QTRY_VERIFY_WITH_TIMEOUT(shell.edit()->undoAction()->isEnabled(), kWaitMs);

    // Two undos go back to the start, on the processor and on screen.
    QTest::keyClick(shell.frame.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(shell.frame.get(), Qt::Key_Z, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(SimMicVolume(shell.processor), start, kWaitMs);
    QCOMPARE(slider->value(), start);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.edit()->undoAction()->isEnabled(), kWaitMs);
    QVERIFY(shell.edit()->redoAction()->isEnabled());

    // Each redo shortcut takes back one of the two undos. If either did not work, the value would
    // stop one step short of moved and the wait would fail.
    QTest::keyClick(shell.frame.get(), Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(shell.frame.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(SimMicVolume(shell.processor), moved, kWaitMs);
    QCOMPARE(slider->value(), moved);
}

void UndoShellTest::aClickIsOneStepAndTheMenuEntriesFollowTheHistory() {
    UndoShell shell;
    QVERIFY(shell.connectAndSync());
    StepSlider* slider = shell.micSlider();
    const int start = slider->value();
    // A press on the track moves one step towards it; press and release are one gesture.
    const bool up = slider->value() < slider->maximum();
    const bool horizontal = slider->orientation() == Qt::Horizontal;
    // The point lies three pixels inside the end the slider should move towards. On a horizontal
    // slider 200 wide and 20 high, going up, that is (197, 10); on a vertical one, up means near
    // the top.
    const QPoint track = horizontal ? QPoint(up ? slider->width() - 3 : 3, slider->height() / 2)
                                    : QPoint(slider->width() / 2, up ? 3 : slider->height() - 3);
    QTest::mouseClick(slider, Qt::LeftButton, {}, track);
    QTRY_VERIFY_WITH_TIMEOUT(slider->value() != start, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(SimMicVolume(shell.processor), slider->value(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(shell.device().history.undoCount(), size_t{1}, kWaitMs);

    // Triggering the action takes the menu's path and needs no active window.
    shell.edit()->undoAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(SimMicVolume(shell.processor), start, kWaitMs);
    QCOMPARE(slider->value(), start);
    QVERIFY(!shell.edit()->undoAction()->isEnabled());
    QVERIFY(shell.edit()->redoAction()->isEnabled());

    // A new edit drops what could have been redone.
    slider->setFocus();
    // The key must be able to move the slider, because a press against the limit makes no edit and
    // would leave redo enabled.
    QTest::keyClick(slider, slider->value() > slider->minimum() ? Qt::Key_Down : Qt::Key_Up);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.edit()->redoAction()->isEnabled(), kWaitMs);
    QVERIFY(shell.edit()->undoAction()->isEnabled());
}

void UndoShellTest::withoutALinkTheStepIsRefusedAndKept() {
    UndoShell shell(kChinese);
    QVERIFY(shell.connectAndSync());
    StepSlider* slider = shell.micSlider();
    slider->setFocus();
    QTest::keyClick(slider, slider->value() < slider->maximum() ? Qt::Key_Up : Qt::Key_Down);
    const int moved = slider->value();
    // The edit has to reach the processor before the link closes, or the last comparison would
    // depend on timing.
    QTRY_COMPARE_WITH_TIMEOUT(SimMicVolume(shell.processor), moved, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(shell.edit()->undoAction()->isEnabled(), kWaitMs);

    shell.controller.closeLink(false);
    QTRY_VERIFY_WITH_TIMEOUT(!shell.controller.isConnected(), kWaitMs);
    shell.edit()->undoAction()->trigger();
    QCOMPARE(shell.noticeText(), QStringLiteral("请先连接设备!"));
    QCOMPARE(slider->value(), moved);
    // A refused undo leaves the slider, the history and the processor as they were. The count of 1
    // shows that the step was not used up.
    QCOMPARE(shell.device().history.undoCount(), size_t{1});
    QCOMPARE(SimMicVolume(shell.processor), moved);
}

void UndoShellTest::anEqResetIsOneStep() {
    UndoShell shell;
    QVERIFY(shell.connectAndSync());
    Device& device = shell.device();
    // A shaped microphone EQ first, its own step.
    SetEqBand(device, 0, 3, 1, 100, 6.0, 2.0);
    SetEqBand(device, 0, 9, 1, 1600, -4.5, 1.0);
    // Sealing closes the open step, so the reset below cannot merge with these two band edits.
    device.history.seal();
    QTRY_VERIFY_WITH_TIMEOUT(shell.bandAddressesWritten().size() >= 2, kWaitMs);
    // The lambda is called on the spot and returns a copy, so the mutex is free again before the
    // waits below. Holding it there could block threads that update the mirror.
    const auto shaped = [&] {
        const std::lock_guard lock(device.mirrorMutex);
        return device.mirrors.model.eq;
    }();
    // The band area is the first kEqBandAreaSize bytes in both the processor's memory and the
    // mirror, so the two can be compared byte for byte.
    const auto processorEq = [&] {
        const sim::ParamMemory m = shell.processor.paramMemory();
        return std::vector<uint8_t>(m.begin(), m.begin() + kEqBandAreaSize);
    };
    const std::vector<uint8_t> shapedBands(shaped.begin(), shaped.begin() + kEqBandAreaSize);
    // The processor must hold the shaped bands before the click. Otherwise the wait for a
    // difference after it would succeed at once, without any reset.
    QTRY_COMPARE_WITH_TIMEOUT(processorEq(), shapedBands, kWaitMs);

    // "Reset EQ" in the status bar, confirmed: fifteen band writes, one step.
    const size_t steps = device.history.undoCount();
    QTest::mouseClick(shell.frame->eqResetButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(processorEq() != shapedBands, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(device.history.undoCount(), steps + 1, kWaitMs);

    // One undo has to bring back the whole band area. If the reset had been split into several
    // steps, some bands would keep their reset values.
    shell.edit()->undoAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(processorEq(), shapedBands, kWaitMs);
}

void UndoShellTest::anEqPasteIsOneStep() {
    UndoShell shell;
    QVERIFY(shell.connectAndSync());
    QVERIFY(shell.activate());
    Device& device = shell.device();
    auto* page = shell.page<MicEffectsPage>();
    QVERIFY(page != nullptr);
    EqCurveEditor* curve = page->eqArea()->panel();
    // The copy, the two band edits and the paste all use the set the editor shows.
    const int set = curve->eqSet();
    const auto processorEq = [&] {
        const sim::ParamMemory m = shell.processor.paramMemory();
        return std::vector<uint8_t>(m.begin(), m.begin() + kEqBandAreaSize);
    };
    // Locks and copies on each call, so a waiting comparison can poll it without holding the mutex
    // between tries.
    const auto pcEq = [&] {
        const std::lock_guard lock(device.mirrorMutex);
        return std::vector<uint8_t>(device.mirrors.model.eq.begin(),
                                    device.mirrors.model.eq.begin() + kEqBandAreaSize);
    };

    // Copy the set as it is, then bend two bands (one step), then paste the copy back.
    emit curve->EqCopyPaste(0, set);
    SetEqBand(device, set, 2, 1, 80, 9.0, 3.0);
    SetEqBand(device, set, 6, 1, 500, -9.0, 3.0);
    // The two edits become a step of their own, which lets the undo at the end stop at the bent
    // curve.
    device.history.seal();
    const std::vector<uint8_t> bent = pcEq();
    QTRY_COMPARE_WITH_TIMEOUT(processorEq(), bent, kWaitMs);
    const size_t steps = device.history.undoCount();
    // Emitting the editor's signal runs the command without a menu. The first argument is 0 for
    // the copy above and 1 for the paste.
    emit curve->EqCopyPaste(1, set);
    QCOMPARE(device.history.undoCount(), steps + 1);  // closed by the paste itself
    QTRY_COMPARE_WITH_TIMEOUT(processorEq(), pcEq(), kWaitMs);
    // The comparison above would also hold if the paste had done nothing, with both sides still
    // bent. This rules that out.
    QVERIFY(pcEq() != bent);

    // From a text field with no typing of its own to take back, Ctrl+Z is the window's undo.
    auto* field = page->eqArea()->findChild<QLineEdit*>();
    QVERIFY(field != nullptr);
    field->setFocus();
    QVERIFY(!field->isUndoAvailable());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    // Only the paste is undone. The bent curve returns, not the one from before the two edits.
    QTRY_COMPARE_WITH_TIMEOUT(processorEq(), bent, kWaitMs);
    QCOMPARE(pcEq(), bent);
}

void UndoShellTest::menuEntriesInBothLanguages() {
    // No link is opened here, since the entries and their texts exist without one.
    UndoShell shell(kChinese);
    QCOMPARE(shell.edit()->undoAction()->text(), QStringLiteral("撤销"));
    QCOMPARE(shell.edit()->redoAction()->text(), QStringLiteral("重做"));
    QMenu* menu = shell.frame->ribbon()->applicationButton()->menu();
    // The menu holds the same action objects that EditCommands returns, so a change to their text
    // or enabled state shows there too.
    QVERIFY(menu->actions().contains(shell.edit()->undoAction()));
    QVERIFY(menu->actions().contains(shell.edit()->redoAction()));
    // The switch happens on the running window, so the existing actions must take the new texts in
    // place. The shortcut stays the same.
    shell.frame->toggleLanguage();
    QCOMPARE(shell.edit()->undoAction()->text(), QStringLiteral("Undo"));
    QCOMPARE(shell.edit()->redoAction()->text(), QStringLiteral("Redo"));
    QCOMPARE(shell.edit()->undoAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
}

QTEST_MAIN(UndoShellTest)
#include "UndoShell_test.moc"
