/*
 * Sets a control's accessible name and ties a label to it as buddy, either the caption passed in
 * or a hidden label created on demand.
 */
#include "gui/controls/AccessibleLabel.h"

#include <QLabel>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace dsptuner {

namespace {
const char* const kHiddenLabelProperty = "dsptunerScreenReaderLabel";
}

void NameForScreenReaders(QWidget* control, const QString& name, QLabel* caption) {
    if (control == nullptr) {
        return;
    }
    control->setAccessibleName(name);
    if (caption != nullptr) {
        caption->setBuddy(control);
        return;
    }
    // Qt looks for the labelling sibling among the control's parent's children.
    QWidget* parent = control->parentWidget();
    if (parent == nullptr) {
        return;
    }
    // The hidden label is remembered in a dynamic property of the control. On the first call the
    // property is unset and the cast gives null, so a label is created, owned by the parent; later
    // calls just replace its text.
    auto* label = qobject_cast<QLabel*>(control->property(kHiddenLabelProperty).value<QObject*>());
    if (label == nullptr) {
        label = new QLabel(parent);
        label->hide();
        label->setBuddy(control);
        control->setProperty(kHiddenLabelProperty, QVariant::fromValue<QObject*>(label));
    }
    label->setText(name);
}

}  // namespace dsptuner
