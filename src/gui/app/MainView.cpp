/*
 * Shows one processing page at a time over the device model, and moves presets and modes between
 * files, the PC and the processor. Pages are built on demand, kept in a map by id and stamped with
 * the language of their texts, so a return to one only refreshes it. Loading a preset goes through
 * the controller into the model and then starts a write-all, with the slot to store into held as
 * pending until that ends. Timers make the first connection attempt, poll the status and refresh
 * the pitch; the status tick also notices a link that has dropped.
 */
#include "gui/app/MainView.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QResizeEvent>
#include <algorithm>

#include "core/Device.h"
#include "core/common/Trace.h"
#include "core/model/DeviceImage.h"
#include "core/model/EditHistory.h"
#include "gui/app/AppSettings.h"
#include "gui/app/CommandIds.h"
#include "gui/app/ControlSurface.h"
#include "gui/app/DeviceController.h"
#include "gui/app/Language.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"

namespace dsptuner {

namespace {
constexpr int kFirstConnectDelayMs = 250;
// Also the longest a dropped link normally goes unnoticed by the status timer, since the same tick
// checks for it.
constexpr int kStatusPollMs = 500;
constexpr int kPitchRefreshMs = 2000;
constexpr int kNoticeMs = 1100;
constexpr int kStoreModeNoticeMs = 2500;
constexpr int kSyncFailedNoticeMs = 3000;
constexpr int kStoreModeDelayMs = 500;
// Indexed by slot 0 to 3, so callers check the range first. The texts are UTF-8 and go through
// fromUtf8.
const char* const kSlotZh[] = {"一", "二", "三", "四"};
}  // namespace

// Cuts the name at its last dot and looks only at the start of what remains, ignoring case:
// "M3.v2.mode" becomes "m3.v2" and gives slot 2, while "party_m3.mode" gives -1.
int FileModeFromName(const QString& path) {
    QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        name.truncate(dot);
    }
    name = name.toLower();
    for (int slot = 0; slot < 4; ++slot) {
        if (name.startsWith(QStringLiteral("m%1").arg(slot + 1))) {
            return slot;
        }
    }
    return -1;
}

// Sets up the three timers but starts none of them.
MainView::MainView(DeviceController& controller, Notices& notices, Language& language,
                   AppSettings& settings, Prompts& prompts, QWidget* parent)
    : QWidget(parent),
      m_controller(controller),
      m_notices(notices),
      m_language(language),
      m_settings(settings),
      m_prompts(prompts) {
    // Without this Qt would not paint the palette's window colour behind a child widget.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(240, 250, 255));
    setPalette(palette);

    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kFirstConnectDelayMs);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // An address given for start-up takes precedence over the first link the controller would
        // open by itself.
        if (!m_startupAddress.isEmpty()) {
            connectAtStartUp();
            return;
        }
        if (m_controller.openFirstLink()) {
            OnDeviceConnected(5000);
        } else {
            emit firstLinkFailed();
        }
    });
    m_statusTimer.setInterval(kStatusPollMs);
    connect(&m_statusTimer, &QTimer::timeout, this, [this] {
        // The timers run exactly while a link should be up: a tick without one means it went
        // down without anyone closing it here (a receive error, a device gone silently).
        if (!m_controller.isConnected()) {
            linkWentDown();
            return;
        }
        // Switching level polling off skips just the status request; the link check above goes on,
        // so a loss is still noticed.
        if (m_levelPolling) {
            m_controller.pollStatus();
        }
    });
    m_pitchTimer.setInterval(kPitchRefreshMs);
    connect(&m_pitchTimer, &QTimer::timeout, this, [this] {
        if (m_surface != nullptr) {
            m_surface->refreshPitch();
        }
    });
}

// ---- page host ----

QRect MainView::pageRect() const {
    // The page never gets smaller than the minimum: a view of 900 by 700 gives a page of 1024 by
    // 700, and the part beyond the view's edge is clipped.
    return QRect(0, 0, std::max(width(), kMinPageWidth), std::max(height(), kMinPageHeight));
}

// Takes one of three ways: the page is already current and needs at most a new index, it was built
// before and is brought back, or it is built now. Unknown ids are ignored and leave the current
// page alone. The pageChanged signal goes out only in the last two cases.
void MainView::ShowPage(int pageId, int index) {
    if (!IsKnownPage(pageId)) {
        return;
    }
    // Recorded before the early return below, so the copies also follow an index change on the
    // page already shown.
    if (pageId == kPageMicEffects) {
        m_micSelector = index;
    } else if (pageId == kPageOutputs) {
        m_outputChannel = index;
    }
    if (m_page != nullptr && m_page->pageId() == pageId) {
        if (pageId == kPageMicEffects || pageId == kPageOutputs || pageId == kPageEffectEq) {
            m_page->setIndex(index);
            if (pageId == kPageMicEffects) {
                m_page->reload();
            }
        }
        return;
    }
    if (m_page != nullptr) {
        // Kept, not deleted: building a page is the costly part of switching to it. Its own
        // floating dialogs (the automatic EQ of its curve) end with it being left, as they did
        // when the page went away.
        for (QDialog* dialog : m_page->findChildren<QDialog*>()) {
            // Kept pages may own dialogs that are already hidden; only open ones are rejected.
            if (dialog->isVisible()) {
                dialog->reject();
            }
        }
        m_page->hide();
        m_page = nullptr;
    }
    const bool indexed =
        pageId == kPageMicEffects || pageId == kPageOutputs || pageId == kPageEffectEq;
    auto kept = m_pages.find(pageId);
    // The entry holds a guarded pointer, which turns null if the page was destroyed elsewhere. In
    // that case the code falls through and builds a new one.
    if (kept != m_pages.end() && kept->second.page != nullptr) {
        HostedPage* page = kept->second.page;
        m_page = page;
        // Laid out at the view's size before it reloads: some controls fit what they show to
        // the room they have.
        page->setGeometry(pageRect());
        // With no table loaded the stamp is left as it is, so the texts are tried again at the
        // next showing.
        if (kept->second.language != m_language.index() && m_language.tableLoaded()) {
            ApplyLanguageTable(page, pageId, m_language.table());
            page->relabel();
            kept->second.language = m_language.index();
        }
        // The model may have changed in every way while the page was hidden (a read-all, a mode
        // or preset load, an undo, another page's edit of a linked channel, the link going).
        page->revisit(indexed ? index : pageId == kPageCompressor ? m_outputChannel : 0);
        page->show();
        emit pageChanged(pageId);
        return;
    }
    // An empty page stands in when no factory is set or the factory returns null, so the view has
    // a page to show either way.
    HostedPage* page = m_pageFactory ? m_pageFactory(pageId, indexed ? index : 0, this) : nullptr;
    if (page == nullptr) {
        page = new EmptyPage(pageId, indexed ? index : 0, this);
    }
    m_page = page;
    m_pages[pageId] = KeptPage{page, m_language.index()};
    // Connected once, at building, and valid for as long as the page is kept. It carries changes
    // made inside the page back to the view's copies; the outputs and compressor pages share one
    // channel, so moving on either moves both.
    connect(page, &HostedPage::indexChanged, this, [this, page](int newIndex) {
        if (page->pageId() == kPageOutputs || page->pageId() == kPageCompressor) {
            m_outputChannel = newIndex;
        } else if (page->pageId() == kPageMicEffects) {
            m_micSelector = newIndex;
        }
    });
    page->setGeometry(pageRect());
    page->show();
    emit pageChanged(pageId);
}

// Null both for a page not yet built and for one destroyed since.
HostedPage* MainView::keptPage(int pageId) const {
    const auto kept = m_pages.find(pageId);
    return kept != m_pages.end() ? kept->second.page.data() : nullptr;
}

void MainView::relabelCurrentPage() {
    if (m_page == nullptr) {
        return;
    }
    ApplyLanguageTable(m_page, m_page->pageId(), m_language.table());
    m_page->relabel();
    // The new stamp keeps ShowPage from applying the table a second time. Hidden pages keep their
    // old stamp and catch up when next shown.
    m_pages[m_page->pageId()].language = m_language.index();
}

// Deleting a page turns its guarded pointer null but leaves the map's entries in place, so the
// loop stays valid; the entries go afterwards.
void MainView::dropPages() {
    m_page = nullptr;
    for (auto& [id, kept] : m_pages) {
        delete kept.page.data();
    }
    m_pages.clear();
}

// ShowPage records the index it is given, so choosing Input also resets the remembered microphone
// selector to 0.
void MainView::categoryChanged(int category) {
    if (category == kInputCategory) {
        ShowPage(kPageMicEffects, 0);
    } else if (category == kOutputCategory) {
        ShowPage(kPageOutputs, m_outputChannel);
    }
    if (m_surface != nullptr) {
        m_surface->RefreshControlSurface();
    }
}

void MainView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the current page follows the resize; a hidden one gets the view's size in ShowPage
    // before it reloads.
    if (m_page != nullptr) {
        m_page->setGeometry(pageRect());
    }
}

// ---- commands ----

void MainView::runCommand(int id) {
    // The four load ids, and likewise the four save ids, must stay consecutive: the distance from
    // the first is the slot, so kLoadModeItem0 + 2 loads slot 2, the user's mode 3.
    if (id >= cmd::kLoadModeItem0 && id < cmd::kLoadModeItem0 + 4) {
        loadDeviceMode(id - cmd::kLoadModeItem0);
    } else if (id >= cmd::kSaveModeItem0 && id < cmd::kSaveModeItem0 + 4) {
        saveDeviceMode(id - cmd::kSaveModeItem0);
    } else if (id == cmd::kLoadFileIn || id == cmd::kLoadFileOut || id == cmd::kOpen) {
        loadPresetFile();
    } else if (id == cmd::kSaveFileIn || id == cmd::kSaveFileOut || id == cmd::kSave) {
        savePresetFile();
    }
}

// Tells the user itself when there is no link, so callers simply return on false.
bool MainView::requireDevice() {
    if (m_controller.isConnected()) {
        return true;
    }
    m_notices.ShowNotice(m_language.pick("请先连接设备!", "Please connect device!"), kNoticeMs);
    return false;
}

void MainView::loadPresetFile() {
    if (!requireDevice()) {
        return;
    }
    const QString path = m_prompts.openModeFile(window());
    if (path.isEmpty()) {
        return;
    }
    // The slot is only remembered once the file has loaded: a failed load must not leave a
    // pending slot for a later write-all to store over.
    const int fileMode = FileModeFromName(path);
    // Done before the load, so the next file dialog can start in this folder even when the file
    // turns out to be unreadable.
    rememberPresetFolder(path);
    if (!m_controller.loadModeFile(path)) {
        showLoadFailure(path);
        return;
    }
    Trace("Start thread:SynchronizeData\n");
    // The file joins the recent list only when the write to the processor has started;
    // startWriteAll has already reported a failure.
    if (!startWriteAll(fileMode)) {
        return;
    }
    m_settings.addRecentFile(path);
    emit recentFilesChanged();
}

void MainView::rememberPresetFolder(const QString& path) {
    m_settings.setPresetFolder(QFileInfo(path).absolutePath());
}

// Reads the controller's last file result, so it must be called before another preset is loaded or
// saved.
void MainView::showLoadFailure(const QString& path) {
    const QString file = QDir::toNativeSeparators(path);
    const PresetFileResult result = m_controller.lastPresetFileResult();
    QString text;
    switch (result.problem) {
        case PresetFileProblem::Damaged:
            // The right version, so the version message would send the user looking for the
            // wrong cause.
            text = m_language
                       .pick(QStringLiteral("文件已损坏或不是预设文件!\n%1"),
                             QStringLiteral("The file is damaged or not a preset!\n%1"))
                       .arg(file);
            break;
        // The path is filled in last, so a percent sign and digit within it cannot be mistaken for
        // a placeholder.
        case PresetFileProblem::CannotOpen:
            text = m_language
                       .pick(QStringLiteral("无法打开文件(错误%1):\n%2"),
                             QStringLiteral("Cannot open the file (error %1):\n%2"))
                       .arg(result.systemError)
                       .arg(file);
            break;
        // Every problem other than damage or a failed opening ends up here.
        default:
            text = m_language
                       .pick(QStringLiteral("模式文件版本不支持!\n%1"),
                             QStringLiteral("Mode file version not support!\n%1"))
                       .arg(file);
            break;
    }
    m_prompts.message(window(), QMessageBox::Information, m_language.pick("信息", "Info"), text);
}

// Like showLoadFailure, it depends on the controller still holding the result of the failed
// operation.
void MainView::showSaveFailure(const QString& path) {
    const int code = m_controller.lastPresetFileResult().systemError;
    const QString file = QDir::toNativeSeparators(path);
    const QString text =
        m_language.english()
            ? QStringLiteral("Errcode=%1,Can't write to file:\n%2\nProbaby it is write protected.")
                  .arg(code)
                  .arg(file)
            : QStringLiteral("错误码=%1,无法写入文件:\n%2\n文件可能被写保护。").arg(code).arg(file);
    m_prompts.message(window(), QMessageBox::Warning,
                      m_language.pick("无法写入文件", "Can't write to file"), text);
}

// Returns false, after a notice, when the controller refuses to start. On success the slot is only
// noted here; storing into it has to wait for the end of the write.
bool MainView::startWriteAll(int fileMode) {
    if (!m_controller.startWriteAll()) {
        // No 1002 will end this one: nothing may wait for it.
        m_pendingFileMode = -1;
        m_notices.ShowNotice(m_language.pick("同步失败!", "Synchronisation failed!"),
                             kSyncFailedNoticeMs);
        return false;
    }
    // Both are set before the dialog's runner is called, so they are already in place for anything
    // handled while the dialog is up.
    m_pendingFileMode = fileMode;
    m_writeAllRunning = true;
    // The runner is optional; without one the write goes on with no dialog.
    if (m_runSyncDialog) {
        m_runSyncDialog();
    }
    return true;
}

void MainView::savePresetFile() {
    if (!requireDevice()) {
        return;
    }
    const QString path = m_prompts.saveModeFile(window(), QStringLiteral("name"));
    if (path.isEmpty()) {
        return;
    }
    rememberPresetFolder(path);
    // The file first: the mode is stored (and the changed flag cleared) only once it is safe.
    if (!m_controller.saveModeFile(path)) {
        showSaveFailure(path);
        return;
    }
    // Stores into the mode the processor is on now, whatever slot the file's name may suggest.
    m_controller.StoreDeviceMode(m_controller.currentMode());
    m_settings.addRecentFile(path);
    emit recentFilesChanged();
}

// The range check also guards the index into kSlotZh below. Slots count from 0 and the texts from
// 1.
void MainView::loadDeviceMode(int slot) {
    if (slot < 0 || slot > 3 || !m_controller.isConnected()) {
        return;
    }
    // Loading replaces the current settings, so the question comes up only when there are changes
    // to lose.
    if (m_controller.parametersChanged()) {
        const QString text =
            m_language.english()
                ? QStringLiteral("Setting changed ! Are you sure load mode %1?").arg(slot + 1)
                : QStringLiteral("参数已更改，确定要直接载入模式%1?")
                      .arg(QString::fromUtf8(kSlotZh[slot]));
        if (m_prompts.question(window(), m_language.pick("信息", "Information"), text,
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            return;
        }
    }
    if (!m_controller.LoadDeviceMode(slot)) {
        // A load can also fail because the link has gone; then no busy notice is shown, as it
        // would give the wrong reason.
        if (m_controller.isConnected()) {
            // Refused: another transfer (a home-automation read, a backup) holds the link.
            m_notices.ShowNotice(m_language.pick("设备正忙，请稍后再试!",
                                                 "The processor is busy with another transfer; "
                                                 "try again when it has finished."),
                                 1100);
        }
        return;
    }
    // Reached only once the controller has accepted the load.
    if (m_runSyncDialog) {
        m_runSyncDialog();
    }
}

// Unlike loading, this asks every time, because storing overwrites whatever the slot held.
void MainView::saveDeviceMode(int slot) {
    if (slot < 0 || slot > 3 || !m_controller.isConnected()) {
        return;
    }
    const QString text =
        m_language.english()
            ? QStringLiteral("Save to machine mode %1?").arg(slot + 1)
            : QStringLiteral("确定要保存至机器模式%1?").arg(QString::fromUtf8(kSlotZh[slot]));
    if (m_prompts.question(window(), m_language.pick("信息", "Information"), text,
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    m_controller.StoreDeviceMode(slot);
    // Built now and captured by value, because the delayed call runs after this method has
    // returned. The view is the timer's context object, so the call is dropped if the view is
    // destroyed first.
    const QString notice =
        m_language.english()
            ? QStringLiteral("Saving Mode %1…").arg(slot + 1)
            : QStringLiteral("正在储存模式%1,请稍等").arg(QString::fromUtf8(kSlotZh[slot]));
    // The processor needs a moment to store; the notice follows without blocking the window.
    QTimer::singleShot(kStoreModeDelayMs, this,
                       [this, notice] { m_notices.ShowNotice(notice, kStoreModeNoticeMs); });
}

// A missing file is reported even with no processor connected. A file of another type, or a preset
// opened without a link, is passed over without a message.
void MainView::openDocument(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_prompts.message(
            window(), QMessageBox::Information, m_language.pick("文件打开错误", "File open error"),
            m_language
                .pick(QStringLiteral("文件不存在！\n%1"), QStringLiteral("File not found!\n%1"))
                .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // The suffix is compared without regard to case, so "PARTY.MODE" is accepted too.
    if (info.suffix().compare(QStringLiteral("mode"), Qt::CaseInsensitive) != 0 ||
        !m_controller.isConnected()) {
        return;
    }
    if (!m_controller.loadModeFile(path)) {
        showLoadFailure(path);
        return;
    }
    rememberPresetFolder(path);
    Trace("Start thread:SynchronizeData\n");
    // The -1 means nothing is stored at the end, even for a file named like "m2.mode", and it
    // replaces any slot still pending. The return value is not needed, as a failure has already
    // been shown.
    startWriteAll(-1);
}

}  // namespace dsptuner
