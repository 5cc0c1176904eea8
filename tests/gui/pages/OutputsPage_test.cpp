// The speaker outputs page and the recording page on the real link against the simulated
// processor: what each control sends, to which channels, and what the page shows.

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QWheelEvent>
#include <QtTest>

#include "OutputRig.h"
#include "core/model/Encoding.h"
#include "core/model/Outputs.h"
#include "gui/app/CommandIds.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/PictureButton.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/OutputNavigation.h"
#include "gui/pages/OutputsPage.h"
#include "gui/pages/RecordingPage.h"

using namespace dsptuner;
using namespace dsptuner::test;

namespace {

// Plays a user's move: setPosition places the slider, and the signal is sent by hand with the
// control's id so that the page handles it. The signal carries the position passed in, not one
// read back from the slider, so pass a value within the slider's range.
void Move(PictureSlider* slider, int position) {
    slider->setPosition(position);
    emit slider->SliderMoved(slider->controlId(), position);
}

// Encodes a whole number the way the link does and returns it as bytes, ready to compare with the
// value part of a logged parameter write.
Bytes Centi(int value) {
    const WireValue w = EncodeValue(Encoding::Centi, value);
    return Bytes(w.begin(), w.end());
}

// Compares the settings of two channels, counted from 0, in the model. The mirror lock is held
// over the whole comparison, so both channels are seen in the same state even while the link is
// working.
bool ChannelsEqual(OutputRig& rig, int a, int b) {
    std::lock_guard lock(rig.device().mirrorMutex);
    return ChannelSettingsEqual(rig.device().mirrors.model, a, b);
}

}  // namespace

// Most checks here follow one order: settleAndClear empties the log, the test works a control,
// fence waits until its write has arrived, and then the complete list of targets is compared. That
// list ends with (4, 12), the fence's own write, so a surplus or absent write fails the test.
// Output channels count from 0 and their parameter groups from 5, so CH 1 is group 5 and CH 5 is
// group 9. Questions to the user are answered by the rig's recording prompts and never open a
// dialog.
class OutputsPageTest : public QObject {
    Q_OBJECT
private slots:
    void directOnLinkedChannelWritesBothGroupsMuteOnlyItsOwn();
    void subAndCentreAreNeverLinked();
    void factoryImageShowsItsValues();
    void onePositionOfAPairLinksWithoutAQuestion();
    void noUnticksExactlyTheClickedBox();
    void yesCopiesOnceAndLeavesThePairEqual();
    void positionIntoATickedPairOffersToEqualise();
    void delaySliderAtTheStoredValueSendsNothing();
    void compressorMovesCarryTheStoredValues();
    void pasteWritesEveryChannelOfTheLinkSet();
    void positionOutsideTheTableSelectsNothing();
    void machineResetShowsTheDefaultLinks();
    void channelButtonsAndTheLastOutputChannel();
    void delayEnablingRule();
    void recordingWritesOnlyTheRecordingOutput();
    void recordingEqResetUsesItsOwnFrequencies();
    void everyControlIsNamedInTheCurrentLanguage();
    void wheelAnywhereMovesTheFocusedSlider();
    void toggledThroughTheAccessibilityInterfaceIsAClick();
};

// A send level is shared by a linked pair and goes to both channels, while mute stays with the
// channel that was clicked. The shown channel is written first, its partner second.
void OutputsPageTest::directOnLinkedChannelWritesBothGroupsMuteOnlyItsOwn() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    // Factory positions: CH 1 = R, CH 2 = L, front pair linked.
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    QVERIFY(page);
    QVERIFY(rig.settleAndClear());
    Move(page->sendRow(0).slider, 40);
    QVERIFY(rig.waitFor(6, 20));
    QVERIFY(rig.fence());
    QCOMPARE(rig.paramTargets(), (std::vector<std::pair<int, int>>{{5, 20}, {6, 20}, {4, 12}}));
    // Entry 1 is the partner's write: it must carry the same 40 as the channel on the page.
    QCOMPARE(rig.paramWrites()[1].values, Centi(40));
    QCOMPARE(page->sendRow(0).value->text(), QStringLiteral("40%"));

    QVERIFY(rig.settleAndClear());
    // Clicks at the left edge, half way down, where the box itself is; the centre of a wide check
    // box can lie beyond the part that reacts.
    QTest::mouseClick(page->muteBox(0), Qt::LeftButton, {},
                      QPoint(6, page->muteBox(0)->height() / 2));
    QVERIFY(rig.fence());
    QCOMPARE(rig.paramTargets(), (std::vector<std::pair<int, int>>{{5, 26}, {4, 12}}));
    // Muting is sent as the value 0.
    QCOMPARE(rig.paramWrites()[0].values, Centi(0));
}

// The three channels are given without a partner: the centre has none, and two channels that are
// both at SUB still don't form a pair. Each must write to its own group alone.
void OutputsPageTest::subAndCentreAreNeverLinked() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    // Factory: CH 5 = CEN, CH 6 = SUB; put CH 7 at SUB as well: still no link.
    SetParam(rig.device(), 11, outparam::kPosition, kPositionSub);
    for (int channel : {4, 5, 6}) {
        auto* page = rig.show<OutputsPage>(kPageOutputs, channel);
        QCOMPARE(page->linkSet(), std::vector<int>{channel});
        QVERIFY(rig.settleAndClear());
        Move(page->compressor()->slider(CompressorControl::Threshold), -12);
        QVERIFY(rig.fence());
        // The threshold goes out in parameter 27. One target before the fence shows that no other
        // channel was written, although CH 6 and CH 7 now have the same position.
        QCOMPARE(rig.paramTargets(),
                 (std::vector<std::pair<int, int>>{{OutputGroup(channel), 27}, {4, 12}}));
    }
}

// Checks the texts and slider positions that belong to the factory values, before a control has
// been touched. Other tests build on them, such as the linked pairs, CH 1 at R, and the 2.0 ms
// delay.
void OutputsPageTest::factoryImageShowsItsValues() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    QCOMPARE(page->compressor()->valueLabel(CompressorControl::Ratio)->text(),
             QStringLiteral("30.0:1"));
    // The ratio slider counts in tenths, so 30.0:1 is position 300.
    QCOMPARE(page->compressor()->slider(CompressorControl::Ratio)->position(), 300);
    QCOMPARE(page->compressor()->valueLabel(CompressorControl::Release)->text(),
             QStringLiteral("100ms"));
    QCOMPARE(page->positionList(0)->currentText(), QStringLiteral("CH-R"));
    QCOMPARE(page->positionList(1)->currentText(), QStringLiteral("CH-L"));
    QCOMPARE(page->delayRow().value->text(), QStringLiteral("2.0ms"));
    QCOMPARE(page->crossoverRow().value->text(), QStringLiteral("500Hz"));
    for (PairLink pair : kPairLinks) {
        QVERIFY(page->linkBox(pair)->isChecked());
    }
    QCOMPARE(page->sendRow(0).slider->accessibleName(), QStringLiteral("Direct"));
    QCOMPARE(page->linkBox(PairLink::Front)->accessibleName(), QStringLiteral("FL+FR Linked"));
}

// The question is about making two channels equal, so it needs two channels. With CH 1 moved to
// the centre, CH 2 is alone in the front pair, and ticking the box has to go through without
// asking even though CH 1 and CH 2 differ.
void OutputsPageTest::onePositionOfAPairLinksWithoutAQuestion() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    page->linkBox(PairLink::Front)->click();  // untick: no question
    // The saved option has a byte for each link box, with the front pair first: 0 for unticked, 1
    // for ticked.
    QCOMPARE(rig.settings.qtOption().at(0), char(0));
    // CH 1 leaves the pair: only CH 2 (L) carries a front position. Make them differ first.
    Move(page->sendRow(0).slider, 10);
    // Setting the index from code changes the list but doesn't emit activated, which Qt sends for
    // a user's choice. The signal is therefore sent by hand, and the page acts on it.
    page->positionList(0)->setCurrentIndex(kPositionCentre);
    emit page->positionList(0)->activated(kPositionCentre);
    page->linkBox(PairLink::Front)->click();
    QVERIFY(rig.prompts.questions.empty());
    QVERIFY(page->linkBox(PairLink::Front)->isChecked());
    QCOMPARE(rig.settings.qtOption().at(0), char(1));
}

// Answering No has to leave the pair as it was: the clicked box goes back to unticked, the other
// two links stay, and no value is copied.
void OutputsPageTest::noUnticksExactlyTheClickedBox() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    page->linkBox(PairLink::Front)->click();
    // The pair is unlinked at this point, so the move changes CH 1 alone and gives the question
    // its reason.
    Move(page->sendRow(1).slider, 33);  // only CH 1 now
    QVERIFY(!ChannelsEqual(rig, 0, 1));
    // The answer has to be in place before the click, because the prompt is answered while the
    // click is being handled.
    rig.prompts.answer = QMessageBox::No;
    QVERIFY(rig.settleAndClear());
    page->linkBox(PairLink::Front)->click();
    QCOMPARE(rig.prompts.questions.size(), size_t{1});
    QCOMPARE(rig.prompts.questions[0].title, QStringLiteral("Information"));
    QCOMPARE(rig.prompts.questions[0].text, QStringLiteral("Set same?"));
    QVERIFY(!page->linkBox(PairLink::Front)->isChecked());
    QVERIFY(page->linkBox(PairLink::Side)->isChecked());
    QVERIFY(page->linkBox(PairLink::Back)->isChecked());
    const QByteArray option = rig.settings.qtOption();
    // The length is passed explicitly: the literal starts with a zero byte, and without the 3 it
    // would be read as an empty string.
    QCOMPARE(option.left(3), QByteArray("\x00\x01\x01", 3));
    QVERIFY(rig.fence());
    // Nothing was copied to CH 2.
    for (const auto& [group, param] : rig.paramTargets()) {
        QVERIFY2(group != 6, qPrintable(QString::number(param)));
    }
}

// With Yes, the rig's default answer, the values that differ are copied from the first channel of
// the pair to the second. The test changes CH 2 while CH 2 is on the page, so it also shows that
// the channel on view is not the one copied from.
void OutputsPageTest::yesCopiesOnceAndLeavesThePairEqual() {
    OutputRig rig(kChinese);
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 1);  // CH 2 = L
    page->linkBox(PairLink::Front)->click();
    Move(page->sendRow(2).slider, 12);
    Move(page->compressor()->slider(CompressorControl::Attack), 80);
    QVERIFY(!ChannelsEqual(rig, 0, 1));
    QVERIFY(rig.settleAndClear());
    page->linkBox(PairLink::Front)->click();
    QCOMPARE(rig.prompts.questions.size(), size_t{1});
    QCOMPARE(rig.prompts.questions[0].title, QStringLiteral("信息"));
    QCOMPARE(rig.prompts.questions[0].text, QStringLiteral("参数不一致，同步参数吗？"));
    QVERIFY(ChannelsEqual(rig, 0, 1));
    QVERIFY(page->linkBox(PairLink::Front)->isChecked());
    // The reference is the first channel of the pair (CH 1): CH 2 takes its values.
    QVERIFY(rig.fence());
    std::vector<std::pair<int, int>> copied;
    // Keeps the writes to CH 2 alone, group 6, which drops the fence's write from the comparison.
    for (const auto& target : rig.paramTargets()) {
        if (target.first == 6) {
            copied.push_back(target);
        }
    }
    // Two values were changed, a send level and the attack, and exactly their two parameters are
    // written back. Values that were already equal aren't sent again.
    QCOMPARE(copied, (std::vector<std::pair<int, int>>{{6, 22}, {6, 27}}));
    // Ticking again finds them equal and asks nothing.
    page->linkBox(PairLink::Front)->click();
    page->linkBox(PairLink::Front)->click();
    QCOMPARE(rig.prompts.questions.size(), size_t{1});
}

// A pair can become unequal through a change of position as well as through its link box. Moving
// CH 3 to L must raise the same question, and No must untick the front pair, which it joined, and
// not the back pair, which it left.
void OutputsPageTest::positionIntoATickedPairOffersToEqualise() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 2);  // CH 3 = SBR
    // Back is still linked here, so the move reaches both channels and they stay equal. They
    // differ from the front pair from now on.
    Move(page->sendRow(0).slider, 5);                     // CH 3 and CH 4 (SBL) linked
    QVERIFY(ChannelsEqual(rig, 2, 3));
    rig.prompts.answer = QMessageBox::No;
    // CH 3 moves to L: it joins the linked front pair unequal.
    page->positionList(2)->setCurrentIndex(0);
    emit page->positionList(2)->activated(0);
    QCOMPARE(rig.prompts.questions.size(), size_t{1});
    QVERIFY(!page->linkBox(PairLink::Front)->isChecked());
    QVERIFY(page->linkBox(PairLink::Back)->isChecked());
    QCOMPARE(rig.settings.qtOption().at(0), char(0));
    // With the front link off, CH 3 is on its own: its old partner CH 4 no longer counts, because
    // CH 3 has given up its back position.
    QCOMPARE(page->linkSet(), std::vector<int>{2});
}

// The delay slider counts in tenths of a millisecond. The first move repeats the stored 2.0 ms and
// must send nothing; the second shows that the slider does send when the value changes, to both
// channels of the pair.
void OutputsPageTest::delaySliderAtTheStoredValueSendsNothing() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    QVERIFY(rig.settleAndClear());
    Move(page->delayRow().slider, 20);  // 2.0 ms is what is stored
    Move(page->delayRow().slider, 15);  // the minimum, 1.5 ms
    QVERIFY(rig.fence());
    // One write for each channel: had the first move been sent, groups 5 and 6 would appear twice.
    QCOMPARE(rig.paramTargets(), (std::vector<std::pair<int, int>>{{5, 18}, {6, 18}, {4, 12}}));
    QCOMPARE(rig.paramWrites()[0].values, (Bytes{0, 0, 0, 72}));  // 1.5 ms = 72 samples
    QCOMPARE(page->delayRow().slider->minimum(), 15);
}

// Threshold, ratio, attack and release travel together in one record, so moving one slider also
// sends the other three. They have to come from what is stored, not from defaults.
void OutputsPageTest::compressorMovesCarryTheStoredValues() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    // Both channels of the linked pair get the same values, so that they are equal when the page
    // opens. The attack of 79.6 is chosen because it isn't a whole number.
    SetCompressor(rig.device(), 0, -20.0f, 4.0, 79.6, 250.0);
    SetCompressor(rig.device(), 1, -20.0f, 4.0, 79.6, 250.0);
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    QCOMPARE(page->compressor()->valueLabel(CompressorControl::Attack)->text(),
             QStringLiteral("80ms"));
    QVERIFY(rig.settleAndClear());
    Move(page->compressor()->slider(CompressorControl::Ratio), 45);
    QVERIFY(rig.fence());
    // The ratio slider at 45 means 4.5. The attack goes out as the rounded 80 that the page shows
    // and not as the stored 79.6, while threshold and release are unchanged.
    const auto expected = EncodeCompressor({-20.0f, 4.5, 80.0, 250.0});
    const auto writes = rig.paramWrites();
    // Two compressor records, for groups 5 and 6, and the fence.
    QCOMPARE(writes.size(), size_t{3});
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(writes[static_cast<size_t>(i)].group, 5 + i);
        QCOMPARE(writes[static_cast<size_t>(i)].param, 27);
        QCOMPARE(writes[static_cast<size_t>(i)].values, Bytes(expected.begin(), expected.end()));
    }
    QCOMPARE(page->compressor()->valueLabel(CompressorControl::Ratio)->text(),
             QStringLiteral("4.5:1"));
}

// Copies the equaliser of CH 6 and pastes it on CH 1. As CH 1 and CH 2 are linked, the paste has
// to reach both, although the panel shows just one of them.
void OutputsPageTest::pasteWritesEveryChannelOfTheLinkSet() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    // Band 2 is changed so that the copied set can be told from the set it replaces.
    SetEqBand(rig.device(), OutputEqSet(5), 2, 1, 250, -6.0, 2.0);
    auto* page = rig.show<OutputsPage>(kPageOutputs, 5);  // copy CH 6's EQ
    emit page->eqArea()->panel()->EqCopyPaste(0, OutputEqSet(5));
    // Shows another channel in the same page object, so the page pointer stays valid and the copy
    // is kept across the switch.
    rig.view()->ShowPage(kPageOutputs, 0);
    QCOMPARE(page->channel(), 0);
    QVERIFY(rig.settleAndClear());
    emit page->eqArea()->panel()->EqCopyPaste(1, OutputEqSet(0));
    QVERIFY(rig.fence());
    // Band 2 of sets 7 and 8 (EqImage 483 + 14 and 588 + 14) carry the pasted band.
    const Bytes band = {0x00, 0x5A, 0x00, 0xFA, 0x07, 0xD0, 0x01};
    QCOMPARE(rig.firstBlock(497), band);
    QCOMPARE(rig.firstBlock(602), band);
    QVERIFY(ChannelsEqual(rig, 0, 1));
}

// The stored position comes from the device and may lie outside the list. The page must then show
// no choice and treat the channel as unlinked, rather than use 200 as an index.
void OutputsPageTest::positionOutsideTheTableSelectsNothing() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    SetParam(rig.device(), 5, outparam::kPosition, 200);
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    QCOMPARE(page->positionList(0)->currentIndex(), -1);
    QCOMPARE(page->linkSet(), std::vector<int>{0});
    // Changing the language renews the texts of the lists. CH 1 must stay without a choice, while
    // CH 2 keeps its position and shows it in the other language.
    rig.frame->toggleLanguage();
    QCOMPARE(page->positionList(0)->currentIndex(), -1);
    QCOMPARE(page->positionList(1)->currentText(), QStringLiteral("前置左"));
}

// The link boxes belong to the program's settings as well as to the page, so a machine reset has
// to put them back and redraw them. The box is checked right after the command, without waiting.
void OutputsPageTest::machineResetShowsTheDefaultLinks() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    page->linkBox(PairLink::Side)->click();
    QVERIFY(!page->linkBox(PairLink::Side)->isChecked());
    rig.frame->runCommand(cmd::kMachineReset);
    QVERIFY(page->linkBox(PairLink::Side)->isChecked());
}

// Choosing another channel keeps the page object and changes its channel, while Recording and
// Delay lead to other pages. The view remembers the channel, so it has to change along with the
// page.
void OutputsPageTest::channelButtonsAndTheLastOutputChannel() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 3);
    QCOMPARE(rig.view()->outputChannel(), 3);
    QVERIFY(page->navigation()->button(3)->isChecked());
    page->navigation()->button(6)->click();  // CH 7: the page stays and switches
    QCOMPARE(rig.view()->currentPage(), page);
    QCOMPARE(page->channel(), 6);
    QCOMPARE(rig.view()->outputChannel(), 6);
    QVERIFY(page->navigation()->button(6)->isChecked());
    QVERIFY(!page->navigation()->button(3)->isChecked());
    page->navigation()->button(OutputNavigation::Recording)->click();
    QCOMPARE(rig.view()->currentPage()->pageId(), kPageRecording);

    // A screen reader presses the buttons too: the press goes where a click goes, and the
    // current page's mark reads as checked.
    auto* recording = rig.view()->currentPage()->findChild<OutputNavigation*>();
    QAccessibleInterface* nav =
        QAccessible::queryAccessibleInterface(recording->button(OutputNavigation::Delay));
    QCOMPARE(nav->role(), QAccessible::Button);
    QCOMPARE(nav->text(QAccessible::Name), QStringLiteral("Delay"));
    QAccessibleInterface* current =
        QAccessible::queryAccessibleInterface(recording->button(OutputNavigation::Recording));
    QVERIFY(current->state().checkable && current->state().checked);
    nav->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(rig.view()->currentPage()->pageId(), kPageDelay);
}

// Setting a check box from code changes its mark without emitting clicked. If the accessibility
// action did no more than that, the box would look muted while the processor played on, so both
// the mark and the write are checked.
void OutputsPageTest::toggledThroughTheAccessibilityInterfaceIsAClick() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 4);  // CEN, not linked
    QVERIFY(rig.settleAndClear());
    // A screen reader's toggle of the mute box: the box and the processor agree afterwards.
    QAccessibleInterface* mute = QAccessible::queryAccessibleInterface(page->muteBox(4));
    QCOMPARE(mute->role(), QAccessible::CheckBox);
    QVERIFY(!mute->state().checked);
    mute->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(page->muteBox(4)->isChecked());
    QVERIFY(mute->state().checked);
    QVERIFY(rig.fence());
    // CH 5 is group 9 and has no partner, so one mute write is expected.
    QCOMPARE(rig.paramTargets(), (std::vector<std::pair<int, int>>{{9, 26}, {4, 12}}));
    QCOMPARE(rig.paramWrites()[0].values, Centi(0));
    // A radio button likewise.
    QVERIFY(rig.settleAndClear());
    // The delay is off in the factory image, so it is switched on before a delay mode is chosen.
    page->delaySwitch()->click();
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(page->channelDelayRadio());
    QCOMPARE(whole->role(), QAccessible::RadioButton);
    whole->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(page->channelDelayRadio()->isChecked());
    QVERIFY(rig.fence());
    QVERIFY(rig.received(9, 17));
}

// Follows which delay controls can be used. The delay time is open even while the switch is off.
// The crossover frequency needs both the switch on and the HF delay chosen, since it has no use
// when the whole channel is delayed.
void OutputsPageTest::delayEnablingRule() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 4);  // CEN, not linked
    QVERIFY(!page->delaySwitch()->isChecked());           // factory: delay off
    QVERIFY(!page->hfDelayRadio()->isEnabled());
    QVERIFY(!page->crossoverRow().slider->isEnabled());
    QVERIFY(page->delayRow().slider->isEnabled());
    QVERIFY(rig.settleAndClear());
    page->delaySwitch()->click();
    QVERIFY(page->hfDelayRadio()->isEnabled());
    // Compares the two states with each other, so the check holds whichever mode is chosen when
    // the switch goes on.
    QCOMPARE(page->crossoverRow().slider->isEnabled(), page->hfDelayRadio()->isChecked());
    page->hfDelayRadio()->click();
    QVERIFY(page->crossoverRow().slider->isEnabled());
    // Position 3 stands for 800 Hz: the slider holds an index into a list of frequencies, and that
    // index is what the model returns below.
    Move(page->crossoverRow().slider, 3);
    QCOMPARE(page->crossoverRow().value->text(), QStringLiteral("800Hz"));
    page->channelDelayRadio()->click();
    QVERIFY(!page->crossoverRow().slider->isEnabled());
    QVERIFY(rig.fence());
    QVERIFY(rig.received(9, 19));
    QVERIFY(rig.received(9, 17));
    // The lock is held until the end of the function, so it is taken after the last fence, when no
    // more waiting on the link is needed.
    std::lock_guard lock(rig.device().mirrorMutex);
    QCOMPARE(HfDelayIndex(rig.device().mirrors.model, 4), 3);
    QCOMPARE(rig.device().mirrors.model.delayModes[4], 1);
}

// The recording page has the same kinds of controls as the outputs page but writes to group 13
// alone. The targets are expected in the order in which the controls are worked.
void OutputsPageTest::recordingWritesOnlyTheRecordingOutput() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<RecordingPage>(kPageRecording);
    QVERIFY(page);
    QVERIFY(page->navigation()->button(OutputNavigation::Recording)->isChecked());
    // The page is headed like the outputs page.
    QCOMPARE(page->title()->text(), QStringLiteral("Recording output"));
    QVERIFY(page->title()->isVisible());
    QVERIFY(rig.settleAndClear());
    Move(page->levelRow().slider, 64);
    Move(page->sendRow(3).slider, 22);
    Move(page->compressor()->slider(CompressorControl::Threshold), -30);
    page->compressor()->switchBox()->click();
    QVERIFY(rig.fence());
    QCOMPARE(rig.paramTargets(),
             (std::vector<std::pair<int, int>>{{13, 12}, {13, 9}, {13, 10}, {13, 11}, {4, 12}}));
    // Only the threshold was moved. The ratio of 30.0, the attack of 1.0 and the release of 100.0
    // are the stored values that go along in the same record.
    const auto expected = EncodeCompressor({-30.0f, 30.0, 1.0, 100.0});
    QCOMPARE(rig.paramWrites()[2].values, Bytes(expected.begin(), expected.end()));
    QCOMPARE(page->levelRow().value->text(), QStringLiteral("64%"));
}

// The recording equaliser has five bands with frequencies of its own. Band 0 is first set to 3000
// Hz, so that the reset has something to undo.
void OutputsPageTest::recordingEqResetUsesItsOwnFrequencies() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<RecordingPage>(kPageRecording);
    SetEqBand(rig.device(), 15, 0, 2, 3000, 0, 0.7);
    QVERIFY(rig.settleAndClear());
    page->resetEq();
    QVERIFY(rig.fence());
    const int frequencies[5] = {50, 100, 200, 400, 800};
    for (int b = 0; b < 5; ++b) {
        // The bands follow one another at 7 bytes each from 1323, so band 4 is at 1351. firstBlock
        // returns an empty record when nothing was written there, and the size check then ends the
        // test before the bytes are read.
        const Bytes record = rig.firstBlock(1323 + 7 * b);
        QCOMPARE(record.size(), size_t{7});
        QCOMPARE((record[2] << 8) | record[3], frequencies[b]);
    }
    QCOMPARE(page->eqArea()->panel()->band(0).frequencyHz, 50.0);
}

// Visits five pages twice each, with the language changed after each visit. Two changes bring back
// Chinese, so each page starts in the same language, and a name that isn't renewed on the change
// is caught by the navigation check.
void OutputsPageTest::everyControlIsNamedInTheCurrentLanguage() {
    OutputRig rig(kChinese);
    for (int pageId : {kPageOutputs, kPageRecording, kPageLocation, kPageCompressor, kPageDelay}) {
        for (int round = 0; round < 2; ++round) {
            rig.view()->ShowPage(pageId, 0);
            HostedPage* page = rig.view()->currentPage();
            QCOMPARE(page->pageId(), pageId);
            for (QWidget* w : page->findChildren<QWidget*>()) {
                const bool control =
                    qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                    qobject_cast<PictureSlider*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                    qobject_cast<QLineEdit*>(w) || qobject_cast<EqCurveEditor*>(w) ||
                    qobject_cast<QTableWidget*>(w);
                if (!control || qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                    qobject_cast<QAbstractItemView*>(w->parentWidget())) {
                    continue;  // parts of a spin box or a table are read with their owner
                }
                // What a screen reader hears: the accessible name, or a button's own text.
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                // The interface is tested for null first, as the name can't be asked for without
                // it. The message names the widget, its class and the page, because the loop
                // covers many widgets.
                QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(),
                         qPrintable(QStringLiteral("%1 (%2) on page %3")
                                        .arg(w->objectName(), w->metaObject()->className())
                                        .arg(pageId)));
            }
            // The navigation row reads in the current language.
            auto* nav = page->findChild<OutputNavigation*>();
            QVERIFY(nav);
            QCOMPARE(
                nav->button(OutputNavigation::Location)->accessibleName(),
                rig.language.english() ? QStringLiteral("Location") : QStringLiteral("声场定位"));
            rig.frame->toggleLanguage();
        }
    }
}

// The wheel has two rules: over a slider it moves that slider and gives it the focus, and over the
// background it moves the slider that has the focus. The slider focused at the start must not move
// in either case.
void OutputsPageTest::wheelAnywhereMovesTheFocusedSlider() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<OutputsPage>(kPageOutputs, 0);
    QVERIFY(rig.settleAndClear());
    PictureSlider* focused = page->sendRow(0).slider;
    PictureSlider* under = page->sendRow(1).slider;
    // Both sliders are placed in the middle, well away from the ends, so that a step can't be lost
    // at a limit.
    Move(focused, 50);
    Move(under, 50);
    focused->setFocus();
    QCOMPARE(page->window()->focusWidget(), focused);
    const int focusedBefore = focused->position();
    const int underBefore = under->position();
    // Forgets the writes of the two moves above. The first of them went to (5, 20), the very
    // parameter that must not appear afterwards.
    QVERIFY(rig.settleAndClear());
    // One notch up with the pointer over another slider: that slider moves and takes the focus;
    // then one over the page's background: the slider now focused moves again. The slider
    // clicked earlier is left alone, and nothing is written for it.
    for (QWidget* target : {static_cast<QWidget*>(under), static_cast<QWidget*>(page)}) {
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    // One step from each of the two notches, both for the slider under the pointer.
    QCOMPARE(under->position(), underBefore + 2);
    QCOMPARE(focused->position(), focusedBefore);
    QCOMPARE(page->window()->focusWidget(), under);
    QVERIFY(rig.fence());
    for (const auto& m : rig.paramWrites()) {
        QVERIFY(!(m.group == 5 && m.param == 20));  // the earlier slider's parameter
    }

    // Without a slider in focus the control under the pointer takes the wheel as usual.
    page->muteBox(0)->setFocus();
    QWheelEvent wheel(QPointF(5, 5), under->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(under, &wheel);
    QCOMPARE(under->position(), underBefore + 3);
}

// Runs the slots in the order of their declaration in the class, one rig after the other.
QTEST_MAIN(OutputsPageTest)
#include "OutputsPage_test.moc"
