/*
 * Gives check boxes and radio buttons an accessibility interface whose toggle and press actions
 * both run the button's click(). The installed factory picks the role from the class name Qt
 * passes in and creates the wrapper. The wrapper stores nothing of its own: name, check mark and
 * pressed state are derived from the widget on each query.
 */
#include "gui/controls/AccessibleCheckButtons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QRadioButton>

namespace dsptuner {

namespace {

class AccessibleCheckButton : public QAccessibleWidget {
public:
    AccessibleCheckButton(QAbstractButton* button, QAccessible::Role role)
        : QAccessibleWidget(button, role) {}

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) {
            // Used when the base class has no name to offer; the mnemonic mark is dropped, so
            // "&Bypass" becomes "Bypass".
            s = button()->text();
            s.remove(QLatin1Char('&'));
        }
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        const auto* box = qobject_cast<const QCheckBox*>(button());
        // Mixed and checked exclude each other here: isChecked() is true for a partially checked
        // box too, so reading it first would announce a full check mark.
        if (box != nullptr && box->checkState() == Qt::PartiallyChecked) {
            s.checkStateMixed = true;
        } else {
            s.checked = button()->isChecked();
        }
        s.pressed = button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Both names count as handled even when the button is disabled, which keeps the base class
        // from acting on them.
        if (name == toggleAction() || name == pressAction()) {
            if (button()->isEnabled()) {
                button()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == toggleAction()) {
            return {QStringLiteral("Space")};
        }
        return QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
};

QAccessibleInterface* CheckButtonFactory(const QString& className, QObject* object) {
    // Declines null and non-widget objects before the casts below, which do no checking
    // themselves.
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    if (className == QLatin1String("QCheckBox")) {
        return new AccessibleCheckButton(static_cast<QCheckBox*>(object), QAccessible::CheckBox);
    }
    if (className == QLatin1String("QRadioButton")) {
        return new AccessibleCheckButton(static_cast<QRadioButton*>(object),
                                         QAccessible::RadioButton);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleCheckButtons() {
    // The initialiser of a static local runs once, so repeated calls add no second factory entry.
    static const bool installed = [] {
        QAccessible::installFactory(CheckButtonFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace dsptuner
