/*
 * Shows how eight outputs add up from their measurements and processing chains, and aligns a
 * chosen pair by delay and polarity. A timer compares the editor's measurements and the device's
 * chains with the last ones seen, and a difference starts a calculation on a worker thread. The
 * result comes back through a queued call to the window's thread, which redraws the plot and the
 * status text. Aligning opens a dialog with its own search thread; applying its result writes to
 * the device and refreshes the window. Widgets and flags belong to the window's thread, while the
 * device mirrors are read under their mutex.
 */
#include "gui/pages/SystemResponseWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/Device.h"
#include "core/model/EditHistory.h"
#include "core/model/ParamWrites.h"
#include "gui/app/Language.h"
#include "gui/pages/EqArea.h"

namespace dsptuner {
namespace {

// A change on the device or in the curve editor is noticed at the next tick, so this bounds how
// late the plot starts to follow it.
constexpr int kPollMs = 150;

// Indexed by the zero-based channel number, for the row's checkbox text as well as its curve, so
// it needs an entry for all eight outputs.
const QColor kChannelColours[8] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28),
                                   QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                                   QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                   QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf)};
// Nearly as dark as the plot's background, so the align dialog lightens it before use. The main
// window draws its sum in a lighter colour of its own.
const QColor kSumColour(0x20, 0x20, 0x20);
const QColor kPowerColour(0x80, 0x80, 0x80);

// Channels are counted from zero in the code and from one on screen: channel 0 reads as CH 1.
QString Channel(int channel, const Language& language) {
    return language.english() ? QStringLiteral("CH %1").arg(channel + 1)
                              : QStringLiteral("通道%1").arg(channel + 1);
}

// Decides whether a polled chain calls for a new calculation. The comparison is exact, so the
// smallest edit to a band counts. A setting that affects the response but is not compared here
// would not start a calculation by itself.
bool SameChain(const OutputChain& a, const OutputChain& b) {
    return a.bands == b.bands && a.delaySamples == b.delaySamples && a.inverted == b.inverted &&
           a.muted == b.muted && a.eqBypassed == b.eqBypassed;
}

// Two decimals without the unit, which the callers append.
QString Db(double value) {
    return QString::number(value, 'f', 2);
}

}  // namespace

// ---- Align dialog ------------------------------------------------------------------------------

AlignDialog::AlignDialog(const AlignmentOutput& first, const AlignmentOutput& second,
                         double crossoverHz, std::shared_ptr<const Measurement> firstMeasurement,
                         std::shared_ptr<const Measurement> secondMeasurement,
                         const Language& language, QWidget* parent)
    : QDialog(parent),
      m_first(first),
      m_second(second),
      m_firstMeasurement(std::move(firstMeasurement)),
      m_secondMeasurement(std::move(secondMeasurement)),
      m_language(language) {
    // The measurement pointers are aimed at the objects this dialog shares ownership of, whatever
    // the caller put there. This has to come before the worker copies both outputs, since the
    // copies carry the raw pointers along.
    m_first.measurement = m_firstMeasurement.get();
    m_second.measurement = m_secondMeasurement.get();
    setObjectName(QStringLiteral("alignDialog"));
    setWindowTitle(language.pick("对齐", "Align"));
    m_report = new QPlainTextEdit(this);
    m_report->setReadOnly(true);
    m_report->setMinimumSize(380, 160);
    m_report->setAccessibleName(language.pick("对齐报告", "Alignment report"));
    m_report->setPlainText(language.pick("正在计算...", "Searching..."));
    m_plot = new SystemPlot(this);
    m_plot->setAccessibleName(language.pick("对齐前后的求和", "Sum before and after"));
    m_apply = new QPushButton(language.pick("应用", "Apply"), this);
    m_cancel = new QPushButton(language.pick("取消", "Cancel"), this);
    // Stays disabled until onFinished has a usable result.
    m_apply->setEnabled(false);
    for (QPushButton* b : {m_apply, m_cancel}) {
        b->setAccessibleName(b->text());
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_report);
    layout->addLayout(buttons);
    // The signal goes out before accept() closes the dialog, so a directly connected receiver
    // reads m_result while the dialog still exists.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (m_result && m_result->ok) {
            emit applyRequested(*m_result);
        }
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_running = true;
    PairOptions options;
    options.crossoverHz = crossoverHz;
    // The thread works on its own copies of the outputs and touches no widget. The measurements
    // behind the raw pointers stay alive because the dialog holds them until after the join in its
    // destructor.
    m_worker = std::thread([this, options, first = m_first, second = m_second] {
        PairAlignment result = AlignPair(first, second, options);
        // Queued to the dialog's thread; the dialog joins this thread before it goes away.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { onFinished(result); }, Qt::QueuedConnection);
    });
}

// The search cannot be cancelled, so closing early waits here until it is done. The join must
// stay: the thread uses this dialog and its measurements, and destroying a joinable std::thread
// terminates the program. A queued result not yet delivered is dropped by Qt together with its
// receiver.
AlignDialog::~AlignDialog() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

// Builds the text from its arguments alone. A failed alignment yields just the reason in the
// chosen language; otherwise the best choice comes first, then the runner-up if there is one, then
// the notes.
QString AlignDialog::ReportText(const PairAlignment& a, bool english) {
    auto pick = [english](const char* zh, const char* en) {
        return QString::fromUtf8(english ? en : zh);
    };
    if (!a.ok) {
        return pick("无法对齐: ", "Cannot align: ") +
               QString::fromStdString(english ? a.error : a.errorZh);
    }
    auto channel = [english](int c) {
        return english ? QStringLiteral("CH %1").arg(c + 1) : QStringLiteral("通道%1").arg(c + 1);
    };
    auto choice = [&](const AlignmentChoice& c) {
        // Delays count samples at 48 to the millisecond, so 96 samples read as 2.000 ms. Zero is
        // shown as off, matching applyAlignment, which switches the delay off in that case.
        QString text =
            pick("延时 ", "Delay ") + channel(c.delayedChannel) + pick(" 设为 ", " to ") +
            (c.delaySamples == 0
                 ? pick("0 ms (关闭)", "0 ms (off)")
                 : QString::number(c.delaySamples / 48.0, 'f', 3) + QStringLiteral(" ms")) +
            QStringLiteral(", ") + channel(c.invertedChannel) + QStringLiteral(" ") +
            (c.inverted ? pick("相位180°", "phase 180°") : pick("相位正常", "normal phase"));
        // The second line sets the junction loss and the phase difference before and after side by
        // side, so that the best choice and the runner-up can be compared.
        text += QStringLiteral("\n  ") + pick("分频区损失 ", "Junction loss ") +
                Db(c.lossBeforeDb) + QStringLiteral(" → ") + Db(c.lossAfterDb) +
                QStringLiteral(" dB; ") + pick("分频点相位差 ", "phase difference ") +
                QString::number(c.phaseBeforeDeg, 'f', 1) + QStringLiteral("° → ") +
                QString::number(c.phaseAfterDeg, 'f', 1) + QStringLiteral("°");
        return text;
    };
    QString text = channel(a.first) + QStringLiteral(" / ") + channel(a.second) +
                   pick("，分频点 ", ", crossover ") + QString::number(a.crossoverHz, 'f', 0) +
                   QStringLiteral(" Hz\n") + choice(a.best);
    if (a.runnerUp) {
        text += QStringLiteral("\n") + pick("次优: ", "Runner-up: ") + choice(*a.runnerUp);
    }
    for (const std::string& note : english ? a.notes : a.notesZh) {
        text += QStringLiteral("\n") + QString::fromStdString(note);
    }
    return text;
}

// Runs on the dialog's thread through the queued call. Posting that call was the worker's last
// act, so the join hardly waits.
void AlignDialog::onFinished(const PairAlignment& result) {
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_running = false;
    m_result = result;
    m_report->setPlainText(ReportText(result, m_language.english()));
    // After a failure the plot stays empty and Apply stays disabled; the report already gives the
    // reason.
    if (!result.ok) {
        return;
    }
    m_apply->setEnabled(true);
    // Before and after, from half to twice the crossover frequency and around it.
    const std::vector<double> grid = SystemGrid();
    // Entry 0 is the first output and entry 1 the second, with the chains as they were when the
    // dialog opened.
    std::vector<SystemOutput> outputs = {
        {m_first.channel, "", m_first.measurement, m_first.chain},
        {m_second.channel, "", m_second.measurement, m_second.chain}};
    // This has to be computed before the next lines change the chains in place. The delay and
    // polarity found are settings that replace the old ones, not amounts to add: a chain at 48
    // samples with a result of 96 ends at 96.
    const SystemResponse before = ComputeSystemResponse(outputs, grid);
    (result.best.delayedChannel == m_first.channel ? outputs[0] : outputs[1]).chain.delaySamples =
        result.best.delaySamples;
    outputs[1].chain.inverted = result.best.inverted;
    const SystemResponse after = ComputeSystemResponse(outputs, grid);
    std::vector<SystemPlot::Curve> curves;
    curves.push_back({m_language.pick("对齐前", "Before"), kPowerColour, before.sumDb,
                      before.sumPhaseDeg, true, false});
    // lighter(400) multiplies the grey value 0x20 by four to 0x80, which stands out from the
    // plot's background of 0x17. The Before curve has the same grey, so the two differ by line
    // style: one is dashed, the other bold.
    curves.push_back({m_language.pick("对齐后", "After"), kSumColour.lighter(400), after.sumDb,
                      after.sumPhaseDeg, false, true});
    std::vector<SystemPlot::Marker> markers = {
        {result.crossoverHz, QString::number(result.crossoverHz, 'f', 0) + QStringLiteral(" Hz")}};
    m_plot->setCurves(grid, std::move(curves), std::move(markers));
}

// ---- Window ------------------------------------------------------------------------------------

SystemResponseWindow::SystemResponseWindow(Device& device, Language& language,
                                           std::function<PairLinkFlags()> links,
                                           std::function<void()> afterApply, QWidget* parent)
    : QDialog(parent),
      m_device(device),
      m_language(language),
      m_links(std::move(links)),
      m_afterApply(std::move(afterApply)) {
    setObjectName(QStringLiteral("systemResponseWindow"));
    auto* grid = new QGridLayout;
    for (int c = 0; c < 8; ++c) {
        Row& row = m_rows[static_cast<size_t>(c)];
        row.show = new QCheckBox(this);
        row.show->setChecked(true);
        row.sum = new QCheckBox(this);
        row.sum->setChecked(true);
        row.load = new QPushButton(this);
        row.name = new QLabel(this);
        row.name->setMinimumWidth(120);
        // The checkbox text takes the colour of the channel's curve, so the rows double as a key
        // to the plot.
        QPalette palette = row.show->palette();
        palette.setColor(QPalette::WindowText, kChannelColours[c]);
        row.show->setPalette(palette);
        grid->addWidget(row.show, c, 0);
        grid->addWidget(row.sum, c, 1);
        grid->addWidget(row.load, c, 2);
        grid->addWidget(row.name, c, 3);
        connect(row.show, &QCheckBox::toggled, this, &SystemResponseWindow::redraw);
        // Unlike the show box, which only hides a finished curve, this changes what goes into the
        // sum and so needs a new calculation.
        connect(row.sum, &QCheckBox::toggled, this, [this] {
            m_dirty = true;
            startCompute();
        });
        // The channel is captured by value, as the loop variable is gone by the time the button is
        // clicked. Cancelling the file dialog gives an empty path and changes nothing.
        connect(row.load, &QPushButton::clicked, this, [this, c] {
            const QString path = QFileDialog::getOpenFileName(
                this, m_language.pick("测量", "Measurement"), QString(),
                m_language.pick("测量 (*.txt *.frd *.csv *.wav);;所有文件 (*)",
                                "Measurements (*.txt *.frd *.csv *.wav);;All files (*)"));
            if (!path.isEmpty()) {
                loadMeasurementFrom(c, path);
            }
        });
    }
    m_showSum = new QCheckBox(this);
    m_showPower = new QCheckBox(this);
    m_showPhase = new QCheckBox(this);
    for (QCheckBox* box : {m_showSum, m_showPower, m_showPhase}) {
        // Checked before the signal is connected, so that no redraw runs while the plot and the
        // status label do not exist yet.
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, &SystemResponseWindow::redraw);
    }
    m_first = new QComboBox(this);
    m_second = new QComboBox(this);
    m_crossover = new QDoubleSpinBox(this);
    // Zero is in the range because the spin box shows its special text, "auto", at the minimum.
    m_crossover->setRange(0.0, 20000.0);
    m_crossover->setDecimals(0);
    m_crossover->setSingleStep(10.0);
    m_crossover->setSuffix(QStringLiteral(" Hz"));
    m_align = new QPushButton(this);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    m_title = new QLabel(this);
    m_plot = new SystemPlot(this);
    connect(m_align, &QPushButton::clicked, this, [this] { openAlign(); });

    auto* curveRow = new QHBoxLayout;
    curveRow->addWidget(m_showSum);
    curveRow->addWidget(m_showPower);
    curveRow->addWidget(m_showPhase);
    curveRow->addStretch(1);
    auto* alignRow = new QHBoxLayout;
    alignRow->addWidget(m_first);
    alignRow->addWidget(m_second);
    alignRow->addWidget(m_crossover);
    alignRow->addWidget(m_align);
    auto* left = new QVBoxLayout;
    left->addWidget(m_title);
    left->addLayout(grid);
    left->addLayout(curveRow);
    left->addLayout(alignRow);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(m_plot, 1);
    right->addWidget(m_status);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);
    resize(1100, 560);

    // Needs all the widgets above, as it fills in their texts and the two output lists.
    relabel();
    // Legend names and status lines are put together in redraw, so a change of language needs both
    // calls but no new calculation.
    connect(&m_language, &Language::changed, this, [this] {
        relabel();
        redraw();
    });
    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &SystemResponseWindow::refresh);
    m_poll->start();
    // Starts the first calculation at once instead of after the first tick.
    refresh();
}

// The worker posts its result to this window, so it has to end before the window does. Closing may
// wait for a calculation in progress.
SystemResponseWindow::~SystemResponseWindow() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

// Sets every text in the current language. It also runs when a measurement changes, since the row
// labels show the measurement's name and source.
void SystemResponseWindow::relabel() {
    setWindowTitle(m_language.pick("系统响应", "System response"));
    m_title->setText(m_language.pick("显示 / 求和 / 测量", "Show / Sum / Measurement"));
    // Clearing the lists loses the selection, so it is saved here and restored below. On the first
    // call both lists are empty and give -1, which selects CH 1 and CH 2.
    const int first = m_first->currentIndex();
    const int second = m_second->currentIndex();
    m_first->clear();
    m_second->clear();
    for (int c = 0; c < 8; ++c) {
        Row& row = m_rows[static_cast<size_t>(c)];
        const QString name = Channel(c, m_language);
        row.show->setText(name);
        row.show->setAccessibleName(name + m_language.pick(" 显示曲线", " curve shown"));
        row.sum->setText(m_language.pick("求和", "Sum"));
        row.sum->setAccessibleName(name + m_language.pick(" 参与求和", " in the sum"));
        row.load->setText(m_language.pick("测量...", "Measurement..."));
        row.load->setAccessibleName(name + m_language.pick(" 测量...", " measurement..."));
        // The name is followed by its source if it came from the editor and by a remark if it has
        // no phase. Without phase the output cannot be aligned, as openAlign refuses it.
        row.name->setText(
            row.measurement
                ? QString::fromStdString(row.measurement->name) +
                      (row.fromEditor ? m_language.pick(" (均衡编辑器)", " (EQ editor)")
                                      : QString()) +
                      (row.measurement->hasPhase() ? QString()
                                                   : m_language.pick(" (无相位)", " (no phase)"))
                : m_language.pick("(无测量)", "(no measurement)"));
        row.name->setAccessibleName(name + QStringLiteral(": ") + row.name->text());
        m_first->addItem(name);
        m_second->addItem(name);
    }
    m_first->setCurrentIndex(first >= 0 ? first : 0);
    m_second->setCurrentIndex(second >= 0 ? second : 1);
    m_first->setAccessibleName(m_language.pick("对齐的第一个输出", "First output to align"));
    m_second->setAccessibleName(m_language.pick("对齐的第二个输出", "Second output to align"));
    m_showSum->setText(m_language.pick("求和", "Sum"));
    m_showPower->setText(m_language.pick("功率和", "Power sum"));
    m_showPhase->setText(m_language.pick("相位", "Phase"));
    m_align->setText(m_language.pick("对齐...", "Align..."));
    // Shown in place of 0 Hz, the value that asks for the outputs' own crossover.
    m_crossover->setSpecialValueText(m_language.pick("自动", "auto"));
    m_crossover->setToolTip(m_language.pick("分频点 (自动: 取自两个输出的分频)",
                                            "Crossover (auto: from the outputs' crossovers)"));
    m_crossover->setAccessibleName(m_language.pick("对齐的分频点", "Crossover to align at"));
    for (QWidget* w : std::initializer_list<QWidget*>{m_showSum, m_showPower, m_showPhase}) {
        w->setAccessibleName(static_cast<QCheckBox*>(w)->text() +
                             m_language.pick(" 曲线显示", " curve shown"));
    }
    m_align->setAccessibleName(m_align->text());
    m_plot->setAccessibleName(m_language.pick("系统响应图", "System response plot"));
    m_status->setAccessibleName(m_language.pick("求和状态", "Sum status"));
}

// A handler in m_message takes the place of the message box, which would otherwise block until it
// is closed.
void SystemResponseWindow::tell(const QString& text) {
    if (m_message) {
        m_message(text);
    } else {
        QMessageBox::warning(this, m_language.pick("信息", "Information"), text);
    }
}

// On failure the user is told why and the row keeps the measurement it had. The path is passed on
// as UTF-16, so names outside ASCII survive.
bool SystemResponseWindow::loadMeasurementFrom(int channel, const QString& path) {
    Measurement m;
    MeasurementError error;
    if (!LoadMeasurementFile(std::filesystem::path(path.toStdU16String()), m, error)) {
        tell(m_language.pick("无法读取测量:\n", "Cannot read the measurement:\n") +
             QString::fromStdString(DescribeMeasurementError(error)));
        return false;
    }
    setMeasurement(channel, m);
    return true;
}

// Gives a channel a measurement of its own, which then takes precedence over the editor's: with
// fromEditor cleared, refresh skips the row. A channel outside 0 to 7 is ignored. The copy is
// shared and constant, so a running worker can go on reading the old one after the row has
// changed.
void SystemResponseWindow::setMeasurement(int channel, const Measurement& m) {
    if (channel < 0 || channel >= 8) {
        return;
    }
    Row& row = m_rows[static_cast<size_t>(channel)];
    row.measurement = std::make_shared<const Measurement>(m);
    row.fromEditor = false;
    relabel();
    m_dirty = true;
    startCompute();
}

// Copies all eight chains under a single lock, so they belong to the same moment, and releases the
// mutex before any calculation starts.
std::array<OutputChain, 8> SystemResponseWindow::readChains() {
    std::array<OutputChain, 8> chains;
    std::lock_guard lock(m_device.mirrorMutex);
    for (int c = 0; c < 8; ++c) {
        chains[static_cast<size_t>(c)] = ReadOutputChain(m_device.mirrors.model, c);
    }
    return chains;
}

// Runs on each timer tick and after an alignment is applied. It only compares and sets m_dirty, so
// an idle tick starts no calculation.
void SystemResponseWindow::refresh() {
    // The curve editor's measurement of an output's set stands in until one is loaded here.
    bool labels = false;
    for (int c = 0; c < 8; ++c) {
        Row& row = m_rows[static_cast<size_t>(c)];
        if (row.measurement && !row.fromEditor) {
            continue;
        }
        std::optional<Measurement> shared = EqArea::ShownMeasurementOf(OutputEqSet(c));
        // Compared by content, since a fresh measurement object comes back on each call. If
        // nothing differs, the row keeps its pointer and no calculation follows.
        const bool same = shared && row.measurement && row.measurement->name == shared->name &&
                          row.measurement->frequencyHz == shared->frequencyHz &&
                          row.measurement->magnitudeDb == shared->magnitudeDb &&
                          row.measurement->phaseDeg == shared->phaseDeg;
        // Covers a measurement that appeared, changed or went away; in the last case the row is
        // emptied. If there was none before and none now, nothing happens.
        if (!same && (shared || row.measurement)) {
            row.measurement =
                shared ? std::make_shared<const Measurement>(std::move(*shared)) : nullptr;
            row.fromEditor = row.measurement != nullptr;
            labels = true;
            m_dirty = true;
        }
    }
    // Once after the loop, however many rows changed, because relabel rebuilds every label and
    // both lists.
    if (labels) {
        relabel();
    }
    const std::array<OutputChain, 8> chains = readChains();
    for (size_t c = 0; c < chains.size(); ++c) {
        // On the first pass m_chains holds nothing read from the device yet, so the comparison is
        // skipped and a calculation is due in any case.
        if (!m_haveChains || !SameChain(chains[c], m_chains[c])) {
            m_dirty = true;
        }
    }
    m_chains = chains;
    m_haveChains = true;
    if (m_dirty) {
        startCompute();
    }
}

// Lets one worker run at a time. Requests during a run collapse into the single flag m_pending, so
// a fast series of edits costs one further pass with the latest state, not one for each edit.
void SystemResponseWindow::startCompute() {
    if (m_running) {
        m_pending = true;  // one more pass when this one is in
        return;
    }
    m_dirty = false;
    m_pending = false;
    m_running = true;
    // Assigning a new std::thread over a joinable one would terminate the program, so the old one
    // is joined first.
    if (m_worker.joinable()) {
        m_worker.join();  // finished already: its result has been delivered
    }
    // All the worker needs, gathered here on the window's thread because the checkboxes must not
    // be read from another. The shared pointer keeps a measurement alive even if its row gets a
    // new one during the run.
    struct Input {
        std::shared_ptr<const Measurement> measurement;
        OutputChain chain;
        bool summed;
    };
    std::vector<Input> inputs;
    for (int c = 0; c < 8; ++c) {
        const Row& row = m_rows[static_cast<size_t>(c)];
        inputs.push_back({row.measurement, m_chains[static_cast<size_t>(c)], row.sum->isChecked()});
    }
    // Numbers the runs, so that onComputed keeps a result only if it belongs to the latest one
    // started.
    const unsigned generation = ++m_generation;
    m_worker = std::thread([this, generation, inputs = std::move(inputs)] {
        std::vector<SystemOutput> outputs;
        for (size_t c = 0; c < inputs.size(); ++c) {
            // The position in the list is the channel number. The raw pointer stays valid because
            // inputs lives as long as the thread's function.
            outputs.push_back({static_cast<int>(c), "", inputs[c].measurement.get(),
                               inputs[c].chain, inputs[c].summed});
        }
        SystemResponse response = ComputeSystemResponse(outputs, SystemGrid());
        // The response is moved into the queued call, which then runs on the window's thread,
        // where widgets may be touched.
        QMetaObject::invokeMethod(
            this,
            [this, generation, response = std::move(response)]() mutable {
                onComputed(generation, std::move(response));
            },
            Qt::QueuedConnection);
    });
}

void SystemResponseWindow::onComputed(unsigned generation, SystemResponse response) {
    // Cleared first, as startCompute below would otherwise take the run for unfinished and only
    // set m_pending again.
    m_running = false;
    // The finished result is drawn even if another pass is due, so the plot keeps moving during a
    // long series of edits.
    if (generation == m_generation) {
        m_response = std::move(response);
        redraw();
    }
    if (m_pending || m_dirty) {
        startCompute();
    }
}

// Rebuilds curves, markers and status text from the last response. The show boxes take effect here
// without a calculation.
void SystemResponseWindow::redraw() {
    std::vector<SystemPlot::Curve> curves;
    for (size_t k = 0; k < m_response.outputs.size(); ++k) {
        const OutputCurve& o = m_response.outputs[k];
        // The row and the colour follow the output's own channel number, not its position k in the
        // response.
        if (!o.shown || !m_rows[static_cast<size_t>(o.channel)].show->isChecked()) {
            continue;
        }
        curves.push_back({Channel(o.channel, m_language), kChannelColours[o.channel], o.magnitudeDb,
                          o.phaseDeg, false, false});
    }
    if (m_response.summed && m_showSum->isChecked()) {
        curves.push_back({m_language.pick("求和", "Sum"), QColor(0xf0, 0xf0, 0xf0),
                          m_response.sumDb, m_response.sumPhaseDeg, false, true});
    }
    if (m_response.summed && m_showPower->isChecked()) {
        // The power sum carries no phase, so its list is left empty and the plot leaves it out of
        // the phase part.
        curves.push_back({m_language.pick("功率和", "Power sum"),
                          kPowerColour,
                          m_response.powerSumDb,
                          {},
                          true,
                          false});
    }
    std::vector<SystemPlot::Marker> markers;
    QStringList lines;
    for (const Junction& j : m_response.junctions) {
        // A loss that is not finite stands for one that could not be worked out, and is put into
        // words instead of a number.
        const QString loss = std::isfinite(j.lossDb)
                                 ? Db(j.lossDb) + QStringLiteral(" dB")
                                 : m_language.pick("未知 (无相位)", "unknown (no phase)");
        const QString text = Channel(j.lower, m_language) + QStringLiteral("/") +
                             Channel(j.upper, m_language) + QStringLiteral(" ") +
                             QString::number(j.frequencyHz, 'f', 0) + QStringLiteral(" Hz: ") +
                             loss;
        // The same text, for example "CH 1/CH 2 2000 Hz: 0.35 dB", labels the marker in the plot
        // and the line in the status.
        markers.push_back({j.frequencyHz, text});
        lines << m_language.pick("分频区 ", "Junction ") + text;
    }
    // The reason for a missing sum goes above the junction lines.
    if (!m_response.summed && !m_response.sumError.empty()) {
        lines.prepend(QString::fromStdString(m_language.english() ? m_response.sumError
                                                                  : m_response.sumErrorZh));
    }
    m_status->setText(lines.join(QLatin1Char('\n')));
    m_plot->setShowPhase(m_showPhase->isChecked());
    m_plot->setCurves(m_response.frequencyHz, std::move(curves), std::move(markers));
}

// Checks the chosen pair and opens the dialog, or tells the user what is lacking and returns null.
// The dialog belongs to this window and deletes itself on closing, so a caller must not keep the
// pointer beyond that.
AlignDialog* SystemResponseWindow::openAlign() {
    const int a = m_first->currentIndex();
    const int b = m_second->currentIndex();
    if (a < 0 || b < 0 || a == b) {
        tell(m_language.pick("请选择两个不同的输出", "Choose two different outputs"));
        return nullptr;
    }
    const Row& first = m_rows[static_cast<size_t>(a)];
    const Row& second = m_rows[static_cast<size_t>(b)];
    // Both outputs need a measurement with phase. The first one that fails is named and ends the
    // check.
    for (const auto& [row, channel] : {std::pair{&first, a}, std::pair{&second, b}}) {
        if (!row->measurement) {
            tell(Channel(channel, m_language) +
                 m_language.pick(" 没有测量", " has no measurement"));
            return nullptr;
        }
        if (!row->measurement->hasPhase()) {
            tell(QString::fromStdString(
                NoPhaseMessage(Channel(channel, m_language).toStdString(), !m_language.english())));
            return nullptr;
        }
    }
    // Read afresh, because m_chains may be as old as the last tick.
    const std::array<OutputChain, 8> chains = readChains();
    // Any entry below 20 Hz counts as automatic, so 15 acts like 0. The pair must then have a
    // crossover in common, or there is no frequency to align at.
    const double crossoverHz = m_crossover->value() >= 20.0 ? m_crossover->value() : 0.0;
    if (crossoverHz == 0.0 &&
        SharedCrossoverHz(chains[static_cast<size_t>(a)], chains[static_cast<size_t>(b)]) <= 0.0) {
        tell(m_language.pick(
            "这两个输出没有共同的分频点：请先设置分频或给出分频频率",
            "These two outputs share no crossover: set one, or give its frequency"));
        return nullptr;
    }
    // The measurements go in as shared pointers and the constructor sets the null ones here from
    // them. They outlast a new file being loaded into the row.
    auto* dialog = new AlignDialog({a, nullptr, chains[static_cast<size_t>(a)]},
                                   {b, nullptr, chains[static_cast<size_t>(b)]}, crossoverHz,
                                   first.measurement, second.measurement, m_language, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &AlignDialog::applyRequested, this, &SystemResponseWindow::applyAlignment);
    // Shown without blocking, so the window goes on polling and drawing while the search runs.
    dialog->show();
    return dialog;
}

void SystemResponseWindow::applyAlignment(const PairAlignment& a) {
    if (!a.ok) {
        return;
    }
    // Needs its name: it lives to the end of the method and so spans every write below, whereas an
    // unnamed temporary would end on this line.
    const ScopedEditGesture step(m_device.history);
    const AlignmentChoice& c = a.best;
    // The delay goes to the delayed output's link set, but never to a channel linked with the
    // other output of the pair too: delaying both sides of the junction would undo the change.
    const int other = c.delayedChannel == a.first ? a.second : a.first;
    // The delayed output comes first and without condition, so it gets the delay even if it is
    // linked with the other one.
    std::vector<int> channels = {c.delayedChannel};
    {
        // The lock covers the reading of the links and ends with this block, before the parameter
        // writes. The m_links callback runs with the mutex held; without a callback, default flags
        // apply.
        std::lock_guard lock(m_device.mirrorMutex);
        const PairLinkFlags flags = m_links ? m_links() : PairLinkFlags{};
        const std::vector<int> otherSet = LinkedChannels(m_device.mirrors.model, other, flags);
        // With output 2 delayed against output 1, a channel 3 linked to both is left out, while a
        // channel 4 linked to output 2 alone is delayed with it.
        for (const int ch : LinkedChannels(m_device.mirrors.model, c.delayedChannel, flags)) {
            if (ch != c.delayedChannel &&
                std::find(otherSet.begin(), otherSet.end(), ch) == otherSet.end()) {
                channels.push_back(ch);
            }
        }
    }
    if (c.delaySamples > 0) {
        // From samples to milliseconds: 120 samples are written as 2.5. The time goes first, so
        // the delay is switched on with its new value already set. In the zero case only the off
        // switch is written and the stored time stays.
        SetParamForChannels(m_device, channels, outparam::kDelayTime, c.delaySamples / 48.0);
        SetParamForChannels(m_device, channels, outparam::kDelayOff, 0);
    } else {
        SetParamForChannels(m_device, channels, outparam::kDelayOff, 1);
    }
    // Written as -100 for inverted and 100 for normal, to this one output; channels linked with it
    // are not changed.
    SetParam(m_device, OutputGroup(c.invertedChannel), outparam::kPhase, c.inverted ? -100 : 100);
    if (m_afterApply) {
        m_afterApply();
    }
    // Picks up the written chains at once instead of at the next tick.
    refresh();
}

}  // namespace dsptuner
