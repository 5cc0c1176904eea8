#pragma once

// The questions, message boxes and file dialogs of the shell, behind one interface so the tests
// can answer them. `DialogPrompts` shows the real ones.

#include <QMessageBox>
#include <QString>

namespace dsptuner {

class AppSettings;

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
    // A modal choice between buttons with their own captions (at most three); returns the index
    // of the one pressed, `escapeIndex` when the box is closed. Without an override the choice is
    // answered through `question`: Yes, No and Cancel stand for the first, second and third.
    virtual int choose(QWidget* parent, const QString& title, const QString& text,
                       const QStringList& buttons, int escapeIndex);
    // "Mode Files (*.mode)"; an empty text when cancelled.
    virtual QString openModeFile(QWidget* parent) = 0;
    virtual QString saveModeFile(QWidget* parent, const QString& proposedName) = 0;
};

// `title`, or for an empty one the title of `parent`'s window (else the program's name): every
// box has a title of its own.
QString BoxTitle(const QString& title, QWidget* parent);
// A message box (not yet shown) at least as wide as its title needs: a box sizes itself to its
// text, and a short text under a long title would leave the title cut off in the title bar.
QMessageBox* NewMessageBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                           QMessageBox::StandardButtons buttons, QWidget* parent);
// The width a window needs for `title` in its title bar (caption, icon, close button, margins).
int TitleBarWidth(const QString& title);
// Widens `box` so its title fits; call once its texts and buttons are set.
void FitTitle(QMessageBox* box);

class DialogPrompts : public Prompts {
public:
    // `settings` (may be null) keeps the folder last used for presets, where the file dialogs
    // start; without one, or when that folder is gone, they start in the user's documents.
    explicit DialogPrompts(AppSettings* settings = nullptr) : m_settings(settings) {}

    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons) override;
    void message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text) override;
    int choose(QWidget* parent, const QString& title, const QString& text,
               const QStringList& buttons, int escapeIndex) override;
    QString openModeFile(QWidget* parent) override;
    QString saveModeFile(QWidget* parent, const QString& proposedName) override;

    // The folder the preset dialogs start in.
    QString presetFolder() const;

private:
    void remember(const QString& path);

    AppSettings* m_settings;
};

}  // namespace dsptuner
