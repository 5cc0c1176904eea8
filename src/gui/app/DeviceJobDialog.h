#pragma once

// Runs a whole-device job (backup or restore) on a worker thread while a progress dialog with a
// Cancel button shows its steps. The user-interface thread never waits on it: the steps arrive
// as queued calls, and `done` runs on the user-interface thread when the job has ended. Cancel
// takes effect at the job's next step (a backup still loads the mode that was current again).

#include <QProgressDialog>
#include <atomic>
#include <functional>
#include <thread>

#include "core/model/DeviceBackup.h"

namespace dsptuner {

class Language;

class DeviceJobDialog : public QProgressDialog {
    Q_OBJECT
public:
    // The job gets the progress function to pass to BackupDevice / RestoreDevice.
    using Job = std::function<void(const DeviceJobProgressFn& progress)>;

    DeviceJobDialog(const QString& title, Language& language, QWidget* parent = nullptr);
    ~DeviceJobDialog() override;

    // Starts `job` on its own thread and shows the dialog; `done` runs once it returned.
    void start(Job job, std::function<void()> done);
    bool running() const { return m_running; }
    // The step text in the current language ("正在读取 M2" / "reading M2").
    static QString StepText(const DeviceJobProgress& progress, const Language& language);

private:
    void showStep(int step, int steps, const QString& text);
    void finish();

    Language& m_language;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    std::function<void()> m_done;
};

}  // namespace dsptuner
