/*
 * Routes requests from assistive tools to a button as real clicks and answers their queries from
 * the live widget. Qt hands the factory a class name and an object; for a match it gets a wrapper,
 * whose state and fallback name are read from the button at each query. An action name that the
 * wrapper recognises ends in click(), while others go to the base class.
 */
#include "gui/controls/AccessibleButtons.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QRadioButton>
#include <utility>

namespace dsptuner {

AccessibleClickButton::AccessibleClickButton(QAbstractButton* button, QAccessible::Role role,
                                             QString action)
    : QAccessibleWidget(button, role), m_action(std::move(action)) {}

QAbstractButton* AccessibleClickButton::button() const {
    return static_cast<QAbstractButton*>(object());
}

QString AccessibleClickButton::text(QAccessible::Text t) const {
    QString s = QAccessibleWidget::text(t);
    // Falls back to the caption when the base class finds no name, without the mnemonic mark:
    // "&Mute" is read as "Mute".
    if (t == QAccessible::Name && s.isEmpty()) {
        s = button()->text();
        s.remove(QLatin1Char('&'));
    }
    return s;
}

QAccessible::State AccessibleClickButton::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = button()->isCheckable();
    const auto* box = qobject_cast<const QCheckBox*>(button());
    // A partially checked box also returns true from isChecked(), so the mixed state must be
    // tested first.
    if (box != nullptr && box->checkState() == Qt::PartiallyChecked) {
        s.checkStateMixed = true;
    } else {
        s.checked = button()->isChecked();
    }
    s.pressed = button()->isDown();
    return s;
}

QStringList AccessibleClickButton::actionNames() const {
    return QStringList{m_action} + QAccessibleWidget::actionNames();
}

void AccessibleClickButton::doAction(const QString& name) {
    // The return sits outside the enabled test, so a request to a disabled button ends here and
    // never reaches the base class.
    if (name == m_action || name == pressAction() || name == toggleAction()) {
        if (button()->isEnabled()) {
            button()->click();
        }
        return;
    }
    QAccessibleWidget::doAction(name);
}

QStringList AccessibleClickButton::keyBindingsForAction(const QString& name) const {
    if (name == m_action) {
        return {QStringLiteral("Space")};
    }
    return QAccessibleWidget::keyBindingsForAction(name);
}

namespace {

QAccessibleInterface* CheckButtonFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    // Returning null makes Qt ask again with the parent class name, which is how subclasses reach
    // these exact comparisons.
    if (className == QLatin1String("QCheckBox")) {
        return new AccessibleClickButton(static_cast<QCheckBox*>(object), QAccessible::CheckBox,
                                         QAccessibleActionInterface::toggleAction());
    }
    if (className == QLatin1String("QRadioButton")) {
        return new AccessibleClickButton(static_cast<QRadioButton*>(object),
                                         QAccessible::RadioButton,
                                         QAccessibleActionInterface::toggleAction());
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleCheckButtons() {
    static const bool installed = [] {
        QAccessible::installFactory(CheckButtonFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace dsptuner
