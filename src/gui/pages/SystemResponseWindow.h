#pragma once

// "System response": every output's predicted response through the processor (its measurement
// times its chain: EQ and crossover sections, delay filters, delay, phase switch, mute), the sum
// of the ticked outputs with its power sum, and the crossover junctions with their loss. It
// follows every edit: the chains are read from the model a few times a second and a change (or a
// new measurement) recomputes the curves on a worker thread.
//
// "Align..." opens the assistant for the chosen pair; its "Apply" writes the delay (to the
// delayed output's link set) and the phase switch (to the second output alone, as the strip's
// switch does) through the usual writes, as one undo step.

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/measure/Alignment.h"
#include "core/model/Outputs.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace dsptuner {

class Device;
class Language;

// The plot: magnitude above, phase below, on the editors' logarithmic axis.
class SystemPlot : public QWidget {
    Q_OBJECT
public:
    struct Curve {
        QString name;
        QColor color;
        std::vector<double> magnitudeDb;
        std::vector<double> phaseDeg;  // empty: none drawn
        bool dashed = false;
        bool bold = false;
    };
    struct Marker {
        double frequencyHz = 0.0;
        QString text;
    };

    explicit SystemPlot(QWidget* parent = nullptr);
    void setCurves(std::vector<double> frequencyHz, std::vector<Curve> curves,
                   std::vector<Marker> markers);
    void setShowPhase(bool show);
    const std::vector<Curve>& curves() const { return m_curves; }
    const std::vector<Marker>& markers() const { return m_markers; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_frequencyHz;
    std::vector<Curve> m_curves;
    std::vector<Marker> m_markers;
    bool m_showPhase = true;
};

class AlignDialog : public QDialog {
    Q_OBJECT
public:
    AlignDialog(const AlignmentOutput& first, const AlignmentOutput& second, double crossoverHz,
                std::shared_ptr<const Measurement> firstMeasurement,
                std::shared_ptr<const Measurement> secondMeasurement, const Language& language,
                QWidget* parent = nullptr);
    ~AlignDialog() override;

    bool running() const { return m_running; }
    const std::optional<PairAlignment>& result() const { return m_result; }
    static QString ReportText(const PairAlignment& a, bool english);

    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPlainTextEdit* reportView() const { return m_report; }
    SystemPlot* plot() const { return m_plot; }

signals:
    void applyRequested(const dsptuner::PairAlignment& alignment);

private:
    void onFinished(const PairAlignment& result);

    AlignmentOutput m_first;
    AlignmentOutput m_second;
    std::shared_ptr<const Measurement> m_firstMeasurement;
    std::shared_ptr<const Measurement> m_secondMeasurement;
    const Language& m_language;
    std::optional<PairAlignment> m_result;
    bool m_running = false;
    std::thread m_worker;
    QPlainTextEdit* m_report = nullptr;
    SystemPlot* m_plot = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
};

class SystemResponseWindow : public QDialog {
    Q_OBJECT
public:
    // `links` gives the pair link flags in force (for the delay's link set); `afterApply` lets
    // the pages reload after an alignment was written.
    SystemResponseWindow(Device& device, Language& language, std::function<PairLinkFlags()> links,
                         std::function<void()> afterApply = {}, QWidget* parent = nullptr);
    ~SystemResponseWindow() override;

    // A measurement for output `channel` (0..7) from a file; false (and a message) when it
    // cannot be read.
    bool loadMeasurementFrom(int channel, const QString& path);
    void setMeasurement(int channel, const Measurement& m);
    // Re-reads the chains now and recomputes when anything changed (the poll does this too).
    void refresh();
    bool computing() const { return m_running; }
    const SystemResponse& response() const { return m_response; }

    // "Align..." for the pair chosen in the two lists; nullptr when it cannot start (a message
    // says why).
    AlignDialog* openAlign();
    // Writes an alignment through the usual writes, as one undo step.
    void applyAlignment(const PairAlignment& a);

    QCheckBox* showBox(int channel) const { return m_rows[static_cast<size_t>(channel)].show; }
    QCheckBox* sumBox(int channel) const { return m_rows[static_cast<size_t>(channel)].sum; }
    QPushButton* loadButton(int channel) const { return m_rows[static_cast<size_t>(channel)].load; }
    QComboBox* firstList() const { return m_first; }
    QComboBox* secondList() const { return m_second; }
    // The crossover to align at; 0 ("auto") takes it from the two outputs' crossover sections.
    QDoubleSpinBox* crossoverField() const { return m_crossover; }
    QPushButton* alignButton() const { return m_align; }
    QLabel* statusLabel() const { return m_status; }
    SystemPlot* plot() const { return m_plot; }
    using MessageHook = std::function<void(const QString& text)>;
    void setMessageHook(MessageHook hook) { m_message = std::move(hook); }

private:
    struct Row {
        QCheckBox* show = nullptr;
        QCheckBox* sum = nullptr;
        QPushButton* load = nullptr;
        QLabel* name = nullptr;
        std::shared_ptr<const Measurement> measurement;
        bool fromEditor = false;
    };
    void relabel();
    void startCompute();
    void onComputed(unsigned generation, SystemResponse response);
    void redraw();
    void tell(const QString& text);
    std::array<OutputChain, 8> readChains();

    Device& m_device;
    Language& m_language;
    std::function<PairLinkFlags()> m_links;
    std::function<void()> m_afterApply;
    MessageHook m_message;
    std::array<Row, 8> m_rows{};
    std::array<OutputChain, 8> m_chains{};
    bool m_haveChains = false;
    bool m_dirty = true;
    bool m_running = false;
    bool m_pending = false;
    unsigned m_generation = 0;
    std::thread m_worker;
    SystemResponse m_response;

    QCheckBox* m_showSum = nullptr;
    QCheckBox* m_showPower = nullptr;
    QCheckBox* m_showPhase = nullptr;
    QComboBox* m_first = nullptr;
    QComboBox* m_second = nullptr;
    QDoubleSpinBox* m_crossover = nullptr;
    QPushButton* m_align = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_title = nullptr;
    SystemPlot* m_plot = nullptr;
    QTimer* m_poll = nullptr;
};

}  // namespace dsptuner
