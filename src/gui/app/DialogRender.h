#pragma once

// Renders of single dialogs for the documentation (`dsptuner --screenshot FILE --dialog NAME`):
// without a display there is no window manager to draw a title bar, so one is drawn here, in the
// same font metrics the box was sized for, to show that every title fits.

#include <QImage>
#include <QPointer>

#include "gui/app/Prompts.h"

namespace dsptuner {

// Shows the shell's boxes without waiting for an answer (each question is answered with
// `answer`) and keeps the last one open for the render.
class RenderPrompts : public Prompts {
public:
    QMessageBox::StandardButton answer = QMessageBox::Cancel;

    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons) override;
    void message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text) override;
    QString openModeFile(QWidget*) override { return QString(); }
    QString saveModeFile(QWidget*, const QString&) override { return QString(); }

    QMessageBox* lastBox() const { return m_last; }

private:
    void keep(QMessageBox* box);
    QPointer<QMessageBox> m_last;
};

// The window's contents under a drawn title bar with its caption, icon and close button.
QImage RenderWithTitleBar(QWidget* window);

}  // namespace dsptuner
