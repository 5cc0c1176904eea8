// The music source, features and automatic subwoofer dialogs on the real link against the
// simulated processor: what each control sends, what each shows of the model, their layouts,
// and their life as floating dialogs (one instance, reloaded after a synchronisation, destroyed
// on a USB arrival).

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "PageRig.h"
#include "core/Device.h"
#include "core/model/Encoding.h"
#include "gui/app/CommandIds.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/AutoSubDialog.h"
#include "gui/pages/FeaturesDialog.h"
#include "gui/pages/MusicSourceDialog.h"

using namespace dsptuner;
using namespace dsptuner::test;

namespace {

// The click lands 6 pixels in from the left edge at half height, not at the widget's centre. A
// check box or radio button reacts only on its indicator and label, and the centre of a wide one
// with a short text can lie outside them.
void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Sends separate key clicks, so each step passes through the slider's own key handling as one
// press and release. The focus is set first because the keys are meant for this slider.
void Step(PictureSlider* slider, Qt::Key key, int times = 1) {
    slider->setFocus();
    for (int i = 0; i < times; ++i) {
        QTest::keyClick(slider, key);
    }
}

// Moves a slider to `position` as a user would: set it one step short, then step onto it.
void MoveTo(PictureSlider* slider, int position) {
    // For any position above the minimum the slider is set one below and stepped right: 80 is
    // reached from 79. At the minimum there is nothing below, so it is set one above and stepped
    // left. The position must lie within the slider's range.
    const bool up = position > slider->minimum();
    slider->setPosition(up ? position - 1 : position + 1);
    Step(slider, up ? Qt::Key_Right : Qt::Key_Left);
}

// Opens the dialog through the frame's command, then asks the dialog holder for the instance. No
// link is needed: some tests open it before connecting, or never connect.
FeaturesDialog* OpenFeatures(PageRig& rig) {
    rig.frame->runCommand(cmd::kFeatures);
    return rig.dialogs()->features();
}

}  // namespace

// Qt Test runs each private slot as a test, except that the slot ending in _data only supplies
// rows to the one it is named after. Every test builds its own rig, so no model, dialog or
// recorded write carries over to the next.
class InputDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void musicSourceLevelAbove100();
    void musicSourceWritesSourceAndLevels();
    void musicSourceLayoutFollowsTheModel_data();
    void musicSourceLayoutFollowsTheModel();
    void featuresLowPassWritesBand10OfTheMusicSet();
    void featuresCaptionsSayWhichGain();
    void featuresBoxesWriteTheirFlags();
    void featuresLevelControlKeepsTheOtherValues();
    void featuresShowTheModelRounded();
    void featuresLevelControlSendsWhatItShows();
    void featuresBassBoostDragGoesThroughTheQueue();
    void autoSubEditsTheDuckingParameters();
    void autoSubFollowsTheFeaturesDialog();
    void dialogsReloadAfterASynchronisation();
    void usbArrivalDestroysTheDialogs();
};

void InputDialogsTest::musicSourceLevelAbove100() {
    PageRig rig(kEnglish);
    // The value goes into the simulated processor before connecting, so that the synchronisation
    // reads it. Input levels sit at (4, 24 + input): input 0 is parameter 24, input 6 is 30 and
    // input 11 is 35.
    SetSimCenti(rig.processor, 4, 24, 150);
    QVERIFY(rig.connectAndSync());
    rig.frame->runCommand(cmd::kInputSource);
    MusicSourceDialog* dialog = rig.dialogs()->musicSource();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    // The label keeps the model's true 150% while the slider stops at its end, 100. The two differ
    // on purpose, so the label must not be derived from the slider's position.
    QCOMPARE(dialog->levelText(0)->text(), QStringLiteral("150%"));
    QCOMPARE(dialog->levelSlider(0)->position(), 100);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Music source setting"));
    // Opening again shows the same window, refreshed.
    dialog->close();
    rig.frame->runCommand(cmd::kInputSource);
    QCOMPARE(rig.dialogs()->musicSource(), dialog);
    // Counting the frame's children catches a second dialog that was created but not handed out by
    // the dialog holder.
    QCOMPARE(rig.frame->findChildren<MusicSourceDialog*>().size(), 1);
    QVERIFY(dialog->isVisible());
}

void InputDialogsTest::musicSourceWritesSourceAndLevels() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    rig.frame->runCommand(cmd::kInputSource);
    MusicSourceDialog* dialog = rig.dialogs()->musicSource();
    QCOMPARE(dialog->layoutId(), 530);  // the simulator is an NX830
    Click(dialog->inputRadio(5));
    // Writes reach the simulated processor some time after the click, so the test polls for the
    // first one before it dereferences the optional.
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastParam(4, 23).has_value(), kWaitMs);
    // The source travels as a four-byte integer with the high byte first, and its value is the
    // index of the radio button.
    QCOMPARE(*rig.lastParam(4, 23), (Bytes{0, 0, 0, 5}));
    Step(dialog->levelSlider(11), Qt::Key_Left, 3);  // AUX1 100 -> 97
    QCOMPARE(dialog->levelText(11)->text(), QStringLiteral("97%"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(4, 35), CentiFloat(97), kWaitMs);
}

void InputDialogsTest::musicSourceLayoutFollowsTheModel_data() {
    // One row for each layout: its number, the inputs that must be visible, and the name of the
    // first visible one. The same input can have different names, as input 0 is HDMI1 in 512 but
    // Android in 532.
    QTest::addColumn<int>("layout");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QString>("firstName");
    QTest::newRow("512") << 512 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}
                         << QStringLiteral("HDMI1");
    QTest::newRow("527") << 527 << QList<int>{0, 1, 2, 3} << QStringLiteral("HDMI1");
    QTest::newRow("532") << 532 << QList<int>{0, 1, 2, 3, 5, 6, 11} << QStringLiteral("Android");
    QTest::newRow("541") << 541 << QList<int>{5, 11, 12, 13} << QStringLiteral("Digital");
    // A number with no layout of its own must fall back to the full set of fourteen inputs, with
    // the same first name as 512.
    QTest::newRow("unknown") << 999 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}
                             << QStringLiteral("HDMI1");
}

void InputDialogsTest::musicSourceLayoutFollowsTheModel() {
    QFETCH(int, layout);
    QFETCH(QList<int>, shown);
    QFETCH(QString, firstName);
    PageRig rig;
    emit rig.frame->musicSourceRequested(541);  // another model first: the layout is re-chosen
    emit rig.frame->musicSourceRequested(layout);
    MusicSourceDialog* dialog = rig.dialogs()->musicSource();
    // Every input is checked, not only those listed, so one left visible from layout 541 fails the
    // test too. Radio button and level slider must appear and vanish together.
    for (int i = 0; i < MusicSourceDialog::kInputCount; ++i) {
        const bool expected = shown.contains(i);
        QCOMPARE(dialog->inputRadio(i)->isVisible(), expected);
        QCOMPARE(dialog->levelSlider(i)->isVisible(), expected);
    }
    QCOMPARE(dialog->inputRadio(shown.first())->text(), firstName);
    QCOMPARE(dialog->levelSlider(shown.first())->accessibleName(), firstName);
    // A rig built without a language runs in Chinese, which is why this title and those in other
    // tests are Chinese.
    QCOMPARE(dialog->windowTitle(), QStringLiteral("音源设置"));
}

void InputDialogsTest::featuresLowPassWritesBand10OfTheMusicSet() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    FeaturesDialog* dialog = OpenFeatures(rig);
    // The features dialog's controls are looked up by number, and the same number finds a slider,
    // its value label and its caption.
    MoveTo(dialog->slider(1046), 80);
    QCOMPARE(dialog->valueLabel(1046)->text(), QStringLiteral("80Hz"));
    // A band record takes 7 bytes, so band 10 starts 70 bytes after the set's offset.
    const int address = static_cast<int>(kEqSets[6].offset) + 7 * 10;
    // The emptiness test must come first, since back() on an empty list is undefined. Polling for
    // the last address also passes over a write still on its way.
    QTRY_VERIFY_WITH_TIMEOUT(
        !rig.bandAddressesWritten().empty() && rig.bandAddressesWritten().back() == address,
        kWaitMs);
    const Bytes record = rig.sent(133).back();
    // gain 0 dB (code 150), 80 Hz, Q 0.707, low-pass.
    QCOMPARE(Bytes(record.begin() + 4, record.end()),
             (Bytes{0x00, 0x96, 0x00, 0x50, 0x02, 0xC3, 0x02}));
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastParam(4, 10).has_value(), kWaitMs);  // its coefficients
    QCOMPARE(rig.lastParam(4, 10)->size(), size_t{20});
}

void InputDialogsTest::featuresCaptionsSayWhichGain() {
    PageRig rig(kEnglish);
    FeaturesDialog* dialog = OpenFeatures(rig);
    QVERIFY(dialog != nullptr);
    const QString high = dialog->caption(1058)->text();
    const QString harmonic = dialog->caption(1059)->text();
    QCOMPARE(high, QStringLiteral("Gain"));  // the dB gain of the high band, under "HighF"
    // Only a caption that is present and differs from the other is required, so its wording can
    // change without breaking the test. The text is printed on failure.
    QVERIFY2(!harmonic.isEmpty() && harmonic != high, qPrintable(harmonic));
}

void InputDialogsTest::featuresBoxesWriteTheirFlags() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    FeaturesDialog* dialog = OpenFeatures(rig);
    // Factory: microphone bass boost off (1, 43) = 1, so the box shows unticked.
    QVERIFY(!dialog->checkBox(1045)->isChecked());
    // This box is inverted and drives two parameters: ticked writes 0 to both (1, 70) and (1, 43),
    // unticked writes 1 to both.
    Click(dialog->checkBox(1045));
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(1, 70), 0, kWaitMs);
    // Compared without polling, so it relies on (1, 43) having arrived by the time (1, 70) has.
    QCOMPARE(rig.lastInt(1, 43), 0);
    Click(dialog->checkBox(1045));  // unticked: 1 to both
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(1, 70), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(1, 43), 1, kWaitMs);
    Click(dialog->checkBox(1044));  // automatic music input level: ticked writes 0
    // The expected value is taken from the box after the click, so the test holds whichever state
    // the box started in. The polarity differs between boxes: 1044 writes 0 when ticked, while
    // 1042 and 1041 write 1.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(4, 15), dialog->checkBox(1044)->isChecked() ? 0 : 1,
                              kWaitMs);
    Click(dialog->checkBox(1042));
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(1, 12), dialog->checkBox(1042)->isChecked() ? 1 : 0,
                              kWaitMs);
    Click(dialog->checkBox(1041));
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(14, 10), dialog->checkBox(1041)->isChecked() ? 1 : 0,
                              kWaitMs);
}

void InputDialogsTest::featuresLevelControlKeepsTheOtherValues() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    FeaturesDialog* dialog = OpenFeatures(rig);
    // Attack, release, limit and ratio share the one parameter (4, 14), so every edit sends all of
    // them. A control that filled in the others from stale values would undo the edit before it.
    MoveTo(dialog->slider(1053), 20);   // attack
    MoveTo(dialog->slider(1054), 500);  // release: the attack just set must travel with it
    MoveTo(dialog->slider(1051), -12);  // limit
    QCOMPARE(dialog->valueLabel(1051)->text(), QStringLiteral("-12dB"));
    const CompressorSettings model =
        rig.device().withMirrors([](DeviceMirrors& m) { return m.model.musicLevelControl; });
    QCOMPARE(model.attackMs, 20.0);
    QCOMPARE(model.releaseMs, 500.0);
    QCOMPARE(model.threshold, -12.0f);
    const auto expected = EncodeCompressor(model);
    // Until something arrives the optional is empty and compares unequal, so polling simply goes
    // on. Only the last write counts; those from the earlier moves may come and go.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastParam(4, 14),
                              std::optional<Bytes>(Bytes(expected.begin(), expected.end())),
                              kWaitMs);
}

void InputDialogsTest::featuresLevelControlSendsWhatItShows() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    rig.device().withMirrors([](DeviceMirrors& m) {
        // The fields are threshold, ratio, attack and release. The dialog has to turn a threshold
        // that is not a number into 0 and show 59.6 ms as 60 ms.
        m.model.musicLevelControl = {std::nanf(""), 2.5, 59.6, 333.0};
        return 0;
    });
    FeaturesDialog* dialog = OpenFeatures(rig);
    QCOMPARE(dialog->valueLabel(1053)->text(), QStringLiteral("60ms"));
    MoveTo(dialog->slider(1054), 500);  // release: the attack goes with it, as shown
    // Moving the release must send the values as displayed, not the raw model: NaN has become 0,
    // 59.6 has become 60, and the ratio of 2.5 passes unchanged.
    const CompressorSettings expected{0.0f, 2.5, 60.0, 500.0};
    const auto bytes = EncodeCompressor(expected);
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastParam(4, 14),
                              std::optional<Bytes>(Bytes(bytes.begin(), bytes.end())), kWaitMs);
}

void InputDialogsTest::featuresShowTheModelRounded() {
    PageRig rig(kEnglish);
    rig.device().withMirrors([](DeviceMirrors& m) {
        // The ratio slider counts in tenths. 29.99997 times 10 is 299.9997, which must round to
        // 300 and read 30.0:1; cutting it off would give 299.
        m.model.musicLevelControl.ratio = 29.99997;
        m.model.setValue(14, 0, 449.6);  // exciter low frequency
        m.model.setValue(1, 13, 150);    // ducking ratio above the slider's range
        m.model.setValue(4, 39, 2.0833);
        return 0;
    });
    FeaturesDialog* dialog = OpenFeatures(rig);
    QCOMPARE(dialog->slider(1052)->position(), 300);
    QCOMPARE(dialog->valueLabel(1052)->text(), QStringLiteral("30.0:1"));
    QCOMPARE(dialog->slider(1043)->position(), 450);
    QCOMPARE(dialog->valueLabel(1043)->text(), QStringLiteral("450Hz"));
    // As with the music source levels, the slider stops at 100 while the label gives the model's
    // 150%.
    QCOMPARE(dialog->slider(1050)->position(), 100);
    QCOMPARE(dialog->valueLabel(1050)->text(), QStringLiteral("150%"));
    QCOMPARE(dialog->valueLabel(1047)->text(), QStringLiteral("2ms"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Features"));
    QCOMPARE(dialog->slider(1049)->accessibleName(), QStringLiteral("LowF Gain"));
}

void InputDialogsTest::featuresBassBoostDragGoesThroughTheQueue() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    FeaturesDialog* dialog = OpenFeatures(rig);
    // Seven writes a step, forty steps: none of them may hold the window up.
    Step(dialog->slider(1063), Qt::Key_Right, 40);
    QCOMPARE(dialog->valueLabel(1063)->text(), QStringLiteral("40dB"));
    // The model is read straight after the keys, with no polling, so each step must update it at
    // once even while writes are still queued. It holds the boost with its sign turned: 40 on the
    // label is -40 here.
    QCOMPARE(rig.device().withMirrors([](DeviceMirrors& m) { return m.model.bassBoostDb; }), -40);
    // The last of the six gains reaches the processor in the order of a falling boost.
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastParam(1, 41).has_value(), kWaitMs);
    // Polls until the value for the final step arrives, since values from earlier steps may reach
    // the processor first.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(1, 42), GainPairG1(-40.0), kWaitMs);
}

void InputDialogsTest::autoSubEditsTheDuckingParameters() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    FeaturesDialog* features = OpenFeatures(rig);
    Click(features->autoSubButton());
    AutoSubDialog* dialog = rig.dialogs()->autoSub();
    QVERIFY(dialog != nullptr && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("自动超低音量衰减"));
    QVERIFY(!dialog->enableBox()->isChecked());
    // While the function is off its ratio cannot be edited; ticking the box must enable the slider
    // at once.
    QVERIFY(!dialog->ratioSlider()->isEnabled());
    QCOMPARE(dialog->ratioLabel()->text(), QStringLiteral("0%"));
    Click(dialog->enableBox());
    QVERIFY(dialog->ratioSlider()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(1, 12), 1, kWaitMs);
    // Two steps from 0 give 2%, which is sent to (1, 13) as CentiFloat(2).
    Step(dialog->ratioSlider(), Qt::Key_Right, 2);
    QCOMPARE(dialog->ratioLabel()->text(), QStringLiteral("2%"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(1, 13), CentiFloat(2), kWaitMs);
    // The features dialog shows the same function.
    QVERIFY(features->checkBox(1042)->isChecked());
    QCOMPARE(features->valueLabel(1050)->text(), QStringLiteral("2%"));
    QCOMPARE(dialog->ratioSlider()->accessibleName(), QStringLiteral("超低比例"));
}

void InputDialogsTest::autoSubFollowsTheFeaturesDialog() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    FeaturesDialog* features = OpenFeatures(rig);
    Click(features->autoSubButton());
    AutoSubDialog* dialog = rig.dialogs()->autoSub();
    QVERIFY(dialog != nullptr && !dialog->enableBox()->isChecked());
    Click(features->checkBox(1042));  // ducking on, in the features dialog
    // Checked straight after the click without polling, so one dialog must update the other within
    // the same call.
    QVERIFY(dialog->enableBox()->isChecked());
    QVERIFY(dialog->ratioSlider()->isEnabled());
    MoveTo(features->slider(1050), 30);
    QCOMPARE(dialog->ratioLabel()->text(), QStringLiteral("30%"));
    QCOMPARE(dialog->ratioSlider()->position(), 30);
}

void InputDialogsTest::dialogsReloadAfterASynchronisation() {
    PageRig rig;
    FeaturesDialog* features = OpenFeatures(rig);
    rig.frame->runCommand(cmd::kInputSource);
    QCOMPARE(features->valueLabel(1050)->text(), QStringLiteral("0%"));
    QCOMPARE(rig.dialogs()->musicSource()->layoutId(), 512);  // no model yet
    // Set while both dialogs are already open, so the new values can only reach them through the
    // reload that follows the synchronisation.
    SetSimCenti(rig.processor, 1, 13, 35);
    SetSimCenti(rig.processor, 4, 30, 64);
    QVERIFY(rig.connectAndSync());
    QCOMPARE(features->valueLabel(1050)->text(), QStringLiteral("35%"));
    QCOMPARE(rig.dialogs()->musicSource()->levelText(6)->text(), QStringLiteral("64%"));
    QCOMPARE(rig.dialogs()->musicSource()->layoutId(), 530);  // the NX830's layout
}

void InputDialogsTest::usbArrivalDestroysTheDialogs() {
    PageRig rig;
    // QPointer turns null when its object is destroyed, where a plain pointer would dangle and
    // could not be tested.
    QPointer<FeaturesDialog> features = OpenFeatures(rig);
    rig.frame->runCommand(cmd::kInputSource);
    QPointer<MusicSourceDialog> source = rig.dialogs()->musicSource();
    emit rig.view()->closeDeviceWindows();
    // Polling runs the event loop, so the test also passes when the dialogs are deleted later
    // rather than inside the signal.
    QTRY_VERIFY_WITH_TIMEOUT(features.isNull() && source.isNull(), kWaitMs);
    // The dialog holder must forget the destroyed instance as well, or the next request would use
    // a dangling pointer.
    QVERIFY(rig.dialogs()->features() == nullptr);
    // The next request builds them again.
    QVERIFY(OpenFeatures(rig) != nullptr);
    QVERIFY(rig.dialogs()->features()->isVisible());
}

QTEST_MAIN(InputDialogsTest)
#include "InputDialogs_test.moc"
