// The application menu's whole-device files: backing the processor up to a file, restoring it
// from one, and comparing it with a preset file. The backup and restore jobs run on a worker
// thread behind a DeviceJobDialog; the frame only asks, starts and reports.

#include <QMessageBox>
#include <memory>

#include "core/model/DeviceBackup.h"
#include "gui/app/DeviceJobDialog.h"
#include "gui/app/FileDialogs.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/Notices.h"
#include "gui/app/PresetCompareWindow.h"
#include "gui/app/Prompts.h"

namespace dsptuner {
namespace {

// Passed as the duration of the notice shown when a backup, restore or comparison is asked for
// with no processor connected.
constexpr int kNoticeMs = 1100;

// Qt separates filter entries with two semicolons. Both file dialogs use this one string, so a
// backup is offered for opening under the same pattern it was saved with.
QString BackupFilter(const Language& language) {
    return language.pick("设备备份 (*.dspbackup);;所有文件 (*)",
                         "Device backups (*.dspbackup);;All files (*)");
}

}  // namespace

// The dialog is created anew for each job and deletes itself on closing, so a pointer taken here
// must not be kept beyond that.
DeviceJobDialog* MainFrame::deviceJobDialog() const {
    return m_jobDialog;
}

// An empty path means the dialog was cancelled, and nothing follows. The connection is not checked
// here but in backUpDevice, after the file has been chosen.
void MainFrame::chooseBackupFile() {
    const QString path =
        AskSaveFile(this, m_language.pick("备份设备", "Back up device"), BackupFilter(m_language),
                    kBackupFiles, QStringLiteral("device.dspbackup"));
    if (!path.isEmpty()) {
        backUpDevice(path);
    }
}

// As with the backup, only a chosen path goes on; restoreDevice makes the checks and asks the
// question.
void MainFrame::chooseRestoreFile() {
    const QString path = AskOpenFile(this, m_language.pick("恢复设备", "Restore device"),
                                     BackupFilter(m_language), kBackupFiles);
    if (!path.isEmpty()) {
        restoreDevice(path);
    }
}

// Checks for a link and for a job already running, asks the user, then hands two callables to the
// job dialog: one that reads the processor into a shared archive, and one that writes the archive
// to disk and reports the outcome.
void MainFrame::backUpDevice(const QString& path) {
    // Only the real link has a synchronisation engine to drive; the offline model has nothing
    // to back up.
    auto* link = dynamic_cast<LinkController*>(&m_controller);
    // The cast gives null for any controller that is not a LinkController, so both tests must pass
    // before the engine is used below.
    if (!m_controller.isConnected() || link == nullptr) {
        m_notices.ShowNotice(m_language.pick("请先连接设备!", "Please connect device!"), kNoticeMs);
        return;
    }
    // Both jobs share this one dialog pointer and drive the same device and engine, so a second
    // request is dropped without a message while the first runs.
    if (m_jobDialog && m_jobDialog->running()) {
        return;
    }
    // Asked before anything starts, because the backup changes what is heard while it reads the
    // modes.
    const auto answer = m_prompts.question(
        this, m_language.pick("信息", "Information"),
        m_language.pick(
            "备份时机器将依次载入模式 M1 至 M4 并读取，声音会随之切换；完成后回到当前模式。"
            "是否继续?",
            "The processor loads M1 to M4 in turn while they are read, so its sound "
            "switches between them; it returns to the current mode at the end. "
            "Continue?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    // Both callables below hold a share of these two objects. The job fills them and the
    // completion reads them, so they stay alive after this method returns, however long the job
    // takes.
    auto archive = std::make_shared<DeviceArchive>();
    auto result = std::make_shared<BackupResult>();
    // The job borrows these as plain pointers and keeps neither alive: the link that provides them
    // must outlast the job.
    Device* device = link->deviceModel();
    SyncEngine* engine = &link->syncEngine();
    m_jobDialog =
        new DeviceJobDialog(m_language.pick("备份设备", "Back up device"), m_language, this);
    m_jobDialog->setAttribute(Qt::WA_DeleteOnClose);
    // The recovery path is worked out while the callable is being built, here in the calling
    // thread, so the job carries its own copy and does not touch the path.
    m_jobDialog->start(
        [device, engine, archive, result,
         recovery = BackupRecoveryPath(path.toStdString())](const DeviceJobProgressFn& progress) {
            *result = BackupDevice(*device, *engine, *archive, progress, {}, recovery);
        },
        [this, path, archive, result] {
            // This part uses widgets and message boxes, so it has to run on the user-interface
            // thread.
            QString text;
            QMessageBox::Icon icon = QMessageBox::Information;
            if (result->ok) {
                // The chosen file is written only after a complete read, so a cancelled or failed
                // backup does not replace an earlier file of that name. An empty error string
                // means success.
                const std::string error = WriteDeviceArchive(path.toStdString(), *archive);
                if (error.empty()) {
                    text = m_language.pick("备份完成: ", "Backup saved: ") + path;
                } else {
                    icon = QMessageBox::Warning;
                    text = m_language.pick("无法保存备份:\n", "Cannot save the backup:\n") +
                           QString::fromStdString(error);
                }
            } else {
                // Cancelling was the user's own choice, so it gets the plain information icon and
                // no error text; a real failure gets the warning icon and the reason.
                icon = result->cancelled ? QMessageBox::Information : QMessageBox::Warning;
                text = (result->cancelled ? m_language.pick("备份已取消，未保存文件。",
                                                            "Backup cancelled; nothing was saved.")
                                          : m_language.pick("备份失败，未保存文件:\n",
                                                            "Backup failed; nothing was saved:\n") +
                                                QString::fromStdString(result->error));
                // Applies to cancelled and failed runs alike, since either may end with the
                // processor in a different mode from the one it started in.
                if (!result->state.empty()) {
                    // Where the processor is now and where the working settings are kept.
                    text += QStringLiteral("\n\n") +
                            m_language.pick("机器当前状态: ", "The processor now: ") +
                            QString::fromStdString(result->state);
                }
            }
            // The text is finished by now, so the progress dialog can go first and the result box
            // does not open on top of it.
            m_jobDialog->close();
            m_prompts.message(this, icon, m_language.pick("信息", "Information"), text);
        });
}

// Follows the same steps as backUpDevice, except that the file is read before the question and the
// job writes to the processor.
void MainFrame::restoreDevice(const QString& path) {
    auto* link = dynamic_cast<LinkController*>(&m_controller);
    if (!m_controller.isConnected() || link == nullptr) {
        m_notices.ShowNotice(m_language.pick("请先连接设备!", "Please connect device!"), kNoticeMs);
        return;
    }
    if (m_jobDialog && m_jobDialog->running()) {
        return;
    }
    // The archive is checked whole before the question, so a bad file never gets that far.
    auto archive = std::make_shared<DeviceArchive>();
    // The error string lives only inside this if statement; an empty one means the archive was
    // read and may be used.
    if (const std::string error = ReadDeviceArchive(path.toStdString(), *archive); !error.empty()) {
        m_prompts.message(this, QMessageBox::Warning, m_language.pick("错误", "Error"),
                          m_language.pick("无法使用此备份，机器未被改动:\n",
                                          "This backup cannot be used; nothing was changed:\n") +
                              QString::fromStdString(error));
        return;
    }
    // The last point at which the user can back out with the processor untouched.
    const auto answer = m_prompts.question(
        this, m_language.pick("信息", "Information"),
        m_language.pick("恢复将覆盖机器的模式 M1 至 M4、设置和遥控码。是否继续?",
                        "Restoring overwrites the processor's modes M1 to M4, its settings and "
                        "its remote codes. Continue?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        return;
    }
    // Shared between the job, which fills it, and the completion, which reads it. The archive is
    // needed by the job alone, so only that callable holds it.
    auto result = std::make_shared<RestoreResult>();
    Device* device = link->deviceModel();
    SyncEngine* engine = &link->syncEngine();
    m_jobDialog =
        new DeviceJobDialog(m_language.pick("恢复设备", "Restore device"), m_language, this);
    m_jobDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_jobDialog->start(
        [device, engine, archive, result](const DeviceJobProgressFn& progress) {
            *result = RestoreDevice(*device, *engine, *archive, progress);
        },
        [this, result] {
            // Worked out for both outcomes: a restore that stops partway may already have written
            // some modes, and the user has to be told which.
            const QString modes = QString::fromStdString(DescribeModes(result->modesWritten));
            QString text;
            if (result->ok) {
                text =
                    m_language.pick("恢复完成，已写入并保存 ",
                                    "Restore complete: wrote and stored ") +
                    modes +
                    m_language.pick("，以及设置和遥控码。", ", the settings and the remote codes.");
            } else {
                text = m_language.pick("恢复未完成。已写入的模式: ",
                                       "Restore not completed. Modes written: ") +
                       modes + QStringLiteral("\n") + QString::fromStdString(result->error);
            }
            m_jobDialog->close();
            m_prompts.message(this, result->ok ? QMessageBox::Information : QMessageBox::Warning,
                              m_language.pick("信息", "Information"), text);
        });
}

PresetCompareWindow* MainFrame::compareWindow() const {
    return m_compareWindow;
}

// Needs just a connected controller with a device model, not a LinkController, because no
// synchronisation engine is involved.
void MainFrame::compareWithPreset() {
    Device* device = m_controller.deviceModel();
    if (!m_controller.isConnected() || device == nullptr) {
        m_notices.ShowNotice(m_language.pick("请先连接设备!", "Please connect device!"), kNoticeMs);
        return;
    }
    const QString path = m_prompts.openModeFile(this);
    if (path.isEmpty()) {
        return;
    }
    // A window that is still open is used again for the next comparison; closing it destroys it,
    // and a new one is then built here.
    if (!m_compareWindow) {
        m_compareWindow = new PresetCompareWindow(m_language, this);
        m_compareWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    QString error;
    // The comparison runs before the window is shown, so a failure brings up only the message. A
    // window built just above then stays hidden and serves the next attempt.
    if (!m_compareWindow->compare(*device, path, &error)) {
        m_prompts.message(this, QMessageBox::Information, QStringLiteral("Info"), error);
        return;
    }
    // Showing does nothing for a window already on screen, so raising is what brings a reused one
    // to the front.
    m_compareWindow->show();
    m_compareWindow->raise();
}

}  // namespace dsptuner
