#pragma once

// The main view: hosts one processing page at a time, carries out the commands of the control
// surface (modes, presets), and handles the device's events and the view's timers.
//
// Seams for the layers that arrive later:
// - `setPageFactory`: the processing pages (an EmptyPage of the id until then);
// - `setSyncDialogRunner` / `setSyncDialogCloser`: the synchronisation dialog;
// - the signals `remoteKeyLearned`, `zwaveEvent`, `synchronised`: the remote-learning dialog,
//   the home-automation window and the auxiliary dialogs that reload after a synchronisation.

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "core/common/Events.h"
#include "gui/app/DeviceController.h"
#include "gui/app/HostedPage.h"

namespace dsptuner {

class AppSettings;
struct ParamModel;
class ControlSurface;
class DeviceController;
class Language;
class Notices;
class Prompts;

inline constexpr int kMinPageWidth = 1024;
inline constexpr int kMinPageHeight = 520;

// "m1".."m4" at the start of a preset's base name, lower-cased: slot 0..3, else -1.
int FileModeFromName(const QString& path);

class MainView : public QWidget {
    Q_OBJECT
public:
    MainView(DeviceController& controller, Notices& notices, Language& language,
             AppSettings& settings, Prompts& prompts, QWidget* parent = nullptr);

    void setControlSurface(ControlSurface* surface) { m_surface = surface; }
    void setPageFactory(PageFactory factory) { m_pageFactory = std::move(factory); }
    void setSyncDialogRunner(std::function<void()> run) { m_runSyncDialog = std::move(run); }
    void setSyncDialogCloser(std::function<void()> close) { m_closeSyncDialog = std::move(close); }

    // ---- page host ----
    // A page is built on its first showing and kept, hidden, while others are shown; shown
    // again, it takes the index and reloads from the model (and takes the current language when
    // it changed meanwhile), which costs a fraction of building it anew.
    void ShowPage(int pageId, int index);
    HostedPage* currentPage() const { return m_page; }
    // The page of `pageId` if it has been built (shown or kept hidden), else null.
    HostedPage* keptPage(int pageId) const;
    // The current page takes the texts of the current language (after a language switch).
    void relabelCurrentPage();
    // Deletes every page, shown or kept (before what they work with goes).
    void dropPages();
    // The application's copies of the page selectors.
    int micPageSelector() const { return m_micSelector; }
    int outputChannel() const { return m_outputChannel; }
    // The category switched: Input shows page 313 at selector 0, Output the outputs page on the
    // last channel; then the control surface is refreshed.
    void categoryChanged(int category);
    QRect pageRect() const;

    // ---- commands ----
    void runCommand(int commandId);
    void loadPresetFile();
    void savePresetFile();
    void loadDeviceMode(int slot);
    void saveDeviceMode(int slot);
    // A preset path from the command line, a second start or the recent list.
    void openDocument(const QString& path);
    int pendingFileMode() const { return m_pendingFileMode; }
    // The control surface, the page and the auxiliary dialogs reload from the model, as after a
    // synchronisation (also after an undo or redo).
    void reloadFromModel();

    // ---- connection ----
    // Start-up: the first connection attempt 250 ms later.
    void startUp();
    // Makes the first connection attempt a network one, to `address` (dotted IPv4) and `port`
    // (the command line's --tcp). It runs off the user-interface thread; a success is
    // remembered like the connection dialog's, a failure is told and USB is tried instead.
    void setStartupAddress(const QString& address, int port) {
        m_startupAddress = address;
        m_startupPort = port;
    }
    void OnDeviceConnected(int noticeMs);
    // Reads every setting from the processor again over the open link (no reconnect).
    void readDeviceAgain();
    // One click on the remembered address: connects as at start-up (a failure is told).
    void connectTo(const QString& address, int port);
    void deviceArrived();
    // A HID device went away: closes the link when `path` is the open device's (case-insensitive;
    // an empty path stands for it).
    void deviceRemoved(const QString& path = QString());
    void handleEvent(Event event, int w, int l);
    bool hostBusy() const { return m_hostBusy; }
    bool timersRunning() const { return m_statusTimer.isActive(); }
    // The user moved the pitch: the device's next report is shown two seconds later.
    void restartPitchTimer() {
        if (m_pitchTimer.isActive()) {
            m_pitchTimer.start();
        }
    }
    void setLevelPolling(bool on) { m_levelPolling = on; }
    bool levelPolling() const { return m_levelPolling; }
    // A preset could not be written: the box with the system's error code and the path.
    void showSaveFailure(const QString& path);
    // A preset could not be read: the message for why (version, damage, no access).
    void showLoadFailure(const QString& path);
    // The last identity error shown, for the tests.
    QString lastIdentityError() const { return m_lastIdentityError; }
    int identityErrorsShown() const { return m_identityErrorsShown; }

signals:
    void pageChanged(int pageId);
    void remoteKeyLearned(int keyCode);
    void zwaveEvent(dsptuner::Event event, int w, int l);
    // A synchronisation was accepted: auxiliary dialogs reload from the model.
    void synchronised();
    // A preset was loaded or saved.
    void recentFilesChanged();
    // The device arrived: auxiliary windows that show device data close.
    void closeDeviceWindows();
    // A link to a processor has just been opened (before its read-all starts).
    void linkOpened();
    // The start-up attempt found no processor (no USB device, no --tcp host given).
    void firstLinkFailed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool requireDevice();
    void connectAtStartUp();
    void startTimers();
    void stopTimers();
    void syncFinished(int kind, bool success);
    // Starts the write-all of a loaded preset; `fileMode` is stored into at its end.
    bool startWriteAll(int fileMode);
    void rejectIdentity(IdentityVerdict verdict);
    void showParameterError(int code, int commands);
    void showIdentityError(const QString& text);
    void closeSyncDialog();
    // The link has gone down: the poll stops and the "connected" balloon goes at once. Unless
    // the link was closed on purpose or its end was explained already (host time-out, busy
    // host, identity), the user is told a moment later.
    void linkWentDown();
    void reportLinkLoss();
    void dismissConnectedNotice();
    // A box that stays until dismissed, not blocking the window.
    QMessageBox* openBox(QMessageBox::Icon icon, const QString& title, const QString& text,
                         const QString& objectName);
    void rememberPresetFolder(const QString& path);
    // The user's edits so far (any that changed memory), to tell edits made with no link.
    uint64_t editCount();

    enum class OfflineEditChoice { WritePcs, TakeProcessors, Cancel };

    DeviceController& m_controller;
    Notices& m_notices;
    Language& m_language;
    AppSettings& m_settings;
    Prompts& m_prompts;
    ControlSurface* m_surface = nullptr;
    PageFactory m_pageFactory;
    std::function<void()> m_runSyncDialog;
    std::function<void()> m_closeSyncDialog;

    QPointer<HostedPage> m_page;
    struct KeptPage {
        QPointer<HostedPage> page;
        int language = -1;  // the language its texts are in
    };
    std::map<int, KeptPage> m_pages;  // by page id
    int m_micSelector = 0;
    int m_outputChannel = 0;

    // Slot for the preset loaded last, stored after its write-all succeeds; -1 for none.
    int m_pendingFileMode = -1;
    bool m_writeAllRunning = false;
    bool m_hostBusy = false;
    bool m_levelPolling = true;
    bool m_errorBoxGuard = true;
    bool m_parameterErrorShown = false;
    int m_identityErrorsShown = 0;
    LinkKind m_linkKind = LinkKind::None;  // of the link opened last
    bool m_lossExplained = false;          // the end of the current link has been told already
    bool m_lossCheckPending = false;
    QString m_lastIdentityError;
    uint64_t m_editsWithLink = 0;  // editCount() when a link last carried the edits
    // The PC's values while the read-all of a connection checks the processor, when the user
    // chose to write them to it.
    std::shared_ptr<ParamModel> m_offlineModel;

    QString m_startupAddress;
    int m_startupPort = 0;
    QTimer m_connectTimer;  // timer 1: first connection attempt
    QTimer m_statusTimer;   // timer 3: status poll
    QTimer m_pitchTimer;    // timer 4: pitch refresh
};

}  // namespace dsptuner
