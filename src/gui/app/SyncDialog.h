#pragma once

// The synchronisation dialog (dialog 347): a marquee and a line of text that keep the user out of
// the window while a read-all or write-all runs. It is modal without running an event loop of its
// own, so the caller returns at once and the end of the transfer (event 1002) closes it.
//
// A 30-second guard closes it when the transfer never ends and emits `timedOut`; the owner then
// tells the user and drops a network link (a USB link is kept: its removal is reported apart).

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;

namespace dsptuner {

class Language;

inline constexpr int kSyncDialogId = 347;
inline constexpr int kSyncGuardMs = 30000;

class SyncDialog : public QDialog {
    Q_OBJECT
public:
    SyncDialog(Language& language, QWidget* parent);

    // `RunSyncDialog`: shows the dialog with `text` (the default text when empty) and starts the
    // guard. While it is open a second call only shows it again.
    void run(const QString& text = QString());
    // The transfer ended (or the link went): stops the guard and closes the dialog.
    void finish();
    bool running() const { return m_running; }

    void setGuardMs(int milliseconds) { m_guard.setInterval(milliseconds); }
    int guardMs() const { return m_guard.interval(); }
    QString text() const;
    QProgressBar* progressBar() const { return m_bar; }

signals:
    // The guard ran out before the transfer ended; the dialog has closed.
    void timedOut();

protected:
    // Only the end of the transfer or the guard closes the dialog: Escape and the window's
    // close button do nothing.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    Language& m_language;
    QLabel* m_text;
    QProgressBar* m_bar;
    QTimer m_guard;  // timer 110
    bool m_running = false;
};

}  // namespace dsptuner
