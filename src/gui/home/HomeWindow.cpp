/*
 * Drives the home-automation window: a stack of pages with tab buttons, side buttons for scenes,
 * reset and help, and the dialogs opened over them. An operation on a socket begins in
 * startOperationWithWait(), which hands it to m_operation and starts m_waitTimer; the wait dialog
 * opens if the operation outlives the delay. Controller answers enter through handleZwaveEvent(),
 * m_operation interprets them, and endOperation() or abortOperation() clears the operation and
 * lets go of the dialog. Read-all, reset and the power scenes go to m_link instead, behind a
 * progress popup that onProgress() takes down.
 */
#include "gui/home/HomeWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "core/Device.h"
#include "core/model/ModelProfiles.h"
#include "core/remote/KeyList.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/home/HomeDialogs.h"
#include "gui/home/KeyListTab.h"
#include "gui/home/SceneEditor.h"
#include "gui/pages/PageContext.h"

namespace dsptuner {
namespace {

constexpr int kNoticeMs = 1100;
constexpr int kReadAllDelayMs = 200;
constexpr int kFailureShownMs = 1000;
constexpr int kProgressPopupMs = 60000;  // closed by the operation's end long before
constexpr int kPowerOnScene = 4;
constexpr int kPowerOffScene = 5;

// Control ids of the window's buttons (the language table and the tests key on them).
constexpr int kTabButtonIds[] = {1074, 1077, 1080};  // devices, scenes, remote keys
constexpr int kPowerOnButtonId = 1068;
constexpr int kPowerOffButtonId = 1069;
constexpr int kResetButtonId = 1078;
constexpr int kHelpButtonId = 1079;

// One remote-control report with its text in both languages; onNodeReport() finds the row by
// comparing `value` with the report it was given.
struct ReportText {
    int value;
    const char* zh;
    const char* en;
};
// A report without a row here is passed over by onNodeReport(): the wait text stays and the
// operation is not ended, so a new report that should end one needs a row as well.
constexpr ReportText kReports[] = {
    {static_cast<int>(RemoteReport::Ready), "准备就绪，请按下遥控器按键",
     "Ready, press the key on the remote control"},
    {static_cast<int>(RemoteReport::Learned), "学习完成", "Learning finished"},
    {static_cast<int>(RemoteReport::CheckError), "校验错误，请重新学习",
     "Check error, please learn again"},
    {static_cast<int>(RemoteReport::KeyTimeout), "等待遥控器按键超时",
     "No key arrived from the remote control"},
    {static_cast<int>(RemoteReport::Sent), "遥控按键发射成功", "Key sent"},
    {static_cast<int>(RemoteReport::SendFailed), "遥控按键发射失败", "Sending the key failed"},
};

}  // namespace

// Order matters here: the pages must exist before buildDevicesTab() and relabel() reach into them,
// and selectTab() comes last because it needs the filled stack and the tab buttons.
HomeWindow::HomeWindow(PageContext& context, ZwaveLink& link, KeyListStore& keys, QWidget* parent)
    : QDialog(parent), m_context(context), m_link(link), m_keys(keys), m_operation(link) {
    SetDialogId(this, kHomeWindowId);
    setObjectName(QStringLiteral("HomeWindow"));
    // The id selector keeps the background on this dialog, because a style sheet also cascades to
    // child widgets; the transparent labels let that background show through.
    setStyleSheet(
        QStringLiteral("QDialog#HomeWindow { background: rgb(240, 250, 255); }"
                       "QLabel { background: transparent; }"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(820, 560);

    auto* tabRow = new QHBoxLayout;
    // The index ties three things together: the entry in kTabButtonIds, the button, and the page
    // number in m_stack. A new tab has to be added at the same position in each.
    for (size_t i = 0; i < m_tabButtons.size(); ++i) {
        auto* button = new QPushButton(this);
        SetControlId(button, kTabButtonIds[i]);
        button->setCheckable(true);
        // Auto-exclusive siblings uncheck one another, so selectTab() only has to check the new
        // button.
        button->setAutoExclusive(true);
        button->setMinimumHeight(32);
        const int tab = static_cast<int>(i);
        // On the toggle, not the click: the accessibility interface's toggle action (and any
        // other way of checking the button) turns the page as a click does.
        connect(button, &QPushButton::toggled, this, [this, tab](bool checked) {
            // The page comparison stops a loop: selectTab() switches the stack before it checks
            // the button, so the toggle it causes finds the page already current and goes no
            // further. The uncheck of the previous button is ignored too.
            if (checked && m_stack != nullptr && m_stack->currentIndex() != tab) {
                selectTab(tab);
            }
        });
        m_tabButtons[i] = button;
        tabRow->addWidget(button);
    }
    tabRow->addStretch();

    m_stack = new QStackedWidget(this);
    m_devices = new DevicesTab(this);
    m_scenes = new SceneEditor(*this);
    m_keyList = new KeyListTab(*this);
    // The order of insertion gives the page numbers 0, 1 and 2 that the tab buttons pass to
    // selectTab().
    m_stack->addWidget(m_devices);
    m_stack->addWidget(m_scenes);
    m_stack->addWidget(m_keyList);

    m_powerOn = new QPushButton(this);
    SetControlId(m_powerOn, kPowerOnButtonId);
    m_powerOff = new QPushButton(this);
    SetControlId(m_powerOff, kPowerOffButtonId);
    for (QPushButton* button : {m_powerOn, m_powerOff}) {
        button->setMinimumSize(150, 64);
        QFont font = button->font();
        font.setPointSizeF(font.pointSizeF() * 1.3);
        font.setBold(true);
        button->setFont(font);
    }
    m_reset = new QPushButton(this);
    SetControlId(m_reset, kResetButtonId);
    m_help = new QPushButton(this);
    SetControlId(m_help, kHelpButtonId);

    auto* side = new QVBoxLayout;
    side->addWidget(m_powerOn);
    side->addWidget(m_powerOff);
    side->addStretch();
    side->addWidget(m_reset);
    side->addWidget(m_help);
    auto* main = new QVBoxLayout;
    main->addLayout(tabRow);
    main->addWidget(m_stack, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(main, 1);
    layout->addLayout(side);

    connect(m_powerOn, &QPushButton::clicked, this, [this] { runPowerScene(true); });
    connect(m_powerOff, &QPushButton::clicked, this, [this] { runPowerScene(false); });
    connect(m_reset, &QPushButton::clicked, this, &HomeWindow::resetNetwork);
    connect(m_help, &QPushButton::clicked, this, &HomeWindow::showHelp);
    buildDevicesTab();

    // Single shot: the wait dialog is tried once per start, and stopping the timer is enough to
    // keep it from opening for an operation that ended quickly.
    m_waitTimer.setSingleShot(true);
    connect(&m_waitTimer, &QTimer::timeout, this, &HomeWindow::showWaitDialog);
    m_readAllTimer.setSingleShot(true);
    connect(&m_readAllTimer, &QTimer::timeout, this, &HomeWindow::startReadAllIfNeeded);
    connect(&m_context.language, &Language::changed, this, [this] {
        // relabel() applies the language table, so a change signalled while no table is loaded is
        // left alone.
        if (m_context.language.tableLoaded()) {
            relabel();
        }
    });
    relabel();
    selectTab(DevicesPage);
}

HomeWindow::~HomeWindow() {
    m_waitTimer.stop();
    // An add or remove still waiting for a button press is ended on the controller.
    if (m_operation.active()) {
        // With false no message box is raised while the window is being destroyed.
        abortOperation(false);
    }
    closeChildren();
}

Language& HomeWindow::language() {
    return m_context.language;
}

// Shows the window centred on `centre`, or just brings it to the front if it is already open.
void HomeWindow::present(const QPoint& centre) {
    relabel();
    refreshLists();
    if (!isVisible()) {
        // Saved only when the window was hidden. A second present() on the open window would
        // otherwise record the paused state as the user's setting, and hideEvent() would then
        // leave polling off.
        m_pollingWasOn = m_context.levelPolling();
        m_pausedPolling = true;
        m_context.setLevelPolling(false);
        // rect() starts at 0,0, so its centre is the offset from the corner: at 820 x 560 it is
        // (409, 279), and a centre of (1000, 600) puts the window at (591, 321).
        move(centre - rect().center());
    }
    show();
    raise();
    activateWindow();
    m_readAllTimer.start(kReadAllDelayMs);
}

// Sets the texts in layers: the built-in captions first, then the language table over them, and
// the accessible names at the end, so that screen readers get the caption that is finally shown.
// Moving the accessible names up would leave them with the earlier text.
void HomeWindow::relabel() {
    const Language& language = m_context.language;
    setWindowTitle(language.pick("智能家居", "Smart Home"));
    m_tabButtons[0]->setText(language.pick("设备列表", "Devices"));
    m_tabButtons[1]->setText(language.pick("情景列表", "Scenes"));
    m_tabButtons[2]->setText(language.pick("遥控学习", "Remote keys"));
    m_powerOn->setText(language.pick("开机情景", "Power on"));
    m_powerOff->setText(language.pick("关机情景", "Power off"));
    m_reset->setText(language.pick("ZWAVE复位", "Z-Wave reset"));
    m_help->setText(language.pick("帮助中心", "Help"));
    m_devices->m_remove->setText(language.pick("删除设备", "Remove device"));
    m_devices->m_add->setText(language.pick("添加设备", "Add device"));
    m_devices->m_list->setAccessibleName(language.pick("设备列表", "Devices"));
    ApplyLanguageTable(this, kHomeWindowId, language.table());
    ApplyLanguageTable(m_devices, kDevicesTabId, language.table());
    NameButtonsForScreenReaders(m_devices);
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{m_tabButtons[0], m_tabButtons[1], m_tabButtons[2],
                                                 m_powerOn, m_powerOff, m_reset, m_help}) {
        button->setAccessibleName(button->text());
    }
    m_scenes->relabel();
    m_keyList->relabel();
    if (m_wait != nullptr) {
        m_wait->relabel();
    }
    refreshDevices();
}

void HomeWindow::styleTabButtons() {
    for (QPushButton* button : m_tabButtons) {
        button->setStyleSheet(button->isChecked()
                                  ? QStringLiteral("QPushButton { color: rgb(0, 0, 255); "
                                                   "font-weight: bold; }")
                                  : QString());
    }
}

// Turns to a page and returns false if the scene editor refuses to be left. Out-of-range numbers
// are clamped, so -1 gives page 0 and 7 gives page 2.
bool HomeWindow::selectTab(int tab) {
    tab = std::clamp(tab, 0, 2);
    const int current = m_stack->currentIndex();
    if (current == ScenesPage && tab != ScenesPage && !m_scenes->confirmLeave()) {
        // When the user clicked another tab, that button is already checked by now; checking the
        // current one again brings buttons and page back into step.
        m_tabButtons[static_cast<size_t>(current)]->setChecked(true);
        styleTabButtons();
        return false;
    }
    m_stack->setCurrentIndex(tab);
    m_tabButtons[static_cast<size_t>(tab)]->setChecked(true);
    styleTabButtons();
    // Reloads on arrival from another page only, so that choosing the scene tab again while on it
    // does not throw away edits in progress.
    if (tab == ScenesPage && current != ScenesPage) {
        m_scenes->reload();
    }
    return true;
}

int HomeWindow::currentTab() const {
    return m_stack->currentIndex();
}

void HomeWindow::refreshLists() {
    refreshDevices();
    // Refreshes also follow finished operations, at moments the user did not choose, so unsaved
    // scene edits are kept instead of being overwritten.
    if (!m_scenes->changed()) {
        m_scenes->reload();
    }
    m_keyList->refillSockets();
}

QList<QDialog*> HomeWindow::openChildren() const {
    QList<QDialog*> open;
    for (const QPointer<QDialog>& child : m_children) {
        // A closed child may linger until its deferred deletion runs, hence the visibility test
        // besides the null test.
        if (child != nullptr && child->isVisible()) {
            open.append(child);
        }
    }
    if (m_wait != nullptr && m_wait->isVisible()) {
        open.append(m_wait);
    }
    return open;
}

// Takes over a dialog created with new: it deletes itself when closed, and its QPointer in
// m_children then turns null. Those null entries are swept out here, at the next opening, which
// keeps the list from growing.
void HomeWindow::openChild(QDialog* child) {
    child->setAttribute(Qt::WA_DeleteOnClose);
    m_children.erase(std::remove(m_children.begin(), m_children.end(), nullptr), m_children.end());
    m_children.emplace_back(child);
    // The size must be settled before the move, because the centring uses the child's rect().
    child->adjustSize();
    child->move(geometry().center() - child->rect().center());
    child->open();
}

void HomeWindow::closeChildren() {
    for (const QPointer<QDialog>& child : m_children) {
        if (child != nullptr) {
            child->close();
        }
    }
    m_children.clear();
    if (m_wait != nullptr) {
        WaitDialog* wait = m_wait;
        // m_wait is cleared and the signals are cut before the dialog closes, so that nothing it
        // emits on the way can call abortOperation() on this window.
        m_wait = nullptr;
        wait->disconnect(this);
        wait->finish();
        wait->deleteLater();
    }
}

void HomeWindow::closeForArrival() {
    // The pending operation belonged to the device that went; its timer must not open a wait
    // dialog over the new one.
    m_waitTimer.stop();
    m_readAllTimer.stop();
    // The operation is forgotten with clear() and not ended with abort(), since the device it ran
    // on is no longer there to be told.
    m_operation.clear();
    closeChildren();
    // close() delivers the close event before it returns, so the flag covers exactly this one
    // close; the next close by the user asks about unsaved scenes again.
    m_forceClose = true;
    close();
    m_forceClose = false;
}

void HomeWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open, with the scene edits intact. A forced close does
    // not ask.
    if (!m_forceClose && currentTab() == ScenesPage && !m_scenes->confirmLeave()) {
        event->ignore();
        return;
    }
    if (m_forceClose) {
        m_scenes->reload();  // edits of a device that has gone cannot be saved
    }
    QDialog::closeEvent(event);
}

void HomeWindow::hideEvent(QHideEvent* event) {
    m_readAllTimer.stop();
    // The flag pairs one restore with one pause: a further hide event without a present() in
    // between does not write the old setting back over a newer one.
    if (m_pausedPolling) {
        m_pausedPolling = false;
        m_context.setLevelPolling(m_pollingWasOn);
    }
    QDialog::hideEvent(event);
}

// Gate for actions that need the device: it tells the user itself when there is no connection, so
// callers simply return on false.
bool HomeWindow::requireLink() {
    if (m_context.isConnected()) {
        return true;
    }
    notice(m_context.language.pick("请先连接设备!", "Please connect device!"));
    return false;
}

void HomeWindow::notice(const QString& text) {
    m_context.notices.ShowNotice(text, kNoticeMs);
}

void HomeWindow::showProgressPopup(const QString& text) {
    // Remembers that a progress popup was put up, so that hideProgressPopup() leaves the popup
    // alone when an ordinary notice is showing and no progress was announced.
    m_progressShown = true;
    m_context.notices.ShowNotice(text, kProgressPopupMs);
}

void HomeWindow::hideProgressPopup() {
    if (m_progressShown && m_context.notices.popup() != nullptr) {
        m_context.notices.popup()->hide();
    }
    m_progressShown = false;
}

// ---- operations behind the wait dialog --------------------------------------------------------

bool HomeWindow::startOperationWithWait(const QString& text, uint8_t function, int node, int value,
                                        int delayMs) {
    // Returns true once the operation has been started, not when it is finished. On false the user
    // has already been told, and the text and any open wait dialog are unchanged.
    if (!requireLink()) {
        return false;
    }
    if (!m_operation.start(function, node, value)) {
        notice(m_context.language.pick("命令未能发出", "The command was not sent"));
        return false;
    }
    // Kept because the dialog may not exist yet; showWaitDialog() reads it when the delay is over,
    // and showWaitText() can replace it before then.
    m_pendingText = text;
    if (m_wait != nullptr) {
        // A second operation takes the open dialog over, with a shorter limit.
        m_wait->setText(text);
        m_wait->restartLimit(WaitDialog::kRestartLimitMs);
        return true;
    }
    m_waitTimer.start(delayMs);
    return true;
}

void HomeWindow::setLearning(int node, int slot) {
    m_operation.setLearning(node, slot);
}

void HomeWindow::showWaitDialog() {
    // Checked again because the operation may have ended, or the window been hidden, since the
    // caller decided to show the dialog.
    if (!m_operation.active() || !isVisible()) {
        return;
    }
    if (m_wait == nullptr) {
        auto* wait = new WaitDialog(m_context.language, this);
        wait->setAttribute(Qt::WA_DeleteOnClose);
        m_wait = wait;
        // Both ways out abort the operation; the flag decides whether the user is shown an error.
        // A forced stop was the user's own choice and passes without one.
        connect(wait, &WaitDialog::forceStopped, this, [this] { abortOperation(false); });
        connect(wait, &WaitDialog::timedOut, this, [this] { abortOperation(true); });
        wait->setText(m_pendingText);
        wait->adjustSize();
        wait->move(geometry().center() - wait->rect().center());
        wait->open();
    }
}

// Three cases: an open dialog changes its text at once; while the delay still runs the text is
// just stored for the dialog to come; with the delay over and no dialog, one is opened now if an
// operation is active.
void HomeWindow::showWaitText(const QString& text) {
    m_pendingText = text;
    if (m_wait != nullptr) {
        m_wait->setText(text);
    } else if (m_operation.active() && !m_waitTimer.isActive()) {
        showWaitDialog();
    }
}

// Ends the pending operation and reports its outcome. Without text an open dialog closes at once;
// with text it shows the outcome for 1000 ms; if no dialog was opened, the text appears as a
// notice instead.
void HomeWindow::endOperation(const QString& text, bool error) {
    m_lastOutcome = text;
    m_waitTimer.stop();
    m_operation.clear();
    if (m_wait != nullptr) {
        WaitDialog* wait = m_wait;
        if (text.isEmpty()) {
            m_wait = nullptr;
            wait->disconnect(this);
            wait->finish();
            return;
        }
        // The outcome stays readable for a moment; the dialog goes by itself.
        m_wait = nullptr;
        wait->disconnect(this);
        wait->setText(text, error);
        wait->closeAfter(kFailureShownMs);
        return;
    }
    if (!text.isEmpty()) {
        notice(text);
    }
}

// Gives up the pending operation, on a forced stop, on the time limit or when the window is
// destroyed.
void HomeWindow::abortOperation(bool timedOut) {
    m_lastOutcome.clear();
    m_waitTimer.stop();
    m_operation.abort();
    if (m_wait != nullptr) {
        WaitDialog* wait = m_wait;
        m_wait = nullptr;
        wait->disconnect(this);
        // This can run inside a signal of the very dialog being closed. WA_DeleteOnClose deletes
        // through the event loop, so the sender still exists when the slot returns.
        wait->finish();
    }
    if (timedOut) {
        m_lastOutcome =
            m_context.language.pick("发生错误，操作超时……", "Error: the operation timed out…");
        // The message comes last, with the operation and m_wait already cleared, so events handled
        // while it is up find nothing pending.
        m_context.prompts.message(
            this, QMessageBox::Warning, m_context.language.pick("错误", "Error"),
            m_context.language.pick("发生错误，操作超时……", "Error: the operation timed out…"));
    }
}

// The meaning of `w` depends on the event: for ZwaveProgress it is a progress code, for ZwaveEvent
// the function the controller answered. Other events and functions are ignored.
void HomeWindow::handleZwaveEvent(Event event, int w, int l) {
    if (event == Event::ZwaveProgress) {
        onProgress(w, l);
        return;
    }
    if (event != Event::ZwaveEvent) {
        return;
    }
    switch (w) {
        case kFuncAddNode:
        case kFuncRemoveNode:
            onInclusionEvent(w, l);
            return;
        case kFuncSendData:
            onSendDataEvent(l);
            return;
        case kFuncApplicationCommandHandler:
            onNodeReport(l);
            return;
        default:
            return;
    }
}

void HomeWindow::onInclusionEvent(int w, int l) {
    const ZwaveOperation::InclusionAnswer answer = m_operation.onInclusionEvent(w, l);
    if (answer.removedNode) {
        // The socket left the network: its key list goes with it, so a socket that later gets
        // the same id starts with the default keys.
        m_keys.DeleteKeyFile(*answer.removedNode);
    }
    // The text is taken before the switch, while the operation is still set; endOperation() clears
    // m_operation.
    const QString text = QString::fromStdString(
        m_operation.inclusion().stepText(answer.step, m_context.language.index()));
    switch (answer.step) {
        case NodeInclusion::Step::PressButton:
        case NodeInclusion::Step::Confirmed:
            showWaitText(text);
            return;
        case NodeInclusion::Step::Removed:
        case NodeInclusion::Step::Added:
            // Success needs no words: the dialog closes and the refreshed lists show the result.
            // The failures below keep their text on screen for a moment.
            endOperation();
            refreshLists();
            return;
        case NodeInclusion::Step::RemoveFailed:
        case NodeInclusion::Step::AddFailed:
            endOperation(text, true);
            refreshLists();
            return;
        // Nothing to show for this event, so the wait dialog and its limit carry on as they were.
        case NodeInclusion::Step::None:
            return;
    }
}

void HomeWindow::onSendDataEvent(int l) {
    using Answer = ZwaveOperation::SendDataAnswer;
    const Answer answer = m_operation.onSendData(l);
    const QString timeout = m_context.language.pick("设置超时", "set timeout");
    switch (answer) {
        case Answer::None:
            return;
        case Answer::LevelDone:
        case Answer::LevelTimedOut:
            // Ended without text so that the dialog goes at once; a timeout is then told as a
            // notice. The device list is refreshed after a timeout as well as after success.
            endOperation();
            if (answer == Answer::LevelTimedOut) {
                notice(timeout);
            }
            refreshDevices();
            return;
        // Only the timeout of a key is handled here; the result of learning or sending one arrives
        // as a node report in onNodeReport().
        case Answer::KeyTimedOut:
            endOperation();
            notice(timeout);
            return;
    }
}

void HomeWindow::onNodeReport(int l) {
    const std::optional<ZwaveOperation::NodeAnswer> answer = m_operation.onNodeReport(l);
    if (!answer) {
        return;
    }
    // The node id is the high part of the packed value; it selects the key file that is updated
    // when a key was learned.
    const int node = UnpackZwaveEvent(l).high;
    for (const ReportText& report : kReports) {
        if (report.value != static_cast<int>(answer->report)) {
            continue;
        }
        const QString text = m_context.language.pick(report.zh, report.en);
        // An intermediate report, one whose answer does not end the operation, only changes the
        // wait text; the operation goes on.
        if (!answer->ends) {
            showWaitText(text);
            return;
        }
        endOperation(text, answer->error);
        if (answer->learnedSlot) {
            // Status 1 marks the slot as learned. If the file cannot be written the user is told,
            // but the key list is reloaded all the same.
            const KeyFileStatus status = m_keys.SetKeyStatus(node, *answer->learnedSlot, 1);
            if (status != KeyFileStatus::Ok) {
                notice(m_context.language.pick("学习完成，但无法写入遥控键文件",
                                               "Learned, but the key file cannot be written"));
            }
            m_keyList->setReloadNeeded();
            m_keyList->ReloadKeyList();
        }
        return;
    }
}

// Code 1 counts only with l == 1, when it hides the popup and refreshes the lists; with l == 0 the
// popup stays. Code 9 just hides the popup. Code 8 also deals with a finished reset and warns if
// the link is still not synchronised. Other codes do nothing.
void HomeWindow::onProgress(int w, int l) {
    if (w == 1) {
        if (l == 1) {
            hideProgressPopup();
            refreshLists();
        }
        return;
    }
    if (w == 9) {
        hideProgressPopup();
        return;
    }
    if (w != 8) {
        return;
    }
    hideProgressPopup();
    // The key lists go only once the controller has confirmed that its network is gone.
    if (m_link.lastWorker() == ZwaveWorker::Reset && m_link.setDefaultConfirmed()) {
        m_keys.DeleteAllKeyFiles();
    }
    refreshLists();
    if (!m_link.synchronised() && isVisible()) {
        // The name is copied into a QString inside the callback, so nothing refers to the mirrors
        // afterwards. strnlen() bounds the length because a name that fills the array has no
        // terminating zero.
        const QString module = m_context.device.withMirrors([](const DeviceMirrors& mirrors) {
            return QString::fromLatin1(
                mirrors.identity.moduleName.data(),
                static_cast<qsizetype>(strnlen(mirrors.identity.moduleName.data(),
                                               mirrors.identity.moduleName.size())));
        });
        const QString text =
            !HasHomeAutomation(module.toStdString())
                ? m_context.language.pick("同步失败！该机型无此功能！", "Please don't try.")
                : m_context.language.pick("同步失败！可能智能模块未就绪，请稍等片刻重试！",
                                          "Please try again later.");
        m_context.prompts.message(this, QMessageBox::Warning,
                                  m_context.language.pick("信息", "Information"), text);
    }
}

void HomeWindow::startReadAllIfNeeded() {
    // Everything is checked when the timer fires, because the connection may have changed since
    // present(). A link that is already synchronised is not read again each time the window opens.
    if (!isVisible() || !m_context.isConnected() || m_link.synchronised() ||
        m_link.workerRunning()) {
        return;
    }
    if (m_link.StartZwaveReadAll()) {
        showProgressPopup(m_context.language.pick("同步插座数据，请稍等……", "synchronize data..."));
    }
}

// ---- the window's actions ---------------------------------------------------------------------

void HomeWindow::runPowerScene(bool on) {
    if (!requireLink()) {
        return;
    }
    // The call returns false when the link does not take the scene on; the user is then asked to
    // wait and no progress popup is left standing.
    if (!m_link.RunScene(on ? kPowerOnScene : kPowerOffScene)) {
        notice(m_context.language.pick("正在执行其他操作，请稍候", "Busy, please wait"));
        return;
    }
    showProgressPopup(on ? m_context.language.pick("调用开机情景……", "Power on ")
                         : m_context.language.pick("调用关机情景……", "Power off"));
}

void HomeWindow::resetNetwork() {
    if (!requireLink()) {
        return;
    }
    // Events may be handled while the question is open, so the window can be gone or the device
    // unplugged by the time it is answered. `self` is tested first: the short circuit keeps
    // requireLink() from being called on a destroyed window.
    QPointer<HomeWindow> self(this);
    const auto answer = m_context.prompts.question(
        this, m_context.language.pick("提示", "Information"),
        m_context.language.pick(
            "确定要复位ZWAVE吗？\n所有插座、情景和遥控键列表都将被清除。",
            "Reset the Z-Wave network?\nEvery socket, scene and key list will be erased."),
        QMessageBox::Yes | QMessageBox::No);
    if (self == nullptr || answer != QMessageBox::Yes || !requireLink()) {
        return;
    }
    // This only starts the reset. The key files are left alone here and are deleted in
    // onProgress(), so a reset that fails does not cost the user the learned keys.
    if (!m_link.StartZwaveReset()) {
        notice(m_context.language.pick("正在执行其他操作，请稍候", "Busy, please wait"));
        return;
    }
    showProgressPopup(m_context.language.pick("正在复位，请稍等……", "Resetting, wait a moment"));
}

void HomeWindow::showHelp() {
    m_context.prompts.message(
        this, QMessageBox::Information, m_context.language.pick("帮助中心", "Help"),
        m_context.language.pick(
            "设备列表：单击插座进行控制，右键单击修改名称和类型；添加设备时按提示长按插座按键两次。"
            "\n"
            "情景列表：编辑六个情景的指令，保存后可测试。\n"
            "遥控学习：选择红外插座和按键，点击“学习键码”后按下遥控器按键。",
            "Devices: click a socket to control it, right-click to change its name and kind; "
            "when adding, press and hold the socket's button when asked (twice).\n"
            "Scenes: edit the commands of the six scenes, save them and test them.\n"
            "Remote keys: choose the infrared socket and a key, press Learn, then press the key "
            "on the remote control."));
}

}  // namespace dsptuner
