// Renders every EQ-area control with a realistic band set, in Chinese and in English, to PNG.
// With DSPTUNER_GALLERY_DIR set the pictures go there (docs/controls is the committed gallery);
// otherwise into a temporary folder, and the test only checks that each one rendered.

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/EqPreview.h"
#include "gui/controls/LedMeter.h"
#include "gui/controls/PictureButton.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EqArea.h"

using namespace dsptuner;

namespace {

// A vocal microphone tuned by ear: rumble cut, a little warmth, presence and air.
const EqBandValues kMicBands[15] = {
    {3, 80, 0, 0.7},       {1, 40, 0, 1.41},      {1, 63, 0, 1.41},    {1, 120, -2.5, 1.2},
    {1, 160, 1.5, 1.41},   {1, 250, 2.0, 1.0},    {1, 420, -3.5, 2.5}, {1, 630, 0, 1.41},
    {1, 1000, -1.0, 1.41}, {1, 1600, 0, 1.41},    {1, 2800, 3.5, 1.6}, {1, 4000, 0, 1.41},
    {1, 6300, -4.0, 4.0},  {1, 10000, 2.0, 1.41}, {5, 12000, 4.5, 0.7}};

// Sends a mouse move straight to the widget, with no button down and without moving the real
// pointer. sendEvent is synchronous, so the widget has handled the move when this returns and a
// picture can be taken at once.
void hover(QWidget* w, QPointF pos) {
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// Fills equalizer set 0 with kMicBands. The set is selected first because the SetBand calls take a
// band number but no set number. The loop runs over the 15 entries of the table, so the table and
// the bound must change together.
void loadMic(EqCurveEditor& panel) {
    panel.SelectEqSet(0);
    for (int b = 0; b < 15; ++b) {
        panel.SetBandType(b, kMicBands[b].type);
        panel.SetBandGain(b, kMicBands[b].gainDb);
        panel.SetBandFrequency(b, kMicBands[b].frequencyHz);
        panel.SetBandQ(b, kMicBands[b].q);
    }
}

}  // namespace

// The tests share m_out and m_written: initTestCase chooses the folder, save() adds a path for
// each picture it stored, and cleanupTestCase checks those files at the end.
class GalleryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_temp;
    // Default-constructed, this is the current directory, so initTestCase has to set it before the
    // first save().
    QDir m_out;
    QStringList m_written;

    // Grabs the widget as it would be painted and stores it under the given name. A failed QVERIFY
    // leaves only this function: the test is marked as failed, but its caller carries on with the
    // next picture. The path is recorded last, so the final size check sees only files that were
    // written.
    void save(QWidget& w, const QString& name) {
        const QImage image = w.grab().toImage();
        QVERIFY(!image.isNull());
        const QString path = m_out.filePath(name + ".png");
        QVERIFY(image.save(path));
        m_written << path;
    }

private slots:
    void initTestCase() {
        const QByteArray dir = qgetenv("DSPTUNER_GALLERY_DIR");
        // An unset variable and one set to nothing both give an empty array, and both lead to the
        // temporary folder.
        m_out = QDir(dir.isEmpty() ? m_temp.path() : QString::fromLocal8Bit(dir));
        // Creates the chosen folder itself, with any parents it lacks, because QImage::save does
        // not create directories.
        QVERIFY(m_out.mkpath("."));
    }

    void editor() {
        for (int lang : {0, 1}) {
            const QString suffix = lang == 0 ? "_zh" : "_en";
            EqCurveEditor panel;
            panel.resize(1000, 340);
            panel.setLanguage(lang);
            loadMic(panel);
            // Band 10 is the 2800 Hz boost of 3.5 dB in kMicBands.
            panel.setSelectedBand(10);
            save(panel, "eq_editor_selected" + suffix);
            // The position is asked from the panel, so the hover still hits band 6 (420 Hz, -3.5
            // dB) when the layout changes.
            hover(&panel, panel.markerPosition(6));
            save(panel, "eq_editor_hover" + suffix);

            // An output channel with a 48 dB/oct crossover high-pass and the bypass overlay.
            panel.SelectEqSet(8);
            panel.SetBandFrequency(9, 90);
            panel.ApplyMenuType(9, 3);
            panel.ApplyCrossoverFamily(9, 3);
            panel.SetBandGain(2, -4);
            panel.SetBandQ(2, 3);
            panel.SetBandGain(5, 2.5);
            panel.setSelectedBand(9);
            save(panel, "eq_editor_crossover" + suffix);
            // Bypass is switched on last, after the crossover picture. The panel lives for one
            // pass of the loop, so the second language starts with a new one.
            panel.setBypass(true);
            save(panel, "eq_editor_bypass" + suffix);
        }
    }

    void preview() {
        EqPreview small;
        small.resize(200, 100);
        // The arguments are the band, then its type, frequency, gain and Q, in the same order as
        // the columns of kMicBands.
        small.setBand(0, 3, 100, 0, 0.7);
        small.setBand(2, 1, 180, 4, 1.2);
        small.setBand(4, 1, 500, -5, 2.0);
        small.setBand(6, 5, 2000, 3, 0.7);
        save(small, "eq_preview");
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QApplication::sendEvent(&small, &enter);
        save(small, "eq_preview_hover");
        // The leave event undoes the enter event above, so the third picture is not taken in the
        // hovered state.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&small, &leave);
        small.setCurveColor(QColor::fromRgba(0xFF00DC00));
        small.setBypass(true);
        save(small, "eq_preview_pass");
    }

    // Draws the small controls in their different states on one strip. The strip is the parent of
    // the controls and deletes them when it goes out of scope.
    void sliderMeterButton() {
        QWidget strip;
        strip.resize(420, 190);
        strip.setAutoFillBackground(true);
        strip.setPalette(QPalette(QColor(28, 31, 35)));
        auto* h = new PictureSlider(Qt::Horizontal, &strip);
        h->setGeometry(10, 10, 220, 28);
        h->setRange(0, 100);
        h->setPosition(62);
        auto* hd = new PictureSlider(Qt::Horizontal, &strip);
        hd->setGeometry(10, 46, 220, 28);
        hd->setRange(0, 100);
        hd->setPosition(30);
        hd->setEnabled(false);
        for (int i = 0; i < 3; ++i) {
            auto* v = new PictureSlider(Qt::Vertical, &strip);
            // The sliders start at x = 250, 284 and 318 and are 30 wide, which leaves 4 pixels
            // between them.
            v->setGeometry(250 + i * 34, 10, 30, 170);
            v->setRange(-150, 150);
            v->setPosition(std::array{-60, 0, 95}[i]);
        }
        for (int i = 0; i < 4; ++i) {
            auto* m = new LedMeter(Qt::Vertical, &strip);
            m->setGeometry(360 + i * 14, 10, 10, 170);
            m->setLevel(std::array{6, 11, 14, 3}[i]);
            // The last meter is raised to 12, dropped to 3 and decayed once, so that it is drawn
            // with a peak history and not just a level.
            if (i == 3) {
                m->setLevel(12);
                m->setLevel(3);
                m->decayPeak();
            }
        }
        const char* captions[] = {"返回 Back", "Hover", "Pressed"};
        for (int i = 0; i < 3; ++i) {
            auto* b = new PictureButton(&strip);
            b->setText(QString::fromUtf8(captions[i]));
            b->setGeometry(10 + i * 80, 140, 74, 30);
            if (i == 1) {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(b, &enter);
            } else if (i == 2) {
                // setDown gives the pressed look without emitting pressed() or clicked().
                b->setDown(true);
            }
        }
        auto* meterLabel = new QLineEdit(&strip);
        meterLabel->hide();
        save(strip, "slider_meter_button");
    }

    void bandArea() {
        for (int lang : {0, 1}) {
            const QString suffix = lang == 0 ? "_zh" : "_en";
            EqArea area;
            area.resize(1200, 380);
            // The set number is ignored, so whichever set is asked for gets the microphone bands.
            // The band is used as an index without a check and has to be 0 to 14.
            area.setReadBand([](int, int band) { return kMicBands[band]; });
            area.setLanguage(lang);
            area.configure({});
            area.show();
            save(area, "eq_area_list" + suffix);
            // Clicking the marker of band 10 is the only step between the list picture and the
            // editor picture.
            QTest::mouseClick(area.panel(), Qt::LeftButton, {},
                              area.panel()->markerPosition(10).toPoint());
            save(area, "eq_area_editor" + suffix);
        }
    }

    // Runs once after the test functions, while m_temp still exists. A picture must be larger than
    // 1000 bytes, and a failure prints its path.
    void cleanupTestCase() {
        for (const QString& path : m_written) {
            QVERIFY2(QFileInfo(path).size() > 1000, qPrintable(path));
        }
    }
};

// The .moc file is included below because a class with Q_OBJECT that is defined in a .cpp file
// needs its generated code in the same unit.
QTEST_MAIN(GalleryTest)
#include "Gallery_test.moc"
