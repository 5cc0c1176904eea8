#pragma once

// The questions, message boxes and file dialogs of the shell, behind one interface so the tests
// can answer them. `DialogPrompts` shows the real ones.

#include <QMessageBox>
#include <QString>

namespace dsptuner {

class Prompts {
public:
    virtual ~Prompts() = default;
    // A modal question; returns the button pressed.
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons) = 0;
    // A modal message box with an OK button.
    virtual void message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                         const QString& text) = 0;
    // "Mode Files (*.mode)"; an empty text when cancelled.
    virtual QString openModeFile(QWidget* parent) = 0;
    virtual QString saveModeFile(QWidget* parent, const QString& proposedName) = 0;
};

class DialogPrompts : public Prompts {
public:
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons) override;
    void message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text) override;
    QString openModeFile(QWidget* parent) override;
    QString saveModeFile(QWidget* parent, const QString& proposedName) override;
};

}  // namespace dsptuner
