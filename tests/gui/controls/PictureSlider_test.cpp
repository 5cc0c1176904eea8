// The bitmap slider's placement, step, drag, key and wheel rules and the order of its reports.

#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

#include "gui/controls/PictureSlider.h"

using dsptuner::PictureSlider;

namespace {
// Sends a wheel event whose vertical angle is delta, in Qt's eighths of a degree: 120 is one notch
// of an ordinary wheel. The pixel delta is left empty, so the slider has only the angle to go by.
void sendWheel(QWidget* w, int delta) {
    QWheelEvent event(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}
}  // namespace

// Each test builds its own sliders, so none depends on the state or the order of another.
class PictureSliderTest : public QObject {
    Q_OBJECT
private slots:
    void thumbPlacementIsFloatingPoint() {
        // A 20..20000 Hz range on a short track: integer division would pin the thumb.
        PictureSlider s(Qt::Vertical);
        s.resize(30, 170);
        s.setMargins(2, 2, 2, 2);
        s.setRange(20, 20000);
        s.setPosition(10010);
        // The travel is the height less the thumb and the 2 pixel margins at the top and bottom.
        const double travel = 170 - s.thumbSize().height() - 4;
        // The maximum is at the top, so the distance is measured from 20000: (20000 - 10010) /
        // 19980 is 0.5, half the travel plus the top margin. Integer division would give 0 and
        // leave the thumb at y = 2.
        QVERIFY(std::fabs(s.thumbPosition().y() - (travel * (20000 - 10010) / 19980.0 + 2)) < 1e-9);
        s.setPosition(20000);
        QCOMPARE(s.thumbPosition().y(), 2.0);

        PictureSlider h(Qt::Horizontal);
        h.resize(214, 30);
        h.setMargins(3, 2, 3, 2);
        h.setRange(-150, 150);
        h.setPosition(0);
        // Zero is the middle of -150..150, so the thumb stands at half of the free width plus the
        // left margin of 3.
        QCOMPARE(h.thumbPosition().x(), (214 - h.thumbSize().width() - 6) / 2.0 + 3);
    }

    void accessibilityReadsAndSetsTheValueLikeAStep() {
        PictureSlider s(Qt::Horizontal);
        s.setControlId(1043);
        s.setAccessibleName(QStringLiteral("Noise Gate"));
        s.setRange(-80, 0);
        s.setPosition(-40);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&s);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), QAccessible::Slider);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Noise Gate"));
        QAccessibleValueInterface* value = accessible->valueInterface();
        QVERIFY(value != nullptr);
        QCOMPARE(value->currentValue().toInt(), -40);
        QCOMPARE(value->minimumValue().toInt(), -80);
        QCOMPARE(value->maximumValue().toInt(), 0);

        // Set from outside: reported as the user's own finished move, rounded and clamped.
        QSignalSpy moved(&s, &PictureSlider::SliderMoved);
        QSignalSpy released(&s, &PictureSlider::SliderReleased);
        // -12.6 is rounded to the nearest step, -13, and not cut to -12. One moved and one
        // released report follow, the latter with the control id first and the value second.
        value->setCurrentValue(-12.6);
        QCOMPARE(s.position(), -13);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(released.count(), 1);
        QCOMPARE(released.first(), (QList<QVariant>{1043, -13}));
        // 25 lies above the maximum of 0 and is clamped to it. This is the second released report.
        value->setCurrentValue(25);
        QCOMPARE(s.position(), 0);
        // Text that is not a usable number must neither move the slider nor report, so the
        // released count stays at 2.
        value->setCurrentValue(QStringLiteral("nan"));
        QCOMPARE(s.position(), 0);
        QCOMPARE(released.count(), 2);

        // A disabled slider takes nothing.
        s.setEnabled(false);
        // -50 is inside the range, so only the disabled state can be the reason for refusing it.
        value->setCurrentValue(-50);
        QCOMPARE(s.position(), 0);
        QCOMPARE(released.count(), 2);
    }

    void emptyRangeIsGuarded() {
        // With minimum and maximum both 7 the span is zero. Setting 100 gives 7, and the thumb
        // rests at the start of the track instead of at the result of a division by zero.
        PictureSlider s(Qt::Horizontal);
        s.resize(200, 30);
        s.setRange(7, 7);
        s.setPosition(100);
        QCOMPARE(s.position(), 7);
        QCOMPARE(s.thumbPosition().x(), 2.0);
        const QPoint thumb = s.thumbRect().center().toPoint();
        // The press lands on the thumb and the move goes far to the right, but 7 is the only value
        // there is.
        QTest::mousePress(&s, Qt::LeftButton, {}, thumb);
        QTest::mouseMove(&s, QPoint(190, 15));
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(190, 15));
        QCOMPARE(s.position(), 7);
        (void)s.grab();  // paints without dividing by zero
    }

    void pressBesideThumbStepsTowardIt() {
        PictureSlider s(Qt::Horizontal);
        s.resize(200, 30);
        s.setRange(0, 10);
        s.setPosition(5);
        QSignalSpy moved(&s, &PictureSlider::SliderMoved);
        // At 5 of 10 the thumb is in the middle, so x = 5 is to its left and the click steps down
        // by one, to 4. It does not jump to the place that was clicked.
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(5, 15));
        QCOMPARE(s.position(), 4);
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(195, 15));
        QCOMPARE(s.position(), 5);
        s.setPosition(10);
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(199, 15));
        QCOMPARE(s.position(), 10);  // already at the maximum: the unchanged maximum is reported
        // The three reports are 4, 5 and the unchanged 10.
        QCOMPARE(moved.count(), 3);
        QCOMPARE(moved.last().at(1).toInt(), 10);

        PictureSlider v(Qt::Vertical);
        v.resize(30, 200);
        v.setRange(0, 10);
        v.setPosition(5);
        QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(15, 195));  // below: toward the minimum
        QCOMPARE(v.position(), 4);
        // Above the thumb means toward the maximum, so 4 goes back to 5.
        QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(15, 3));
        QCOMPARE(v.position(), 5);
    }

    void dragFollowsTheMouseAndReleaseReports() {
        PictureSlider s(Qt::Horizontal);
        s.resize(214, 30);
        s.setMargins(0, 0, 0, 0);
        s.setRange(0, 200);  // 200 px of travel: one step per pixel
        s.setControlId(1209);
        QSignalSpy moved(&s, &PictureSlider::SliderMoved);
        QSignalSpy released(&s, &PictureSlider::SliderReleased);
        QTest::mousePress(&s, Qt::LeftButton, {}, s.thumbRect().center().toPoint());
        QVERIFY(s.isDragging());
        // The press took the 14 pixel wide thumb by its centre, 7 pixels from its left edge. With
        // that offset kept, x = 7 + 120 puts the thumb at 120, which is the value 120.
        QTest::mouseMove(&s, QPoint(7 + 120, 15));
        QCOMPARE(s.position(), 120);
        // The pointer is far outside the widget, and the value stops at the maximum of 200.
        QTest::mouseMove(&s, QPoint(500, 15));
        QCOMPARE(s.position(), 200);
        QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(500, 15));
        QCOMPARE(released.count(), 1);
        QCOMPARE(released.at(0).at(0).toInt(), 1209);
        QCOMPARE(released.at(0).at(1).toInt(), 200);
        QCOMPARE(moved.count(), 3);  // press on the thumb, two moves
    }

    void keysAndWheelStepAndReportAfterUpdating() {
        PictureSlider s(Qt::Vertical);
        s.resize(30, 200);
        s.setRange(0, 10);
        s.setPosition(5);
        QStringList order;
        // The signal carries the control id, unused here, and the position. A failing QCOMPARE
        // leaves only this lambda, before the entry is added, so the comparison of the order would
        // fail as well.
        QObject::connect(&s, &PictureSlider::SliderMoved, [&](int, int p) {
            QCOMPARE(s.position(), p);  // the state is already updated
            order << QString("moved %1").arg(p);
        });
        QObject::connect(&s, &PictureSlider::SliderReleased,
                         [&](int, int p) { order << QString("released %1").arg(p); });
        // Up and Right raise the value and Left lowers it, also on a vertical slider: 5, 6, 5, 6.
        // Each key gives a moved report followed by a released one.
        QTest::keyClick(&s, Qt::Key_Up);
        QTest::keyClick(&s, Qt::Key_Left);
        QTest::keyClick(&s, Qt::Key_Right);
        QCOMPARE(order, QStringList({"moved 6", "released 6", "moved 5", "released 5", "moved 6",
                                     "released 6"}));
        order.clear();
        // Half a notch is kept until the second 60 completes the 120 of one step, 6 to 7. The -240
        // is two notches and is reported as two separate steps, 6 and 5.
        sendWheel(&s, 60);
        QVERIFY(order.isEmpty());  // half a notch
        sendWheel(&s, 60);
        sendWheel(&s, -240);
        QCOMPARE(order, QStringList({"moved 7", "released 7", "moved 6", "released 6", "moved 5",
                                     "released 5"}));
    }

    void disabledSliderReportsNothing() {
        PictureSlider s(Qt::Horizontal);
        s.resize(200, 30);
        s.setRange(0, 10);
        s.setPosition(5);
        s.setEnabled(false);
        QSignalSpy moved(&s, &PictureSlider::SliderMoved);
        QSignalSpy released(&s, &PictureSlider::SliderReleased);
        // The same click as in the stepping test, where it moves an enabled slider from 5 to 4.
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(5, 15));
        QTest::keyClick(&s, Qt::Key_Up);
        sendWheel(&s, 120);
        QCOMPARE(s.position(), 5);
        QCOMPARE(moved.count() + released.count(), 0);
    }
};

QTEST_MAIN(PictureSliderTest)
#include "PictureSlider_test.moc"
