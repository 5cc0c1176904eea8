/*
 * Blocks the application's windows while a transfer runs and guards against one that never ends.
 * run() fills in the texts, starts the single-shot guard and shows the dialog; finish() undoes
 * this, called either by the owner or by the guard's timeout. m_running links the two and makes
 * closeEvent() refuse a close in between.
 */
#include "gui/app/SyncDialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "gui/app/Language.h"

namespace dsptuner {

SyncDialog::SyncDialog(Language& language, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_language(language) {
    SetDialogId(this, kSyncDialogId);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("QDialog { background: rgb(240, 250, 255); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(320);
    layout->addWidget(m_text);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0);  // a marquee: the transfer's length is not known in advance
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(16);
    layout->addWidget(m_bar);

    m_guard.setSingleShot(true);
    m_guard.setInterval(kSyncGuardMs);
    connect(&m_guard, &QTimer::timeout, this, [this] {
        // Finishing first means that slots of timedOut find the dialog hidden and running() false,
        // so they may call run() again.
        finish();
        emit timedOut();
    });
}

void SyncDialog::run(const QString& text) {
    // A repeated call keeps the first text and does not restart the guard, so the time limit
    // counts from the first call.
    if (!m_running) {
        m_running = true;
        setWindowTitle(m_language.pick("同步过程", "Synchronize"));
        m_text->setText(text.isEmpty() ? m_language.pick("当前正在与机器同步数据,请稍候......",
                                                         "Please wait a moment…")
                                       : text);
        m_bar->setAccessibleName(m_language.pick("同步进度", "Synchronisation progress"));
        m_guard.start();
        adjustSize();
        if (QWidget* owner = parentWidget()) {
            // adjustSize() must come first, because rect() supplies the half size: an owner
            // centred at 640,400 and a dialog centre of 180,60 put the corner at 460,340.
            move(owner->frameGeometry().center() - rect().center());
        }
    }
    show();
    raise();
    activateWindow();
}

void SyncDialog::finish() {
    m_guard.stop();
    m_running = false;
    hide();
}

QString SyncDialog::text() const {
    return m_text->text();
}

void SyncDialog::closeEvent(QCloseEvent* event) {
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace dsptuner
