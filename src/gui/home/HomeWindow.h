#pragma once

// The home-automation window ("智能插座", dialog 479): three tabs (the sockets, the scene editor,
// the infrared key lists), the power-on and power-off scene buttons and the service buttons
// (Z-Wave reset, help). Every action goes through the Z-Wave link; long ones run behind the
// wait dialog, which opens only when the operation has not finished after its delay.
//
// Events: the link's 3024/3025 arrive through the main view's `zwaveEvent` (queued on the
// user-interface thread) and are handed to `handleZwaveEvent`. Nothing here waits on the link.
//
// Lifetime: created on the first opening and kept (closing hides it). Its children (the wait
// dialog, the socket dialogs) are window-modal and opened with open(); `closeChildren` closes
// them, and the pending operation's timer is a member, so it ends with the window.
//
// The pending operation itself (what answers it, how it is given up) is ZwaveOperation in the
// core; the device list tab and its actions are in HomeDevices.cpp.

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <array>
#include <optional>
#include <vector>

#include "core/common/Events.h"
#include "core/home/ZwaveLink.h"
#include "core/home/ZwaveOperation.h"
#include "gui/home/HomeDialogs.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;

namespace dsptuner {

class KeyListStore;
class KeyListTab;
class Language;
class SceneEditor;
struct PageContext;

// The device list tab (481): one icon per socket, a click controls it, a right click (or the
// menu key) edits it; remove and add below.
class DevicesTab : public QWidget {
    Q_OBJECT
public:
    explicit DevicesTab(QWidget* parent);
    QListWidget* list() const { return m_list; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* addButton() const { return m_add; }

private:
    friend class HomeWindow;
    QListWidget* m_list;
    QPushButton* m_remove;
    QPushButton* m_add;
};

class HomeWindow : public QDialog {
    Q_OBJECT
public:
    enum Tab { DevicesPage = 0, ScenesPage = 1, KeysPage = 2 };

    HomeWindow(PageContext& context, ZwaveLink& link, KeyListStore& keys, QWidget* parent);
    ~HomeWindow() override;

    PageContext& context() { return m_context; }
    Language& language();
    ZwaveLink& link() { return m_link; }
    KeyListStore& keys() { return m_keys; }

    // Every opening: texts, lists, centred on `centre`, shown; 200 ms later the Z-Wave read-all
    // when the link is up and not yet synchronised.
    void present(const QPoint& centre);
    void relabel();
    // Refills the three tabs from the mirrors.
    void refreshLists();
    // False (the tab stays) when the scene editor has unsaved edits the user keeps.
    bool selectTab(int tab);
    int currentTab() const;

    void handleZwaveEvent(Event event, int w, int l);
    // A USB device arrived: the children close first, then the window, without questions.
    void closeForArrival();
    void closeChildren();

    // ---- what the tabs use ----
    // The link is up, else the notice "请先连接设备!" and false.
    bool requireLink();
    void notice(const QString& text);
    // Starts a level or key command and arms the wait dialog after `delayMs`.
    bool startOperationWithWait(const QString& text, uint8_t function, int node, int value,
                                int delayMs);
    // The slot a learn request for `node` will mark learned when the node reports it.
    void setLearning(int node, int slot);
    // Opens a child window-modal and remembers it for closeChildren().
    void openChild(QDialog* child);
    QString socketName(int node) const;
    // The self-closing notice, kept up until the scene run, read-all or reset reports its end.
    void showProgressPopup(const QString& text);
    bool operationPending() const { return m_operation.active(); }
    // What the last operation ended with (shown in the wait dialog or as a notice); empty when
    // it ended without a word.
    QString lastOutcome() const { return m_lastOutcome; }

    // ---- the window's actions ----
    void runPowerScene(bool on);
    void resetNetwork();
    void showHelp();
    void addDevice();
    void editDevice(int node);
    void removeDevice();
    void controlDevice(int node);
    void setDeviceLevel(int node, int level);

    DevicesTab* devicesTab() const { return m_devices; }
    SceneEditor* sceneEditor() const { return m_scenes; }
    KeyListTab* keyListTab() const { return m_keyList; }
    WaitDialog* waitDialog() const { return m_wait; }
    QPushButton* tabButton(int tab) const { return m_tabButtons[static_cast<size_t>(tab)]; }
    QPushButton* powerOnButton() const { return m_powerOn; }
    QPushButton* powerOffButton() const { return m_powerOff; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* helpButton() const { return m_help; }
    QList<QDialog*> openChildren() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildDevicesTab();
    void refreshDevices();
    void showWaitDialog();
    void showWaitText(const QString& text);
    // The operation is over: the wait dialog closes (after a moment when it shows `text`, else
    // the text is a notice).
    void endOperation(const QString& text = QString(), bool error = false);
    void abortOperation(bool timedOut);
    void onInclusionEvent(int w, int l);
    void onSendDataEvent(int l);
    void onNodeReport(int l);
    void onProgress(int w, int l);
    void startReadAllIfNeeded();
    void hideProgressPopup();
    void styleTabButtons();
    // The checks of the device edit dialog's OK: nullopt to go on, else whether it closes.
    std::optional<bool> vetDeviceRecord(const NodeRecord& record);

    PageContext& m_context;
    ZwaveLink& m_link;
    KeyListStore& m_keys;
    ZwaveOperation m_operation;
    QString m_pendingText;  // what the wait dialog shows for the pending operation
    QTimer m_waitTimer;     // opens the wait dialog when an operation takes longer than its delay
    QTimer m_readAllTimer;  // 200 ms after opening
    QPointer<WaitDialog> m_wait;
    std::vector<QPointer<QDialog>> m_children;
    std::array<QPushButton*, 3> m_tabButtons{};
    QStackedWidget* m_stack = nullptr;
    DevicesTab* m_devices;
    SceneEditor* m_scenes;
    KeyListTab* m_keyList;
    QPushButton* m_powerOn;
    QPushButton* m_powerOff;
    QPushButton* m_reset;
    QPushButton* m_help;
    bool m_pausedPolling = false;
    bool m_pollingWasOn = false;
    bool m_forceClose = false;
    bool m_progressShown = false;
    QString m_lastOutcome;
};

}  // namespace dsptuner
