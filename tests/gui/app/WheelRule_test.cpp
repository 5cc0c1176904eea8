// One wheel rule for pages and dialogs: a turn over a slider moves that slider and gives it the
// focus; a turn over the rest moves the focused slider; a slider at its end writes nothing more.

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include "gui/app/HostedPage.h"
#include "gui/controls/PictureSlider.h"

using namespace dsptuner;

namespace {

void WheelOver(QWidget* target, int delta) {
    const QPointF local(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

// Two sliders and a caption, on a page or in a dialog.
struct Controls {
    PictureSlider* direct;
    PictureSlider* reverb;
    QLabel* caption;
    explicit Controls(QWidget* host) {
        auto* layout = new QVBoxLayout(host);
        direct = new PictureSlider(Qt::Horizontal, host);
        reverb = new PictureSlider(Qt::Horizontal, host);
        caption = new QLabel(QStringLiteral("Reverb"), host);
        for (PictureSlider* s : {direct, reverb}) {
            s->setRange(0, 10);
            s->setPosition(5);
            s->setMinimumSize(200, 30);
            layout->addWidget(s);
        }
        layout->addWidget(caption);
    }
};

}  // namespace

class WheelRuleTest : public QObject {
    Q_OBJECT
private slots:
    void pageAndDialogFollowOneRule_data() {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("page") << false;
        QTest::newRow("dialog") << true;
    }
    void pageAndDialogFollowOneRule() {
        QFETCH(bool, dialog);
        QWidget window;
        WheelRule rule(&window);
        QDialog box;
        HostedPage page(kPageOutputs, &window);
        QWidget* host = dialog ? static_cast<QWidget*>(&box) : &page;
        Controls controls(host);
        if (dialog) {
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
        } else {
            page.resize(300, 200);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        // Direct was clicked earlier.
        QTest::mouseClick(controls.direct, Qt::LeftButton, {}, QPoint(5, 15));
        QVERIFY(controls.direct->hasFocus());
        const int direct = controls.direct->position();
        QSignalSpy directMoves(controls.direct, &PictureSlider::SliderReleased);

        // Over Reverb: Reverb moves and takes the focus; Direct stays.
        WheelOver(controls.reverb, 120);
        QCOMPARE(controls.reverb->position(), 6);
        QCOMPARE(controls.direct->position(), direct);
        QCOMPARE(directMoves.count(), 0);
        QVERIFY(controls.reverb->hasFocus());

        // Over the caption: the focused slider (now Reverb) moves.
        WheelOver(controls.caption, 120);
        QCOMPARE(controls.reverb->position(), 7);
        QCOMPARE(controls.direct->position(), direct);
    }

    void sliderAtItsEndWritesNothingMore() {
        PictureSlider slider(Qt::Horizontal);
        slider.resize(200, 30);
        slider.setRange(0, 10);
        slider.setPosition(9);
        QSignalSpy released(&slider, &PictureSlider::SliderReleased);
        WheelOver(&slider, 120);
        QCOMPARE(released.count(), 1);
        for (int notch = 0; notch < 5; ++notch) {
            WheelOver(&slider, 120);
        }
        QCOMPARE(slider.position(), 10);
        QCOMPARE(released.count(), 1);
    }
};

QTEST_MAIN(WheelRuleTest)
#include "WheelRule_test.moc"
