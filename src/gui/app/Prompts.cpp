#include "gui/app/Prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QStyle>

#include "gui/app/AppSettings.h"

namespace dsptuner {

namespace {
const QString kModeFilter = QStringLiteral("Mode Files (*.mode)");
}

int TitleBarWidth(const QString& title) {
    // Title bars commonly use a bold face a little larger than the dialog's; leave room for the
    // window icon, the close button and the frame on top of the caption itself.
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    const int closeAndIcon = 2 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QFontMetrics(font).horizontalAdvance(title) + closeAndIcon + 64;
}

void FitTitle(QMessageBox* box) {
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (grid == nullptr || box->windowTitle().isEmpty()) {
        return;
    }
    // The box fixes its own size from its layout when shown: a spacer row is what widens it.
    grid->addItem(new QSpacerItem(TitleBarWidth(box->windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

QMessageBox* NewMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons, QWidget* parent) {
    auto* box = new QMessageBox(icon, title, text, buttons, parent);
    FitTitle(box);
    return box;
}

QMessageBox::StandardButton DialogPrompts::question(QWidget* parent, const QString& title,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    FitTitle(&box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void DialogPrompts::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                            const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    FitTitle(&box);
    box.exec();
}

QString DialogPrompts::presetFolder() const {
    if (m_settings != nullptr) {
        const QString folder = m_settings->presetFolder();
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

void DialogPrompts::remember(const QString& path) {
    if (m_settings != nullptr && !path.isEmpty()) {
        m_settings->setPresetFolder(QFileInfo(path).absolutePath());
    }
}

QString DialogPrompts::openModeFile(QWidget* parent) {
    QFileDialog dialog(parent, QString(), presetFolder(), kModeFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    const QString path = dialog.selectedFiles().first();
    remember(path);
    return path;
}

QString DialogPrompts::saveModeFile(QWidget* parent, const QString& proposedName) {
    const QString folder = presetFolder();
    QFileDialog dialog(parent, QString(), folder, kModeFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("mode"));
    dialog.selectFile(QDir(folder).filePath(proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    const QString path = dialog.selectedFiles().first();
    remember(path);
    return path;
}

}  // namespace dsptuner
