#pragma once

// Undo and redo for the main window: the "撤销" / "Undo" and "重做" / "Redo" actions (Ctrl+Z;
// Ctrl+Shift+Z and Ctrl+Y), and the steps the edit history is cut into.
//
// Steps, as the user sees them: everything a mouse press starts until its release has been
// handled (a slider or curve drag, a click on a box or button) is one gesture; anything else
// (a key press, a typed field, a menu command) is closed as one step once the events it caused
// have been handled: when the event loop is about to wait again, or right after a key, wheel or
// release event has been handled. Operations that write many
// things for one command (an EQ paste, reset or filter import) bracket themselves as well.
//
// Undo and redo send the recorded values through the core's write operations; without a link
// they are refused with "请先连接设备!" / "Please connect device!" and the step stays. After
// either, the control surface and the open page reload as after a synchronisation. In a text
// field with typing to take back, Ctrl+Z undoes the typing first, as text fields do.

#include <QObject>
#include <functional>

class QAction;
class QKeyEvent;
class QWidget;

namespace dsptuner {

class Device;
class DeviceController;
class Language;
class Notices;

class EditCommands : public QObject {
    Q_OBJECT
public:
    // `window`: the shortcuts' window. `reload`: the refresh that follows a synchronisation.
    EditCommands(Device& device, DeviceController& controller, Notices& notices, Language& language,
                 QWidget& window, std::function<void()> reload);
    ~EditCommands() override;

    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }

    void undo();
    void redo();
    void relabel();
    // Enables the actions by what the history holds.
    void updateActions();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void replay(bool undo);
    // The event loop is about to wait: the events of the last user action have been handled.
    void eventsHandled();
    void postEventsHandled();
    // Whether `key` is an undo or redo shortcut arriving at a text field that has no typing of
    // its own to undo or redo (then the window's undo or redo takes it).
    bool textFieldLetsGo(QObject* watched, const QKeyEvent* key) const;
    bool isUndoKey(const QKeyEvent* key) const;
    bool isRedoKey(const QKeyEvent* key) const;

    Device& m_device;
    DeviceController& m_controller;
    Notices& m_notices;
    Language& m_language;
    std::function<void()> m_reload;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    bool m_mouseGesture = false;  // a press has begun a gesture
    bool m_releaseSeen = false;   // its release arrived; the gesture ends once it was handled
    bool m_eventsHandledPosted = false;
};

}  // namespace dsptuner
