#pragma once

// The current language of the user interface and its fixed-text table.
//
// Texts that code writes carry both languages and pick one with `Language::pick` (Chinese first).
// Fixed window texts come from the table of the current language, applied to a window by
// `ApplyLanguageTable` through the control ids its widgets carry (`SetControlId`).

#include <QObject>
#include <QString>

#include "gui/app/LanguageTable.h"

class QWidget;

namespace dsptuner {

enum LanguageIndex : int { kChinese = 0, kEnglish = 1 };

class Language : public QObject {
    Q_OBJECT
public:
    explicit Language(QObject* parent = nullptr);

    int index() const { return m_index; }
    bool english() const { return m_index == kEnglish; }
    // Loads the table of `index` (anything but 1 means Chinese) and announces the change.
    void setIndex(int index);

    QString pick(const char* chinese, const char* inEnglish) const {
        return QString::fromUtf8(english() ? inEnglish : chinese);
    }
    QString pick(const QString& chinese, const QString& inEnglish) const {
        return english() ? inEnglish : chinese;
    }

    const LanguageTable& table() const { return m_table; }
    // Whether the table of the current language could be read from the resources.
    bool tableLoaded() const { return m_loaded; }

    // Resource path of a language's table.
    static QString tablePath(int index);

signals:
    void changed(int index);

private:
    int m_index = kChinese;
    LanguageTable m_table;
    bool m_loaded = false;
};

// Control ids: a widget's resource-style id, kept as a dynamic property.
void SetControlId(QWidget* widget, int id);
int ControlId(const QWidget* widget);  // 0 when none
// Marks a window as a dialog with the given id; its subtree belongs to it alone.
void SetDialogId(QWidget* window, int id);
int DialogId(const QWidget* window);

// Takes `window`'s caption ("IDD<id>_title") and the texts of its controls ("IDD<id>_<control>")
// from `table`. Missing keys, empty values and widgets without a control id change nothing; the
// walk does not enter a nested window that carries its own dialog id. Returns the number of texts
// set.
int ApplyLanguageTable(QWidget* window, int dialogId, const LanguageTable& table);

// Sets the visible text of a label, button, group box or line edit; false for other widgets.
bool SetWidgetText(QWidget* widget, const QString& text);

}  // namespace dsptuner
