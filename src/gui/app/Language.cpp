/*
 * Keeps the chosen language, loads its table of fixed texts from the resources and writes such
 * texts into widget trees. Language::setIndex loads the table and then emits changed; it touches
 * no widget itself. ApplyLanguageTable does that as a separate step, finding each text by the ids
 * stored on the widgets as dynamic properties.
 */
#include "gui/app/Language.h"

#include <QAbstractButton>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "core/common/Trace.h"

namespace dsptuner {

namespace {
constexpr const char* kControlIdProperty = "controlId";
constexpr const char* kDialogIdProperty = "dialogId";

// Walks the tree depth first. A child with its own dialog id is skipped with its whole subtree,
// because control ids are looked up under `dialogId` here. A child without a control id is still
// entered, so plain containers do not hide the controls inside them.
int applyToChildren(QWidget* parent, int dialogId, const LanguageTable& table) {
    int count = 0;
    for (QObject* object : parent->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr || DialogId(child) != 0) {
            continue;
        }
        if (const int id = ControlId(child); id != 0) {
            if (auto text = table.controlText(dialogId, id)) {
                if (SetWidgetText(child, QString::fromStdString(*text))) {
                    ++count;
                }
            }
        }
        count += applyToChildren(child, dialogId, table);
    }
    return count;
}
}  // namespace

Language::Language(QObject* parent) : QObject(parent) {
    // Loads the first table; nothing can be connected to changed yet, so this emission goes
    // unheard.
    setIndex(kChinese);
}

QString Language::tablePath(int index) {
    return index == kEnglish ? QStringLiteral(":/lang/en.ini") : QStringLiteral(":/lang/zh.ini");
}

void Language::setIndex(int index) {
    // An index of 7 becomes kChinese, and listeners are then told 0, not 7.
    m_index = index == kEnglish ? kEnglish : kChinese;
    QFile file(tablePath(m_index));
    m_loaded = file.open(QIODevice::ReadOnly);
    if (m_loaded) {
        const QByteArray bytes = file.readAll();
        m_table.parse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } else {
        // Windows opened now keep their built-in texts; the ribbon is still relabelled.
        Trace("language table %s missing\n", qPrintable(tablePath(m_index)));
    }
    // Emitted last, so slots already see the new index and tableLoaded(). It is also sent when the
    // index stays the same or the table could not be read.
    emit changed(m_index);
}

void SetControlId(QWidget* widget, int id) {
    widget->setProperty(kControlIdProperty, id);
}

// A widget without the property yields an invalid QVariant, which converts to 0; 0 therefore
// cannot serve as a real id.
int ControlId(const QWidget* widget) {
    return widget->property(kControlIdProperty).toInt();
}

void SetDialogId(QWidget* window, int id) {
    window->setProperty(kDialogIdProperty, id);
}

int DialogId(const QWidget* window) {
    return window->property(kDialogIdProperty).toInt();
}

bool SetWidgetText(QWidget* widget, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(text);
    } else {
        return false;
    }
    return true;
}

// The dialog id comes from the argument, and the window's own property is not read. A title and
// two matching controls return 3.
int ApplyLanguageTable(QWidget* window, int dialogId, const LanguageTable& table) {
    if (window == nullptr) {
        return 0;
    }
    int count = 0;
    if (auto title = table.title(dialogId)) {
        window->setWindowTitle(QString::fromStdString(*title));
        ++count;
    }
    return count + applyToChildren(window, dialogId, table);
}

}  // namespace dsptuner
