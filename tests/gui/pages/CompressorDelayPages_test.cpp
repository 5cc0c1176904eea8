// The compressor and delay pages on the real link against the simulated processor: both read the
// model when they open, on a channel change and after a synchronisation, and write to the
// channel's link set as the speaker outputs page does.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

#include "OutputRig.h"
#include "core/model/Encoding.h"
#include "core/model/Outputs.h"
#include "gui/controls/CompressorCurve.h"
#include "gui/controls/ControlFonts.h"
#include "gui/controls/DelayPanel.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/CompressorPage.h"
#include "gui/pages/DelayPage.h"
#include "gui/pages/OutputsPage.h"

using namespace dsptuner;
using namespace dsptuner::test;

namespace {

// The signal is emitted by hand with the slider's own control id, so the page's handler receives
// the same arguments as from a user's move, whatever setPosition itself reports.
void Move(PictureSlider* slider, int position) {
    slider->setPosition(position);
    emit slider->SliderMoved(slider->controlId(), position);
}

// The text goes straight into the spin box's inner line edit, and Return then makes the box
// interpret it. That lets a test enter out-of-range or non-numeric text and see what the box turns
// it into.
void Type(QAbstractSpinBox* spin, const QString& text) {
    spin->setFocus();
    spin->findChild<QLineEdit*>()->setText(text);
    QTest::keyClick(spin, Qt::Key_Return);
}

// Turns the encoder's result into the byte type the rig records, so an expected block can be
// compared directly with a captured write.
Bytes Compressor(const CompressorSettings& s) {
    const auto bytes = EncodeCompressor(s);
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

// QtTest runs the private slots in the order they are declared. No slot relies on another: each
// builds its own rig or its own curve.
class CompressorDelayPagesTest : public QObject {
    Q_OBJECT
private slots:
    void compressorOpensOnTheLastChannelWithItsStoredValues();
    void compressorMovesCarryTheStoredValuesToTheLinkSet();
    void compressorChannelChangeSendsNothingAndReloads();
    void curveGeometry();
    void curveLabelsNeverOverlap();
    void delayRowsLoadFromTheModel();
    void delayRowsWriteToTheLinkSet();
    void delayFieldSpinAndPanelAgree();
    void aStoredDelayReadsTheSameOnEveryPage();
};

// The channel is chosen on the outputs page, and the compressor page is then opened without naming
// one, so channel 3 can only have been carried over.
void CompressorDelayPagesTest::compressorOpensOnTheLastChannelWithItsStoredValues() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    // The fractional times show the rounding to whole milliseconds: 80.4 reads as 80ms and 299.6
    // as 300ms.
    SetCompressor(rig.device(), 3, -25.0f, 6.0, 80.4, 299.6);
    // The parameter is an "off" flag, so 0 switches the compressor on and the box below is ticked.
    // Group 8 belongs to channel 3, since the output groups start at 5 for channel 0.
    SetParam(rig.device(), 8, outparam::kCompressorOff, 0);
    rig.view()->ShowPage(kPageOutputs, 3);
    auto* page = rig.show<CompressorPage>(kPageCompressor);
    QVERIFY(page);
    QCOMPARE(page->channel(), 3);
    QCOMPARE(page->channelList()->currentText(), QStringLiteral("CH 4"));
    CompressorSection* c = page->compressor();
    QCOMPARE(c->slider(CompressorControl::Threshold)->position(), -25);
    QCOMPARE(c->valueLabel(CompressorControl::Ratio)->text(), QStringLiteral("6.0:1"));
    QCOMPARE(c->valueLabel(CompressorControl::Attack)->text(), QStringLiteral("80ms"));
    QCOMPARE(c->valueLabel(CompressorControl::Release)->text(), QStringLiteral("300ms"));
    QVERIFY(c->switchBox()->isChecked());
    QVERIFY(page->curve()->enabledFlag());
    QCOMPARE(page->curve()->threshold(), -25.0);
    // Above the threshold the curve rises by the inverse of the ratio, so 6.0:1 gives a slope of
    // 1/6.
    QCOMPARE(page->curve()->upperSlope(), 1.0 / 6.0);
    QCOMPARE(page->curve()->lowerKnee(), -90.0);
}

void CompressorDelayPagesTest::compressorMovesCarryTheStoredValuesToTheLinkSet() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    // CH 3 (SBR) and CH 4 (SBL) form the linked back pair.
    SetCompressor(rig.device(), 3, -25.0f, 6.0, 80.4, 299.6);
    rig.view()->ShowPage(kPageOutputs, 3);
    auto* page = rig.show<CompressorPage>(kPageCompressor);
    // Clears what opening the pages put on the link, so the list compared below starts with the
    // first user action.
    QVERIFY(rig.settleAndClear());
    Move(page->compressor()->slider(CompressorControl::Threshold), -40);
    page->compressor()->switchBox()->click();
    QVERIFY(rig.fence());
    const auto writes = rig.paramWrites();
    // Each action goes to both linked channels before the next one: the settings block (27) to
    // groups 7 and 8, then the switch (28) to the same two. The closing {4, 12} comes from the
    // fence, as it also appears when the page sends nothing.
    QCOMPARE(rig.paramTargets(),
             (std::vector<std::pair<int, int>>{{7, 27}, {8, 27}, {7, 28}, {8, 28}, {4, 12}}));
    // A threshold move sends the whole block, not just the threshold. The other three values come
    // from the stored settings as the page shows them, so the times go out as 80 and 300 rather
    // than 80.4 and 299.6.
    QCOMPARE(writes[0].values, Compressor({-40.0f, 6.0, 80.0, 300.0}));
    QCOMPARE(writes[1].values, writes[0].values);
    QVERIFY(page->curve()->enabledFlag());
    QCOMPARE(page->curve()->threshold(), -40.0);
}

void CompressorDelayPagesTest::compressorChannelChangeSendsNothingAndReloads() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<CompressorPage>(kPageCompressor);
    QCOMPARE(page->channel(), 0);
    QVERIFY(rig.settleAndClear());
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it to make the page change channel.
    page->channelList()->setCurrentIndex(5);
    emit page->channelList()->activated(5);
    QCOMPARE(page->channel(), 5);
    QVERIFY(rig.fence());
    // Only the fence's own write is there, so loading another channel's values into the controls
    // must not be taken for an edit.
    QCOMPARE(rig.paramTargets(), (std::vector<std::pair<int, int>>{{4, 12}}));
    // After a synchronisation the page shows what the model now holds.
    SetCompressor(rig.device(), 5, -7.0f, 2.5, 10.0, 20.0);
    page->reload();
    QCOMPARE(page->compressor()->valueLabel(CompressorControl::Ratio)->text(),
             QStringLiteral("2.5:1"));
    QCOMPARE(page->compressor()->slider(CompressorControl::Threshold)->position(), -7);
    QVERIFY(!page->curve()->enabledFlag());  // factory: compressor off
}

void CompressorDelayPagesTest::curveLabelsNeverOverlap() {
    CompressorCurve curve;
    for (const QSize size : {QSize(300, 260), QSize(520, 420)}) {
        curve.resize(size);
        const auto labels = curve.labelPlaces(QFontMetrics(SongFont(12)));
        int minus90 = 0;
        for (size_t i = 0; i < labels.size(); ++i) {
            minus90 += labels[i].text == QStringLiteral("-90dB") ? 1 : 0;
            for (size_t j = i + 1; j < labels.size(); ++j) {
                // One pixel is trimmed from the top and bottom of each rectangle, so labels on
                // neighbouring lines may share a sliver of line height. The width is compared in
                // full.
                const QRectF a = labels[i].rect.adjusted(0, 1, 0, -1);
                const QRectF b = labels[j].rect.adjusted(0, 1, 0, -1);
                QVERIFY2(!a.intersects(b),
                         qPrintable(labels[i].text + QStringLiteral(" / ") + labels[j].text));
            }
        }
        QCOMPARE(minus90, 1);  // the shared corner is labelled once
    }
}

// The scale runs from -90 to 6 dB, which is 96 dB over 96 pixels, so one pixel is one dB. The rest
// of the 156 x 141 widget is margin: 40 left, 20 right, 20 top and 25 bottom.
void CompressorDelayPagesTest::curveGeometry() {
    CompressorCurve curve;
    curve.resize(156, 141);  // a 96 x 96 plot
    curve.setThreshold(-10);
    curve.setUpperSlope(1.0);
    QCOMPARE(curve.xOf(-90), 40.0);
    QCOMPARE(curve.xOf(6), 136.0);
    QCOMPARE(curve.yOf(6), 20.0);
    QCOMPARE(curve.yOf(-90), 116.0);
    // From the threshold of -10 there are 16 dB left to the right edge. At slope 1 the curve
    // climbs all 16 and ends at 6 dB.
    QCOMPARE(curve.upperEndY(), curve.yOf(6));  // 1:1 is one straight diagonal
    curve.setThreshold(6);
    curve.setUpperSlope(0.1);
    QCOMPARE(curve.upperEndY(), curve.yOf(6));  // the upper segment has no length
    // Renders the widget once with the threshold at the very end of the scale, so the painting
    // code also runs with an upper segment of zero length. The picture itself is not compared.
    curve.grab();
}

// The values are put into the model before the page is shown, because the page takes them over
// when it opens.
void CompressorDelayPagesTest::delayRowsLoadFromTheModel() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    SetHfDelayCrossover(rig.device(), 4, 3);
    SetDelayMode(rig.device(), 4, 1);
    // As with the compressor, this is an "off" flag: 0 turns the delay of channel 4 (group 9) on,
    // which is what enables the row's radio buttons.
    SetParam(rig.device(), 9, outparam::kDelayOff, 0);
    SetParam(rig.device(), 9, outparam::kDelayTime, 12.3);
    auto* page = rig.show<DelayPage>(kPageDelay);
    QVERIFY(page);
    // The panel's tracks keep the caption style "通道(CH)n".
    QCOMPARE(page->panel()->trackLabel(0), QStringLiteral("通道(CH)1"));
    QCOMPARE(page->panel()->trackLabel(7), QStringLiteral("通道(CH)8"));
    const DelayPage::Row& r = page->row(4);
    QVERIFY(r.onOff->isChecked());
    QVERIFY(r.whole->isChecked());
    QVERIFY(r.hf->isEnabled());
    QVERIFY(!r.crossover->isEnabled());  // channel delay: no crossover
    QCOMPARE(r.crossover->position(), 3);
    QCOMPARE(r.crossoverLabel->text(), QStringLiteral("800Hz"));
    QCOMPARE(r.delay->text(), QStringLiteral("12.3ms"));
    QCOMPARE(page->panel()->delayValue(4), 12.3);
    QCOMPARE(r.label->text(), QStringLiteral("CH 5 (CH-CEN)"));
    // Factory rows: delay off, so the radios and crossover are disabled, the delay usable.
    QVERIFY(!page->row(0).onOff->isChecked());
    QVERIFY(!page->row(0).hf->isEnabled());
    QVERIFY(page->row(0).delay->isEnabled());
    QCOMPARE(page->row(0).delay->minimum(), 1.5);
}

void CompressorDelayPagesTest::aStoredDelayReadsTheSameOnEveryPage() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    // 1.396 ms, as a processor may hold it (67 samples): below the pages' 1.5 ms minimum.
    rig.device().withMirrors([](DeviceMirrors& m) {
        // 67 samples at 48 per millisecond are 1.396 ms. The value is written into the model
        // directly, and both pages must then raise it to the same 1.5 ms.
        m.model.setValue(5, outparam::kDelayTime, 1.396);
        return 0;
    });
    auto* delay = rig.show<DelayPage>(kPageDelay);
    QVERIFY(delay);
    QCOMPARE(delay->row(0).delay->text(), QStringLiteral("1.5ms"));
    auto* outputs = rig.show<OutputsPage>(kPageOutputs, 0);
    QVERIFY(outputs);
    QCOMPARE(outputs->delayRow().value->text(), QStringLiteral("1.5ms"));
    // The slider counts tenths of a millisecond, so 1.5 ms is position 15.
    QCOMPARE(outputs->delayRow().slider->position(), 15);
}

void CompressorDelayPagesTest::delayRowsWriteToTheLinkSet() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<DelayPage>(kPageDelay);
    QVERIFY(rig.settleAndClear());
    // 250 lies above the range, so the field falls back to its maximum of 100.0 ms, and that
    // limited value is what gets sent.
    Type(page->row(4).delay, QStringLiteral("250"));  // CEN: alone
    QCOMPARE(page->row(4).delay->text(), QStringLiteral("100.0ms"));
    Type(page->row(0).delay, QStringLiteral("5"));  // R: with CH 2 (L)
    // The row must be switched on first: in the factory state its radio buttons are disabled, and
    // click() on a disabled button does nothing.
    page->row(4).onOff->click();
    page->row(4).hf->click();
    QVERIFY(rig.fence());
    const auto targets = rig.paramTargets();
    using Targets = std::vector<std::pair<int, int>>;
    // Guards the iterator range below, which would run past the end of a shorter list. Only the
    // first five writes are compared; the fence adds its own after them.
    QVERIFY(targets.size() >= 5);
    const Targets first(targets.begin(), targets.begin() + 5);
    QCOMPARE(first, (Targets{{9, 18}, {5, 18}, {6, 18}, {9, 19}, {9, 17}}));
    // 100 ms at 48 samples per millisecond is 4800, or 0x12C0, sent as four bytes with the highest
    // first.
    QCOMPARE(rig.paramWrites()[0].values, (Bytes{0x00, 0x00, 0x12, 0xC0}));  // 4800 samples
    QVERIFY(page->row(4).crossover->isEnabled());
    QVERIFY(rig.settleAndClear());
    Move(page->row(4).crossover, 25);
    QVERIFY(rig.fence());
    // The mirrors are read directly here instead of through withMirrors, so the test has to hold
    // their mutex itself.
    std::lock_guard lock(rig.device().mirrorMutex);
    QCOMPARE(HfDelayIndex(rig.device().mirrors.model, 4), 25);
    QCOMPARE(page->row(4).crossoverLabel->text(), QStringLiteral("3000Hz"));
}

void CompressorDelayPagesTest::delayFieldSpinAndPanelAgree() {
    OutputRig rig;
    QVERIFY(rig.connectAndSync());
    auto* page = rig.show<DelayPage>(kPageDelay);
    // Text that is no number ends at the minimum of 1.5 ms, and the panel must follow the
    // corrected value rather than the typed one.
    Type(page->row(6).delay, QStringLiteral("nan"));
    QCOMPARE(page->row(6).delay->text(), QStringLiteral("1.5ms"));
    QCOMPARE(page->panel()->delayValue(6), 1.5);
    page->row(6).delay->stepUp();
    QCOMPARE(page->row(6).delay->text(), QStringLiteral("1.6ms"));
    QCOMPARE(page->panel()->delayValue(6), 1.6);
    // A drag on the panel.
    DelayPanel* panel = page->panel();
    const QPoint start(static_cast<int>(panel->pictureX(2) + 11),
                       static_cast<int>(panel->trackY(2)));
    QTest::mousePress(panel, Qt::LeftButton, {}, start);
    QCOMPARE(panel->draggedTrack(), 2);
    // The event is built by hand so that it carries the held left button and a position 50 pixels
    // beyond the panel's right edge. The drag must stop at 100.0 ms there.
    QMouseEvent move(QEvent::MouseMove, QPointF(panel->width() + 50, start.y()),
                     panel->mapToGlobal(QPointF(panel->width() + 50, start.y())), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    // The release comes back at the starting point, yet the delay stays at 100.0 ms: the value
    // follows the moves, not the place of release.
    QTest::mouseRelease(panel, Qt::LeftButton, {}, start);
    QCOMPARE(panel->delayValue(2), 100.0);
    QCOMPARE(page->row(2).delay->text(), QStringLiteral("100.0ms"));
    QVERIFY(rig.fence());
    QVERIFY(rig.received(7, 18));
    QVERIFY(rig.received(8, 18));  // CH 3 and CH 4: the linked back pair
}

QTEST_MAIN(CompressorDelayPagesTest)
#include "CompressorDelayPages_test.moc"
