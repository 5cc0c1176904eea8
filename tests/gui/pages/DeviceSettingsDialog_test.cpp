// The machine settings dialog (F7) on the real link against the simulated processor: the block
// it sends, what it keeps from the block as read, and its mends (the edited copy starts from the
// read one, apply without a link, a ceiling of 0, power-on boxes and ceilings, the question
// before a factory recall, Cancel giving the live volumes back).

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <algorithm>

#include "PageRig.h"
#include "core/Device.h"
#include "gui/app/Notices.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/DeviceSettingsDialog.h"

using namespace dsptuner;
using namespace dsptuner::test;

namespace {

// Opens the dialog through the frame's own request signal. A failure ends the run with qFatal,
// because QVERIFY leaves a function with a bare return and cannot be used in one that returns a
// pointer.
DeviceSettingsDialog* OpenSettings(PageRig& rig) {
    emit rig.frame->deviceSettingsRequested();
    DeviceSettingsDialog* dialog = rig.dialogs()->deviceSettings();
    if (dialog == nullptr || !dialog->isVisible()) {
        qFatal("the settings dialog did not open");
    }
    return dialog;
}

// Clicks near the left edge, where a check box or radio button has its indicator. The default
// centre click can miss when the layout makes the widget wider than its text.
void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Changes only the block as read, not the edited copy. Call it before OpenSettings, since the
// dialog takes its values over when it opens.
void SetReadBlock(PageRig& rig, size_t index, uint8_t value) {
    rig.device().withMirrors([&](DeviceMirrors& m) {
        m.settingsRead[index] = value;
        return 0;
    });
}

// Returns a copy taken inside withMirrors, so a test can keep it and compare it with a later
// state.
std::array<uint8_t, 14> ReadBlock(PageRig& rig) {
    return rig.device().withMirrors([](DeviceMirrors& m) { return m.settingsRead; });
}

}  // namespace

// Each slot builds its own rig, so edits and recorded messages do not carry over from one test to
// the next. Tests that never call connectAndSync run without a link on purpose.
class DeviceSettingsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheFactoryCeilings();
    void hdmiMuteAndSideRoutingGiveByte12();
    void closingWithoutApplySendsNothing();
    void applyWithoutALinkChangesNothing();
    void ceilingByteOfZeroKeepsTheSliderUsable();
    void powerOnAboveTheCeilingIsSentAsShown();
    void powerOnBoxTakesTheLiveLevelUnderTheCeiling();
    void loweringACeilingMovesOnlyATickedPowerOnLevel();
    void cancelGivesTheLiveVolumesBack();
    void factoryRecallAsksFirst();
    void hdmiGroupHiddenForTheListedModels();
    void openingTwiceShowsTheSameDialog();
};

void DeviceSettingsDialogTest::startsWithTheFactoryCeilings() {
    PageRig rig;
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    QCOMPARE(dialog->ceilingSlider(0)->position(), 99);
    QCOMPARE(dialog->ceilingSlider(1)->position(), 99);
    QCOMPARE(dialog->powerOnSlider(0)->maximum(), 99);
    QVERIFY(!dialog->powerOnBox(0)->isChecked());
    // A power-on level of 0 means that none is set: the box is unticked, the slider disabled and
    // the label shows the word for "not in effect" instead of a number.
    QCOMPARE(dialog->powerOnLabel(0)->text(), QStringLiteral("无效"));
    QVERIFY(!dialog->powerOnSlider(0)->isEnabled());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("机器设置"));
    QCOMPARE(dialog->editedBlock(), ReadBlock(rig));
}

void DeviceSettingsDialogTest::hdmiMuteAndSideRoutingGiveByte12() {
    PageRig rig(kEnglish);
    QVERIFY(rig.connectAndSync());
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    Click(dialog->hdmiMuteBox());
    Click(dialog->routingRadio(1));  // SL/SR to SBL/SBR
    // Byte 12 holds two settings: HDMI mute in the low nibble and the side routing in the high
    // one. Mute on (0x01) with routing 1 (0x10) gives 0x11.
    QCOMPARE(dialog->editedBlock()[12], uint8_t{0x11});
    QCOMPARE(ReadBlock(rig)[12], uint8_t{0});  // not applied yet
    Click(dialog->applyButton());
    QTRY_COMPARE_WITH_TIMEOUT(rig.count(145), size_t{1}, kWaitMs);
    const Bytes sent = rig.sent(145).front();
    // The message is the command byte 145 followed by the 14 bytes of the block, so byte n of the
    // block travels at position n + 1: byte 12 is sent[13] and byte 5 is sent[6].
    QCOMPARE(sent.size(), size_t{15});
    QCOMPARE(sent[13], uint8_t{0x11});
    QCOMPARE(sent[6], uint8_t{99});  // the ceilings travel as read
    QCOMPARE(rig.processor.settings()[12], uint8_t{0x11});
    // Applying also brings the block as read up to date, so the next opening starts from the
    // applied values.
    QCOMPARE(ReadBlock(rig)[12], uint8_t{0x11});
    QCOMPARE(rig.noticeText(), QStringLiteral("Setting valid"));
    // Unticking HDMI mute clears the whole low nibble and keeps the routing.
    Click(dialog->hdmiMuteBox());
    QCOMPARE(dialog->editedBlock()[12], uint8_t{0x10});
}

void DeviceSettingsDialogTest::closingWithoutApplySendsNothing() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    const auto asRead = ReadBlock(rig);
    Click(dialog->panelLockBox());
    Click(dialog->storeRadio(1));
    Click(dialog->routingRadio(2));
    dialog->powerOnModeList()->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so the user's choice is signalled by hand; without
    // it the edited block would not take the 3.
    emit dialog->powerOnModeList()->activated(3);
    QCOMPARE(dialog->editedBlock()[7], uint8_t{1});
    QCOMPARE(dialog->editedBlock()[11], uint8_t{3});
    dialog->close();
    QVERIFY(!dialog->isVisible());
    // Anything sent now would arrive behind a status request; none may be a write.
    rig.view()->setLevelPolling(true);
    // Waiting for the status request gives any write queued by the edits or by closing time to
    // arrive first, which makes the zero counts below meaningful.
    QTRY_VERIFY_WITH_TIMEOUT(rig.count(14) > 0, kWaitMs);
    QCOMPARE(rig.count(145), size_t{0});
    QCOMPARE(rig.count(9), size_t{0});
    QCOMPARE(ReadBlock(rig), asRead);
    // The edited copy has to return to the read values too, not just the read block stay
    // untouched; otherwise the dropped edits would linger in the model.
    QCOMPARE(rig.device().withMirrors([](DeviceMirrors& m) { return m.settings; }), asRead);
    // The next opening shows the values as last read.
    dialog = OpenSettings(rig);
    QVERIFY(!dialog->panelLockBox()->isChecked());
    QVERIFY(dialog->storeRadio(0)->isChecked());
    QVERIFY(dialog->routingRadio(0)->isChecked());
    QCOMPARE(dialog->powerOnModeList()->currentIndex(), 0);
}

void DeviceSettingsDialogTest::applyWithoutALinkChangesNothing() {
    for (int language : {kChinese, kEnglish}) {
        PageRig rig(language);
        DeviceSettingsDialog* dialog = OpenSettings(rig);
        const auto asRead = ReadBlock(rig);
        Click(dialog->hdmiMuteBox());
        Click(dialog->applyButton());
        QCOMPARE(rig.noticeText(), language == kChinese ? QStringLiteral("请先连接设备!")
                                                        : QStringLiteral("Please connect device!"));
        // At least long enough to read.
        QCOMPARE(rig.notices.popup()->intervalMs(),
                 std::max(1100, NoticeReadingMs(rig.notices.popup()->text())));
        QCOMPARE(ReadBlock(rig), asRead);
        QCOMPARE(dialog->editedBlock()[12], uint8_t{0x01});  // the edit stays in the dialog
        // An empty log shows that nothing at all reached the processor, not merely that no
        // settings block did.
        QVERIFY(rig.processor.log().empty());
    }
}

// With a ceiling of 0 the power-on slider would have the empty range 0 to 0. It gets 0 to 1
// instead, while the label and the block go on showing the 0 that was read.
void DeviceSettingsDialogTest::ceilingByteOfZeroKeepsTheSliderUsable() {
    PageRig rig;
    SetReadBlock(rig, 5, 0);
    SetReadBlock(rig, 3, 0);
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    QCOMPARE(dialog->powerOnSlider(0)->minimum(), 0);
    QCOMPARE(dialog->powerOnSlider(0)->maximum(), 1);
    QCOMPARE(dialog->ceilingLabel(0)->text(), QStringLiteral("0"));
    QCOMPARE(dialog->editedBlock()[5], uint8_t{0});  // as read until the user moves it
    // Moving the ceiling makes it the user's value.
    dialog->ceilingSlider(0)->setFocus();
    QTest::keyClick(dialog->ceilingSlider(0), Qt::Key_Right);
    // One key step gives 2 rather than 1: the ceiling slider itself stands at 1, its lowest usable
    // place, although the byte is still 0.
    QCOMPARE(dialog->editedBlock()[5], uint8_t{2});
    QCOMPARE(dialog->powerOnSlider(0)->maximum(), 2);
}

// A stored level of 60 over a ceiling of 40 is lowered to 40 as the dialog opens, in the slider,
// the label and the edited block alike. Apply therefore sends the number the user sees, without
// any control being touched.
void DeviceSettingsDialogTest::powerOnAboveTheCeilingIsSentAsShown() {
    PageRig rig(kEnglish);
    QVERIFY(rig.connectAndSync());
    SetReadBlock(rig, 3, 60);  // microphone power-on level
    SetReadBlock(rig, 5, 40);  // its ceiling
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    QCOMPARE(dialog->powerOnSlider(0)->position(), 40);
    QCOMPARE(dialog->powerOnLabel(0)->text(), QStringLiteral("40"));
    QCOMPARE(dialog->editedBlock()[3], uint8_t{40});
    Click(dialog->applyButton());
    QTRY_COMPARE_WITH_TIMEOUT(rig.count(145), size_t{1}, kWaitMs);
    QCOMPARE(rig.sent(145).front()[4], uint8_t{40});
    QCOMPARE(rig.processor.settings()[3], uint8_t{40});
}

void DeviceSettingsDialogTest::powerOnBoxTakesTheLiveLevelUnderTheCeiling() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    SetReadBlock(rig, 5, 30);
    // Parameter (1, 14) is the live microphone level and (4, 12) the live music level. The first
    // is set above its ceiling of 30 and the second below its own, so both outcomes of the minimum
    // are covered.
    rig.device().withMirrors([](DeviceMirrors& m) { return m.model.setValue(1, 14, 80); });
    rig.device().withMirrors([](DeviceMirrors& m) { return m.model.setValue(4, 12, 12); });
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    Click(dialog->powerOnBox(0));
    QCOMPARE(dialog->editedBlock()[3], uint8_t{30});  // min(80, ceiling 30)
    QCOMPARE(dialog->powerOnLabel(0)->text(), QStringLiteral("30"));
    QVERIFY(dialog->powerOnSlider(0)->isEnabled());
    Click(dialog->powerOnBox(1));
    QCOMPARE(dialog->editedBlock()[4], uint8_t{12});
    // Unticked: 0, "无效"; ticked again: the live level, not the old byte.
    Click(dialog->powerOnBox(1));
    QCOMPARE(dialog->editedBlock()[4], uint8_t{0});
    QCOMPARE(dialog->powerOnLabel(1)->text(), QStringLiteral("无效"));
    // The live level changes while the box is unticked, so that 7 can only come from a fresh
    // reading and not from the earlier 12.
    rig.device().withMirrors([](DeviceMirrors& m) { return m.model.setValue(4, 12, 7); });
    Click(dialog->powerOnBox(1));
    QCOMPARE(dialog->editedBlock()[4], uint8_t{7});
}

// Both ceilings start at 41, but only the microphone has a power-on level, and it equals its
// ceiling. A single step down is thus enough to force that level along.
void DeviceSettingsDialogTest::loweringACeilingMovesOnlyATickedPowerOnLevel() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    SetReadBlock(rig, 3, 41);  // microphone power-on in use
    SetReadBlock(rig, 5, 41);
    SetReadBlock(rig, 4, 0);  // music power-on not used
    SetReadBlock(rig, 6, 41);
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    QVERIFY(dialog->powerOnBox(0)->isChecked());
    dialog->ceilingSlider(0)->setFocus();
    QTest::keyClick(dialog->ceilingSlider(0), Qt::Key_Left);  // 41 -> 40
    QCOMPARE(dialog->editedBlock()[5], uint8_t{40});
    QCOMPARE(dialog->editedBlock()[3], uint8_t{40});
    QCOMPARE(dialog->powerOnSlider(0)->position(), 40);
    // The lowered power-on level also goes out as the live microphone level, so the user hears the
    // change before applying it.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(1, 14), CentiFloat(40), kWaitMs);
    // The music power-on level stays unused when its ceiling comes down.
    dialog->ceilingSlider(1)->setFocus();
    QTest::keyClick(dialog->ceilingSlider(1), Qt::Key_Left);
    QCOMPARE(dialog->editedBlock()[6], uint8_t{40});
    // The 0 must survive: it marks the level as unused, and any other value would switch the
    // power-on level on. The live music level is not written either.
    QCOMPARE(dialog->editedBlock()[4], uint8_t{0});
    QVERIFY(rig.paramWrites(4, 12).empty());
}

void DeviceSettingsDialogTest::cancelGivesTheLiveVolumesBack() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    SetReadBlock(rig, 3, 20);
    // The live level is noted before the dialog opens, because moving the power-on slider
    // overwrites it and Cancel has to bring back exactly this value.
    const int live = rig.device().withMirrors(
        [](DeviceMirrors& m) { return static_cast<int>(*m.model.value(1, 14)); });
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    dialog->powerOnSlider(0)->setFocus();
    QTest::keyClick(dialog->powerOnSlider(0), Qt::Key_Right);  // 20 -> 21, heard at once
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(1, 14), CentiFloat(21), kWaitMs);
    // The dialog is found as a child of the frame. Its edited block already holds 21 although
    // nothing has been applied.
    QCOMPARE(rig.frame->findChild<DeviceSettingsDialog*>()->editedBlock()[3], uint8_t{21});
    Click(dialog->cancelButton());
    QVERIFY(!dialog->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(1, 14), CentiFloat(live), kWaitMs);
    // SetReadBlock wrote the 20 into the read block only, so finding it here shows that the edited
    // copy was set back from the read one. The 21 is gone from it.
    QCOMPARE(rig.device().withMirrors([](DeviceMirrors& m) { return m.settings[3]; }), uint8_t{20});
    QCOMPARE(rig.count(145), size_t{0});
}

void DeviceSettingsDialogTest::factoryRecallAsksFirst() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    DeviceSettingsDialog* dialog = OpenSettings(rig);
    // The rig answers the question with this preset reply. After No, only the question is
    // recorded; the single recall message counted further down belongs to the Yes.
    rig.prompts.answer = QMessageBox::No;
    Click(dialog->factoryButton(2));
    QCOMPARE(rig.prompts.questions.size(), size_t{1});
    // The buttons count from 0 and the names shown from 1, so button 2 asks about M3, while the
    // message carries the index 2.
    QVERIFY(rig.prompts.questions.front().contains(QStringLiteral("M3")));
    rig.prompts.answer = QMessageBox::Yes;
    Click(dialog->factoryButton(2));
    // The recall's read-all runs under the synchronisation dialog, as every read-all does, so
    // nothing is edited against a half-read image; it closes when the read-all ends.
    QVERIFY(rig.frame->syncDialog() != nullptr && rig.frame->syncDialog()->isVisible());
    // Exactly one recall is sent over both clicks, which shows that the refused one sent nothing.
    QTRY_COMPARE_WITH_TIMEOUT(rig.count(6), size_t{1}, kWaitMs);
    QCOMPARE(rig.sent(6).front(), (Bytes{6, 2}));
    QCOMPARE(rig.prompts.questions.size(), size_t{2});
    QTRY_VERIFY_WITH_TIMEOUT(!rig.frame->syncDialog()->isVisible(), kWaitMs);
}

void DeviceSettingsDialogTest::hdmiGroupHiddenForTheListedModels() {
    // The lower-case "nx620" is there because the comparison must ignore case.
    for (const char* model : {"NX480", "nx620", "NX470", "RB64", "WJ93", "RB63XZ"}) {
        QVERIFY2(DeviceSettingsDialog::HidesHdmi(QString::fromLatin1(model)), model);
    }
    QVERIFY(!DeviceSettingsDialog::HidesHdmi(QStringLiteral("NX830")));
    sim::SimProcessorOptions options;
    // The model name is set before the rig is built, since the simulated processor takes it from
    // these options.
    options.identity.moduleName = "RB64";
    PageRig rig(kChinese, options);
    QVERIFY(rig.connectAndSync());
    // OpenSettings has already checked that the dialog is visible, so an invisible group here was
    // hidden itself and not merely through its parent.
    QVERIFY(!OpenSettings(rig)->hdmiGroup()->isVisible());
}

// Closing only hides the dialog. The second request has to show the same object, and the frame
// must own no second one.
void DeviceSettingsDialogTest::openingTwiceShowsTheSameDialog() {
    PageRig rig;
    DeviceSettingsDialog* first = OpenSettings(rig);
    first->close();
    DeviceSettingsDialog* second = OpenSettings(rig);
    QCOMPARE(first, second);
    QCOMPARE(rig.frame->findChildren<DeviceSettingsDialog*>().size(), 1);
    // The dialog must not be modal, so the main window stays usable beside it. That is why the
    // language can change while it is open and its texts have to follow.
    QVERIFY(!second->isModal());
    // A language switch relabels the open dialog.
    rig.frame->toggleLanguage();
    QCOMPARE(second->windowTitle(), QStringLiteral("Machine Set"));
    QCOMPARE(second->applyButton()->accessibleName(), second->applyButton()->text());
}

QTEST_MAIN(DeviceSettingsDialogTest)
#include "DeviceSettingsDialog_test.moc"
