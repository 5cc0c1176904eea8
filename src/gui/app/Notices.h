#pragma once

// The two kinds of short notice: `ShowNotice`, the reusable self-closing popup (dialog 344), and
// `ShowTrayNotice`, the notification-area balloon, shown in the main window itself where the
// desktop has no notification area.

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QLabel;
class QPushButton;
class QSystemTrayIcon;

namespace dsptuner {

class Language;

inline constexpr int kNoticeDialogId = 344;

// How long a notice stays at least: 2 s, plus reading time for its length (a Chinese character
// counts as two of another script).
int NoticeReadingMs(const QString& text);

class NoticePopup : public QDialog {
    Q_OBJECT
public:
    NoticePopup(Language& language, QWidget* parent);

    // Shows `text` and restarts the close timer with `milliseconds`, or longer when the text
    // needs longer to be read (NoticeReadingMs). A different notice still on screen stays above
    // the new one instead of vanishing unread: a failure is never hidden by the next hint.
    void showNotice(const QString& text, int milliseconds);
    QString text() const;
    int remainingMs() const { return m_timer.remainingTime(); }
    int intervalMs() const { return m_timer.interval(); }
    // How many notices this popup has shown.
    int shownCount() const { return m_shown; }

private:
    void relabel();

    Language& m_language;
    QLabel* m_text;
    QPushButton* m_close;
    QTimer m_timer;
    int m_shown = 0;
    QString m_last;  // the notice asked for last
};

// A notice shown inside a window when there is no notification area: a small framed panel at the
// window's lower right corner that removes itself after its time.
class InWindowNotice : public QWidget {
    Q_OBJECT
public:
    explicit InWindowNotice(QWidget* window);
    void showNotice(const QString& title, const QString& text, int milliseconds);
    QString title() const;
    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void place();

    QLabel* m_title;
    QLabel* m_text;
    QTimer m_timer;
};

class Notices : public QObject {
    Q_OBJECT
public:
    explicit Notices(Language& language, QObject* parent = nullptr);
    ~Notices() override;

    // The window that owns the popups (the main window); may be set later.
    void setWindow(QWidget* window);

    void ShowNotice(const QString& text, int milliseconds);
    void ShowTrayNotice(const QString& title, const QString& text, int milliseconds);
    void removeTrayNotice();
    // Removes the tray notice only while it still shows `text` (a later notice stays).
    void dismissTrayNotice(const QString& text);
    QString trayNoticeText() const { return trayNoticeShown() ? m_trayText : QString(); }

    NoticePopup* popup() const { return m_popup; }
    InWindowNotice* inWindowNotice() const { return m_inWindow; }
    bool trayNoticeShown() const;

private:
    Language& m_language;
    QPointer<QWidget> m_window;
    QPointer<NoticePopup> m_popup;
    QPointer<InWindowNotice> m_inWindow;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer m_trayTimer;  // removes the tray icon after the notice's time
    QString m_trayText;
};

}  // namespace dsptuner
