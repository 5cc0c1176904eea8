#pragma once

// Buttons as the accessibility interface offers them to screen readers and other assistive tools.
//
// Qt's own interface for a checkable button "toggles" it without a click: the box shows the new
// mark but nothing connected to `clicked` runs, so a tool that acts on clicks (every page here:
// a click writes to the processor, a programmatic change must not) would show a setting the
// processor never received. The interface here performs the button's action as a click, exactly
// like the mouse or the space bar.

#include <QAccessibleWidget>

class QAbstractButton;

namespace dsptuner {

class AccessibleClickButton : public QAccessibleWidget {
public:
    // `action` is what a screen reader calls the click: the press action for a push button, the
    // toggle action for a check box or radio button.
    AccessibleClickButton(QAbstractButton* button, QAccessible::Role role, QString action);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString& name) const override;

private:
    QAbstractButton* button() const;

    QString m_action;
};

// Installs the interface for QCheckBox and QRadioButton (and their subclasses) once per process.
void InstallAccessibleCheckButtons();

}  // namespace dsptuner
