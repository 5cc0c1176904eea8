// The microphone and effects page on the real link against the simulated processor: what each
// control sends, what the page shows from the model, and the mends of the page (music subject
// shown empty, shift from the model, rounding, arrows, meters on the UI thread, the music format
// without a device).

#include <QAccessible>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>
#include <cmath>
#include <numbers>

#include "PageRig.h"
#include "core/Device.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/EqPreview.h"
#include "gui/controls/LedMeter.h"
#include "gui/controls/PictureButton.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EffectEqPage.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/MicEffectsPage.h"
#include "support/LaterRequest.h"

using namespace dsptuner;
using namespace dsptuner::test;

namespace {

// Fetches the page now shown as the microphone page, or aborts the whole test program through
// qFatal. QVERIFY can't do this here: on failure it returns from the enclosing function without a
// value, which doesn't compile in a function that returns a pointer. Callers can therefore use the
// result without a null check, also straight after a page switch.
MicEffectsPage* MicPage(PageRig& rig) {
    auto* page = rig.page<MicEffectsPage>();
    if (page == nullptr) {
        qFatal("the microphone page is not shown");
    }
    return page;
}

// Gives the list the focus and then sends it the key as separate press-and-release clicks, so that
// six presses are six steps of the value, as from 56 to 50 in the reverb time test. Select the
// wanted row first: the keys act on the row that is selected.
void PressOnList(MicEffectsPage* page, Qt::Key key, int times = 1) {
    page->parameterList()->setFocus();
    for (int i = 0; i < times; ++i) {
        QTest::keyClick(page->parameterList(), key);
    }
}

}  // namespace

// The tests share no state: each builds its own rig with its own simulated processor and model.
// Values put into the processor before connectAndSync can reach the page only through the read.
// After that a test works a control, compares what the page shows at once, and waits for the
// processor's side with the QTRY macros, because the link delivers writes later. A check that
// something was not sent needs a later message known to have arrived, otherwise it could pass too
// early.
class MicEffectsPageTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheModelAfterTheReadAll();
    void musicSubjectDisablesAndEmptiesTheEffectControls();
    void shiftFrequencyWritesItsThreeRecords();
    void shiftFrequencyStartsAtTheModelsShiftAndNeverWritesZero();
    void reverbTimeWritesBothParameters();
    void modeRadiosWriteBothSharesOfThePair();
    void slidersAndEchoTypeWriteTheirParameters_data();
    void slidersAndEchoTypeWriteTheirParameters();
    void arrowKeysChangeTheValueNotTheSelection();
    void delaysAreRoundedNotTruncated();
    void metersClampAndSurviveAPageSwitch();
    void musicFormatOnlyWithADevice();
    void previewsOpenTheEffectEqPage();
    void channelEqPastedOnMusicLeavesTheLowPassAlone();
    void resetAndBypassActOnTheSubjectsEq();
    void everyControlHasAnAccessibleName();
};

// The three values are set in the processor before the connection is made, so finding them on the
// page proves the way from the read through the model to the widgets. One value comes from each of
// the volume, the gate and the effect parameters.
void MicEffectsPageTest::showsTheModelAfterTheReadAll() {
    PageRig rig(kEnglish);
    SetSimCenti(rig.processor, 1, 4, 37);                                // input 1 volume
    // The gate travels as a float of a ten-thousandth per slider step, so 0.0042 has to appear as
    // position 42. The processor stores raw 32-bit words, hence the bit_cast instead of a
    // conversion, which would turn 0.0042 into 0.
    SetSimValue(rig.processor, 1, 9, std::bit_cast<uint32_t>(0.0042f));  // input 2 gate 42
    SetSimCenti(rig.processor, 3, 8, 33);                                // reverb A level
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    QCOMPARE(page->volumeSlider(0)->position(), 37);
    QCOMPARE(page->volumeText(0)->text(), QStringLiteral("37"));
    QCOMPARE(page->noiseGateSlider(1)->position(), 42);
    QCOMPARE(page->parameterList()->item(0, 2)->text(), QStringLiteral("33%"));
    QCOMPARE(page->parameterList()->item(0, 1)->text(), QStringLiteral("Reverb Level"));
    // The test has selected no row, so the value slider and its text must already show row 0, the
    // reverb level, when the page opens.
    QCOMPARE(page->valueSlider()->position(), 33);
    QCOMPARE(page->valueText()->text(), QStringLiteral("33%"));
    QCOMPARE(page->eqArea()->config().eqSet, 0);
    QCOMPARE(page->eqArea()->bandList()->rowCount(), 15);
    QVERIFY(page->subjectButton(0)->isChecked());
}

// Music has an equaliser but no reverb or echo of its own, so the effect controls have to be both
// disabled and blank. The input controls stay in use, which the gate step at the end shows.
void MicEffectsPageTest::musicSubjectDisablesAndEmptiesTheEffectControls() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    QTest::mouseClick(page->subjectButton(MicEffectsPage::kSubjectMusic), Qt::LeftButton);
    QCOMPARE(page->index(), 2);
    // The view keeps the chosen subject as well as the page does, and the two must agree after a
    // click.
    QCOMPARE(rig.view()->micPageSelector(), 2);
    QVERIFY(page->subjectButton(2)->isChecked());
    QVERIFY(!page->subjectButton(0)->isChecked());
    // The music EQ with its ten bands and its own bypass.
    QCOMPARE(page->eqArea()->config().eqSet, 6);
    QCOMPARE(page->eqArea()->bandList()->rowCount(), 10);
    // The list type is spelled out because the pointers are of different widget classes, and a
    // braced list of mixed pointer types can't be deduced in a range-for.
    for (QWidget* w : std::initializer_list<QWidget*>{
             page->parameterList(), page->valueSlider(), page->valueText(), page->reverbPreview(),
             page->echoPreview(), page->echoTypeButton(0), page->echoTypeButton(1)}) {
        // The class name goes into the failure message, since the loop alone wouldn't tell which
        // widget was still enabled.
        QVERIFY2(!w->isEnabled(), qPrintable(w->metaObject()->className()));
    }
    // Shown empty, not filled with microphone 2's values.
    for (int r = 0; r < MicEffectsPage::kEffectRows; ++r) {
        QCOMPARE(page->parameterList()->item(r, 2)->text(), QString());
    }
    QCOMPARE(page->valueText()->text(), QString());
    // Neither echo type may stay marked, otherwise the page would show a setting that the music
    // subject doesn't have.
    QVERIFY(!page->echoTypeButton(0)->isChecked());
    QVERIFY(!page->echoTypeButton(1)->isChecked());
    for (int b = 0; b < EqPreview::kBands; ++b) {
        QCOMPARE(page->reverbPreview()->band(b).type, 0);
    }

    // A key or wheel step on the disabled list sends nothing; the gate still does.
    page->stepValue(+1);
    page->noiseGateSlider(0)->setFocus();
    QTest::keyClick(page->noiseGateSlider(0), Qt::Key_Right);
    // The gate is worked after the refused step. Once its write has arrived, a write from the
    // earlier step would be in the log too, so a count of exactly one parameter write (command 9)
    // shows that the step sent nothing.
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastParam(1, 8).has_value(), kWaitMs);
    QCOMPARE(rig.count(9), size_t{1});
}

// One shift value is spread over three parameters: the coefficient, a delay that depends on the
// shift, and the off flag. The test goes from 5 to 8 Hz in single steps and looks at the last
// value received for each, so writes for 6 and 7 Hz on the way don't matter.
void MicEffectsPageTest::shiftFrequencyWritesItsThreeRecords() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    page->selectRow(MicEffectsPage::kShiftRow);
    page->valueSlider()->setFocus();
    QTest::keyClick(page->valueSlider(), Qt::Key_Up);  // 5 -> 6
    QTest::keyClick(page->valueSlider(), Qt::Key_Up);
    QTest::keyClick(page->valueSlider(), Qt::Key_Up);  // 8
    QCOMPARE(page->valueText()->text(), QStringLiteral("8Hz"));
    // The phase step per sample at 48000 samples a second: 2 * pi * 8 / 48000 is about 0.001047.
    const float coefficient = static_cast<float>(2 * std::numbers::pi * 8 / 48000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(1, 38), coefficient, kWaitMs);
    // In samples: 250 / 8 is 31.25, less 25 leaves 6.25 ms, and 6.25 * 48 gives 300.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(1, 39), 300, kWaitMs);  // (250 / 8 - 25) ms
    QCOMPARE(rig.lastInt(1, 40), 0);                              // shifter on
    QVERIFY(rig.paramWrites(1, 65).empty());                      // microphone 2 untouched
}

// Position 1 is the lowest and means off, so the slider never reaches 0. That matters because the
// delay is derived by dividing by the shift.
void MicEffectsPageTest::shiftFrequencyStartsAtTheModelsShiftAndNeverWritesZero() {
    PageRig rig(kEnglish);
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    // The factory image runs the shifter at 5 Hz; the page shows it before anything is written.
    QCOMPARE(page->parameterList()->item(MicEffectsPage::kShiftRow, 2)->text(),
             QStringLiteral("5Hz"));
    page->selectRow(MicEffectsPage::kShiftRow);
    QCOMPARE(page->valueSlider()->position(), 5);
    PressOnList(page, Qt::Key_Left, 6);  // 5 -> 1, then stays at 1
    QCOMPARE(page->valueSlider()->position(), 1);
    QCOMPARE(page->valueText()->text(), QStringLiteral("Off"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(1, 40), 1, kWaitMs);  // off flag
    // The model holds the off state as a shift of 1, the same number as the slider position, and
    // not as 0.
    QCOMPARE(rig.device().withMirrors([](DeviceMirrors& m) { return m.model.frequencyShiftHz[0]; }),
             1);
    // Switched off: only the flag travels, never a shift of 0.
    for (const Bytes& m : rig.paramWrites(1, 38)) {
        QVERIFY(BeFloat(m.data() + 5) != 0.0f);
    }
}

void MicEffectsPageTest::reverbTimeWritesBothParameters() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    QTest::mouseClick(page->subjectButton(1), Qt::LeftButton);  // microphone 2: (3, 22), (3, 23)
    page->selectRow(2);
    QCOMPARE(page->valueSlider()->position(), 56);  // factory value
    PressOnList(page, Qt::Key_Down, 6);
    QCOMPARE(page->valueSlider()->position(), 50);
    QCOMPARE(page->valueText()->text(), QStringLiteral("2520ms"));
    QCOMPARE(page->parameterList()->item(2, 2)->text(), QStringLiteral("2520ms"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(3, 22), CentiFloat(50), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(3, 23), CentiFloat(50), kWaitMs);
    QVERIFY(rig.paramWrites(3, 10).empty());
    // The ends of the row: 0 -> 40 ms, 100 -> 5000 ms.
    page->valueSlider()->setPosition(0);
    // A step of 0 leaves the position alone and is used to make the page take up the one just set
    // from code, so that the text follows.
    page->stepValue(0);
    QCOMPARE(page->valueText()->text(), QStringLiteral("40ms"));
    page->valueSlider()->setPosition(100);
    page->stepValue(0);
    QCOMPARE(page->valueText()->text(), QStringLiteral("5000ms"));
}

// A mode is stored as two shares, one parameter for each channel, and a change must write both or
// the input would be left in both channels or in neither. For input 2 they are (1, 35) and (1,
// 62), for input 1 they are (1, 34) and (1, 61).
void MicEffectsPageTest::modeRadiosWriteBothSharesOfThePair() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    QVERIFY(page->modeButton(1, 0)->isChecked());  // factory: input 2 in channel A
    // QTest clicks the centre of a widget unless told otherwise. A radio button may not react
    // across its full width, so the click goes near its left edge, where the indicator is.
    QTest::mouseClick(page->modeButton(1, 1), Qt::LeftButton, {}, QPoint(6, 6));
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastParam(1, 62).has_value(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastParam(1, 35).has_value(), kWaitMs);
    // Input 2 leaves channel A, so that share drops to zero and the other rises to 100. A float of
    // 0 is four zero bytes, which is why the raw bytes can be compared.
    QCOMPARE(*rig.lastParam(1, 35), (Bytes{0, 0, 0, 0}));
    QCOMPARE(rig.lastFloat(1, 62), CentiFloat(100));
    // The click on input 2 must not touch the share of input 1.
    QVERIFY(rig.paramWrites(1, 34).empty());
    // The wireless input's mode 1 writes both of its parameters too.
    QTest::mouseClick(page->modeButton(0, 1), Qt::LeftButton, {}, QPoint(6, 6));
    // Goes to the other mode and back, so that the return to mode 0 is a real change that has to
    // be written: 100 in channel A and 0 in channel B.
    QTest::mouseClick(page->modeButton(0, 0), Qt::LeftButton, {}, QPoint(6, 6));
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(1, 34), CentiFloat(100), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(1, 61), 0.0f, kWaitMs);
    // Reloading fills the radios from the model again. They keep the clicked state only if the
    // clicks changed the model and not just the widgets.
    page->reload();
    QVERIFY(page->modeButton(1, 1)->isChecked());
    QVERIFY(page->modeButton(0, 0)->isChecked());
}

// The rows for microphone 1 and 2 show the layout of the echo parameters: those of microphone 2
// lie 14 higher, as the echo type goes from (2, 8) to (2, 22). The value column isn't compared for
// the echo type rows, whose parameter is not a float.
void MicEffectsPageTest::slidersAndEchoTypeWriteTheirParameters_data() {
    QTest::addColumn<int>("subject");
    QTest::addColumn<int>("control");  // 0 gate 1, 1 volume 2, 2 echo double, 3 echo level row
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("param");
    QTest::addColumn<float>("value");
    QTest::newRow("gate of input 1") << 0 << 0 << 1 << 8 << 0.0021f;
    QTest::newRow("volume of input 2") << 0 << 1 << 1 << 5 << CentiFloat(99);
    QTest::newRow("echo type of mic 1") << 0 << 2 << 2 << 8 << 0.0f;
    QTest::newRow("echo type of mic 2") << 1 << 2 << 2 << 22 << 0.0f;
    QTest::newRow("echo level of mic 2") << 1 << 3 << 2 << 23 << CentiFloat(66);
}

void MicEffectsPageTest::slidersAndEchoTypeWriteTheirParameters() {
    QFETCH(int, subject);
    QFETCH(int, control);
    QFETCH(int, group);
    QFETCH(int, param);
    QFETCH(float, value);
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    // Selects the subject without a click. It decides which echo parameters are written; the gate
    // and volume sliders are tied to their own input whatever the subject is.
    page->SetArgument(subject);
    switch (control) {
        case 0:
            page->noiseGateSlider(0)->setFocus();
            QTest::keyClick(page->noiseGateSlider(0), Qt::Key_Right);  // 20 -> 21
            QCOMPARE(page->noiseGateText(0)->text(), QStringLiteral("21"));
            break;
        case 1:
            page->volumeSlider(1)->setFocus();
            QTest::keyClick(page->volumeSlider(1), Qt::Key_Left);  // 100 -> 99
            QCOMPARE(page->volumeText(1)->text(), QStringLiteral("99"));
            break;
        case 2:
            QTest::mouseClick(page->echoTypeButton(1), Qt::LeftButton, {}, QPoint(6, 6));
            break;
        default:
            page->selectRow(3);
            PressOnList(page, Qt::Key_Right);  // 65 -> 66
            QCOMPARE(page->valueText()->text(), QStringLiteral("66%"));
            break;
    }
    // Each case makes a single change, so the first write to arrive is already the final one and
    // waiting for its presence is enough.
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastParam(group, param).has_value(), kWaitMs);
    if (control == 2) {
        // The echo type is sent as a whole number with the highest byte first. Read as a float,
        // these bytes would be a tiny value close to 0 and not 1.
        QCOMPARE(*rig.lastParam(group, param), (Bytes{0, 0, 0, 1}));  // byte encoding
    } else {
        QCOMPARE(rig.lastFloat(group, param), value);
    }
}

// A table normally moves its current row on the arrow keys. Here the keys must step the value
// instead, 65 to 64 to 63 and back to 64, while both the page's selected row and the table's
// current row stay at 3.
void MicEffectsPageTest::arrowKeysChangeTheValueNotTheSelection() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    page->selectRow(3);  // echo level 65
    PressOnList(page, Qt::Key_Down);
    PressOnList(page, Qt::Key_Down);
    PressOnList(page, Qt::Key_Up);
    QCOMPARE(page->selectedRow(), 3);
    QCOMPARE(page->parameterList()->currentRow(), 3);
    QCOMPARE(page->valueSlider()->position(), 64);
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastFloat(2, 9), CentiFloat(64), kWaitMs);
    // A wheel notch over the list steps the value the same way.
    const QPoint centre = page->parameterList()->viewport()->rect().center();
    // An angle delta of 120 is one notch of a common wheel. The event goes to the viewport because
    // that is the widget of a scroll area that receives the wheel.
    QWheelEvent wheel(centre, page->parameterList()->viewport()->mapToGlobal(centre), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page->parameterList()->viewport(), &wheel);
    QCOMPARE(page->valueSlider()->position(), 65);
    QCOMPARE(page->selectedRow(), 3);
}

// The processor stores delays in samples, 48 to the millisecond. The two values lie on either side
// of the half: 2.083 must go down to 2 and 2.979 up to 3, where cutting off would give 2 for both.
void MicEffectsPageTest::delaysAreRoundedNotTruncated() {
    PageRig rig;
    SetSimValue(rig.processor, 2, 10, 100);  // echo A predelay: 100 samples = 2.0833 ms
    SetSimValue(rig.processor, 3, 9, 143);   // reverb A predelay: 2.979 ms
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    QCOMPARE(page->parameterList()->item(4, 2)->text(), QStringLiteral("2ms"));
    QCOMPARE(page->parameterList()->item(1, 2)->text(), QStringLiteral("3ms"));
    page->selectRow(1);
    QCOMPARE(page->valueSlider()->position(), 3);
    // A predelay step writes whole milliseconds as samples.
    PressOnList(page, Qt::Key_Up);
    // The step starts from the rounded 3 ms and gives 4 ms, which is 192 samples. Adding 48 to the
    // stored 143 would give 191.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(3, 9), 4 * 48, kWaitMs);
}

// Levels are written straight into the mirrored status block and pollLevels is called by hand, so
// the test decides when the meters change.
void MicEffectsPageTest::metersClampAndSurviveAPageSwitch() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    rig.device().withMirrors([](DeviceMirrors& m) {
        m.statusBlock.fill(0);
        m.statusBlock[0] = 200;  // input 1, far above the meter's range
        m.statusBlock[1] = 40;
        m.statusBlock[4] = 60;
        m.statusBlock[5] = 10;
        return 0;
    });
    page->pollLevels();
    // The value 200 is cut to 60, the top of the range, which lights all segments of the meter.
    QCOMPARE(page->meterValue(0), 60);
    QCOMPARE(page->meter(0)->level(), LedMeter::kSegments);
    QCOMPARE(page->meterValue(1), 40);
    QCOMPARE(page->meter(1)->level(), LedMeter::kGreenSegments);  // green up to 40
    QCOMPARE(page->meterValue(4), 60);
    QCOMPARE(page->meterValue(5), 10);

    // The levels fall: the peaks sink on the meters' own timers, on the UI thread.
    rig.device().withMirrors([](DeviceMirrors& m) {
        m.statusBlock.fill(0);
        return 0;
    });
    page->pollLevels();
    // The level follows the poll at once, while the peak mark stays where it was until a timer
    // lowers it. The wait below runs the event loop, without which that timer couldn't fire.
    QCOMPARE(page->meter(0)->level(), 0);
    QCOMPARE(page->meter(0)->peak(), LedMeter::kSegments);
    QTRY_VERIFY_WITH_TIMEOUT(page->meter(0)->peak() < LedMeter::kSegments, kWaitMs);

    // Switching pages while the peaks are still sinking stops the meters with their timers (the
    // page is kept, hidden); back on the page they start again from the levels of now.
    QPointer<MicEffectsPage> old(page);
    rig.view()->ShowPage(kPageEffectEq, 0);
    QVERIFY(old != nullptr && !old->isVisible());
    QCOMPARE(old->meter(0)->peak(), 0);
    rig.device().withMirrors([](DeviceMirrors& m) {
        m.statusBlock[0] = 60;
        return 0;
    });
    // Waits for three decay periods, time enough for a timer still running, or a poll still
    // reaching the hidden page, to show itself in the peak.
    QTest::qWait(3 * MicEffectsPage::kPeakDecayMs);
    QCOMPARE(old->meter(0)->peak(), 0);  // nothing feeds a hidden page's meters
    rig.view()->ShowPage(kPageMicEffects, 0);
    QCOMPARE(MicPage(rig), old.data());
    // No poll is called by hand here: showing the page must itself take over the 60 that was
    // stored while it was hidden.
    QCOMPARE(MicPage(rig)->meter(0)->level(), LedMeter::kSegments);
}

// The format text depends on both the status block and the connection. Without a device even a
// readable code has to leave the text empty; with one, the format set in the simulator arrives
// through the view's own polling.
void MicEffectsPageTest::musicFormatOnlyWithADevice() {
    sim::SimProcessorOptions options;
    options.inputFormat = 3;
    PageRig rig(kChinese, options);
    MicEffectsPage* page = MicPage(rig);
    rig.device().withMirrors([](DeviceMirrors& m) {
        m.statusBlock[7] = 2;  // a stale block says DTS: no device, no format
        return 0;
    });
    page->pollLevels();
    QCOMPARE(page->formatText()->text(), QString());
    QVERIFY(rig.connectAndSync());
    rig.view()->setLevelPolling(true);
    QTRY_COMPARE_WITH_TIMEOUT(MicPage(rig)->formatText()->text(), QStringLiteral("DTS-CD"),
                              kWaitMs);
    // Codes 9..15 leave the text as it was.
    rig.view()->setLevelPolling(false);
    QTest::qWait(600);  // let a poll on its way land before the block is overwritten
    rig.device().withMirrors([](DeviceMirrors& m) {
        // The low four bits are 11, a code from that range, and the high bits are set as well.
        m.statusBlock[7] = 0xFB;
        return 0;
    });
    MicPage(rig)->pollLevels();
    QCOMPARE(MicPage(rig)->formatText()->text(), QStringLiteral("DTS-CD"));
}

// Walks from the previews to the effect equaliser page and back, by mouse, by key and by
// accessibility action. With microphone 2 chosen, the reverb preview has to open index 1 and the
// echo preview index 3.
void MicEffectsPageTest::previewsOpenTheEffectEqPage() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    page->SetArgument(1);
    QTest::mouseClick(page->echoPreview(), Qt::LeftButton);
    auto* efx = rig.page<EffectEqPage>();
    QVERIFY(efx != nullptr);
    QCOMPARE(efx->index(), 3);  // echo B
    QCOMPARE(efx->eqArea()->config().eqSet, 3);
    QCOMPARE(efx->eqArea()->bandList()->rowCount(), 7);
    // Back returns to microphone 2.
    QTest::mouseClick(efx->backButton(), Qt::LeftButton);
    // The return is waited for and the page fetched anew, so the test doesn't rely on the switch
    // being finished when the click returns.
    QTRY_VERIFY_WITH_TIMEOUT(rig.page<MicEffectsPage>() != nullptr, kWaitMs);
    QCOMPARE(MicPage(rig)->index(), 1);
    QVERIFY(MicPage(rig)->subjectButton(1)->isChecked());
    // The reverb preview of microphone 2 opens reverb B.
    QTest::mouseClick(MicPage(rig)->reverbPreview(), Qt::LeftButton);
    QCOMPARE(rig.page<EffectEqPage>()->index(), 1);

    // Without a mouse: Space on the focused preview, and a screen reader's press action.
    QTest::mouseClick(rig.page<EffectEqPage>()->backButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rig.page<MicEffectsPage>() != nullptr, kWaitMs);
    QTest::keyClick(MicPage(rig)->reverbPreview(), Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(rig.page<EffectEqPage>() != nullptr, kWaitMs);
    QCOMPARE(rig.page<EffectEqPage>()->index(), 1);
    QTest::mouseClick(rig.page<EffectEqPage>()->backButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rig.page<MicEffectsPage>() != nullptr, kWaitMs);
    QAccessibleInterface* preview =
        QAccessible::queryAccessibleInterface(MicPage(rig)->echoPreview());
    QVERIFY(preview != nullptr);
    QCOMPARE(preview->role(), QAccessible::Button);
    QVERIFY(!preview->text(QAccessible::Name).isEmpty());
    // Checked before use, because a widget without an action interface returns null here and the
    // next line would crash.
    QVERIFY(preview->actionInterface() != nullptr);
    preview->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY_WITH_TIMEOUT(rig.page<EffectEqPage>() != nullptr, kWaitMs);
    QCOMPARE(rig.page<EffectEqPage>()->index(), 3);
}

// Pastes a set of another kind into the music set. Bands 0 to 8 of the copy have type 1 and 9 to
// 12 have type 2, and only the first nine may be written. The low-pass is band 10 of the music
// set, just past the ten rows on the page, so it is read from the model before and after.
void MicEffectsPageTest::channelEqPastedOnMusicLeavesTheLowPassAlone() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    page->SetArgument(MicEffectsPage::kSubjectMusic);
    // Channel 1's EQ (set 7), copied on the outputs page: 13 bands with its crossover sections.
    CopiedEqSet& copied = rig.frame->pageContext()->copiedEqSet;
    copied.set = 7;
    copied.bands.clear();
    for (int b = 0; b < 13; ++b) {
        copied.bands.push_back({b < 9 ? 1 : 2, 100.0 + 10 * b, b < 9 ? 3.0 : 0.0, 2.0});
    }
    const auto lowPassBefore =
        rig.device().withMirrors([](DeviceMirrors& m) { return *ReadEqBand(m.model, 6, 10); });
    // Stands in for the panel's paste command: the first argument is 1 for paste and 0 for copy,
    // the second is the equaliser set.
    emit page->eqArea()->panel()->EqCopyPaste(1, 6);
    const size_t set6 = kEqSets[6].offset;
    // Waits for at least nine, not exactly nine, so that a surplus write shows up in the full
    // comparison below.
    QTRY_VERIFY_WITH_TIMEOUT(rig.bandAddressesWritten().size() >= 9, kWaitMs);
    // Anything else the paste sent has arrived before a request sent after it.
    QVERIFY(LaterRequestArrived(
        rig.device(), [&](uint8_t command) { return rig.count(command); }, kWaitMs));
    std::vector<int> bands;
    for (int address : rig.bandAddressesWritten()) {
        // A band record takes 7 bytes, so the distance from the start of the set divided by 7 is
        // the band: an address 21 above the start is band 3.
        bands.push_back((address - static_cast<int>(set6)) / 7);
    }
    // Only equaliser bands cross between kinds: the channel's nine, never band 10.
    QCOMPARE(bands, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    const auto lowPassAfter =
        rig.device().withMirrors([](DeviceMirrors& m) { return *ReadEqBand(m.model, 6, 10); });
    QCOMPARE(lowPassAfter, lowPassBefore);
    // Band 3 was copied with 100 + 10 * 3 = 130 Hz, and the panel must show it without a reload.
    QCOMPARE(page->eqArea()->panel()->band(3).frequencyHz, 130.0);
}

// Both commands have to act on set 1, the equaliser of microphone 2, because that subject is
// selected.
void MicEffectsPageTest::resetAndBypassActOnTheSubjectsEq() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    MicEffectsPage* page = MicPage(rig);
    page->SetArgument(1);
    QVERIFY(!page->eqBypassed());
    page->toggleEqBypass();
    QTRY_VERIFY_WITH_TIMEOUT(rig.lastParam(1, 60).has_value(), kWaitMs);
    QCOMPARE(*rig.lastParam(1, 60), (Bytes{0, 0, 0, 1}));
    QVERIFY(page->eqBypassed());
    QVERIFY(page->eqArea()->panel()->bypass());

    page->resetEq();
    QTRY_COMPARE_WITH_TIMEOUT(rig.bandAddressesWritten().size(), size_t{15}, kWaitMs);
    // Band 14 is the last of the fifteen, so its values show that the reset ran to the end of the
    // set.
    const auto band =
        rig.device().withMirrors([](DeviceMirrors& m) { return *ReadEqBand(m.model, 1, 14); });
    QCOMPARE(band.frequencyHz, 16000);
    QCOMPARE(band.type, uint8_t{1});
    QCOMPARE(band.gainDb, 0.0);
    QVERIFY(std::abs(band.q - 1.41) < 1e-9);
    // The first address written is band 0 of set 1, so the reset went to this subject and began at
    // its lowest band.
    QCOMPARE(rig.bandAddressesWritten().front(), static_cast<int>(kEqSets[1].offset));
}

// Builds the page once in each language and needs no connection, since names don't depend on the
// processor.
void MicEffectsPageTest::everyControlHasAnAccessibleName() {
    for (int language : {kChinese, kEnglish}) {
        PageRig rig(language);
        MicEffectsPage* page = MicPage(rig);
        const QString gate = language == kChinese ? QStringLiteral("噪声门 无线话筒")
                                                  : QStringLiteral("Noise Gate Wireless Mic");
        QCOMPARE(page->noiseGateSlider(0)->accessibleName(), gate);
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const bool control = qobject_cast<PictureSlider*>(w) ||
                                 qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<EqPreview*>(w);
            // The equaliser area and the inner widgets of the list are left out. isVisibleTo asks
            // whether a widget would show if the page did, so controls hidden on purpose are
            // skipped whatever the state of the window.
            if (!control || !w->isVisibleTo(page) || page->eqArea()->isAncestorOf(w) ||
                page->parameterList()->isAncestorOf(w)) {
                continue;
            }
            // The text is read as a property because the widgets have no common base class with a
            // text method. A class without that property yields an empty string and then needs an
            // accessible name.
            QVERIFY2(!w->accessibleName().isEmpty() || !w->property("text").toString().isEmpty(),
                     qPrintable(QStringLiteral("%1 %2").arg(w->metaObject()->className(),
                                                            w->objectName())));
        }
    }
}

// Supplies main with an application object and runs the private slots. The moc include after it is
// needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(MicEffectsPageTest)
#include "MicEffectsPage_test.moc"
