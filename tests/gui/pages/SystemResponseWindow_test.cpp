// The "System response" window: predicted responses and their sum follow the model, a phase-less
// measurement is shown but not summed, every control is named, and "Align..." then "Apply"
// writes the delay and phase switch as one undo step.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <cmath>

#include "core/Device.h"
#include "core/dsp/Crossover.h"
#include "core/model/DeviceImage.h"
#include "core/model/Outputs.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/SystemResponseWindow.h"

using namespace dsptuner;

namespace {

// The path already ends in a slash, so a bare file name can be appended to it.
const QString kFixtures = QStringLiteral(DSPTUNER_FIXTURE_DIR "/measurements/");

// The file is read once, on the first call, and every later call returns the same const object.
// Tests that need a variant copy it first, as Partner does.
const Measurement& Woofer() {
    static const Measurement m = [] {
        Measurement read;
        MeasurementError error;
        LoadMeasurementFile((kFixtures + QStringLiteral("w_L.ir-text.txt")).toStdString(), read,
                            error);
        return read;
    }();
    return m;
}

// The same driver 2 ms later: half a period at the 250 Hz crossover.
Measurement Partner() {
    Measurement out = Woofer();
    for (size_t i = 0; i < out.size(); ++i) {
        // A delay of t seconds turns the phase by -360·f·t degrees, so at 250 Hz 2 ms gives -180.
        // std::remainder folds the result into -180 to 180 with both ends possible.
        double d = std::remainder(out.phaseDeg[i] - 360.0 * out.frequencyHz[i] * 0.002, 360.0);
        // Moves the lower end to the upper one, keeping phases in (-180, 180]: a source phase of 0
        // at 250 Hz becomes -180 above and is stored as 180.
        out.phaseDeg[i] = d <= -180.0 ? d + 360.0 : d;
    }
    return out;
}

// With DSPTUNER_RENDER_DIR set (scripts/screenshots), the window is saved there as a PNG.
void Render(QWidget& window, const QString& name) {
    const QString dir = qEnvironmentVariable("DSPTUNER_RENDER_DIR");
    if (dir.isEmpty()) {
        return;
    }
    window.show();
    // A failed QVERIFY returns from this helper only; the calling test is marked failed but
    // carries on with its next line.
    QVERIFY(window.grab().save(dir + QLatin1Char('/') + name));
}

// Reads one model value under the mirror mutex. A missing value comes back as NaN, which fails the
// comparisons made with it below instead of passing as zero.
double ModelValue(Device& device, int group, int param) {
    std::lock_guard lock(device.mirrorMutex);
    return device.mirrors.model.value(group, param).value_or(NAN);
}

}  // namespace

// Each test gets a fresh device and language from init, then builds its own window on them.
// Results arrive later through the event loop, so the tests poll with QTRY_VERIFY_WITH_TIMEOUT
// before reading a response or an alignment result.
class SystemResponseWindowTest : public QObject {
    Q_OBJECT

private:
    // The windows are given references to the device and language, so both must outlive them.
    // Windows are locals of the test functions and are gone before init replaces these members.
    std::unique_ptr<Device> device;
    std::unique_ptr<Language> language;
    QStringList messages;
    int reloads = 0;

    // Builds a window whose messages are collected in the messages list and whose reload callback
    // only counts, so tests can check both. The callbacks capture this fixture.
    std::unique_ptr<SystemResponseWindow> makeWindow() {
        auto window = std::make_unique<SystemResponseWindow>(
            *device, *language, [] { return PairLinkFlags{}; }, [this] { ++reloads; });
        window->setMessageHook([this](const QString& text) { messages << text; });
        return window;
    }

private slots:
    // QtTest runs this slot before every test function, so edits made by one test do not reach the
    // next.
    void init() {
        device = std::make_unique<Device>();
        {
            // The lock covers only the direct writes to the model; this block ends it before the
            // setters below run.
            std::lock_guard lock(device->mirrorMutex);
            LoadDefaultImage(device->mirrors.model);
            ApplyDeviceImage(device->mirrors.model);
        }
        // CH 1 low-passed, CH 2 high-passed at 250 Hz (Linkwitz-Riley 24 dB), delays off.
        for (const auto& [channel, lowPass] : {std::pair{0, true}, std::pair{1, false}}) {
            // The crossover sections go into consecutive bands starting at 9, one band for each
            // type returned.
            int band = 9;
            for (const FilterType type : CrossoverSectionTypes(1, lowPass)) {
                SetEqBand(*device, OutputEqSet(channel), band++, static_cast<int>(type), 250, 0.0,
                          0.707);
            }
            SetDelayMode(*device, channel, 1);
            SetParam(*device, OutputGroup(channel), outparam::kDelayOff, 1);
            // The sign carries the polarity: 100 is normal and -100 is inverted, which is why the
            // align test checks only for a positive value.
            SetParam(*device, OutputGroup(channel), outparam::kPhase, 100);
            SetParam(*device, OutputGroup(channel), outparam::kMute, 100);
        }
        // Drops the undo steps of the setup, so the history starts empty for the test.
        device->history.clear();
        language = std::make_unique<Language>();
        language->setIndex(kEnglish);
        messages.clear();
        reloads = 0;
        // This is a class-level call, so recreating the device and language above does not replace
        // it.
        EqArea::ForgetMeasurements();
    }

    void followsEditsAndSums() {
        auto window = makeWindow();
        window->setMeasurement(0, Woofer());
        window->setMeasurement(1, Partner());
        // The size check matters as much as the sum: junctions[0] is read right after it.
        QTRY_VERIFY_WITH_TIMEOUT(
            window->response().summed && window->response().junctions.size() == 1, 10000);
        const double before = window->response().junctions[0].lossDb;
        QVERIFY(before > 0.5);  // half a period apart: they cancel at the junction
        QVERIFY(!window->plot()->markers().empty());

        // A phase switch set elsewhere is followed without being told.
        SetParam(*device, OutputGroup(1), outparam::kPhase, -100);
        // At 250 Hz the inversion adds another half turn to the partner's 180 degrees, bringing
        // the two outputs back in step. The check accepts a change of more than 0.5 dB in either
        // direction.
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(window->response().junctions[0].lossDb - before) > 0.5,
                                 10000);

        // Hiding a curve leaves it out of the plot, not out of the sum.
        const size_t curves = window->plot()->curves().size();
        window->showBox(0)->setChecked(false);
        // There is no wait here, so the plot must drop the curve within the setChecked call
        // itself.
        QCOMPARE(window->plot()->curves().size(), curves - 1);
        QVERIFY(window->response().summed);
    }

    void aPhaselessMeasurementIsNotSummed() {
        auto window = makeWindow();
        Measurement noPhase = Woofer();
        noPhase.phaseDeg.clear();
        window->setMeasurement(0, Woofer());
        window->setMeasurement(1, noPhase);
        // The outputs are tested for being empty before index 1 is read, since polling may begin
        // before the first result exists.
        QTRY_VERIFY_WITH_TIMEOUT(!window->computing() && !window->response().outputs.empty() &&
                                     window->response().outputs[1].shown,
                                 10000);
        QVERIFY(!window->response().summed);
        QVERIFY(window->statusLabel()->text().contains(QStringLiteral("no phase")));
        // A refused alignment returns null and explains itself through the message hook.
        QVERIFY(window->openAlign() == nullptr);
        QVERIFY(!messages.isEmpty() && messages.last().contains(QStringLiteral("no phase")));
    }

    void everyControlIsNamedInBothLanguages() {
        auto window = makeWindow();
        for (const int index : {kEnglish, kChinese}) {
            // The language changes while the window is open, so its existing controls have to be
            // renamed in place.
            language->setIndex(index);
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) {
                    QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
                }
            }
        }
        // Relies on the loop above ending with Chinese.
        QCOMPARE(window->windowTitle(), QStringLiteral("系统响应"));
        QCOMPARE(window->alignButton()->text(), QStringLiteral("对齐..."));
    }

    void withoutASharedCrossoverAFrequencyIsAsked() {
        auto window = makeWindow();
        // Channel indexes 2 and 3 get no crossover in init, so the pair offers no frequency to
        // align at.
        window->setMeasurement(2, Woofer());
        window->setMeasurement(3, Partner());
        window->firstList()->setCurrentIndex(2);
        window->secondList()->setCurrentIndex(3);
        QVERIFY(window->openAlign() == nullptr);
        QVERIFY(!messages.isEmpty() && messages.last().contains(QStringLiteral("frequency")));
        // With a frequency entered, the same call opens the dialog, and the result must report
        // exactly that value.
        window->crossoverField()->setValue(250.0);
        AlignDialog* dialog = window->openAlign();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), 20000);
        QVERIFY(dialog->result() && dialog->result()->ok);
        QCOMPARE(dialog->result()->crossoverHz, 250.0);
        dialog->close();
    }

    void alignAndApplyIsOneUndoStep() {
        auto window = makeWindow();
        window->setMeasurement(0, Woofer());
        window->setMeasurement(1, Partner());
        window->firstList()->setCurrentIndex(0);
        window->secondList()->setCurrentIndex(1);
        AlignDialog* dialog = window->openAlign();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), 20000);
        QVERIFY(dialog->result() && dialog->result()->ok);
        QVERIFY(dialog->reportView()->toPlainText().contains(QStringLiteral("Junction loss")));
        // Counted just before the click, so the delay, its switch and the phase together may add
        // only one step.
        const size_t steps = device->history.undoCount();
        dialog->applyButton()->click();
        QCOMPARE(device->history.undoCount(), steps + 1);
        QCOMPARE(reloads, 1);
        // CH 1 delayed by the partner's 2 ms, CH 2's polarity left normal.
        QVERIFY(std::fabs(ModelValue(*device, OutputGroup(0), outparam::kDelayTime) - 2.0) <=
                1.0 / 48.0 + 1e-6);
        // Init set this switch to 1, so 0 shows that applying also turned the delay on.
        QCOMPARE(ModelValue(*device, OutputGroup(0), outparam::kDelayOff), 0.0);
        QVERIFY(ModelValue(*device, OutputGroup(1), outparam::kPhase) > 0);
        // CH 1 (L) and CH 2 (R) are a linked pair here: the delay must not go to CH 2 as well.
        QCOMPARE(ModelValue(*device, OutputGroup(1), outparam::kDelayOff), 1.0);
        // Applying changes the model, and the window recomputes afterwards. The loss must end
        // below 0.5 dB, the level that the same unaligned pair exceeds in followsEditsAndSums.
        QTRY_VERIFY_WITH_TIMEOUT(!window->computing() && window->response().junctions.size() == 1 &&
                                     window->response().junctions[0].lossDb < 0.5,
                                 10000);
    }

    void renders() {
        // Render would quietly do nothing without the variable, but the alignments would still
        // run; skipping avoids that and shows up in the test report.
        if (qEnvironmentVariableIsEmpty("DSPTUNER_RENDER_DIR")) {
            QSKIP("renders only for scripts/screenshots");
        }
        for (const int index : {kEnglish, kChinese}) {
            language->setIndex(index);
            const QString suffix =
                index == kEnglish ? QStringLiteral("-en.png") : QStringLiteral("-zh.png");
            auto window = makeWindow();
            window->resize(1200, 600);
            window->setMeasurement(0, Woofer());
            window->setMeasurement(1, Partner());
            // Waits for the sum so that the saved picture includes it.
            QTRY_VERIFY_WITH_TIMEOUT(window->response().summed, 10000);
            Render(*window, QStringLiteral("system-response") + suffix);
            AlignDialog* dialog = window->openAlign();
            QVERIFY(dialog != nullptr);
            dialog->resize(640, 560);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->running(), 20000);
            Render(*dialog, QStringLiteral("align") + suffix);
            dialog->close();
        }
    }
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(SystemResponseWindowTest)
#include "SystemResponseWindow_test.moc"
