#pragma once

// The report of a filter-list import, shown before anything is written: how many filters fill
// which bands, every value rounded, clamped or converted, every filter dropped with its reason,
// and the bands as they will be stored. "Write" accepts, "Cancel" leaves the set as it is.

#include <QDialog>

#include "core/model/FilterText.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace dsptuner {

class FilterImportDialog : public QDialog {
    Q_OBJECT
public:
    FilterImportDialog(const FilterImport& import, const QString& file, int language,
                       QWidget* parent = nullptr);

    // "第 3 行 取整: ..." / "line 3: rounded: ...": the place and kind in the current language;
    // the detail keeps the filter list's own English terms (Fc, Gain, Q).
    static QString NoteText(const FilterNote& note, int language);
    static QString Summary(const FilterImport& import, int language);

    QListWidget* notesList() const { return m_notes; }
    QPushButton* writeButton() const { return m_write; }

private:
    QLabel* m_summary = nullptr;
    QListWidget* m_notes = nullptr;
    QListWidget* m_bands = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace dsptuner
