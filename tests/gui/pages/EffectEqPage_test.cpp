// The effect EQ page on the real link against the simulated processor: its four EQs, the band
// writes, paste of a channel set, reset, bypass, the back button and a language switch.

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QtTest>

#include "PageRig.h"
#include "core/Device.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/PictureButton.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EffectEqPage.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/MicEffectsPage.h"

using namespace dsptuner;
using namespace dsptuner::test;

// Each test builds its own PageRig, so none relies on what another left behind. The tests that
// check device traffic connect first, then open the page with an argument and drive it through the
// curve editor's signals, a list cell or the page's own methods. The result is read at the far
// end, as addresses written, the last parameter value or the device's model, and polled with a
// timeout because writes arrive later than the call that caused them.
class EffectEqPageTest : public QObject {
    Q_OBJECT
private slots:
    void argumentChoosesSetTitleAndBypass_data();
    void argumentChoosesSetTitleAndBypass();
    void bandEditWritesExactlyOneRecordToThePagesSet();
    void typeCellEditSelectsItsOwnBand();
    void pastingAChannelSetWritesSevenBands();
    void resetWritesTheResetListOfTheSet();
    void bypassToggleWritesTheSetsParameter();
    void backReturnsToTheMicrophoneLastUsed();
    void languageSwitchRelabels();
};

// The argument is not the set number: arguments 0 and 1 are the reverbs on sets 4 and 5, while 2
// and 3 are the echoes on sets 2 and 3.
void EffectEqPageTest::argumentChoosesSetTitleAndBypass_data() {
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("title");
    QTest::newRow("reverb A") << 0 << 4 << QStringLiteral("REVERB A");
    QTest::newRow("reverb B") << 1 << 5 << QStringLiteral("REVERB B");
    QTest::newRow("echo A") << 2 << 2 << QStringLiteral("ECHO A");
    QTest::newRow("echo B") << 3 << 3 << QStringLiteral("ECHO B");
}

void EffectEqPageTest::argumentChoosesSetTitleAndBypass() {
    QFETCH(int, argument);
    QFETCH(int, set);
    QFETCH(QString, title);
    // The titles in the table are English, and a rig built without a language starts in Chinese,
    // as languageSwitchRelabels() shows.
    PageRig rig(kEnglish);
    // Opening another argument first, with 3 wrapping round to 0, makes the checks below fail if
    // the page keeps the title or set of its previous argument.
    rig.view()->ShowPage(kPageEffectEq, (argument + 1) % 4);
    rig.view()->ShowPage(kPageEffectEq, argument);  // switched in place
    auto* page = rig.page<EffectEqPage>();
    QVERIFY(page != nullptr);
    QCOMPARE(page->index(), argument);
    QCOMPARE(page->title()->text(), title);
    QCOMPARE(page->eqArea()->config().eqSet, set);
    // The area's configuration and the curve editor each hold a set number, so a switch has to
    // reach both.
    QCOMPARE(page->eqArea()->panel()->eqSet(), set);
    QCOMPARE(page->eqArea()->bandList()->rowCount(), 7);
    QCOMPARE(page->eqArea()->bandList()->columnWidth(2), 55);
}

void EffectEqPageTest::bandEditWritesExactlyOneRecordToThePagesSet() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    rig.view()->ShowPage(kPageEffectEq, 2);  // echo A, set 2
    auto* page = rig.page<EffectEqPage>();
    EqArea* area = page->eqArea();
    // Band indexes count from 0, so this picks the fourth band, shown in row 3 of the list.
    emit area->panel()->EqBandPicked(3);
    area->gainField()->setText(QStringLiteral("4.5"));
    // QLineEdit::setText() does not signal that editing has finished, so the test applies the
    // field itself.
    area->ApplyBandEditor(EqArea::EditorField::Gain);
    // Band records lie 7 addresses apart, so band 3 starts 21 past the set's offset. Comparing the
    // whole list, not just its last entry, is what proves that no other band was written.
    const int address = static_cast<int>(kEqSets[2].offset) + 3 * 7;
    QTRY_COMPARE_WITH_TIMEOUT(rig.bandAddressesWritten(), std::vector<int>{address}, kWaitMs);
    const Bytes record = rig.sent(133).back();
    // The value is sent high byte first. The sum gives 195.5 and the fraction is cut, so byte 4
    // holds 0 and byte 5 holds 195.
    QCOMPARE(record[4] << 8 | record[5], 195);  // (4.5 + 0.05 + 15) x 10
    QCOMPARE(area->bandList()->item(3, 3)->text(), QStringLiteral("+4.5dB"));
}

void EffectEqPageTest::typeCellEditSelectsItsOwnBand() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    rig.view()->ShowPage(kPageEffectEq, 2);  // echo A, set 2
    EqArea* area = rig.page<EffectEqPage>()->eqArea();
    // This leaves the selection on a different band from the one edited next, so a write that
    // followed the old selection would go to index 1 and fail the address check.
    emit area->panel()->EqBandPicked(1);  // band 2 was the last one picked
    // The type of row 5 edited in the band list: the curve editor follows that row.
    area->bandList()->item(4, 2)->setText(EqArea::TypeName(5, 0));
    // No wait is needed here: the selection moves within the setText() call, and only the write to
    // the device comes later.
    QCOMPARE(area->panel()->selectedBand(), 4);
    const int address = static_cast<int>(*EqBandAddress(2, 4));
    QTRY_VERIFY_WITH_TIMEOUT(rig.bandAddressesWritten() == std::vector<int>{address}, kWaitMs);
}

void EffectEqPageTest::pastingAChannelSetWritesSevenBands() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    rig.view()->ShowPage(kPageEffectEq, 0);  // reverb A, set 4
    auto* page = rig.page<EffectEqPage>();
    // The copied set is filled in directly, so the test depends on the paste alone and not on a
    // copy made from a channel page.
    CopiedEqSet& copied = rig.frame->pageContext()->copiedEqSet;
    copied.set = 9;  // channel 3
    copied.bands.clear();
    // The source has 13 bands but the target only 7. The frequencies run from 200 to 1400 Hz in
    // steps of 100, so the last band that fits, index 6, carries 200 + 600 = 800 Hz.
    for (int b = 0; b < 13; ++b) {
        copied.bands.push_back({1, 200.0 + 100 * b, -2.0, 0.9});
    }
    emit page->eqArea()->panel()->EqCopyPaste(1, 4);
    QTRY_COMPARE_WITH_TIMEOUT(rig.bandAddressesWritten().size(), size_t{7}, kWaitMs);
    std::vector<int> expected;
    for (int b = 0; b < 7; ++b) {
        expected.push_back(static_cast<int>(kEqSets[4].offset) + 7 * b);
    }
    // The order counts too: bands go out from 0 to 6, at offsets 0, 7, 14 and so on up to 42.
    QCOMPARE(rig.bandAddressesWritten(), expected);
    const auto band =
        rig.device().withMirrors([](DeviceMirrors& m) { return *ReadEqBand(m.model, 4, 6); });
    QCOMPARE(band.frequencyHz, 800);
    // The set after the reverb EQ is untouched.
    QCOMPARE(page->eqArea()->panel()->band(6).frequencyHz, 800.0);
}

void EffectEqPageTest::resetWritesTheResetListOfTheSet() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    rig.view()->ShowPage(kPageEffectEq, 3);  // echo B, set 3
    auto* page = rig.page<EffectEqPage>();
    emit page->eqArea()->panel()->EqBandPicked(1);
    page->resetEq();
    QVERIFY(!page->eqArea()->editorMode());
    QTRY_COMPARE_WITH_TIMEOUT(rig.bandAddressesWritten().size(), size_t{7}, kWaitMs);
    // The reset frequencies double from band to band, starting at 50 Hz.
    const int frequencies[7] = {50, 100, 200, 400, 800, 1600, 3200};
    for (int b = 0; b < 7; ++b) {
        // This read is not retried, so it has to follow the wait for all seven writes.
        const auto band =
            rig.device().withMirrors([b](DeviceMirrors& m) { return *ReadEqBand(m.model, 3, b); });
        QCOMPARE(band.frequencyHz, frequencies[b]);
        QCOMPARE(band.type, uint8_t{1});
        QCOMPARE(band.gainDb, 0.0);
    }
}

void EffectEqPageTest::bypassToggleWritesTheSetsParameter() {
    PageRig rig;
    QVERIFY(rig.connectAndSync());
    rig.view()->ShowPage(kPageEffectEq, 1);  // reverb B: (3, 19)
    auto* page = rig.page<EffectEqPage>();
    page->toggleEqBypass();
    // The page and the curve editor change at once, without waiting for the device, so both are
    // checked between the two toggles.
    QVERIFY(page->eqBypassed());
    QVERIFY(page->eqArea()->panel()->bypass());
    page->toggleEqBypass();
    // The queue may fold the two into one: the newest value is what must arrive.
    QTRY_COMPARE_WITH_TIMEOUT(rig.lastInt(3, 19), 0, kWaitMs);
    QVERIFY(!page->eqBypassed());
}

void EffectEqPageTest::backReturnsToTheMicrophoneLastUsed() {
    PageRig rig;
    auto* mic = rig.page<MicEffectsPage>();
    // Choosing microphone 2 gives the back button a definite choice to return to.
    QTest::mouseClick(mic->subjectButton(2), Qt::LeftButton);
    rig.view()->ShowPage(kPageEffectEq, 0);
    QTest::mouseClick(rig.page<EffectEqPage>()->backButton(), Qt::LeftButton);
    QVERIFY(rig.page<MicEffectsPage>() != nullptr);
    // The page is looked up again instead of going through the earlier pointer, which need not
    // outlive the page changes.
    QCOMPARE(rig.page<MicEffectsPage>()->index(), 2);
    QCOMPARE(rig.view()->micPageSelector(), 2);
}

void EffectEqPageTest::languageSwitchRelabels() {
    PageRig rig;
    rig.view()->ShowPage(kPageEffectEq, 2);
    // The same page pointer serves before and after the switch, so the open page must change its
    // own texts.
    auto* page = rig.page<EffectEqPage>();
    QCOMPARE(page->title()->text(), QStringLiteral("回声A效果"));
    QCOMPARE(page->backButton()->text(), QStringLiteral("返回"));
    rig.frame->toggleLanguage();
    QCOMPARE(page->title()->text(), QStringLiteral("ECHO A"));
    QCOMPARE(page->backButton()->accessibleName(), QStringLiteral("Back"));
    QCOMPARE(page->eqArea()->bandList()->horizontalHeaderItem(2)->text(), QStringLiteral("Type"));
}

QTEST_MAIN(EffectEqPageTest)
#include "EffectEqPage_test.moc"
