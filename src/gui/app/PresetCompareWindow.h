#pragma once

// "Compare with preset...": the parameters in which the processor (as the PC mirrors it) and a
// preset file differ, one row each with both values. Headings follow the current language; the
// parameter names are the model table's own.

#include <QDialog>
#include <vector>

#include "core/model/Compare.h"

class QLabel;
class QTableWidget;

namespace dsptuner {

class Device;
class Language;

class PresetCompareWindow : public QDialog {
    Q_OBJECT
public:
    PresetCompareWindow(Language& language, QWidget* parent = nullptr);

    // Reads the preset and compares; false (the window unchanged) when the file is not a whole
    // version-20 preset, with the reason in `error`.
    bool compare(Device& device, const QString& presetPath, QString* error = nullptr);
    void relabel();

    const std::vector<ParamDifference>& differences() const { return m_differences; }
    QTableWidget* table() const { return m_table; }
    QLabel* summary() const { return m_summary; }

private:
    Language& m_language;
    QString m_file;
    std::vector<ParamDifference> m_differences;
    QLabel* m_summary = nullptr;
    QTableWidget* m_table = nullptr;
};

}  // namespace dsptuner
