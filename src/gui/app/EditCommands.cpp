#include "gui/app/EditCommands.h"

#include <QAbstractEventDispatcher>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include "core/Device.h"
#include "core/model/EditHistory.h"
#include "gui/app/DeviceController.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"

namespace dsptuner {

namespace {
constexpr int kNoLinkNoticeMs = 1100;
}  // namespace

EditCommands::EditCommands(Device& device, DeviceController& controller, Notices& notices,
                           Language& language, QWidget& window, std::function<void()> reload)
    : QObject(&window),
      m_device(device),
      m_controller(controller),
      m_notices(notices),
      m_language(language),
      m_reload(std::move(reload)) {
    m_undo = new QAction(&window);
    m_undo->setObjectName(QStringLiteral("undoAction"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_redo = new QAction(&window);
    m_redo->setObjectName(QStringLiteral("redoAction"));
    m_redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // On the window too, so the shortcuts work while the menu is closed.
    window.addAction(m_undo);
    window.addAction(m_redo);
    connect(m_undo, &QAction::triggered, this, &EditCommands::undo);
    connect(m_redo, &QAction::triggered, this, &EditCommands::redo);
    relabel();
    updateActions();

    qApp->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &EditCommands::eventsHandled);
    }
}

EditCommands::~EditCommands() {
    qApp->removeEventFilter(this);
    if (m_mouseGesture) {
        m_device.history.endGesture();
    }
}

void EditCommands::relabel() {
    m_undo->setText(m_language.pick("撤销", "Undo"));
    m_redo->setText(m_language.pick("重做", "Redo"));
}

void EditCommands::updateActions() {
    m_undo->setEnabled(m_device.history.canUndo());
    m_redo->setEnabled(m_device.history.canRedo());
}

void EditCommands::undo() {
    replay(true);
}

void EditCommands::redo() {
    replay(false);
}

void EditCommands::replay(bool undo) {
    // The same check the core makes, told the usual way; the core refuses on its own as well.
    const UndoResult result = !m_controller.isConnected() ? UndoResult::NoLink
                              : undo                      ? UndoEdit(m_device)
                                                          : RedoEdit(m_device);
    switch (result) {
        case UndoResult::Done:
            if (m_reload) {
                m_reload();
            }
            break;
        case UndoResult::NoLink:
            if (undo ? m_device.history.canUndo() : m_device.history.canRedo()) {
                m_notices.ShowNotice(m_language.pick("请先连接设备!", "Please connect device!"),
                                     kNoLinkNoticeMs);
            }
            break;
        case UndoResult::Empty:
            break;
    }
    updateActions();
}

bool EditCommands::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A press travels up the parents that ignore it: the first one begins the gesture.
            if (!m_mouseGesture) {
                m_mouseGesture = true;
                m_device.history.beginGesture();
            }
            m_releaseSeen = false;
            break;
        case QEvent::MouseButtonRelease:
            if (m_mouseGesture &&
                static_cast<const QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                // The control acts on the release too (the last position of a drag, a click):
                // the gesture ends once this event has been handled.
                m_releaseSeen = true;
                postEventsHandled();
            }
            break;
        case QEvent::ShortcutOverride: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            if (!isUndoKey(key) && !isRedoKey(key)) {
                break;
            }
            // Edits made without an event of their own (a timer, a paste from a script) are
            // closed now, so that the key finds the action enabled when there is a step.
            eventsHandled();
            // A text field claims Ctrl+Z for its own typing. With no typing to take back it
            // would swallow the key for nothing: then the key is the window's undo.
            if (textFieldLetsGo(watched, key)) {
                return true;
            }
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            postEventsHandled();
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

bool EditCommands::isUndoKey(const QKeyEvent* key) const {
    return m_undo->shortcuts().contains(QKeySequence(key->keyCombination()));
}

bool EditCommands::isRedoKey(const QKeyEvent* key) const {
    return m_redo->shortcuts().contains(QKeySequence(key->keyCombination()));
}

bool EditCommands::textFieldLetsGo(QObject* watched, const QKeyEvent* key) const {
    const bool undo = isUndoKey(key);
    const QLineEdit* field = qobject_cast<QLineEdit*>(watched);
    if (field == nullptr && qobject_cast<QAbstractSpinBox*>(watched) != nullptr) {
        field = watched->findChild<QLineEdit*>();
    }
    if (field == nullptr) {
        return false;
    }
    return undo ? !field->isUndoAvailable() : !field->isRedoAvailable();
}

void EditCommands::postEventsHandled() {
    // Queued behind the event being filtered, so it runs once that event has been handled, also
    // where no event loop waits in between (a loop that only polls never reports aboutToBlock).
    if (!m_eventsHandledPosted) {
        m_eventsHandledPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_eventsHandledPosted = false;
                eventsHandled();
            },
            Qt::QueuedConnection);
    }
}

void EditCommands::eventsHandled() {
    if (m_mouseGesture && m_releaseSeen) {
        m_mouseGesture = false;
        m_releaseSeen = false;
        m_device.history.endGesture();
    }
    m_device.history.seal();
    updateActions();
}

}  // namespace dsptuner
