/*
 * Shows short notices that close themselves, over two independent paths. Notices creates each
 * widget on first use and reuses it afterwards. One path feeds a non-modal popup that can join a
 * new text to the one still on screen. The other picks the notification area or, failing that, a
 * panel inside the window, at each call, and keeps the current text so that a caller can withdraw
 * just that notice. Single-shot timers end the notices, so the code needs a running event loop.
 */
#include "gui/app/Notices.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/app/Language.h"

namespace dsptuner {

// Closing merely hides the dialog, as WA_DeleteOnClose is not set, so the same popup can be shown
// again. The labels are set last because relabel() needs m_close to exist.
NoticePopup::NoticePopup(Language& language, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_language(language) {
    SetDialogId(this, kNoticeDialogId);
    setModal(false);
    // Keeps the keyboard focus where the user is working when a notice appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setStyleSheet(QStringLiteral("QDialog { background: rgb(240, 250, 255); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new QLabel(this);
    SetControlId(m_text, 1223);
    QFont font = m_text->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    m_text->setFont(font);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(260);
    row->addWidget(m_text, 1);
    layout->addLayout(row);
    m_close = new QPushButton(this);
    SetControlId(m_close, 2);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QDialog::close);
    relabel();
}

void NoticePopup::relabel() {
    setWindowTitle(m_language.pick("信息", "Information"));
    m_close->setText(m_language.pick("关闭", "Close"));
}

int NoticeReadingMs(const QString& text) {
    constexpr int kMinimumMs = 2000;
    constexpr int kPerCharacterMs = 50;
    int weight = 0;
    for (const QChar c : text) {
        // Counts UTF-16 units: five Chinese characters and an ASCII "!" weigh 11, giving 2000 + 50
        // * 11 = 2550 ms. A character stored as a surrogate pair weighs 4.
        weight += c.unicode() >= 0x2E80 ? 2 : 1;
    }
    return kMinimumMs + kPerCharacterMs * weight;
}

void NoticePopup::showNotice(const QString& text, int milliseconds) {
    // The language may have changed since the popup was last shown.
    relabel();
    ++m_shown;
    QString shown = text;
    // Closing by the button leaves the timer running, so visibility is tested too. An identical
    // text is not joined to itself; it just restarts the time.
    if (isVisible() && m_timer.isActive() && !m_last.isEmpty() && m_last != text) {
        shown = m_last + QLatin1Char('\n') + text;
    }
    // Stores the new text alone, not the joined one, so at most two notices are stacked: A, B, C
    // in quick succession ends as B above C.
    m_last = text;
    milliseconds = std::max(milliseconds, NoticeReadingMs(shown));
    m_text->setText(shown);
    adjustSize();
    if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) {
        // Centring uses the popup's own size, so this must follow adjustSize().
        move(owner->frameGeometry().center() - rect().center());
    }
    show();
    raise();
    m_timer.start(std::max(0, milliseconds));
}

QString NoticePopup::text() const {
    return m_text->text();
}

InWindowNotice::InWindowNotice(QWidget* window) : QWidget(window) {
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("inWindowNotice"));
    setStyleSheet(QStringLiteral(
        "#inWindowNotice { background: #fffff0; border: 1px solid #8db2e3; border-radius: 6px; }"
        "QLabel { background: transparent; color: #1f3b66; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 16, 10);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_title = new QLabel(this);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_text = new QLabel(this);
    texts->addWidget(m_title);
    texts->addWidget(m_text);
    layout->addLayout(texts);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    window->installEventFilter(this);
    // An explicit hide keeps the panel from appearing along with its window when that is shown.
    hide();
}

void InWindowNotice::showNotice(const QString& title, const QString& text, int milliseconds) {
    milliseconds = std::max(milliseconds, NoticeReadingMs(title + text));
    m_title->setText(title);
    m_text->setText(text);
    adjustSize();
    place();
    show();
    raise();
    m_timer.start(std::max(0, milliseconds));
}

QString InWindowNotice::title() const {
    return m_title->text();
}

QString InWindowNotice::text() const {
    return m_text->text();
}

void InWindowNotice::place() {
    if (QWidget* window = parentWidget()) {
        // Parent coordinates: a 300x60 panel in a 1000x700 window goes to (684, 600). The panel's
        // size must be settled first.
        move(window->width() - width() - 16, window->height() - height() - 40);
    }
}

bool InWindowNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    // The resize is only observed; the window still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void InWindowNotice::mousePressEvent(QMouseEvent*) {
    m_timer.stop();
    hide();
}

Notices::Notices(Language& language, QObject* parent) : QObject(parent), m_language(language) {
    m_trayTimer.setSingleShot(true);
    connect(&m_trayTimer, &QTimer::timeout, this, &Notices::removeTrayNotice);
}

Notices::~Notices() {
    removeTrayNotice();
}

void Notices::setWindow(QWidget* window) {
    // An existing popup or panel keeps the parent it was created with.
    m_window = window;
}

void Notices::ShowNotice(const QString& text, int milliseconds) {
    // The QPointer turns null if the window has destroyed the popup, and a new one is then made.
    if (m_popup == nullptr) {
        m_popup = new NoticePopup(m_language, m_window);
    }
    m_popup->showNotice(text, milliseconds);
}

void Notices::ShowTrayNotice(const QString& title, const QString& text, int milliseconds) {
    m_trayText = text;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        if (m_tray == nullptr) {
            m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
            // Any click on the icon dismisses the notice.
            connect(m_tray, &QSystemTrayIcon::activated, this, &Notices::removeTrayNotice);
            connect(m_tray, &QSystemTrayIcon::messageClicked, this, &Notices::removeTrayNotice);
        }
        // The icon was hidden when the previous notice ended, so it is shown again before the
        // message.
        m_tray->show();
        m_tray->showMessage(title, text, QSystemTrayIcon::Information, milliseconds);
    } else if (m_window != nullptr) {
        if (m_inWindow == nullptr) {
            m_inWindow = new InWindowNotice(m_window);
        }
        m_inWindow->showNotice(title, text, milliseconds);
    }
    m_trayTimer.start(std::max(0, milliseconds));
}

void Notices::removeTrayNotice() {
    m_trayTimer.stop();
    if (m_tray != nullptr) {
        m_tray->hide();
    }
    if (m_inWindow != nullptr) {
        m_inWindow->hide();
    }
}

void Notices::dismissTrayNotice(const QString& text) {
    // An exact match is needed, so a newer notice with other wording stays.
    if (trayNoticeShown() && m_trayText == text) {
        removeTrayNotice();
    }
}

bool Notices::trayNoticeShown() const {
    return (m_tray != nullptr && m_tray->isVisible()) ||
           (m_inWindow != nullptr && m_inWindow->isVisible());
}

}  // namespace dsptuner
