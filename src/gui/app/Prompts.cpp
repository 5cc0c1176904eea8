#include "gui/app/Prompts.h"

#include <QFileDialog>

namespace dsptuner {

namespace {
const QString kModeFilter = QStringLiteral("Mode Files (*.mode)");
}

QMessageBox::StandardButton DialogPrompts::question(QWidget* parent, const QString& title,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void DialogPrompts::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                            const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

QString DialogPrompts::openModeFile(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), kModeFilter, nullptr,
                                        QFileDialog::ReadOnly);
}

QString DialogPrompts::saveModeFile(QWidget* parent, const QString& proposedName) {
    QFileDialog dialog(parent, QString(), proposedName, kModeFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("mode"));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().first();
}

}  // namespace dsptuner
