/*
 * Turns a measurement and the values in a form into a fit request, runs smoothing and fitting on a
 * worker thread, and reports the outcome through signals. startFit copies the request into the
 * thread, and the result comes back as a queued call to onFinished on the dialog's thread, so
 * widgets and members are touched from that thread only. The generation counter ties a result to
 * the run that made it, and the shared flag tells a run to stop. stopWorker has to come before a
 * new thread is assigned and before the dialog is destroyed.
 */
#include "gui/pages/AutoEqDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace dsptuner {
namespace {

// Runs parallel to the items of the smoothing list: smoothing() uses the list index directly, so
// index 3 ("1/12") gives 1.0 / 12. A new step has to go into both at the same position, and the
// clamp in smoothing() has to be widened.
constexpr double kSmoothings[] = {0.0, 1.0 / 48, 1.0 / 24, 1.0 / 12, 1.0 / 6, 1.0 / 3};

// Range and decimals are set before the value because a spin box clamps and rounds what it is
// given: with Qt's default maximum of 99.99, a start value of 20000 would be cut down.
QDoubleSpinBox* Spin(QWidget* parent, double min, double max, double value, int decimals,
                     double step) {
    auto* spin = new QDoubleSpinBox(parent);
    spin->setRange(min, max);
    spin->setDecimals(decimals);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

}  // namespace

// Creates the fields with their start values, then lays them out, and connects signals last, so
// that filling in the start values emits no rangeChanged.
AutoEqDialog::AutoEqDialog(const Measurement& measured, int set, std::vector<EqBand> current,
                           int language, QWidget* parent)
    : QDialog(parent),
      m_measured(measured),
      m_set(set),
      m_current(std::move(current)),
      m_language(language) {
    const bool zh = language == 0;
    setWindowTitle(zh ? QStringLiteral("自动均衡") : QStringLiteral("Auto EQ"));
    setObjectName(QStringLiteral("autoEqDialog"));
    // A window of its own on the normal palette: the dark EQ area it belongs to (and is closed
    // with) styles its labels and lists light on dark, which would read grey on grey here.
    setStyleSheet(QStringLiteral(
        "QLabel { color: palette(window-text); }"
        "QComboBox { background: palette(base); color: palette(text); border: 1px solid "
        "palette(mid); border-radius: 3px; padding: 1px 6px; }"));
    // The start range is the measured span cut to 20 Hz to 20 kHz, taking the first and last
    // points as its ends: data from 5 to 18000 Hz gives 20 to 18000. An empty measurement has no
    // front or back to read, so it gets the full range.
    const double lo = measured.empty() ? 20.0 : std::max(20.0, measured.frequencyHz.front());
    const double hi = measured.empty() ? 20000.0 : std::min(20000.0, measured.frequencyHz.back());
    m_f0 = Spin(this, 10, 24000, lo, 0, 10);
    m_f1 = Spin(this, 10, 24000, hi, 0, 100);
    m_targetKind = new QComboBox(this);
    m_targetKind->addItem(zh ? QStringLiteral("平直") : QStringLiteral("Flat"));
    m_targetKind->addItem(zh ? QStringLiteral("倾斜 (房间曲线)")
                             : QStringLiteral("Tilt (house curve)"));
    m_targetKind->addItem(zh ? QStringLiteral("文件...") : QStringLiteral("File..."));
    m_tilt = Spin(this, -6, 6, -1.0, 1, 0.1);
    m_bassDb = Spin(this, -15, 15, 0.0, 1, 0.5);
    m_bassHz = Spin(this, 20, 1000, 80, 0, 5);
    m_maxBoost = Spin(this, 0, 15, 6, 1, 0.5);
    m_maxCut = Spin(this, 0, 15, 15, 1, 0.5);
    m_maxQ = Spin(this, 0.1, 30, 10, 2, 0.5);
    // The bands the fit may use: those the editor shows as bands of their own, crossover bands
    // and a channel's linked sections excepted.
    int usable = 0;
    // Reads m_current, not the parameter current, which the initialiser list has already moved
    // from.
    for (int b = 0; b < FitBandCount(set); ++b) {
        usable += IsKeptBand(set, b, m_current) ? 0 : 1;
    }
    m_bands = new QSpinBox(this);
    // With no usable band the range is 0 to 0; a fixed minimum of 1 would offer a band that does
    // not exist.
    m_bands->setRange(std::min(1, usable), usable);
    m_bands->setValue(usable);
    m_smoothing = new QComboBox(this);
    m_smoothing->addItems(
        {zh ? QStringLiteral("无") : QStringLiteral("None"), "1/48", "1/24", "1/12", "1/6", "1/3"});
    m_smoothingKind = new QComboBox(this);
    m_smoothingKind->addItem(zh ? QStringLiteral("幅度") : QStringLiteral("Magnitude"));
    m_smoothingKind->addItem(zh ? QStringLiteral("复数 (含相位)")
                                : QStringLiteral("Complex (with phase)"));
    // Complex smoothing needs the phase: a magnitude-only file offers magnitude alone.
    m_smoothingKind->setEnabled(measured.hasPhase());
    m_smoothingKind->setToolTip(
        measured.hasPhase()
            ? (zh ? QStringLiteral("复数平滑按相位平均响应，削弱反射造成的窄凹陷")
                  : QStringLiteral("Complex smoothing averages the response with its phase, "
                                   "so reflections' narrow dips weigh less"))
            : (zh ? QStringLiteral("此测量没有相位，只能按幅度平滑")
                  : QStringLiteral("This measurement has no phase: magnitude smoothing only")));
    m_cutsOnly = new QCheckBox(zh ? QStringLiteral("仅衰减") : QStringLiteral("Cuts only"), this);
    m_report = new QPlainTextEdit(this);
    m_report->setReadOnly(true);
    m_report->setMinimumSize(360, 200);
    m_fit = new QPushButton(zh ? QStringLiteral("拟合") : QStringLiteral("Fit"), this);
    m_apply = new QPushButton(zh ? QStringLiteral("应用") : QStringLiteral("Apply"), this);
    m_cancel = new QPushButton(zh ? QStringLiteral("取消") : QStringLiteral("Cancel"), this);
    m_apply->setEnabled(false);

    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(m_f0);
    rangeRow->addWidget(new QLabel(QStringLiteral("–"), this));
    rangeRow->addWidget(m_f1);
    rangeRow->addWidget(new QLabel(QStringLiteral("Hz"), this));
    auto* bassRow = new QHBoxLayout;
    bassRow->addWidget(m_bassDb);
    bassRow->addWidget(new QLabel(QStringLiteral("dB @"), this));
    bassRow->addWidget(m_bassHz);
    bassRow->addWidget(new QLabel(QStringLiteral("Hz"), this));
    auto* form = new QFormLayout;
    struct Row {
        const char* zh;
        const char* en;
        QWidget* field;
        QLayout* layout;
    };
    // Each row fills either field or layout. A lone field takes the row's label as its accessible
    // name; the two rows that hold a pair of fields have each field named separately after the
    // loop.
    const Row rows[] = {
        {"范围", "Range", nullptr, rangeRow},
        {"目标", "Target", m_targetKind, nullptr},
        {"倾斜 (dB/倍频程)", "Tilt (dB/octave)", m_tilt, nullptr},
        {"低音搁架", "Bass shelf", nullptr, bassRow},
        {"最大提升 (dB)", "Max boost (dB)", m_maxBoost, nullptr},
        {"最大衰减 (dB)", "Max cut (dB)", m_maxCut, nullptr},
        {"最大Q值", "Max Q", m_maxQ, nullptr},
        {"频段数", "Bands", m_bands, nullptr},
        {"平滑", "Smoothing", m_smoothing, nullptr},
        {"平滑方式", "Smoothing kind", m_smoothingKind, nullptr},
    };
    for (const Row& row : rows) {
        const QString label = QString::fromUtf8(zh ? row.zh : row.en);
        if (row.field != nullptr) {
            row.field->setAccessibleName(label);
            form->addRow(label, row.field);
        } else {
            form->addRow(label, row.layout);
        }
    }
    m_f0->setAccessibleName(zh ? QStringLiteral("范围起点") : QStringLiteral("Range from"));
    m_f1->setAccessibleName(zh ? QStringLiteral("范围终点") : QStringLiteral("Range to"));
    m_bassDb->setAccessibleName(zh ? QStringLiteral("低音增益") : QStringLiteral("Bass gain"));
    m_bassHz->setAccessibleName(zh ? QStringLiteral("低音频率") : QStringLiteral("Bass frequency"));
    form->addRow(QString(), m_cutsOnly);
    m_cutsOnly->setAccessibleName(m_cutsOnly->text());
    m_report->setAccessibleName(zh ? QStringLiteral("拟合报告") : QStringLiteral("Fit report"));
    for (QPushButton* button : {m_fit, m_apply, m_cancel}) {
        button->setAccessibleName(button->text());
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_fit);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addLayout(form);
    top->addWidget(m_report, 1);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // The activated signal comes from a user's choice only, so the setCurrentIndex calls here and
    // in setTargetFile do not open the file dialog again. Picking the third item once more, even
    // when it already shows a curve's name, asks for another file.
    connect(m_targetKind, &QComboBox::activated, this, [this](int index) {
        if (index != 2) {
            return;
        }
        const QString path = QFileDialog::getOpenFileName(
            this, m_language == 0 ? QStringLiteral("目标曲线") : QStringLiteral("Target curve"));
        // A cancelled file dialog returns an empty path. In that case, or when the file cannot be
        // read, the choice falls back to Flat, so the third item is not left selected without a
        // newly loaded curve.
        if (path.isEmpty() || !setTargetFile(path)) {
            m_targetKind->setCurrentIndex(0);
        }
    });
    for (QDoubleSpinBox* field : {m_f0, m_f1}) {
        connect(field, &QDoubleSpinBox::valueChanged, this,
                [this] { emit rangeChanged(m_f0->value(), m_f1->value()); });
    }
    connect(m_fit, &QPushButton::clicked, this, &AutoEqDialog::startFit);
    // Closing with accept() does not emit rejected, so applying does not also send
    // cancelRequested.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (m_result) {
            emit applyRequested(*m_result);
        }
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Hooked to rejected rather than to the Cancel button, so that Escape and closing the window
    // also stop the fit and announce the cancellation.
    connect(this, &QDialog::rejected, this, [this] {
        stopWorker();
        emit cancelRequested();
    });
}

// A std::thread destroyed while still joinable ends the program, and the worker holds a pointer to
// this dialog, so it is joined before the members go.
AutoEqDialog::~AutoEqDialog() {
    stopWorker();
}

FitConstraints AutoEqDialog::constraints() const {
    FitConstraints limits;
    limits.set = m_set;
    limits.current = m_current;
    limits.f0 = m_f0->value();
    limits.f1 = m_f1->value();
    limits.maxBoostDb = m_maxBoost->value();
    // The field shows the cut as a positive amount, while the limit is a negative gain: 15 becomes
    // -15.
    limits.maxCutDb = -m_maxCut->value();
    limits.maxQ = m_maxQ->value();
    // Shelves are held to a Q of 2 at most: a maximum Q of 10 gives 2 for shelves, one of 0.7
    // gives 0.7.
    limits.maxShelfQ = std::min(2.0, limits.maxQ);
    limits.maxBands = m_bands->value();
    limits.cutsOnly = m_cutsOnly->isChecked();
    return limits;
}

bool AutoEqDialog::setTargetFile(const QString& path) {
    Measurement curve;
    MeasurementError error;
    // Read into a local first, so a failed load leaves the earlier curve and its list entry as
    // they were. The path is passed as UTF-16 to keep non-ASCII names intact.
    if (!LoadMeasurementFile(std::filesystem::path(path.toStdU16String()), curve, error)) {
        QMessageBox::warning(this,
                             m_language == 0 ? QStringLiteral("错误") : QStringLiteral("Error"),
                             QString::fromStdString(DescribeMeasurementError(error)));
        return false;
    }
    m_targetCurve = std::move(curve);
    m_targetKind->setItemText(2, QString::fromStdString(m_targetCurve.name));
    m_targetKind->setCurrentIndex(2);
    return true;
}

// The tilt and bass fields count only for the tilt choice. Flat returns the Target as constructed,
// and so does the file choice while no curve is loaded.
Target AutoEqDialog::target() const {
    Target t;
    if (m_targetKind->currentIndex() == 2 && !m_targetCurve.empty()) {
        t.kind = Target::Kind::File;
        t.curve = m_targetCurve;
    } else if (m_targetKind->currentIndex() == 1) {
        t.kind = Target::Kind::Tilt;
        t.tiltDbPerOctave = m_tilt->value();
        t.bassDb = m_bassDb->value();
        // A bass gain of zero also sends a frequency of 0, whatever the frequency field shows.
        t.bassHz = m_bassDb->value() != 0.0 ? m_bassHz->value() : 0.0;
    }
    return t;
}

double AutoEqDialog::smoothing() const {
    // The clamp also covers index -1, which a combo box reports when nothing is selected.
    return kSmoothings[std::clamp(m_smoothing->currentIndex(), 0, 5)];
}

SmoothingKind AutoEqDialog::smoothingKind() const {
    return m_smoothingKind->currentIndex() == 1 && m_measured.hasPhase() ? SmoothingKind::Complex
                                                                         : SmoothingKind::Magnitude;
}

void AutoEqDialog::setRange(double f0, double f1) {
    // One notification for the pair, not a half-updated range in between.
    {
        const QSignalBlocker from(m_f0);
        const QSignalBlocker to(m_f1);
        m_f0->setValue(f0);
        m_f1->setValue(f1);
    }
    // Sends the fields' values, not the arguments, because the fields clamp and round: setRange(5,
    // 63.2) emits 10 and 63.
    emit rangeChanged(m_f0->value(), m_f1->value());
}

// Can be called at any time, also before the first fit, when there is no flag, and repeatedly,
// since a joined thread is no longer joinable. It blocks the dialog's thread until the worker has
// returned.
void AutoEqDialog::stopWorker() {
    if (m_cancelFlag) {
        m_cancelFlag->store(true);
    }
    // The fit checks the flag on every evaluation, so this join is a matter of milliseconds.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_running = false;
}

// The old worker is joined first because assigning to a joinable std::thread ends the program. Its
// result may already be queued by then; raising the generation makes onFinished drop it, so after
// two quick starts result 1 is ignored and result 2 shown. Each run gets a new flag, as the old
// one stays set.
void AutoEqDialog::startFit() {
    stopWorker();
    const unsigned generation = ++m_generation;
    m_cancelFlag = std::make_shared<std::atomic<bool>>(false);
    m_running = true;
    m_apply->setEnabled(false);
    m_report->setPlainText(m_language == 0 ? QStringLiteral("正在拟合...")
                                           : QStringLiteral("Fitting..."));
    // Smoothing happens on the worker too: a long impulse-response export takes a while.
    m_worker = std::thread([this, generation, flag = m_cancelFlag, measured = m_measured,
                            fraction = smoothing(), kind = smoothingKind(), target = target(),
                            limits = constraints()] {
        // Works on the copies captured when the thread was created, since widgets must not be read
        // from here; later edits to the fields affect the next fit only.
        FitResult result = FitEq(Smooth(measured, fraction, kind), target, limits, flag.get());
        // Queued to the dialog's thread; the dialog joins this thread before it goes away.
        QMetaObject::invokeMethod(
            this,
            [this, generation, result = std::move(result)] { onFinished(generation, result); },
            Qt::QueuedConnection);
    });
}

void AutoEqDialog::onFinished(unsigned generation, const FitResult& result) {
    if (generation != m_generation) {
        return;  // a later Fit replaced this one
    }
    // Posting this call was the worker's last step, so the join hardly waits. It leaves the thread
    // object ready for the next run.
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_running = false;
    // Apply stays disabled after a failure, as startFit left it, and no preview is sent.
    if (!result.ok) {
        m_report->setPlainText(
            (m_language == 0 ? QStringLiteral("无法拟合: ") : QStringLiteral("Cannot fit: ")) +
            QString::fromStdString(result.error));
        return;
    }
    // Stored before Apply is enabled and previewReady emitted, so a slot that calls result()
    // already finds this fit.
    m_result = result;
    m_report->setPlainText(ReportText(result, m_language));
    m_apply->setEnabled(true);
    emit previewReady(result);
}

// Language 0 selects the Chinese lines, any other value the English ones.
QString AutoEqDialog::ReportText(const FitResult& result, int language) {
    const std::vector<std::string>& lines =
        language == 0 ? result.report.linesZh : result.report.lines;
    QStringList out;
    for (const std::string& line : lines) {
        out << QString::fromStdString(line);
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace dsptuner
