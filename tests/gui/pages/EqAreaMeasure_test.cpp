// "Measurement..." and "Auto EQ..." of the EQ area: a loaded measurement is drawn under the bands,
// a fit is previewed without writing, "Apply" writes the fitted records as one edit step and
// "Cancel" writes nothing and drops the preview.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <fstream>
#include <map>

#include "core/measure/FitEq.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/pages/AutoEqDialog.h"
#include "gui/pages/EqArea.h"

using namespace dsptuner;

namespace {

const QString kFixtures = QStringLiteral(DSPTUNER_FIXTURE_DIR "/measurements/");

struct Write {
    int set, band;
    EqBandRecord record;
};

// Band records kept the way the processor memory keeps them, with the edit steps around writes.
class BandStore {
public:
    std::map<std::pair<int, int>, EqBandValues> records;
    std::vector<Write> writes;
    int groupsBegun = 0;
    int groupsEnded = 0;
    bool inGroup = false;
    bool writeOutsideGroup = false;

    BandStore() {
        for (int set = 0; set < 16; ++set) {
            for (int b = 0; b < 15; ++b) {
                records[{set, b}] = {1, EqCurveEditor::DefaultFrequency(set, b), 0.0, 1.414};
            }
        }
    }
    void attach(EqArea& area) {
        area.setReadBand([this](int set, int band) { return records[{set, band}]; });
        area.setWriteBand([this](const EqCurveEditor& panel, int band) {
            for (const auto& [index, v] : EqArea::BandWithLinks(panel, band)) {
                const EqBandRecord record = EncodeEqBand(
                    {v.gainDb, static_cast<int>(v.frequencyHz), v.q, static_cast<uint8_t>(v.type)});
                const EqBand stored = DecodeEqBand(record.data());
                records[{panel.eqSet(), index}] = {stored.type, double(stored.frequencyHz),
                                                   stored.gainDb, stored.q};
                writes.push_back({panel.eqSet(), index, record});
                writeOutsideGroup = writeOutsideGroup || !inGroup;
            }
        });
        area.setEditGroup([this](bool begin) {
            (begin ? groupsBegun : groupsEnded)++;
            inGroup = begin;
        });
    }
};

EqAreaConfig Channel(int set) {
    EqAreaConfig c;
    c.eqSet = set;
    c.rows = 10;
    c.crossoverSelector = true;
    return c;
}

// Starts a read and waits for it to land; whether the file was read.
bool LoadAndWait(EqArea& area, const QString& path) {
    QSignalSpy loaded(&area, &EqArea::measurementLoaded);
    area.loadMeasurementFrom(path);
    if (loaded.isEmpty() && !loaded.wait(60000)) {
        return false;
    }
    return loaded.first().first().toBool();
}

// With DSPTUNER_RENDER_DIR set (scripts/screenshots), the window is saved there as a PNG.
void Render(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("DSPTUNER_RENDER_DIR");
    if (dir.isEmpty()) {
        return;
    }
    window.show();
    QVERIFY(window.grab().save(dir + QLatin1Char('/') + name));
}

}  // namespace

class EqAreaMeasureTest : public QObject {
    Q_OBJECT
private slots:
    void init() { EqArea::ForgetMeasurements(); }

    void aLoadedMeasurementIsDrawnUnderTheBands() {
        BandStore store;
        EqArea area;
        store.attach(area);
        area.setLanguage(1);
        area.configure(Channel(8));
        area.resize(1000, 360);
        QVERIFY(!area.autoEqButton()->isEnabled());
        QVERIFY(!area.panel()->hasOverlay());
        QStringList messages;
        area.setMessageHook([&](const QString& text) { messages << text; });

        QVERIFY(LoadAndWait(area, kFixtures + QStringLiteral("rta_w_L.txt")));
        QVERIFY(area.panel()->hasOverlay());
        QCOMPARE(area.panel()->overlay().name, QStringLiteral("rta_w_L"));
        QVERIFY(area.autoEqButton()->isEnabled());
        QCOMPARE(area.measurementCount(), 1);
        // Drawn around its own mean: the points span both sides of 0 dB, all finite on the axis.
        int above = 0, below = 0;
        for (const float v : area.panel()->overlayMeasured()) {
            QVERIFY(std::isfinite(v));
            (v > 0 ? above : below)++;
        }
        QVERIFY(above > 50 && below > 50);
        QVERIFY(store.writes.empty());

        // Another set of the same page has its own list; coming back shows it again.
        area.configure(Channel(9));
        QVERIFY(!area.panel()->hasOverlay());
        area.configure(Channel(8));
        QVERIFY(area.panel()->hasOverlay());

        // A broken file is told and changes nothing.
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("bad.txt"));
        std::ofstream(bad.toStdString()) << "20 70\n10 71\n";
        QVERIFY(!LoadAndWait(area, bad));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].contains(QStringLiteral("line 2")));
        QCOMPARE(area.measurementCount(), 1);
        Render(area, QStringLiteral("eq-measurement-en.png"));
        area.setLanguage(0);
        Render(area, QStringLiteral("eq-measurement-zh.png"));
    }

    void applyWritesTheFittedRecordsAsOneStep() {
        BandStore store;
        EqArea area;
        store.attach(area);
        area.setLanguage(1);
        area.configure(Channel(7));
        QVERIFY(LoadAndWait(area, kFixtures + QStringLiteral("rta_sw.txt")));
        AutoEqDialog* dialog = area.openAutoEq();
        QVERIFY(dialog != nullptr);
        dialog->setRange(22, 120);
        dialog->startFit();
        QTRY_VERIFY_WITH_TIMEOUT(dialog->result().has_value(), 120000);
        const FitResult fit = *dialog->result();
        QVERIFY(dialog->applyButton()->isEnabled());
        QVERIFY(dialog->reportView()->toPlainText().contains(QStringLiteral("after: RMS")));
        QVERIFY(store.writes.empty());  // the preview writes nothing
        QCOMPARE(area.panel()->band(0).gainDb, fit.bands[0].stored.gainDb);
        Render(*dialog, QStringLiteral("auto-eq-en.png"));

        // A target file is taken like the other targets (placed at the measurement's mean).
        QVERIFY(dialog->setTargetFile(kFixtures + QStringLiteral("rta_c.txt")));
        QCOMPARE(dialog->target().kind, Target::Kind::File);
        QCOMPARE(dialog->target().curve.name, std::string("rta_c"));

        dialog->applyButton()->click();
        QCOMPARE(store.groupsBegun, 1);
        QCOMPARE(store.groupsEnded, 1);
        QVERIFY(!store.writeOutsideGroup);
        // Every band as the fit stored it, byte for byte.
        std::map<int, EqBandRecord> last;
        for (const Write& w : store.writes) {
            QCOMPARE(w.set, 7);
            last[w.band] = w.record;
        }
        QCOMPARE(int(last.size()), 13);
        for (const FitBandInfo& band : fit.bands) {
            QVERIFY2(last[band.band] == band.record, qPrintable(QString::number(band.band)));
        }
        // Nothing went where the editor shows no marker: band 10's linked sections stay flat.
        for (int b = 10; b <= 12; ++b) {
            QVERIFY(!area.panel()->band(b).visible);
            QCOMPARE(area.panel()->band(b).gainDb, 0.0);
        }
    }

    void aDragOnTheEditorPicksTheRange() {
        BandStore store;
        EqArea area;
        store.attach(area);
        area.setLanguage(1);
        area.configure(Channel(7));
        area.resize(1000, 360);
        area.show();
        QVERIFY(LoadAndWait(area, kFixtures + QStringLiteral("rta_w_L.txt")));
        EqCurveEditor* editor = area.panel();
        QVERIFY(!editor->rangePicking());
        AutoEqDialog* dialog = area.openAutoEq();
        QVERIFY(editor->rangePicking());
        // The fields and the shaded range agree from the start and whenever a field changes.
        QCOMPARE(editor->fitRange().first, dialog->fromField()->value());
        dialog->toField()->setValue(800);
        QCOMPARE(editor->fitRange().second, 800.0);

        // A drag off every marker, from 50 Hz to 400 Hz: the two fields follow it.
        const EqAxis axis = editor->axis();
        const QPoint from(int(std::lround(axis.xAtHz(50))), int(axis.plot.bottom() - 6));
        const QPoint to(int(std::lround(axis.xAtHz(400))), int(axis.plot.bottom() - 6));
        QTest::mousePress(editor, Qt::LeftButton, {}, from);
        QTest::mouseMove(editor, (from + to) / 2);
        QTest::mouseMove(editor, to);
        QTest::mouseRelease(editor, Qt::LeftButton, {}, to);
        QVERIFY(std::fabs(dialog->fromField()->value() / 50.0 - 1.0) < 0.03);
        QVERIFY(std::fabs(dialog->toField()->value() / 400.0 - 1.0) < 0.03);
        QCOMPARE(dialog->constraints().f0, dialog->fromField()->value());
        QVERIFY(store.writes.empty());  // a range drag moves no band

        // Complex smoothing is offered only for a measurement with phase.
        QVERIFY(!dialog->smoothingKindField()->isEnabled());
        QCOMPARE(dialog->smoothingKind(), SmoothingKind::Magnitude);
        dialog->reject();
        QVERIFY(!editor->rangePicking());
    }

    void aMeasurementIsReadOffTheWindowsThread() {
        BandStore store;
        EqArea area;
        store.attach(area);
        area.setLanguage(1);
        area.configure(Channel(7));
        QSignalSpy loaded(&area, &EqArea::measurementLoaded);
        area.loadMeasurementFrom(kFixtures + QStringLiteral("w_L.ir-text.txt"));
        // The call returns at once; the set changes before the read lands, and the measurement
        // still goes to the set it was asked for.
        QVERIFY(area.loadingMeasurement());
        QCOMPARE(area.measurementCount(), 0);
        area.configure(Channel(8));
        QVERIFY(loaded.wait(60000));
        QCOMPARE(loaded.first().first().toBool(), true);
        QVERIFY(!area.loadingMeasurement());
        QCOMPARE(area.measurementCount(), 0);
        QVERIFY(!area.panel()->hasOverlay());
        area.configure(Channel(7));
        QCOMPARE(area.measurementCount(), 1);
        QVERIFY(area.panel()->hasOverlay());
        // With phase, the Auto EQ dialog offers complex smoothing.
        AutoEqDialog* dialog = area.openAutoEq();
        QVERIFY(dialog->smoothingKindField()->isEnabled());
        dialog->smoothingKindField()->setCurrentIndex(1);
        QCOMPARE(dialog->smoothingKind(), SmoothingKind::Complex);
    }

    void cancelWritesNothingAndDropsThePreview() {
        BandStore store;
        EqArea area;
        store.attach(area);
        area.setLanguage(0);
        area.configure(Channel(7));
        QVERIFY(LoadAndWait(area, kFixtures + QStringLiteral("rta_sw.txt")));
        AutoEqDialog* dialog = area.openAutoEq();
        dialog->setRange(22, 120);
        dialog->startFit();
        dialog->startFit();  // a second Fit replaces the first
        QTRY_VERIFY_WITH_TIMEOUT(dialog->result().has_value(), 120000);
        QVERIFY(dialog->reportView()->toPlainText().contains(QStringLiteral("均衡后")));
        Render(*dialog, QStringLiteral("auto-eq-zh.png"));
        const double previewed = area.panel()->band(0).gainDb;
        QVERIFY(previewed != 0.0);
        dialog->cancelButton()->click();
        QVERIFY(store.writes.empty());
        QCOMPARE(store.groupsBegun, 0);
        QCOMPARE(area.panel()->band(0).gainDb, 0.0);  // back to what the set holds
    }
};

QTEST_MAIN(EqAreaMeasureTest)
#include "EqAreaMeasure_test.moc"
