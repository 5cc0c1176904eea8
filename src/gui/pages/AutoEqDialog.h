#pragma once

// "Auto EQ...": fits the bands of the EQ set shown to the measurement shown, within limits the
// user sets, and shows the report. "Fit" runs the fit on a worker thread (a second "Fit" cancels
// the first) and hands the result to the EQ area as a preview; "Apply" asks the area to write it
// as one edit; "Cancel" asks it to drop the preview. The dialog itself never writes anything.

#include <QDialog>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/measure/FitEq.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace dsptuner {

class AutoEqDialog : public QDialog {
    Q_OBJECT
public:
    AutoEqDialog(const Measurement& measured, int set, std::vector<EqBand> current, int language,
                 QWidget* parent = nullptr);
    ~AutoEqDialog() override;

    // The request as the fields give it.
    FitConstraints constraints() const;
    Target target() const;
    double smoothing() const;
    SmoothingKind smoothingKind() const;
    void setRange(double f0, double f1);
    // A target read from a measurement file (chosen with "File..." in the target list).
    bool setTargetFile(const QString& path);

    // Starts a fit on a worker; a running one is cancelled first.
    void startFit();
    bool fitting() const { return m_running; }
    const std::optional<FitResult>& result() const { return m_result; }
    // The report in the dialog's language.
    static QString ReportText(const FitResult& result, int language);

    QPushButton* fitButton() const { return m_fit; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPlainTextEdit* reportView() const { return m_report; }
    QDoubleSpinBox* fromField() const { return m_f0; }
    QDoubleSpinBox* toField() const { return m_f1; }
    QComboBox* smoothingField() const { return m_smoothing; }
    QComboBox* smoothingKindField() const { return m_smoothingKind; }
    QSpinBox* bandsField() const { return m_bands; }

signals:
    void previewReady(const dsptuner::FitResult& result);
    void applyRequested(const dsptuner::FitResult& result);
    void cancelRequested();
    // The range fields changed (typed, stepped or set by setRange).
    void rangeChanged(double f0, double f1);

private:
    void stopWorker();
    void onFinished(unsigned generation, const FitResult& result);

    Measurement m_measured;
    int m_set = 0;
    std::vector<EqBand> m_current;
    Measurement m_targetCurve;  // the target file's curve, empty until one is chosen
    int m_language = 0;
    std::optional<FitResult> m_result;
    bool m_running = false;
    unsigned m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelFlag;
    std::thread m_worker;

    QDoubleSpinBox* m_f0 = nullptr;
    QDoubleSpinBox* m_f1 = nullptr;
    QComboBox* m_targetKind = nullptr;
    QDoubleSpinBox* m_tilt = nullptr;
    QDoubleSpinBox* m_bassDb = nullptr;
    QDoubleSpinBox* m_bassHz = nullptr;
    QDoubleSpinBox* m_maxBoost = nullptr;
    QDoubleSpinBox* m_maxCut = nullptr;
    QDoubleSpinBox* m_maxQ = nullptr;
    QSpinBox* m_bands = nullptr;
    QComboBox* m_smoothing = nullptr;
    QComboBox* m_smoothingKind = nullptr;
    QCheckBox* m_cutsOnly = nullptr;
    QPlainTextEdit* m_report = nullptr;
    QPushButton* m_fit = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace dsptuner
