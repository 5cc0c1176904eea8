/*
 * Asks the user questions and for preset paths through modal Qt dialogs. The message boxes get
 * their title from BoxTitle() and are then widened by FitTitle(), in that order, since the width
 * is measured from the final title. The two file dialogs start in presetFolder() and hand an
 * accepted path to remember(), so the next dialog opens where the last one ended.
 */
#include "gui/app/Prompts.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QStyle>
#include <algorithm>

#include "gui/app/AppSettings.h"

namespace dsptuner {

namespace {
const QString kModeFilter = QStringLiteral("Mode Files (*.mode)");
}

// Adds up the caption in the enlarged bold font, two squares as high as the title bar for icon and
// close button, and 64 pixels of margin. A caption of 200 pixels under a 30 pixel title bar gives
// 200 + 60 + 64 = 324.
int TitleBarWidth(const QString& title) {
    // Title bars commonly use a bold face a little larger than the dialog's; leave room for the
    // window icon, the close button and the frame on top of the caption itself.
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    const int closeAndIcon = 2 * QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QFontMetrics(font).horizontalAdvance(title) + closeAndIcon + 64;
}

// Appends a row of zero height across all columns, as wide as the title needs. Each call would
// append another row.
void FitTitle(QMessageBox* box) {
    // The grid is how QMessageBox arranges itself inside; if the cast fails, the box just keeps
    // its natural width.
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (grid == nullptr || box->windowTitle().isEmpty()) {
        return;
    }
    // The box fixes its own size from its layout when shown: a spacer row is what widens it.
    grid->addItem(new QSpacerItem(TitleBarWidth(box->windowTitle()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// A title of blanks only counts as empty, but any other title is returned as given, without
// trimming.
QString BoxTitle(const QString& title, QWidget* parent) {
    if (!title.trimmed().isEmpty()) {
        return title;
    }
    // Without a title the window manager shows the program's name, cut short in a small box.
    const QWidget* window = parent != nullptr ? parent->window() : nullptr;
    if (window != nullptr && !window->windowTitle().isEmpty()) {
        return window->windowTitle();
    }
    return QApplication::applicationDisplayName();
}

// The box is created on the heap: a parent deletes it along with itself, while without a parent
// the caller has to delete it.
QMessageBox* NewMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons, QWidget* parent) {
    auto* box = new QMessageBox(icon, BoxTitle(title, parent), text, buttons, parent);
    FitTitle(box);
    return box;
}

// Only the number of captions reaches question(), not their text. With three captions Yes gives 0,
// No gives 1 and Cancel gives 2; captions after the third are not offered.
int Prompts::choose(QWidget* parent, const QString& title, const QString& text,
                    const QStringList& buttons, int escapeIndex) {
    static constexpr QMessageBox::StandardButton kStand[] = {QMessageBox::Yes, QMessageBox::No,
                                                             QMessageBox::Cancel};
    QMessageBox::StandardButtons offered;
    for (qsizetype i = 0; i < std::min<qsizetype>(buttons.size(), 3); ++i) {
        offered |= kStand[i];
    }
    const QMessageBox::StandardButton answer = question(parent, title, text, offered);
    for (qsizetype i = 0; i < std::min<qsizetype>(buttons.size(), 3); ++i) {
        if (answer == kStand[i]) {
            return static_cast<int>(i);
        }
    }
    // An answer that matches no offered button counts as closing the box.
    return escapeIndex;
}

int DialogPrompts::choose(QWidget* parent, const QString& title, const QString& text,
                          const QStringList& buttons, int escapeIndex) {
    QMessageBox box(QMessageBox::Question, BoxTitle(title, parent), text, QMessageBox::NoButton,
                    parent);
    // Kept in the order of the captions, because the box may arrange its buttons on screen by
    // role.
    QList<QAbstractButton*> pressed;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The escape test comes first, so with escapeIndex 0 the first button gets the reject
        // role, not the accept role.
        const QMessageBox::ButtonRole role = i == escapeIndex ? QMessageBox::RejectRole
                                             : i == 0         ? QMessageBox::AcceptRole
                                                              : QMessageBox::ActionRole;
        pressed.append(box.addButton(buttons[i], role));
    }
    // An index outside the list, such as -1, names no escape or default button. Otherwise one
    // button is both, so pressing Enter at once answers the same as Escape.
    if (escapeIndex >= 0 && escapeIndex < pressed.size()) {
        box.setEscapeButton(pressed[escapeIndex]);
        box.setDefaultButton(qobject_cast<QPushButton*>(pressed[escapeIndex]));
    }
    FitTitle(&box);
    box.exec();
    // If no listed button was clicked the search gives -1, which becomes escapeIndex.
    const qsizetype index = pressed.indexOf(box.clickedButton());
    return index < 0 ? escapeIndex : static_cast<int>(index);
}

QMessageBox::StandardButton DialogPrompts::question(QWidget* parent, const QString& title,
                                                    const QString& text,
                                                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::Question, BoxTitle(title, parent), text, buttons, parent);
    FitTitle(&box);
    // With standard buttons exec() returns the value of the button pressed, which is what makes
    // the cast valid.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void DialogPrompts::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                            const QString& text) {
    QMessageBox box(icon, BoxTitle(title, parent), text, QMessageBox::Ok, parent);
    FitTitle(&box);
    box.exec();
}

// The stored folder is checked on disk at each call, so one that has been removed falls back to
// the documents folder, and to the home folder if the system names none.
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

// Stores the folder that holds the file, not the file: /data/sets/a.mode leaves /data/sets.
void DialogPrompts::remember(const QString& path) {
    if (m_settings != nullptr && !path.isEmpty()) {
        m_settings->setPresetFolder(QFileInfo(path).absolutePath());
    }
}

QString DialogPrompts::openModeFile(QWidget* parent) {
    QFileDialog dialog(parent, QString(), presetFolder(), kModeFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Keeps the user from renaming, deleting or creating entries from within the open dialog.
    dialog.setOption(QFileDialog::ReadOnly);
    // A cancelled dialog returns before remember(), so the stored folder stays as it was.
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
    // A name typed without a suffix gets this one: "live" becomes "live.mode".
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
