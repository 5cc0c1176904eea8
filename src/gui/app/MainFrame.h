#pragma once

// The main window: the ribbon across the top, the main view in the middle, the status bar at the
// bottom. Routes the ribbon's commands, switches pages with the category, relabels everything on
// a language switch and asks before closing with changed parameters.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "gui/app/ConnectDialog.h"
#include "gui/app/SyncDialog.h"

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;

namespace dsptuner {

class AppSettings;
class ControlSurface;
class DeviceJobDialog;
class HomeAutomation;
class EditCommands;
class PresetCompareWindow;
class VenueWindow;
class SystemResponseWindow;
struct CopiedEqSet;
struct PageContext;
class DeviceController;
class Language;
class MainView;
class Notices;
class Prompts;
class RemoteLearningDialog;
class RibbonBar;

inline constexpr int kMinFrameWidth = 1040;
inline constexpr int kMinFrameHeight = 700;
inline const char* const kWindowTitle = "效果器调音软件v1.3.9";

// The music source dialog layout for a module name, from the model profiles.
int MusicSourceLayout(const QString& moduleName);

struct ShellServices {
    DeviceController& controller;
    Notices& notices;
    Language& language;
    AppSettings& settings;
    Prompts& prompts;
};

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    explicit MainFrame(ShellServices services, QWidget* parent = nullptr);
    ~MainFrame() override;

    RibbonBar* ribbon() const { return m_ribbon; }
    MainView* view() const { return m_view; }
    ControlSurface* surface() const { return m_surface; }
    QLabel* connectionPane() const { return m_connectionPane; }
    QLabel* modePane() const { return m_modePane; }
    // What the tool is connected to: the address (or USB), the model and its version.
    QLabel* identityPane() const { return m_identityPane; }
    QPushButton* rememberedAddressButton() const { return m_rememberedButton; }
    QCheckBox* eqBypassBox() const { return m_eqBypass; }
    QPushButton* eqResetButton() const { return m_eqReset; }
    ConnectDialog* connectDialog() const { return m_connectDialog; }
    // The synchronisation dialog, once it has been shown.
    SyncDialog* syncDialog() const { return m_syncDialog; }
    bool syncDialogOpen() const;
    // The context the pages and floating dialogs work with; null without a device model.
    PageContext* pageContext() const { return m_pageContext.get(); }

    // Marks the title as running against the simulated processor.
    void setDemo(bool demo);
    // Routes one command id (ribbon, menus, accelerators).
    void runCommand(int commandId);
    // The language toggle: flips the index, stores it, applies it.
    void toggleLanguage();
    void ApplyLanguage();
    // Connection and mode panes, EQ items (also run by a timer).
    void updateStatusBar();
    void showAbout();
    void openConnectDialog();
    // Shows the synchronisation dialog (modal, returns at once); the view closes it at 1002.
    void RunSyncDialog(const QString& text = QString());
    // The remote-learning dialog: created on the first request, centred and shown at every one.
    void openRemoteLearning();
    RemoteLearningDialog* remoteLearningDialog() const;
    // The Z-Wave link, the key lists and the home-automation window; null without a model.
    HomeAutomation* homeAutomation() const { return m_home; }

    // Application menu, "备份设备..." / "Back up device..." and "恢复设备..." / "Restore device..."
    // (MainFrameDeviceFiles.cpp): each asks for the file, then calls these, which ask to go ahead
    // and run the job behind a progress dialog with Cancel. The result is told in a box.
    void backUpDevice(const QString& path);
    void restoreDevice(const QString& path);
    QAction* backupAction() const { return m_backupAction; }
    QAction* restoreAction() const { return m_restoreAction; }
    DeviceJobDialog* deviceJobDialog() const;
    // "与预设比较..." / "Compare with preset...": the preset file is asked for through the
    // prompts, then the window lists what the processor and the preset differ in.
    void compareWithPreset();
    QAction* compareAction() const { return m_compareAction; }
    PresetCompareWindow* compareWindow() const;
    // "场所..." / "Venue...": the window of every room of a venue file (MainFrameVenue.cpp).
    void openVenueWindow();
    QAction* venueAction() const { return m_venueAction; }
    // "System response": every output's predicted response and their sum (also from the
    // outputs pages' navigation row).
    void openSystemResponse();
    QAction* systemResponseAction() const { return m_systemResponseAction; }
    SystemResponseWindow* systemResponseWindow() const;
    VenueWindow* venueWindow() const;
    // Undo and redo (with a device model only; null otherwise).
    EditCommands* editCommands() const { return m_editCommands; }

signals:
    // F7 released: the device settings dialog (it arrives with its page).
    void deviceSettingsRequested();
    // The music source dialog with its layout (it arrives with its page).
    void musicSourceRequested(int layoutId);
    void featuresRequested();
    void remoteLearningRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRibbon();
    void buildApplicationMenu();
    void buildStatusBar();
    void relabelRememberedButton();
    void rebuildRecentMenu();
    void machineReset();
    void relabelRibbon();
    void syncTimedOut();
    void chooseBackupFile();
    void chooseRestoreFile();

    DeviceController& m_controller;
    Notices& m_notices;
    Language& m_language;
    AppSettings& m_settings;
    Prompts& m_prompts;
    // What the pages and floating dialogs are given (only with a controller that has a model).
    std::unique_ptr<CopiedEqSet> m_copiedEqSet;
    std::unique_ptr<PageContext> m_pageContext;

    RibbonBar* m_ribbon = nullptr;
    ControlSurface* m_surface = nullptr;
    MainView* m_view = nullptr;
    QMenu* m_appMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    QAction* m_openAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_backupSeparator = nullptr;
    QAction* m_backupAction = nullptr;
    QAction* m_restoreAction = nullptr;
    QPointer<DeviceJobDialog> m_jobDialog;
    QAction* m_compareAction = nullptr;
    QAction* m_readAgainAction = nullptr;
    QPointer<PresetCompareWindow> m_compareWindow;
    QAction* m_venueAction = nullptr;
    QPointer<VenueWindow> m_venueWindow;
    QAction* m_systemResponseAction = nullptr;
    QPointer<SystemResponseWindow> m_systemResponseWindow;
    EditCommands* m_editCommands = nullptr;
    QLabel* m_connectionPane = nullptr;
    QLabel* m_modePane = nullptr;
    QLabel* m_identityPane = nullptr;
    QPushButton* m_rememberedButton = nullptr;
    QLabel* m_demoPane = nullptr;
    QCheckBox* m_eqBypass = nullptr;
    QPushButton* m_eqReset = nullptr;
    QPointer<ConnectDialog> m_connectDialog;
    QPointer<SyncDialog> m_syncDialog;
    QPointer<RemoteLearningDialog> m_remoteLearning;
    HomeAutomation* m_home = nullptr;  // a child of this frame
    QTimer m_statusTimer;
    bool m_demo = false;
    bool m_closing = false;
};

}  // namespace dsptuner
