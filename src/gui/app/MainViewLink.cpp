// The main view's side of the link: connecting at start-up and on request, the device
// arriving and going, the link's events and the synchronisation's outcome.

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
constexpr int kHostBusyNoticeMs = 3000;
constexpr int kSyncFailedNoticeMs = 3000;
constexpr int kDisconnectedNoticeMs = 5000;
// A link that drops is reported after this pause, so that an event saying why (a host time-out
// posted by the watchdog just after it closed the link) is shown instead of a second message.
constexpr int kLinkLossReportMs = 700;
const char* const kConnectedZh = "设备已连接，同步中……";
const char* const kConnectedEn = "Device connected!";
}  // namespace

// ---- connection and events ----

void MainView::startUp() {
    ShowPage(kPageMicEffects, 0);
    m_connectTimer.start();
}

void MainView::connectAtStartUp() {
    const QString address = m_startupAddress;
    const int port = m_startupPort;
    QPointer<MainView> self(this);
    m_controller.connectTcp(address, port, [self, address, port](int result) {
        if (self == nullptr) {
            return;
        }
        if (result == 1) {
            self->m_settings.setIpAddress(address);
            self->m_settings.setIpPort(port);
            self->OnDeviceConnected(5000);
            return;
        }
        self->m_notices.ShowTrayNotice(
            self->m_language.pick("信息", "Information"),
            self->m_language.english()
                ? QStringLiteral("Connect to %1:%2 failed. Error %3")
                      .arg(address)
                      .arg(port)
                      .arg(result)
                : QStringLiteral("连接 %1:%2 失败，错误%3，请确认IP地址和端口号正确!")
                      .arg(address)
                      .arg(port)
                      .arg(result),
            10000);
        if (self->m_controller.openUsb()) {
            self->OnDeviceConnected(5000);
        }
    });
}

void MainView::startTimers() {
    m_statusTimer.start();
    m_pitchTimer.start();
}

void MainView::stopTimers() {
    if (m_statusTimer.isActive()) {
        // Edits up to here had a link to go to; later ones are made with none.
        m_editsWithLink = editCount();
    }
    m_statusTimer.stop();
    m_pitchTimer.stop();
}

void MainView::closeSyncDialog() {
    if (m_closeSyncDialog) {
        m_closeSyncDialog();
    }
}

void MainView::OnDeviceConnected(int noticeMs) {
    if (!m_controller.isConnected()) {
        // A busy host answers a connect by closing it again; its notice has said why.
        return;
    }
    // The read-all would replace what the user changed while no link was there: ask first.
    // (While the timers run a link was up all along, e.g. the working one during a switch.)
    const bool offlineEdits = !m_statusTimer.isActive() && editCount() != m_editsWithLink;
    OfflineEditChoice choice = OfflineEditChoice::TakeProcessors;
    if (offlineEdits) {
        const QStringList buttons = {
            m_language.pick("写入机器", "Write PC values"),
            m_language.pick("读取机器", "Read processor"),
            m_language.pick("取消", "Cancel"),
        };
        const int answer = m_prompts.choose(
            window(), m_language.pick("信息", "Information"),
            m_language.pick("未连接时修改了参数。\n要把电脑上的参数写入机器，还是读取机器的参数"
                            "（放弃这些修改）?",
                            "Settings were changed while no processor was connected.\nWrite "
                            "the PC's values to the processor, or read the processor's values "
                            "(the changes are lost)?"),
            buttons, 2);
        choice = static_cast<OfflineEditChoice>(std::clamp(answer, 0, 2));
        if (choice == OfflineEditChoice::Cancel) {
            // Nothing is read or written: the edits stay on the PC and the link is left.
            m_controller.closeLink(true);
            return;
        }
    }
    m_editsWithLink = editCount();
    m_linkKind = m_controller.linkKind();
    m_lossExplained = false;
    emit linkOpened();
    m_notices.ShowTrayNotice(m_language.pick("信息", "Information"),
                             m_language.pick(kConnectedZh, kConnectedEn), noticeMs);
    Trace("Start thread:SynchronizeData\n");
    m_offlineModel.reset();
    if (choice == OfflineEditChoice::WritePcs) {
        // The processor is read first all the same: its identity decides whether it may be
        // written at all. The PC's values go back into the mirror once it is accepted.
        if (Device* device = m_controller.deviceModel()) {
            std::lock_guard lock(device->mirrorMutex);
            m_offlineModel = std::make_shared<ParamModel>(device->mirrors.model);
        }
    }
    if (m_controller.startReadAll() && m_runSyncDialog) {
        m_runSyncDialog();
    }
    // The dialog is modal without an event loop of its own, so the timers start now; the status
    // poll stays quiet while the transfer runs (the engine withholds its permission).
    startTimers();
}

void MainView::connectTo(const QString& address, int port) {
    if (m_controller.isConnected()) {
        return;
    }
    m_startupAddress = address;
    m_startupPort = port;
    connectAtStartUp();
}

void MainView::readDeviceAgain() {
    if (!requireDevice()) {
        return;
    }
    Trace("Start thread:SynchronizeData\n");
    if (m_controller.startReadAll() && m_runSyncDialog) {
        m_runSyncDialog();
    }
}

uint64_t MainView::editCount() {
    Device* device = m_controller.deviceModel();
    return device != nullptr ? device->history.changeCount() : 0;
}

void MainView::deviceArrived() {
    if (m_controller.isConnected() || !m_controller.openUsb()) {
        return;
    }
    emit closeDeviceWindows();
    OnDeviceConnected(4000);
}

void MainView::deviceRemoved(const QString& path) {
    if (m_controller.linkKind() == LinkKind::Tcp) {
        return;
    }
    Trace("removed!\n");
    // Only the device the link has open counts; other HID devices come and go freely.
    const QString open = m_controller.usbDevicePath();
    if (!path.isEmpty() && (open.isEmpty() || path.compare(open, Qt::CaseInsensitive) != 0)) {
        return;
    }
    m_controller.closeLink(false);
    stopTimers();
    closeSyncDialog();
    m_lossExplained = true;
    m_notices.ShowTrayNotice(m_language.pick("信息", "Information"),
                             m_language.pick("设备已断开!", "Device Disconnected!"),
                             kDisconnectedNoticeMs);
}

void MainView::dismissConnectedNotice() {
    m_notices.dismissTrayNotice(QString::fromUtf8(kConnectedZh));
    m_notices.dismissTrayNotice(QString::fromUtf8(kConnectedEn));
}

QMessageBox* MainView::openBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                               const QString& objectName) {
    QMessageBox* box = NewMessageBox(icon, title, text, QMessageBox::Ok, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(objectName);
    box->open();
    return box;
}

void MainView::linkWentDown() {
    stopTimers();
    closeSyncDialog();
    dismissConnectedNotice();
    if (m_lossCheckPending) {
        return;
    }
    m_lossCheckPending = true;
    QTimer::singleShot(kLinkLossReportMs, this, &MainView::reportLinkLoss);
}

void MainView::reportLinkLoss() {
    m_lossCheckPending = false;
    if (m_lossExplained || m_controller.isConnected() || m_controller.linkClosedOnRequest()) {
        return;
    }
    m_lossExplained = true;
    // Reclaims what the link's own threads left behind; nothing is sent on a link that is gone.
    m_controller.closeLink(false);
    if (m_linkKind == LinkKind::Usb) {
        m_notices.ShowTrayNotice(m_language.pick("信息", "Information"),
                                 m_language.pick("设备已断开!", "Device Disconnected!"),
                                 kDisconnectedNoticeMs);
        return;
    }
    openBox(QMessageBox::Warning, m_language.pick("信息", "Information"),
            m_language.pick("与主机的网络连接已断开，请检查机器电源和网线!",
                            "The network connection to the host was lost. Check the processor's "
                            "power and network cable!"),
            QStringLiteral("linkLostBox"));
}

void MainView::handleEvent(Event event, int w, int l) {
    switch (event) {
        case Event::SyncStarted:
            // Also a read-all the processor started (a mode chosen on its remote): the pages
            // are covered while their memory is replaced. Already shown: nothing changes.
            if (m_runSyncDialog && m_controller.isConnected()) {
                m_runSyncDialog();
            }
            break;
        case Event::SyncFinished:
            syncFinished(w, l != 0);
            break;
        case Event::HostTimeout: {
            m_lossExplained = true;
            stopTimers();
            closeSyncDialog();
            dismissConnectedNotice();
            openBox(QMessageBox::Warning, m_language.pick("信息", "Information"),
                    m_language.pick("主机超时，网络断开!", "Host timeout,Disconnected!"),
                    QStringLiteral("hostTimeoutBox"));
            break;
        }
        case Event::HostBusy:
            m_lossExplained = true;
            closeSyncDialog();
            dismissConnectedNotice();
            m_hostBusy = true;
            // The host serves someone else: nothing will come over this link, so do not keep it.
            m_controller.closeLink(false);
            stopTimers();
            m_notices.ShowNotice(
                m_language.pick("主机已连接其他设备，请先断开!", "Host is connected!"),
                kHostBusyNoticeMs);
            break;
        case Event::RemoteKeyLearned:
            emit remoteKeyLearned(w);
            break;
        case Event::ZwaveEvent:
        case Event::ZwaveProgress:
            emit zwaveEvent(event, w, l);
            break;
        case Event::ParameterError:
            showParameterError(w, l);
            break;
    }
}

void MainView::syncFinished(int kind, bool success) {
    closeSyncDialog();
    const bool writeAll = kind == 1;
    // The pending slot belongs to the write-all started by the last preset load and ends with it.
    const int pending = writeAll ? m_pendingFileMode : -1;
    if (writeAll) {
        m_pendingFileMode = -1;
        m_writeAllRunning = false;
    }
    // A processor that is refused ends its read-all early (a failure too): the identity is
    // judged first, so it gets its own message rather than the generic one.
    const bool connected = m_controller.isConnected();
    const IdentityVerdict verdict = m_controller.checkIdentity();
    // The PC's values kept across the read-all of a connection (edits made without a link).
    const std::shared_ptr<ParamModel> offline = writeAll ? nullptr : std::move(m_offlineModel);
    m_offlineModel.reset();
    if (offline != nullptr) {
        if (Device* device = m_controller.deviceModel()) {
            {
                std::lock_guard lock(device->mirrorMutex);
                device->mirrors.model = *offline;
            }
            device->history.clear();
        }
        if (success && connected && verdict == IdentityVerdict::Accepted) {
            m_hostBusy = false;
            startWriteAll(-1);
            return;
        }
    }
    if (connected && verdict != IdentityVerdict::Accepted) {
        rejectIdentity(verdict);
        return;
    }
    if (!success || !connected) {
        stopTimers();
        if (m_surface != nullptr) {
            m_surface->RefreshControlSurface();
        }
        if (writeAll && !success) {
            // Part of the preset is in the processor, part is not: that must not pass unseen.
            openBox(QMessageBox::Warning, m_language.pick("错误", "Error"),
                    m_language.pick("预设文件未能完整写入机器，机器中现在可能只有部分预设参数!\n"
                                    "请检查连接后重新载入该文件。",
                                    "Writing the preset to the processor did not finish: the "
                                    "processor may now hold only part of the preset!\nCheck the "
                                    "connection and load the file again."),
                    QStringLiteral("writeAllFailedBox"));
        }
        if (!connected) {
            linkWentDown();
        } else if (!writeAll && !m_hostBusy) {
            // After a busy host the busy notice already says why; it stays on screen.
            m_notices.ShowNotice(m_language.pick("同步失败!", "Synchronisation failed!"),
                                 kSyncFailedNoticeMs);
        }
        return;
    }
    m_hostBusy = false;
    m_editsWithLink = editCount();
    if (pending >= 0 && pending <= 3) {
        m_controller.StoreFileIntoMode(pending);
    }
    reloadFromModel();
}

void MainView::reloadFromModel() {
    if (m_surface != nullptr) {
        m_surface->RefreshControlSurface();
    }
    if (m_page != nullptr) {
        m_page->reload();
    }
    emit synchronised();
}

void MainView::rejectIdentity(IdentityVerdict verdict) {
    const DeviceIdentityText id = m_controller.identity();
    const QString text =
        QStringLiteral("E:%1_%2 ")
            .arg(id.moduleName)
            .arg(static_cast<uint>(id.commVersion) & 0xFFu, 2, 16, QLatin1Char('0')) +
        (verdict == IdentityVerdict::UnsupportedModel
             ? m_language.pick("机器型号不匹配!", "Model not supported!")
             : m_language.pick("通信版本不匹配!", "Communication version mismatch!"));
    m_lossExplained = true;
    m_controller.closeLink(true);
    stopTimers();
    dismissConnectedNotice();
    showIdentityError(text);
}

void MainView::showParameterError(int code, int commands) {
    // The processor refused a parameter. The core reports it once per run; the guard here keeps
    // it to one box even if a second report slipped through.
    if (m_parameterErrorShown) {
        return;
    }
    m_parameterErrorShown = true;
    const QString text = QString::asprintf(
        m_language.english() ? "Parameter error,code 0x:%02X,command 1:0x%02X,command 2:0x%02X "
                             : "参数错误,代码0x:%02X,指令1:0x%02X,指令2:0x%02X ",
        static_cast<unsigned>(code) & 0xFFu, (static_cast<unsigned>(commands) >> 8) & 0xFFu,
        static_cast<unsigned>(commands) & 0xFFu);
    openBox(QMessageBox::Warning, m_language.pick("错误", "Error"), text,
            QStringLiteral("parameterErrorBox"));
}

void MainView::showIdentityError(const QString& text) {
    m_lastIdentityError = text;
    if (!m_errorBoxGuard) {
        return;  // one box at a time, however many synchronisations end the same way
    }
    m_errorBoxGuard = false;
    ++m_identityErrorsShown;
    QMessageBox* box = openBox(QMessageBox::Critical, m_language.pick("错误", "Error"), text,
                               QStringLiteral("identityErrorBox"));
    connect(box, &QObject::destroyed, this, [this] { m_errorBoxGuard = true; });
}

}  // namespace dsptuner
