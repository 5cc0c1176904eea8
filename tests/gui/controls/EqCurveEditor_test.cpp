// Drives the curve editor with real mouse, wheel and key events and checks its notifications.

#include <QMenu>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

#include "gui/controls/EqCurveEditor.h"

using dsptuner::EqCurveEditor;

namespace {

// Plot 512 x 300 px: 0 dB sits exactly on y = 18 + 150.
constexpr int kWidth = EqCurveEditor::kInsetLeft + 512 + EqCurveEditor::kInsetRight;
constexpr int kHeight = EqCurveEditor::kInsetTop + 300 + EqCurveEditor::kInsetBottom;
// With 300 px of plot height, 10 px make 1 dB, so the drag distances in the tests turn into exact
// gains.
constexpr int kZeroDbY = EqCurveEditor::kInsetTop + 150;

// Records the menus instead of running them, and picks the item the test asks for.
class TestPanel : public EqCurveEditor {
public:
    QStringList lastMenu;
    int menusShown = 0;
    int pick = -1;  // index of the action to choose, -1 = dismiss

protected:
    // Replaces the blocking popup, which would stop the test until someone clicked. The returned
    // action belongs to the caller's menu, and an index outside the list counts as dismissing it,
    // the same as -1.
    QAction* runMenu(QMenu& menu, const QPoint&) override {
        ++menusShown;
        lastMenu.clear();
        for (QAction* a : menu.actions()) {
            lastMenu << a->text();
        }
        return pick >= 0 && pick < menu.actions().size() ? menu.actions().at(pick) : nullptr;
    }
};

// A delta of 120 is one notch of an ordinary wheel. sendEvent delivers synchronously, so the
// result can be checked as soon as this returns.
void sendWheel(QWidget* w, QPoint pos, int delta) {
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// No button is held, so the panel sees a hover and not a drag.
void hover(QWidget* w, QPointF pos) {
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Marker positions are fractional while mouse events take whole pixels, so the marker is rounded
// first and the offsets are then added in exact pixels.
QPoint at(const EqCurveEditor& p, int band, int dx = 0, int dy = 0) {
    const QPointF m = p.markerPosition(band);
    return QPoint(static_cast<int>(std::lround(m.x())) + dx,
                  static_cast<int>(std::lround(m.y())) + dy);
}

}  // namespace

class EqCurveEditorTest : public QObject {
    Q_OBJECT

private:
    // The panel and its spies are created in init() and deleted in cleanup(), which QtTest calls
    // around each test, so notification counts start at zero.
    TestPanel* panel = nullptr;
    QSignalSpy* changed = nullptr;
    QSignalSpy* picked = nullptr;
    QSignalSpy* blank = nullptr;
    QSignalSpy* copyPaste = nullptr;

private slots:
    void axisLabelsNeverOverlap() {
        // From the outputs page at the smallest window down to a very narrow editor.
        for (int width : {900, 520, 360, 240}) {
            panel->resize(width, kHeight);
            const auto places = panel->hzLabelPlaces(QFontMetricsF(panel->font()));
            QVERIFY(!places.empty());
            for (size_t i = 1; i < places.size(); ++i) {
                // The places come in order from left to right, so comparing each label with its
                // predecessor is enough to rule out any overlap.
                QVERIFY2(places[i].second.left() > places[i - 1].second.right(),
                         qPrintable(QStringLiteral("%1 px: %2 runs into %3")
                                        .arg(width)
                                        .arg(places[i - 1].first, places[i].first)));
            }
            for (const auto& [text, rect] : places) {
                // Labels at the ends of the axis may stick out by up to 2 px.
                QVERIFY(rect.left() >= -2 && rect.right() <= width + 2);
            }
        }
        panel->resize(2000, kHeight);
        QVERIFY(panel->hzLabelPlaces(QFontMetricsF(panel->font())).size() >=
                8);  // room for nearly all
    }

    void init() {
        panel = new TestPanel;
        panel->resize(kWidth, kHeight);
        panel->show();
        // Chosen before the spies exist, so nothing the selection may emit is counted.
        panel->SelectEqSet(6);  // music: 10 bands, 1 kHz is band 5
        changed = new QSignalSpy(panel, &EqCurveEditor::EqBandChanged);
        picked = new QSignalSpy(panel, &EqCurveEditor::EqBandPicked);
        blank = new QSignalSpy(panel, &EqCurveEditor::EqBlankClicked);
        copyPaste = new QSignalSpy(panel, &EqCurveEditor::EqCopyPaste);
    }
    void cleanup() {
        // The spies watch the panel, so they go first. QtTest runs this after a failed check too.
        delete changed;
        delete picked;
        delete blank;
        delete copyPaste;
        delete panel;
    }

    void pickRadiusIsStrictlyTenPixels() {
        QCOMPARE(panel->markerPosition(5).y(), double(kZeroDbY));
        // The marker is exactly on a pixel row, so 10 px down is a distance of at least 10 even if
        // its x was rounded. Nine pixels down stays below 10 with up to half a pixel of sideways
        // error.
        QTest::mousePress(panel, Qt::LeftButton, {}, at(*panel, 5, 0, 10));
        QTest::mouseRelease(panel, Qt::LeftButton, {}, at(*panel, 5, 0, 10));
        QCOMPARE(picked->count(), 0);
        QCOMPARE(blank->count(), 1);
        QCOMPARE(panel->selectedBand(), -1);

        QTest::mousePress(panel, Qt::LeftButton, {}, at(*panel, 5, 0, 9));
        // Checked before the release: a band is picked on the press, and the release that follows
        // must not count as a click on blank space.
        QCOMPARE(picked->count(), 1);
        QCOMPARE(picked->at(0).at(0).toInt(), 5);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, at(*panel, 5, 0, 9));
        QCOMPARE(blank->count(), 1);
    }

    void clickWithoutMovingOnlyPicks() {
        const QPoint p = at(*panel, 3);
        QTest::mousePress(panel, Qt::LeftButton, {}, p);
        QTest::mouseMove(panel, p + QPoint(1, -1));  // within the 1 px tolerance
        QTest::mouseRelease(panel, Qt::LeftButton, {}, p + QPoint(1, -1));
        QCOMPARE(picked->count(), 1);
        QCOMPARE(changed->count(), 0);
        QCOMPARE(panel->band(3).frequencyHz, 250.0);
    }

    // The band goes to the pointer's own position rather than moving by the dragged distance.
    // Pixel 256 of 512 therefore gives 643.4 Hz, whatever the rounding of the starting point.
    void leftDragMovesFrequencyAndGain() {
        const QPoint p = at(*panel, 5);  // 1 kHz, 0 dB
        QTest::mousePress(panel, Qt::LeftButton, {}, p);
        const QPoint to(EqCurveEditor::kInsetLeft + 256, kZeroDbY - 30);  // 30 px up = +3 dB
        QTest::mouseMove(panel, to);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, to);
        // Half-way along the axis lies the geometric mean of 18 Hz and 23 kHz.
        QVERIFY(std::fabs(panel->band(5).frequencyHz - std::sqrt(18.0 * 23000.0)) < 0.01);
        QCOMPARE(panel->band(5).gainDb, 3.0);
        QCOMPARE(changed->count(), 2);  // the move and the release
    }

    void passBandsKeepZeroGainWhenDraggedVertically() {
        panel->SetBandType(2, 2);  // LP
        panel->SetBandType(7, 3);  // HP
        for (int band : {2, 7}) {
            const QPoint p = at(*panel, band);
            QTest::mousePress(panel, Qt::LeftButton, {}, p);
            // 80 px up would add 8 dB to a peaking band; a pass band has to ignore the vertical
            // part.
            QTest::mouseMove(panel, p + QPoint(0, -80));
            QTest::mouseRelease(panel, Qt::LeftButton, {}, p + QPoint(0, -80));
            QCOMPARE(panel->band(band).gainDb, 0.0);
        }
    }

    void rightClickOpensTypeMenuRightDragOnlyChangesQ() {
        panel->pick = 1;                                                      // "LP"
        // A right press reaches further than a left one: 12 px away is a hit here, while a left
        // press at 10 px already misses.
        QTest::mousePress(panel, Qt::RightButton, {}, at(*panel, 4, 12, 0));  // within 16 px
        QCOMPARE(changed->count(), 1);
        QTest::mouseRelease(panel, Qt::RightButton, {}, at(*panel, 4, 12, 0));
        QCOMPARE(panel->menusShown, 1);
        // No language was set, so the labels are the default Chinese ones. Their order follows the
        // type codes from 1 to 5, which is why the item at index 1 gives type 2.
        QCOMPARE(panel->lastMenu,
                 QStringList({"参量(PEQ)", "低通(LP)", "高通(HP)", "低架(LS)", "高架(HS)"}));
        QCOMPARE(panel->band(4).type, 2);
        QCOMPARE(changed->count(), 3);  // press, release, menu pick

        // Restarts the count, so the three notifications below belong to the drag alone.
        changed->clear();
        const double q = panel->band(6).q;
        const double f = panel->band(6).frequencyHz;
        const QPoint p = at(*panel, 6);
        QTest::mousePress(panel, Qt::RightButton, {}, p);
        // Only the 24 px to the right count, adding 24 / 12 = 2 to Q. The 40 px downwards would
        // cost 4 dB in a left drag and must leave the gain alone.
        QTest::mouseMove(panel, p + QPoint(24, 40));
        QTest::mouseRelease(panel, Qt::RightButton, {}, p + QPoint(24, 40));
        QCOMPARE(panel->menusShown, 1);                                   // no menu after a drag
        QVERIFY(std::fabs(panel->band(6).q - (q + 24.0 / 12.0)) < 1e-9);  // PEQ: 12 px per unit
        QCOMPARE(panel->band(6).frequencyHz, f);
        QCOMPARE(panel->band(6).gainDb, 0.0);
        QCOMPARE(changed->count(), 3);  // press, move, release
    }

    void rightClickOnBlankOffersCopyAndPaste() {
        panel->pick = 1;
        panel->setLanguage(1);
        const QPoint blankPoint(EqCurveEditor::kInsetLeft + 5, EqCurveEditor::kInsetTop + 5);
        QTest::mouseClick(panel, Qt::RightButton, {}, blankPoint);
        QCOMPARE(panel->lastMenu, QStringList({"Copy EQ", "Paste EQ"}));
        QCOMPARE(copyPaste->count(), 1);
        // The menu index doubles as the action code: item 1 is paste. The second value is the set
        // selected in init().
        QCOMPARE(copyPaste->at(0).at(0).toInt(), 1);
        QCOMPARE(copyPaste->at(0).at(1).toInt(), 6);
        QCOMPARE(changed->count(), 0);
    }

    void secondClickOfDoubleClickIsIgnored() {
        const QPoint p = at(*panel, 5);
        QTest::mouseClick(panel, Qt::LeftButton, {}, p);
        // Qt reports the second press of a double click as an event of its own, followed by an
        // ordinary release. That release has no press to belong to, so it must neither pick, nor
        // report a blank click, nor open a second menu.
        QTest::mouseDClick(panel, Qt::LeftButton, {}, p);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, p);
        QCOMPARE(picked->count(), 1);
        QCOMPARE(changed->count(), 0);

        const QPoint blankPoint(EqCurveEditor::kInsetLeft + 5, EqCurveEditor::kInsetTop + 5);
        QTest::mouseClick(panel, Qt::LeftButton, {}, blankPoint);
        QTest::mouseDClick(panel, Qt::LeftButton, {}, blankPoint);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, blankPoint);
        QCOMPARE(blank->count(), 1);

        panel->pick = 0;
        QTest::mouseClick(panel, Qt::RightButton, {}, at(*panel, 5));
        QTest::mouseDClick(panel, Qt::RightButton, {}, at(*panel, 5));
        QTest::mouseRelease(panel, Qt::RightButton, {}, at(*panel, 5));
        QCOMPARE(panel->menusShown, 1);
    }

    void setBandQZeroKeepsOldQ() {
        panel->SetBandQ(2, 4.5);
        // Zero is refused outright and not clamped to the smallest Q, so the earlier 4.5 survives.
        panel->SetBandQ(2, 0.0);
        QCOMPARE(panel->band(2).q, 4.5);
        panel->SetBandType(2, 3);
        panel->SetBandQ(2, 4.5);  // pass types stop at 2
        QCOMPARE(panel->band(2).q, 2.0);
    }

    void channelSetsHideSectionsAndHitBandsZeroToNine() {
        panel->SelectEqSet(9);
        // Ten bands the user can see plus the three sections linked to band 9.
        QCOMPARE(panel->bandCount(), 13);
        QCOMPARE(panel->band(9).linkCount, 3);
        for (int i = 10; i <= 12; ++i) {
            QVERIFY(!panel->band(i).visible);
        }
        // Move one hidden section away from its carrier: nothing can be picked there.
        panel->SetBandFrequency(11, 60.0);
        // Taken after the move to 60 Hz; at the carrier's own frequency a click would hit band 9
        // and prove nothing.
        const QPoint hidden = at(*panel, 11, 0, 0);
        panel->SetBandFrequency(0, 20000.0);  // keep visible bands clear of that point
        panel->SetBandFrequency(1, 20000.0);
        QTest::mouseClick(panel, Qt::LeftButton, {}, hidden);
        QCOMPARE(picked->count(), 0);
        QTest::mousePress(panel, Qt::RightButton, {}, hidden);
        // A right press that hits a band notifies at once, as the type menu test shows, so zero
        // means that the wider right-button radius missed too. It also shows that the
        // SetBandFrequency calls above send no notification.
        QCOMPARE(changed->count(), 0);
        QCOMPARE(panel->selectedBand(), -1);
        // A right release on blank space asks for the copy and paste menu; pick is still -1, so it
        // is dismissed.
        QTest::mouseRelease(panel, Qt::RightButton, {}, hidden);

        // On a microphone set all fifteen bands are hit-tested.
        panel->SelectEqSet(0);
        QTest::mouseClick(panel, Qt::LeftButton, {}, at(*panel, 12));
        QCOMPARE(picked->last().at(0).toInt(), 12);
    }

    void hiddenSectionsCountInTheSumButHaveNoMarker() {
        panel->SelectEqSet(12);
        panel->SetBandFrequency(9, 100.0);
        panel->ApplyMenuType(9, 2);  // LP: 4th-order Butterworth across band 9 and its links
        QCOMPARE(panel->sectionTypes(9), (std::array<int, 4>{18, 20, 1, 1}));
        const auto sum = panel->sumCurve();
        const auto own = panel->band(9).curve;
        // Two octaves-plus above 100 Hz: 2nd order alone is ~ -24 dB, with its link ~ -48 dB.
        const int k = 300;
        QVERIFY(own[k] < -20.0f);
        // The band's own curve covers one stage only. The linked stage is invisible in the plot
        // but must still deepen the sum, here by at least 15 dB more.
        QVERIFY(sum[k] < own[k] - 15.0f);
    }

    void wheelStepsOnePerNotchAndAccumulates() {
        panel->setSelectedBand(5);
        sendWheel(panel, at(*panel, 5), 120);
        QCOMPARE(panel->band(5).gainDb, 0.1);
        // Half a notch changes nothing yet but is remembered, and the next half completes the step
        // to 0.2.
        sendWheel(panel, at(*panel, 5), 60);
        QCOMPARE(panel->band(5).gainDb, 0.1);
        sendWheel(panel, at(*panel, 5), 60);
        QCOMPARE(panel->band(5).gainDb, 0.2);
        sendWheel(panel, at(*panel, 5), -360);
        QCOMPARE(panel->band(5).gainDb, -0.1);
        // One notification for each whole notch: one, one more from the two halves, and three for
        // the turn of -360.
        QCOMPARE(changed->count(), 5);

        panel->SetBandType(5, 2);  // a pass band leaves the wheel to the page
        // Built here instead of through sendWheel() because the accepted flag has to be read
        // afterwards. An event left unaccepted is what Qt passes on to the parent widget.
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel, &event);
        QVERIFY(!event.isAccepted());
        // The gain stood at -0.1 before the type change; a pass band reads 0 and the wheel does
        // not move it.
        QCOMPARE(panel->band(5).gainDb, 0.0);
    }

    void keyboardSteps() {
        panel->setSelectedBand(5);  // 1000 Hz
        struct Case {
            int key;
            Qt::KeyboardModifiers mods;
            double hz, db, q;
        };
        // The cases build on each other: a row holds the state after its own key and all the keys
        // before it, so inserting or reordering rows changes the expected values below.
        const Case cases[] = {
            {Qt::Key_Right, {}, 1005, 0, 1.41},                  // 1000 is not above 1000: 5 Hz
            {Qt::Key_Right, {}, 1015, 0, 1.41},                  // above 1000: 10 Hz
            {Qt::Key_Left, Qt::ControlModifier, 1004, 0, 1.41},  // 10 + 1
            {Qt::Key_Up, {}, 1004, 0.2, 1.41},
            {Qt::Key_Down, Qt::ControlModifier, 1004, 0.1, 1.41},
            {Qt::Key_Plus, {}, 1004, 0.1, 1.51},
            {Qt::Key_Equal, Qt::ControlModifier, 1004, 0.1, 1.52},
            {Qt::Key_Minus, {}, 1004, 0.1, 1.42},
            {Qt::Key_Underscore, Qt::ControlModifier, 1004, 0.1, 1.41},
        };
        for (const Case& c : cases) {
            QTest::keyClick(panel, static_cast<Qt::Key>(c.key), c.mods);
            QCOMPARE(panel->band(5).frequencyHz, c.hz);
            // Gain and Q collect small decimal steps that binary fractions cannot hold exactly,
            // hence the tolerance. The frequency moves in whole hertz and can be compared
            // directly.
            QVERIFY(std::fabs(panel->band(5).gainDb - c.db) < 1e-9);
            QVERIFY(std::fabs(panel->band(5).q - c.q) < 1e-9);
        }
        QCOMPARE(changed->count(), int(std::size(cases)));
        panel->SetBandFrequency(5, 20.0);
        // 20 Hz is the lower limit, so a further step down leaves the band where it is.
        QTest::keyClick(panel, Qt::Key_Left);
        QCOMPARE(panel->band(5).frequencyHz, 20.0);
    }

    void readOnlyIgnoresPresses() {
        panel->setReadOnly(true);
        QTest::mouseClick(panel, Qt::LeftButton, {}, at(*panel, 5));
        QCOMPARE(picked->count(), 0);
        // A read-only panel does not even report clicks on blank space, so neither counter moves.
        QCOMPARE(blank->count(), 0);
    }

    void paintsWithoutBandsSelectedOrHovered() {
        panel->setSelectedBand(4);
        hover(panel, at(*panel, 6));
        QCOMPARE(panel->hoveredBand(), 6);
        // grab() runs the panel's real painting into an image, here with one band selected and
        // another hovered.
        const QImage image = panel->grab().toImage();
        QCOMPARE(image.size(), QSize(kWidth, kHeight));
        // The sum curve of a flat set runs along 0 dB in the sum colour.
        const QColor c = image.pixelColor(EqCurveEditor::kInsetLeft + 40, kZeroDbY);
        // Thresholds instead of an exact colour leave room for the blending at the edges of a
        // smoothed line.
        QVERIFY2(c.blue() > 150 && c.red() < 120, qPrintable(c.name()));
    }
};

QTEST_MAIN(EqCurveEditorTest)
#include "EqCurveEditor_test.moc"
