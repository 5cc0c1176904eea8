// The location page and its room panel on the real link against the simulated processor: the
// levels each placement sends, the room size and coordinate fields, and the locate boxes.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "OutputRig.h"
#include "core/model/Location.h"
#include "core/model/Outputs.h"
#include "gui/app/Notices.h"
#include "gui/controls/RoomPanel.h"
#include "gui/pages/LocationPage.h"

using namespace dsptuner;
using namespace dsptuner::test;

namespace {

// Setting the text directly passes by the validator that would stop a user's keys, so texts such
// as "abc" or "nan" reach the spin box. The Return key then makes it interpret and commit them.
void Type(QAbstractSpinBox* spin, const QString& text) {
    spin->setFocus();
    spin->findChild<QLineEdit*>()->setText(text);
    QTest::keyClick(spin, Qt::Key_Return);
}

// Gives the four bytes of a float as sent, high byte first: 1.5 becomes 3F C0 00 00.
Bytes Float(float v) {
    const WireValue w = FloatWire(v);
    return Bytes(w.begin(), w.end());
}

// Channels count from 0 with four bytes each, so channel 6 is bytes 24 to 27. The block must reach
// that far; a full one has 32 bytes for eight channels.
Bytes Level(const Bytes& block, int channel) {
    return Bytes(block.begin() + 4 * channel, block.begin() + 4 * channel + 4);
}

}  // namespace

// Tests that count writes call settleAndClear() before the action and fence() after it, so that
// the records hold that action's writes alone. Item 0 is the listener and items 1 and up are the
// sources, so item 1 is sources[0] in the model.
class LocationPageTest : public QObject {
    Q_OBJECT
private slots:
    void centreSendsAllLevelsInOneBlock();
    void listenerOnASpeakerGivesPlusThree();
    void onlyTheFirstChannelAtAPositionGetsTheLevel();
    void sourceMoveKeepsTheOtherLevels();
    void roomLabels();
    void typedRoomSizesAreClamped();
    void nanTypedAsACoordinateReadsAsZero();
    void widthByteOfZeroFromAPreset();
    void panelDragMovesTheListener();
    void locateNeedsALinkAndStopsWhenLeaving();
    void resetSendsTheLevelBlockOnce();
};

void LocationPageTest::centreSendsAllLevelsInOneBlock() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<LocationPage>(kPageLocation);
    QVERIFY(page);
    QVERIFY(rig.settleAndClear());
    page->centreButton()->click();
    QVERIFY(rig.fence());
    const auto blocks = rig.blockWrites(1358);
    QCOMPARE(blocks.size(), size_t{1});
    // The levels in these tests fit 3 - 3d dB for a distance of d metres: +3 at 0 m, 0 at 1 m, and
    // about -1.24 at the square root of 2, where a source at (-1, +1) lies from the centre.
    const Bytes m = {0xBF, 0x9F, 0x0E, 0xD9};  // 3 - 3 sqrt 2
    Bytes expected;
    for (const Bytes& part : {m, m, m, m, Bytes(4, 0), Bytes(4, 0), Float(1.5f), Float(1.5f)}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    QCOMPARE(blocks[0], expected);
    QCOMPARE(Level(blocks[0], 0), (Bytes{0xBF, 0x9F, 0x0E, 0xD9}));
    QCOMPARE(Level(blocks[0], 6), (Bytes{0x3F, 0xC0, 0x00, 0x00}));
    // The room and coordinate block at 1390 directly follows the 32 bytes of levels at 1358, but
    // is sent as a write of its own, also once.
    QCOMPARE(rig.blockWrites(1390).size(), size_t{1});
}

void LocationPageTest::listenerOnASpeakerGivesPlusThree() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<LocationPage>(kPageLocation);
    // The x edit is sent and cleared first, so that the single block counted below belongs to the
    // y edit alone.
    Type(page->xSpin(0), QStringLiteral("-1"));
    QVERIFY(rig.fence());
    QVERIFY(rig.settleAndClear());
    Type(page->ySpin(0), QStringLiteral("1"));
    QVERIFY(rig.fence());
    // The listener stands on source 1 (L, fed to CH 2): d = 0, +3 dB.
    const auto blocks = rig.blockWrites(1358);
    QCOMPARE(blocks.size(), size_t{1});
    QCOMPARE(Level(blocks[0], 1), Float(3.0f));
    const auto pair = EncodeGainPair(3.0, GainPairKind::Output);
    bool sent = false;
    for (const auto& w : rig.paramWrites()) {
        // Output channel groups start at 5 for CH 1, so group 6 is CH 2. The write is searched for
        // because the move changes other channels' levels too.
        sent =
            sent || (w.group == 6 && w.param == 29 && w.values == Bytes(pair.begin(), pair.end()));
    }
    QVERIFY(sent);
    QCOMPARE(page->ySpin(0)->text(), QStringLiteral("+1.0m"));
    QCOMPARE(page->panel()->itemPosition(0), (LocationPoint{-1.0, 1.0}));
}

void LocationPageTest::onlyTheFirstChannelAtAPositionGetsTheLevel() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    // CH 2 is at L already, so this makes two channels share one position. It is set before the
    // page is shown.
    SetParam(rig.device(), 5, outparam::kPosition, 0);  // CH 1 and CH 2 both at L
    auto* page = rig.show<LocationPage>(kPageLocation);
    QVERIFY(rig.settleAndClear());
    Type(page->xSpin(1), QStringLiteral("0"));  // source 1 (L) to (0, +1): 1 m, 0 dB
    QVERIFY(rig.fence());
    // The whole list is compared, order included. CH 1 (group 5) is the first channel at L and
    // gets the gain; a write to CH 2 (group 6) would fail here.
    QCOMPARE(rig.paramTargets(), (std::vector<std::pair<int, int>>{{5, 29}, {4, 12}}));
    QCOMPARE(Level(rig.blockWrites(1358).at(0), 0), Float(0.0f));
}

void LocationPageTest::sourceMoveKeepsTheOtherLevels() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<LocationPage>(kPageLocation);
    // Centring first gives the other channels levels other than 0, so a move that rebuilt the
    // block from zeros would show up.
    page->centreButton()->click();
    QVERIFY(rig.fence());
    QVERIFY(rig.settleAndClear());
    // The level of CH 8 falls from 1.5 to 0 dB, as 3 - 3 x 1 m, while its neighbour CH 7 must keep
    // 1.5.
    page->PanelMoved(7, -1.0, 0.0);  // SL (CH 8) 1 m away
    QVERIFY(rig.fence());
    const Bytes block = rig.blockWrites(1358).at(0);
    QCOMPARE(Level(block, 7), Float(0.0f));
    QCOMPARE(Level(block, 6), Float(1.5f));
    QCOMPARE(Level(block, 0), (Bytes{0xBF, 0x9F, 0x0E, 0xD9}));
    QCOMPARE(page->xSpin(7)->text(), QStringLiteral("-1.0m"));
}

void LocationPageTest::roomLabels() {
    // The ends are half the room size, with the whole metres between them. For an even size the
    // end is itself a whole metre and appears once; a size of 0 is treated as 1.
    QCOMPARE(RoomPanel::AxisLabels(5),
             (QStringList{"-2.5m", "-2m", "-1m", "0", "+1m", "+2m", "+2.5m"}));
    QCOMPARE(RoomPanel::AxisLabels(3), (QStringList{"-1.5m", "-1m", "0", "+1m", "+1.5m"}));
    QCOMPARE(RoomPanel::AxisLabels(4), (QStringList{"-2m", "-1m", "0", "+1m", "+2m"}));
    QCOMPARE(RoomPanel::AxisLabels(0), (QStringList{"-0.5m", "0", "+0.5m"}));
}

void LocationPageTest::typedRoomSizesAreClamped() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<LocationPage>(kPageLocation);
    QVERIFY(rig.settleAndClear());
    Type(page->widthSpin(), QStringLiteral("12"));
    QCOMPARE(page->widthSpin()->value(), 10);
    QCOMPARE(page->widthSpin()->text(), QStringLiteral("10m"));
    // Text that is not a number ends at the lower limit, 1, just as 12 ends at the upper limit,
    // 10.
    Type(page->lengthSpin(), QStringLiteral("abc"));
    QCOMPARE(page->lengthSpin()->value(), 1);
    QCOMPARE(page->lengthSpin()->text(), QStringLiteral("1m"));
    QVERIFY(rig.fence());
    // Byte 0 of this block is the room width and byte 1 its length, both in whole metres.
    QCOMPARE(rig.blockWrites(1390).back().at(0), uint8_t{10});
    QCOMPARE(rig.blockWrites(1390).back().at(1), uint8_t{1});
    QCOMPARE(page->panel()->roomWidth(), 10);
    // The sources at +-1 m stay where they are in the 1 m long room until edited.
    std::lock_guard lock(rig.device().mirrorMutex);
    QCOMPARE(rig.device().mirrors.model.location.sources[0].y, 1.0);
}

void LocationPageTest::nanTypedAsACoordinateReadsAsZero() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<LocationPage>(kPageLocation);
    Type(page->xSpin(2), QStringLiteral("nan"));  // centre source, was 0: nothing to send
    // Source 1 starts at x = -1, so here reading "nan" as 0 is a real change. Together with the
    // "inf" below it ends at (0, 0).
    Type(page->xSpin(1), QStringLiteral("nan"));
    QCOMPARE(page->xSpin(1)->value(), 0.0);
    QCOMPARE(page->xSpin(1)->text(), QStringLiteral("+0.0m"));
    Type(page->ySpin(1), QStringLiteral("inf"));
    QCOMPARE(page->ySpin(1)->value(), 0.0);
    QVERIFY(rig.fence());
    std::lock_guard lock(rig.device().mirrorMutex);
    QCOMPARE(rig.device().mirrors.model.location.sources[0], (LocationPoint{0.0, 0.0}));
    // The source now stands on the listener, so the distance is 0 and CH 2 gets +3 dB. A NaN let
    // into the model would spoil this level.
    QCOMPARE(LocationLevelDb(rig.device().mirrors.model, 1), 3.0f);
}

void LocationPageTest::widthByteOfZeroFromAPreset() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    {
        // The inner scope frees the mutex before the page is built, so the page is not created
        // while this thread still holds it.
        std::lock_guard lock(rig.device().mirrorMutex);
        ParamModel& model = rig.device().mirrors.model;
        model.eq[1390] = 0;     // width 0
        model.eq[1391] = 0xFF;  // length 255
        // The top bit is the sign and the other seven count tenths of a metre: 0x7F is 127, hence
        // -12.7.
        model.eq[1392] = 0xFF;  // listener x -12.7
        DecodeLocationBlock(model);
    }
    auto* page = rig.show<LocationPage>(kPageLocation);
    // The sizes are brought into 1 to 10 on display: 0 becomes 1 and 255 becomes 10.
    QCOMPARE(page->widthSpin()->value(), 1);
    QCOMPARE(page->lengthSpin()->value(), 10);
    QCOMPARE(page->panel()->roomWidth(), 1);
    QVERIFY(std::isfinite(page->panel()->itemPixel(0).x()));
    page->panel()->grab();  // paints without dividing by zero
    QVERIFY(rig.settleAndClear());
    page->centreButton()->click();
    QVERIFY(rig.fence());
    // The next block sent must carry the corrected sizes, not the 0 and 255 that came in.
    const Bytes block = rig.blockWrites(1390).at(0);
    QCOMPARE(block.at(0), uint8_t{1});
    QCOMPARE(block.at(1), uint8_t{10});
}

void LocationPageTest::panelDragMovesTheListener() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<LocationPage>(kPageLocation);
    RoomPanel* panel = page->panel();
    const QPoint start = panel->itemPixel(0).toPoint();
    QVERIFY(rig.settleAndClear());
    QTest::mousePress(panel, Qt::LeftButton, {}, start);
    QCOMPARE(panel->draggedItem(), 0);
    // The event is built by hand so that it reports the left button as held, which is what makes
    // the move a drag. The button argument is empty because a move has no button of its own.
    QMouseEvent move(QEvent::MouseMove, QPointF(panel->width() - 1, 1),
                     panel->mapToGlobal(QPointF(panel->width() - 1, 1)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(panel->width() - 1, 1));
    // Dragged past the corner: the listener stops at the room's front right corner.
    QCOMPARE(panel->itemPosition(0), (LocationPoint{2.0, 2.0}));
    QCOMPARE(page->xSpin(0)->text(), QStringLiteral("+2.0m"));
    QVERIFY(rig.fence());
    // The press and the move each send the level block once; the queue may fold the two into
    // one. What arrives last is the model's block.
    const auto blocks = rig.blockWrites(1358);
    QVERIFY(!blocks.empty() && blocks.size() <= 2);
    std::lock_guard lock(rig.device().mirrorMutex);
    const auto& eq = rig.device().mirrors.model.eq;
    QCOMPARE(blocks.back(), Bytes(eq.begin() + 1358, eq.begin() + 1390));
}

void LocationPageTest::locateNeedsALinkAndStopsWhenLeaving() {
    {
        OutputRig offline;
        auto* page = offline.show<LocationPage>(kPageLocation);
        page->locateBox(2)->click();
        // Without a link the click must not leave the box ticked, since no channel is being
        // located; a notice is shown instead.
        QVERIFY(!page->locateBox(2)->isChecked());
        QCOMPARE(offline.notices.popup()->text(), QStringLiteral("Please connect device!"));
    }
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<LocationPage>(kPageLocation);
    QVERIFY(rig.settleAndClear());
    page->locateBox(2)->click();  // CH 3 = SBR (7)
    QVERIFY(page->locateBox(2)->isChecked());
    QVERIFY(rig.fence());  // the queue would fold the stop into the start
    for (int c : {0, 1, 3, 4, 5, 6, 7}) {
        QVERIFY(!page->locateBox(c)->isChecked());
    }
    // Leaving the page with the box still ticked must stop the locating by itself, without another
    // click.
    rig.view()->ShowPage(kPageOutputs, 0);
    QVERIFY(rig.fence());
    std::vector<Bytes> locates;
    for (const auto& w : rig.paramWrites()) {
        if (w.group == 4 && w.param == 38) {
            locates.push_back(w.values);
        }
    }
    // The output's position, 7, starts the locating and 8 ends it. The order matters: with the two
    // reversed the processor would be left locating.
    QCOMPARE(locates, (std::vector<Bytes>{{0, 0, 0, 7}, {0, 0, 0, 8}}));
}

void LocationPageTest::resetSendsTheLevelBlockOnce() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<LocationPage>(kPageLocation);
    // Moves the listener off the centre first, so that the reset has something to undo; the writes
    // of this move are then cleared.
    page->PanelMoved(0, 1.0, 1.0);
    QVERIFY(rig.settleAndClear());
    page->resetButton()->click();
    QVERIFY(rig.fence());
    QCOMPARE(rig.blockWrites(1358).size(), size_t{1});
    // Thirty-two zero bytes are eight floats of 0 dB. Reset therefore differs from centring, which
    // works out the levels from the distances.
    QCOMPARE(rig.blockWrites(1358)[0], Bytes(32, 0));
    QCOMPARE(page->xSpin(0)->value(), 0.0);
    QCOMPARE(page->xSpin(1)->value(), -1.0);
}

QTEST_MAIN(LocationPageTest)
#include "LocationPage_test.moc"
