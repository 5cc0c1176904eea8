/*
 * Builds the application's main window and joins the ribbon, the page area, the status bar and the
 * floating dialogs to one device controller. User actions arrive as command ids in runCommand,
 * which handles the window-level ones and passes the rest to the view. The view is built before
 * the ribbon and status bar because both connect to it, and the page context exists only when the
 * controller has a device model. A repeating timer copies the controller's and current page's
 * state into the status bar, so little has to be announced there. Texts are chosen again in place
 * on a language switch, and teardown removes users of the page context before the context itself.
 */
#include "gui/app/MainFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QWheelEvent>

#include "core/model/ModelProfiles.h"

#include "gui/app/AboutDialog.h"
#include "gui/app/AppSettings.h"
#include "gui/app/CommandIds.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/ControlSurface.h"
#include "gui/app/DeviceController.h"
#include "gui/app/EditCommands.h"
#include "gui/app/FileDialogs.h"
#include "gui/app/HostedPage.h"
#include "gui/app/Language.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/PresetCompareWindow.h"
#include "gui/app/Prompts.h"
#include "gui/app/Ribbon.h"
#include "gui/app/SyncDialog.h"
#include "gui/controls/AccessibleButtons.h"
#include "gui/home/HomeAutomation.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/InputDialogs.h"
#include "gui/pages/OutputSections.h"
#include "gui/pages/PageContext.h"
#include "gui/pages/PageFactory.h"
#include "gui/remote/RemoteLearningDialog.h"

namespace dsptuner {

namespace {
// The status bar is polled rather than notified: at 250 ms it is refreshed about four times a
// second, so a lost link or a page switch can show up to a quarter of a second late.
constexpr int kStatusUpdateMs = 250;
constexpr int kResetNoticeMs = 10000;

// Both languages stay in the table so that relabelRibbon can choose again without rebuilding the
// buttons. The id serves twice: as the command the button sends and as the key to find the button
// later.
struct TabRowSpec {
    int id;
    const char* zh;
    const char* en;
    const char* icon;
    const char* tipZh;  // what the button does, and its shortcut where it has one
    const char* tipEn;
};
// Buttons are added in this order. The About entry has empty texts and shows only an icon, so the
// code that builds and relabels the row gives it an accessible name separately.
const TabRowSpec kTabRow[] = {
    {cmd::kConnectIp, "网络连接", "Connect IP", "connect-ip", "通过网络连接处理器",
     "Connect to a processor over the network"},
    {cmd::kReadAgain, "重新读取", "Read again", "read-again",
     "不断开连接，重新读取机器的全部参数 (F5)",
     "Read every setting from the processor again, without reconnecting (F5)"},
    {cmd::kVenue, "场所", "Venue", "venue", "场所：一次操作多个房间的处理器",
     "Venue: work on the processors of many rooms at once"},
    {cmd::kFeatures, "特色功能", "Features", "features", "特色功能设置",
     "Special feature settings"},
    {cmd::kInputSource, "输入源", "Input Source", "input-source", "选择音乐输入源",
     "Choose the music input source"},
    {cmd::kMachineReset, "机器复位", "Reset", "reset",
     "把机器恢复为出厂设置 (会先询问；当前参数将丢失)",
     "Reset the processor to its factory settings (asks first; the current settings are lost)"},
    {cmd::kRemoteLearning, "遥控学习", "Remote control", "remote", "学习遥控器按键",
     "Teach the processor the keys of a remote control"},
    {cmd::kHomeAutomation, "智能家居", "Smart Home", "home", "智能家居：插座、场景和红外",
     "Smart home: sockets, scenes and infrared"},
    {cmd::kLanguageToggle, "中/EN", "中/EN", "language", "切换中文/英文界面",
     "Switch between Chinese and English"},
    {cmd::kAbout, "", "", "about", "关于本软件", "About this program"},
};

// Width of `count` spaces in the status bar's font, as the classic panes were sized.
int spacesWidth(const QWidget* widget, int count) {
    // Measured once with the font the widget has at the call; a later font change does not alter a
    // width already set from it.
    return widget->fontMetrics().horizontalAdvance(QString(count, QLatin1Char(' ')));
}
}  // namespace

// Converts to UTF-8 for the string_view overload. The temporary std::string lives until the end of
// the full expression, so the view stays valid for the whole call.
int MusicSourceLayout(const QString& moduleName) {
    return MusicSourceLayout(std::string_view(moduleName.toStdString()));
}

// The services are kept as references, so whoever creates the frame must keep them alive longer
// than the frame.
MainFrame::MainFrame(ShellServices services, QWidget* parent)
    : QMainWindow(parent),
      m_controller(services.controller),
      m_notices(services.notices),
      m_language(services.language),
      m_settings(services.settings),
      m_prompts(services.prompts) {
    InstallAccessibleCheckButtons();
    setProperty("NX830 V1.0", 1);  // the marker a second start looks for
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setMinimumSize(kMinFrameWidth, kMinFrameHeight);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    m_settings.setApplicationLook(kApplicationLook);
    m_notices.setWindow(this);
    // Lends the file dialogs a pointer to the settings store; the destructor replaces it with
    // null, so it does not stay set after the window has gone.
    SetFileFolderStore(&m_settings.store());

    new WheelRule(this);  // the dialogs' wheel follows the pages' rule
    // Must come before buildRibbon and buildStatusBar: both connect signals to or from m_view,
    // which would still be null.
    m_view = new MainView(m_controller, m_notices, m_language, m_settings, m_prompts, this);
    setCentralWidget(m_view);
    buildRibbon();
    buildStatusBar();

    // The surface is created inside buildRibbon, so this is the first point where the view can be
    // given it.
    m_view->setControlSurface(m_surface);
    // Without a device model this whole branch is skipped: m_pageContext, m_home and
    // m_editCommands stay null and no page factory is set. Code that uses them elsewhere has to
    // check for null.
    if (Device* device = m_controller.deviceModel()) {
        // Needed before the context below, which is built from it. It is also declared before
        // m_pageContext, so members going in reverse order destroy the context first.
        m_copiedEqSet = std::make_unique<CopiedEqSet>();
        // Puts the saved link flags into the model before the page factory is set, so pages made
        // by it start from them. machineReset repeats this after restoring the default options.
        SetPairLinks(*device, SettingsPairLinks(m_settings));
        // The values are positional and must stay in the order PageContext expects. The callbacks
        // capture this frame and read m_view and m_surface when called, so they must not run once
        // those are gone.
        m_pageContext.reset(
            new PageContext{*device, m_language, m_notices, m_prompts, m_settings, *m_copiedEqSet,
                            [this] { return m_controller.isConnected(); },
                            [this](int pageId, int index) { m_view->ShowPage(pageId, index); },
                            [this] { m_surface->RefreshControlSurface(); },
                            [this] { return m_view->levelPolling(); },
                            [this](bool on) { m_view->setLevelPolling(on); }});
        m_pageContext->lastOutputChannel = [this] { return m_view->outputChannel(); };
        m_pageContext->openSystemResponse = [this] { openSystemResponse(); };
        m_pageContext->runSyncDialog = [this] { RunSyncDialog(); };
        // The factory dereferences m_pageContext at each call, and the pages it makes work with
        // that context. This is why the destructor drops the pages while the context still exists.
        m_view->setPageFactory([this](int pageId, int index, QWidget* parent) {
            return CreatePage(*m_pageContext, pageId, index, parent);
        });
        // Device settings (F7), music source, features and the auto subwoofer dialog.
        new InputDialogs(*m_pageContext, *this);
        connect(this, &MainFrame::remoteLearningRequested, this, &MainFrame::openRemoteLearning);
        m_home = new HomeAutomation(*m_pageContext, *m_view, *this);
        m_editCommands = new EditCommands(*device, m_controller, m_notices, m_language, *this,
                                          [this] { m_view->reloadFromModel(); });
        // Inserting before the separator gives open, save, separator, undo, redo, separator, back
        // up. The menu was built earlier, in buildRibbon, when the edit commands did not exist
        // yet.
        m_appMenu->insertActions(m_backupSeparator,
                                 {m_editCommands->undoAction(), m_editCommands->redoAction()});
        // Brings undo and redo up to date just before the menu appears.
        connect(m_appMenu, &QMenu::aboutToShow, m_editCommands, &EditCommands::updateActions);
    }
    m_view->setSyncDialogRunner([this] { RunSyncDialog(); });
    // The closer may be called when no synchronisation dialog was ever created, hence the null
    // check.
    m_view->setSyncDialogCloser([this] {
        if (m_syncDialog != nullptr) {
            m_syncDialog->finish();
        }
    });
    connect(m_ribbon, &RibbonBar::categoryChanged, m_view, &MainView::categoryChanged);
    // Queued: a command may open a question or a file dialog, and the button, menu item or
    // assistive tool that triggered it must get its answer first (an accessibility call that
    // waited for a modal dialog would time out in the screen reader).
    connect(m_ribbon, &RibbonBar::commandTriggered, this, &MainFrame::runCommand,
            Qt::QueuedConnection);
    connect(m_surface, &ControlSurface::commandTriggered, this, &MainFrame::runCommand,
            Qt::QueuedConnection);
    connect(m_view, &MainView::recentFilesChanged, this, &MainFrame::rebuildRecentMenu);
    // Closing only hides this dialog, because openConnectDialog turns delete-on-close off; the
    // same object is shown again next time.
    connect(m_view, &MainView::closeDeviceWindows, this, [this] {
        if (m_connectDialog != nullptr) {
            m_connectDialog->close();
        }
    });

    // The shortcuts call runCommand directly, with the same ids as the menu entries, so both
    // routes end in the same handling.
    auto* open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(open, &QShortcut::activated, this, [this] { runCommand(cmd::kOpen); });
    auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, this, [this] { runCommand(cmd::kSave); });
    // A shortcut rather than a key handler: a focused text field or spin box keeps the keys it
    // is given, so a handler of the window never heard F7 from one.
    auto* settings = new QShortcut(QKeySequence(Qt::Key_F7), this);
    settings->setObjectName(QStringLiteral("deviceSettingsShortcut"));
    // Holding F7 down would otherwise emit the request again for every key repeat.
    settings->setAutoRepeat(false);
    connect(settings, &QShortcut::activated, this, [this] {
        // F7 is ignored while a synchronisation runs, so the settings are not requested in the
        // middle of a transfer.
        if (!syncDialogOpen()) {
            emit deviceSettingsRequested();
        }
    });

    // Installed on the application, because wheel events go to the ribbon's child widgets and not
    // to this frame. It comes late in the constructor since eventFilter uses m_ribbon and
    // m_surface without null checks.
    qApp->installEventFilter(this);
    m_statusTimer.setInterval(kStatusUpdateMs);
    connect(&m_statusTimer, &QTimer::timeout, this, &MainFrame::updateStatusBar);
    m_statusTimer.start();
}

// Members are destroyed before QWidget deletes the child widgets, so children that use the members
// must be taken down here by hand. Keep the order: shared hooks first, then the dialog and home
// automation, then the pages.
MainFrame::~MainFrame() {
    SetFileFolderStore(nullptr);
    // Removed before anything is torn down, so a late event cannot reach a filter that works with
    // the ribbon and surface.
    qApp->removeEventFilter(this);
    // It gives up a learning and restores the polling option through the view and the context,
    // which go before the window's children do.
    delete m_remoteLearning;
    // Also a child that was built with the page context. Deleting it here takes it off the
    // parent's child list, so it is not deleted twice; without a device model the pointer is null
    // and delete does nothing.
    delete m_home;
    // The pages work with the page context, which goes with this frame's members: the pages go
    // first.
    m_view->dropPages();
}

// The ribbon takes the place of the menu bar. The application menu is built first, so the
// relabelling at its end runs before any category, tab-row button or control surface exists.
void MainFrame::buildRibbon() {
    m_ribbon = new RibbonBar(this);
    setMenuWidget(m_ribbon);
    buildApplicationMenu();
    m_ribbon->addCategory(m_language.pick("输入控制", "Input"));
    m_ribbon->addCategory(m_language.pick("输出调节", "Output"));
    for (const TabRowSpec& spec : kTabRow) {
        QToolButton* button = m_ribbon->addTabRowButton(spec.id, m_language.pick(spec.zh, spec.en),
                                                        RibbonIcon(QString::fromLatin1(spec.icon)));
        button->setToolTip(m_language.pick(spec.tipZh, spec.tipEn));
        // This button has no text, so a screen reader would have nothing to announce without an
        // explicit name.
        if (spec.id == cmd::kAbout) {
            button->setAccessibleName(m_language.pick("关于", "About"));
        }
    }
    m_surface = new ControlSurface(*m_ribbon, m_controller, m_notices, m_language, this);
    m_surface->build();
    connect(m_surface, &ControlSurface::pitchTouched, m_view, &MainView::restartPitchTimer);
}

// Most actions are created with empty texts, which relabelRibbon fills in at the end; a new action
// therefore needs its text there, not here. Open, save, read again and exit go through runCommand,
// the others straight to their methods.
void MainFrame::buildApplicationMenu() {
    m_appMenu = new QMenu(this);
    m_openAction = m_appMenu->addAction(RibbonIcon(QStringLiteral("open")), QString());
    m_saveAction = m_appMenu->addAction(RibbonIcon(QStringLiteral("save")), QString());
    m_appMenu->addSeparator();
    // The constructor later inserts undo and redo in front of this one. Without a device model
    // nothing comes between the two separators, and QMenu by default collapses neighbouring
    // separators into one.
    m_backupSeparator = m_appMenu->addSeparator();  // undo and redo go before it
    m_backupAction = m_appMenu->addAction(QString());
    m_restoreAction = m_appMenu->addAction(QString());
    connect(m_backupAction, &QAction::triggered, this, &MainFrame::chooseBackupFile);
    connect(m_restoreAction, &QAction::triggered, this, &MainFrame::chooseRestoreFile);
    m_compareAction = m_appMenu->addAction(QString());
    connect(m_compareAction, &QAction::triggered, this, &MainFrame::compareWithPreset);
    m_readAgainAction = m_appMenu->addAction(RibbonIcon(QStringLiteral("read-again")), QString());
    m_readAgainAction->setObjectName(QStringLiteral("readAgainAction"));
    // On the window too, so F5 works from any control while the menu is closed.
    m_readAgainAction->setShortcut(QKeySequence(Qt::Key_F5));
    m_readAgainAction->setShortcutContext(Qt::WindowShortcut);
    // An action that sits only in a menu belongs to that menu; adding it to the frame as well is
    // what makes its window-wide shortcut work here.
    addAction(m_readAgainAction);
    connect(m_readAgainAction, &QAction::triggered, this, [this] { runCommand(cmd::kReadAgain); });
    m_venueAction = m_appMenu->addAction(RibbonIcon(QStringLiteral("venue")), QString());
    connect(m_venueAction, &QAction::triggered, this, &MainFrame::openVenueWindow);
    m_systemResponseAction = m_appMenu->addAction(QString());
    m_systemResponseAction->setObjectName(QStringLiteral("systemResponseAction"));
    connect(m_systemResponseAction, &QAction::triggered, this, &MainFrame::openSystemResponse);
    m_appMenu->addSeparator();
    m_recentMenu = m_appMenu->addMenu(QString());
    m_appMenu->addSeparator();
    m_exitAction = m_appMenu->addAction(RibbonIcon(QStringLiteral("exit")), QString());
    connect(m_openAction, &QAction::triggered, this, [this] { runCommand(cmd::kOpen); });
    connect(m_saveAction, &QAction::triggered, this, [this] { runCommand(cmd::kSave); });
    connect(m_exitAction, &QAction::triggered, this, [this] { runCommand(cmd::kExit); });
    m_ribbon->applicationButton()->setMenu(m_appMenu);
    rebuildRecentMenu();
    // Has to come after all the actions and the recent menu are created, because relabelRibbon
    // sets their texts without checking for null.
    relabelRibbon();
}

// Runs once while the menu is built and again whenever the view reports a change. Clearing deletes
// the old actions, which the menu owns, and their connections go with them.
void MainFrame::rebuildRecentMenu() {
    m_recentMenu->clear();
    const QStringList files = m_settings.recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        // The keyboard mnemonic is one digit: index 0 gives (0 + 1) % 10 = 1, index 8 gives 9,
        // index 9 gives 0. From index 10 on the digits repeat. Only the file name is shown; the
        // full path goes into the tooltip.
        QAction* action = m_recentMenu->addAction(
            QStringLiteral("&%1 %2").arg((i + 1) % 10).arg(QFileInfo(files[i]).fileName()));
        action->setToolTip(files[i]);
        // A copy for the lambda to hold, since the list is local and gone by the time the entry is
        // clicked.
        const QString path = files[i];
        connect(action, &QAction::triggered, this, [this, path] { m_view->openDocument(path); });
    }
    // With no recent files the submenu is greyed out instead of opening empty.
    m_recentMenu->setEnabled(!files.isEmpty());
}

// Creates the panes with starting texts; updateStatusBar replaces them from the first timer tick
// on. The view must already exist, because its link signals drive the remembered-address button.
void MainFrame::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setStyleSheet(QStringLiteral(
        "QStatusBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dde9f7, "
        "stop:1 #c4d8f1); border-top: 1px solid #8db2e3; }"
        "QStatusBar::item { border: none; }"));
    m_connectionPane = new QLabel(QStringLiteral("USB:未连接"), bar);
    SetControlId(m_connectionPane, cmd::kConnectionPane);
    // Reserves room for 52 spaces, so the panes to the right do not shift when a short connection
    // text is replaced by another.
    m_connectionPane->setMinimumWidth(spacesWidth(m_connectionPane, 52));
    m_connectionPane->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0); padding: 0 6px;"));
    auto* separator = new QFrame(bar);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    m_modePane = new QLabel(QStringLiteral("当前模式：模式一"), bar);
    SetControlId(m_modePane, cmd::kModePane);
    m_modePane->setMinimumWidth(spacesWidth(m_modePane, 60));
    m_modePane->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0); padding: 0 6px;"));
    m_identityPane = new QLabel(bar);
    m_identityPane->setObjectName(QStringLiteral("identityPane"));
    m_identityPane->setStyleSheet(QStringLiteral("color: #15428b; padding: 0 6px;"));
    bar->addWidget(m_connectionPane);
    bar->addWidget(m_identityPane);
    bar->addWidget(separator);
    // The stretch factor of 1 gives this pane the spare width, which pushes what follows towards
    // the right.
    bar->addWidget(m_modePane, 1);
    // Offered at start when no processor answered and an address is remembered: one click
    // instead of opening the connection dialog and confirming what it already shows.
    m_rememberedButton = new QPushButton(bar);
    m_rememberedButton->setObjectName(QStringLiteral("rememberedAddressButton"));
    m_rememberedButton->setIcon(RibbonIcon(QStringLiteral("connect-ip")));
    m_rememberedButton->hide();
    relabelRememberedButton();
    bar->addWidget(m_rememberedButton);
    connect(m_rememberedButton, &QPushButton::clicked, this, [this] {
        // Hidden before the attempt starts, so it cannot be clicked a second time while
        // connecting.
        m_rememberedButton->hide();
        m_view->connectTo(m_settings.ipAddress(), m_settings.ipPort());
    });
    // Offered only if an address is stored and no link has come up in the meantime. The text is
    // made afresh because the stored address may have changed since the button was built.
    connect(m_view, &MainView::firstLinkFailed, this, [this] {
        if (!m_settings.ipAddress().isEmpty() && !m_controller.isConnected()) {
            relabelRememberedButton();
            m_rememberedButton->show();
        }
    });
    connect(m_view, &MainView::linkOpened, m_rememberedButton, &QWidget::hide);
    m_demoPane = new QLabel(bar);
    m_demoPane->setStyleSheet(QStringLiteral("color: #15428b; font-weight: bold; padding: 0 8px;"));
    m_demoPane->hide();
    // Permanent widgets sit at the right end and stay visible while the status bar shows a
    // temporary message, which can cover the normal ones.
    bar->addPermanentWidget(m_demoPane);
    m_eqBypass = new QCheckBox(bar);
    SetControlId(m_eqBypass, cmd::kEqBypass);
    m_eqReset = new QPushButton(bar);
    SetControlId(m_eqReset, cmd::kEqReset);
    m_eqReset->setFlat(false);
    m_eqBypass->setText(m_language.pick("均衡旁路", "Bypass"));
    m_eqReset->setText(m_language.pick("重置均衡", "Reset EQ"));
    bar->addPermanentWidget(m_eqBypass);
    bar->addPermanentWidget(m_eqReset);
    // Uses clicked, not toggled: updateStatusBar calls setChecked on every tick, and toggled would
    // report that as a user action and flip the bypass back.
    connect(m_eqBypass, &QCheckBox::clicked, this, [this] {
        if (HostedPage* page = m_view->currentPage();
            page != nullptr && PageHasEq(page->pageId())) {
            page->toggleEqBypass();
        }
        // The click has already changed the tick mark. Reading the state back from the page at
        // once shows what really applies, and clears the tick when the page has no equaliser.
        updateStatusBar();
    });
    connect(m_eqReset, &QPushButton::clicked, this, [this] {
        HostedPage* page = m_view->currentPage();
        // Checked here as well as through the button's enabled state, which follows a page switch
        // only at the next status update.
        if (page == nullptr || !PageHasEq(page->pageId())) {
            return;
        }
        if (m_prompts.question(
                this, m_language.pick("提示", "Confirm"),
                m_language.pick("您确定重置当前均衡吗?", "Are you sure reset the EQ?"),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            page->resetEq();
        }
    });
}

// Builds an "address:port" label from the current settings and copies it to the accessible name,
// so a screen reader says the same target. Called when the button is built, before it is offered
// and on a language switch.
void MainFrame::relabelRememberedButton() {
    const QString target =
        QStringLiteral("%1:%2").arg(m_settings.ipAddress()).arg(m_settings.ipPort());
    m_rememberedButton->setText(m_language.english() ? QStringLiteral("Connect to %1").arg(target)
                                                     : QStringLiteral("连接 %1").arg(target));
    m_rememberedButton->setAccessibleName(m_rememberedButton->text());
    m_rememberedButton->setToolTip(
        m_language.pick("连接上次使用的网络地址", "Connect to the network address used last"));
}

// Derives every pane from the controller and the current page and stores nothing itself, so it can
// be called at any time after buildStatusBar. Callers use it to avoid waiting for the next tick.
void MainFrame::updateStatusBar() {
    QString text;
    QColor colour;
    const bool connected = m_controller.isConnected();
    // Any open link that is not TCP is shown as USB by the next branch, so a further link kind
    // would need a case of its own.
    if (connected && m_controller.linkKind() == LinkKind::Tcp) {
        text = m_language.pick("IP：已连接", "IP:Connected");
        colour = QColor(0, 150, 0);
    } else if (connected) {
        text = m_language.pick("USB：已连接", "USB:Connected");
        colour = QColor(0, 150, 0);
    } else {
        text = m_language.pick("未连接", "Disconnected");
        colour = QColor(220, 0, 0);
    }
    m_connectionPane->setText(text);
    m_connectionPane->setStyleSheet(
        QStringLiteral("color: %1; padding: 0 6px;").arg(colour.name()));
    // Collects the parts in order: link target, module name, version. Missing parts are left out,
    // so the joined text has no stray dots, and without a connection the pane is empty.
    QStringList identity;
    if (connected) {
        const QString target = m_controller.linkTarget();
        // A link that reports no target is shown as plain "USB".
        identity << (target.isEmpty() ? QStringLiteral("USB") : target);
        // The model only once a processor has answered and been accepted.
        const DeviceIdentityText id = m_controller.identity();
        if (m_controller.checkIdentity() == IdentityVerdict::Accepted && !id.moduleName.isEmpty()) {
            identity << id.moduleName;
            // The version is added only after a module name, so it cannot stand alone beside the
            // target.
            if (!id.mcuVersion.isEmpty()) {
                identity << id.mcuVersion;
            }
        }
    }
    m_identityPane->setText(identity.join(QStringLiteral(" · ")));
    m_identityPane->setAccessibleName(m_language.pick("连接的设备", "Connected device"));

    // Modes count from 0 but are shown from 1: mode 2 appears as "M3", while -1 or 4 falls outside
    // 0 to 3 and appears as "--".
    const int mode = m_controller.currentMode();
    const QString modeName =
        mode >= 0 && mode <= 3 ? QStringLiteral("M%1").arg(mode + 1) : QStringLiteral("--");
    m_modePane->setText(m_language.pick("当前模式:", "Current Mode:") + modeName);
    m_modePane->setStyleSheet(QStringLiteral("color: #15428b; padding: 0 6px;"));

    HostedPage* page = m_view->currentPage();
    const bool hasEq = page != nullptr && PageHasEq(page->pageId());
    m_eqBypass->setText(m_language.pick("均衡旁路", "Bypass"));
    m_eqBypass->setEnabled(hasEq);
    // The short circuit matters: eqBypassed is not called when there is no page or the page has no
    // equaliser, and the box is then shown unticked.
    m_eqBypass->setChecked(hasEq && page->eqBypassed());
    m_eqReset->setText(m_language.pick("重置均衡", "Reset EQ"));
    m_eqReset->setEnabled(hasEq);
}

void MainFrame::setDemo(bool demo) {
    // Remembered so that ApplyLanguage knows whether to translate the demo text again.
    m_demo = demo;
    setWindowTitle(QString::fromUtf8(kWindowTitle) +
                   (demo ? QStringLiteral(" — Demo") : QString()));
    m_demoPane->setText(
        demo ? m_language.pick("演示模式：内置模拟处理器", "Demo: built-in simulated processor")
             : QString());
    m_demoPane->setVisible(demo);
}

// Meeting point for the ribbon, the control surface, the menu and the shortcuts. Feature, music
// source and remote learning requests are only emitted as signals, so their dialogs are opened by
// whoever is connected.
void MainFrame::runCommand(int id) {
    switch (id) {
        case cmd::kConnectIp:
            openConnectDialog();
            return;
        case cmd::kReadAgain:
            m_view->readDeviceAgain();
            return;
        case cmd::kVenue:
            openVenueWindow();
            return;
        case cmd::kFeatures:
            emit featuresRequested();
            return;
        case cmd::kInputSource:
            // Chosen from the model connected now, not the one of the first opening.
            emit musicSourceRequested(m_controller.isConnected()
                                          ? MusicSourceLayout(m_controller.identity().moduleName)
                                          : MusicSourceLayout(QString()));
            return;
        case cmd::kMachineReset:
            machineReset();
            return;
        case cmd::kRemoteLearning:
            if (m_controller.isConnected()) {
                emit remoteLearningRequested();
            }
            return;
        case cmd::kHomeAutomation:
            // Null without a device model; the command then does nothing.
            if (m_home != nullptr) {
                m_home->open();
            }
            return;
        case cmd::kLanguageToggle:
            toggleLanguage();
            return;
        case cmd::kAbout:
            showAbout();
            return;
        case cmd::kExit:
            // Goes through closeEvent, so the question about unsaved changes is asked here too and
            // the user can still stay.
            close();
            return;
        default:
            // Ids not handled above belong to the view, among them open and save. A new
            // window-level command needs its own case or it ends up there.
            m_view->runCommand(id);
            return;
    }
}

// The dialog is created on first use and then run again. Its timeout is connected only at
// creation; connecting on every run would make one timeout call syncTimedOut several times.
void MainFrame::RunSyncDialog(const QString& text) {
    if (m_syncDialog == nullptr) {
        m_syncDialog = new SyncDialog(m_language, this);
        connect(m_syncDialog, &SyncDialog::timedOut, this, &MainFrame::syncTimedOut);
    }
    m_syncDialog->run(text);
}

RemoteLearningDialog* MainFrame::remoteLearningDialog() const {
    return m_remoteLearning;
}

// Like the synchronisation dialog, it is created once, with its connections, and reopened over the
// middle of the window on each request. Without a page context there is nothing to build it from,
// so the request is dropped.
void MainFrame::openRemoteLearning() {
    if (m_pageContext == nullptr) {
        return;
    }
    if (m_remoteLearning == nullptr) {
        m_remoteLearning = new RemoteLearningDialog(*m_pageContext, this);
        connect(m_view, &MainView::remoteKeyLearned, m_remoteLearning,
                &RemoteLearningDialog::keyLearned);
        connect(m_view, &MainView::synchronised, m_remoteLearning,
                &RemoteLearningDialog::refreshMarks);
        connect(m_view, &MainView::closeDeviceWindows, m_remoteLearning, &QDialog::close);
    }
    m_remoteLearning->reopen(frameGeometry().center());
}

bool MainFrame::syncDialogOpen() const {
    // The dialog object remains after a run, so its existence alone does not mean a transfer is
    // going on.
    return m_syncDialog != nullptr && m_syncDialog->running();
}

void MainFrame::syncTimedOut() {
    // A network host that let the transfer stall is dropped; a USB device stays until it is
    // pulled or the transfer ends.
    if (m_controller.linkKind() == LinkKind::Tcp) {
        m_controller.closeLink(false);
    }
    // Told in both cases, after the link decision above, so a network link is already being given
    // up when the user sees the box.
    m_prompts.message(this, QMessageBox::Critical, m_language.pick("错误", "Error"),
                      m_language.pick("发生错误，与设备数据同步超时……",
                                      "Error: synchronising with the device timed out…"));
}

void MainFrame::openConnectDialog() {
    if (m_connectDialog == nullptr) {
        m_connectDialog = new ConnectDialog(m_controller, m_settings, m_language, this);
        // Keeps the object when the dialog is closed, so the connection made below is set up once
        // and stays valid for later openings.
        m_connectDialog->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(m_connectDialog, &ConnectDialog::connected, m_view,
                [this] { m_view->OnDeviceConnected(5000); });
    }
    // Settings and language may have changed while the dialog was hidden, and ApplyLanguage
    // relabels it only when visible. Size follows text and position follows size, so reload,
    // relabel, adjustSize and move must stay in this order.
    m_connectDialog->reload();
    m_connectDialog->relabel();
    m_connectDialog->adjustSize();
    // Subtracting the dialog's own centre turns a centre point into a top-left corner: with the
    // frame centred on (800, 500) and a 400 by 300 dialog, whose rect centre is (199, 149), it
    // moves to (601, 351).
    m_connectDialog->move(frameGeometry().center() - m_connectDialog->rect().center());
    m_connectDialog->show();
    m_connectDialog->raise();
    m_connectDialog->activateWindow();
}

// Ignored without a connection and asked about first. After the processor is reset, the local
// options, the model's links and the visible page are brought into line, in that order, because
// each step reads the result of the one before.
void MainFrame::machineReset() {
    if (!m_controller.isConnected()) {
        return;
    }
    if (m_prompts.question(this, m_language.pick("提示", "Confirm"),
                           m_language.pick("您确定要将机器复位吗? \n机器复位后请手动重启机器.",
                                           "Are you sure reset machine? "),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    m_controller.machineReset();
    // Must precede SettingsPairLinks, which reads the links from these settings; the other way
    // round the old links would go back into the model.
    m_settings.setQtOption(AppSettings::defaultQtOption());
    if (Device* device = m_controller.deviceModel()) {
        SetPairLinks(*device, SettingsPairLinks(m_settings));
    }
    // The outputs page's link boxes mirror the stored flags just restored.
    if (HostedPage* page = m_view->currentPage()) {
        page->reload();
    }
    m_notices.ShowNotice(m_language.pick("请手动重启……", "Please restart…"), kResetNoticeMs);
}

void MainFrame::showAbout() {
    AboutDialog about(m_controller, m_view->levelPolling(), this, m_language.english());
    about.exec();
    // Applied however the dialog was closed, since the result of exec is not looked at. If nothing
    // was changed in it, this sets the value it was opened with.
    m_view->setLevelPolling(about.levelPolling());
}

void MainFrame::toggleLanguage() {
    // The index is 0 or 1, so subtracting it from 1 swaps the two: 0 becomes 1 and 1 becomes 0.
    const int index = 1 - m_language.index();
    m_settings.setLanguage(index);
    m_language.setIndex(index);
    ApplyLanguage();
}

// Also runs from buildApplicationMenu, before the rest of the window exists. The null checks, the
// category count and the button lookup let that first call skip what is not there yet; an item
// created later than the menu needs the same kind of guard.
void MainFrame::relabelRibbon() {
    m_openAction->setText(m_language.pick("打开(&O)", "Open(&O)"));
    m_saveAction->setText(m_language.pick("保存(&S)", "Save(&S)"));
    m_exitAction->setText(m_language.pick("退出(&X)", "Exit(&X)"));
    m_backupAction->setText(m_language.pick("备份设备...", "Back up device..."));
    m_restoreAction->setText(m_language.pick("恢复设备...", "Restore device..."));
    m_compareAction->setText(m_language.pick("与预设比较...", "Compare with preset..."));
    m_readAgainAction->setText(m_language.pick("重新读取设备", "Read device again"));
    if (m_rememberedButton != nullptr) {
        relabelRememberedButton();
    }
    m_venueAction->setText(m_language.pick("场所...", "Venue..."));
    m_systemResponseAction->setText(m_language.pick("系统响应...", "System response..."));
    if (m_editCommands != nullptr) {
        m_editCommands->relabel();
    }
    // The pointer is a QPointer, so it reads as null once the compare window has been deleted.
    if (m_compareWindow) {
        m_compareWindow->relabel();
    }
    m_recentMenu->setTitle(
        m_language.pick("最近的文档(Last documents)", "Last documents(最近的文档)"));
    if (m_ribbon->categoryCount() >= 2) {
        m_ribbon->setCategoryName(0, m_language.pick("输入控制", "Input"));
        m_ribbon->setCategoryName(1, m_language.pick("输出调节", "Output"));
    }
    for (const TabRowSpec& spec : kTabRow) {
        if (auto* button = qobject_cast<QToolButton*>(m_ribbon->element(-1, spec.id))) {
            button->setText(m_language.pick(spec.zh, spec.en));
            button->setToolTip(m_language.pick(spec.tipZh, spec.tipEn));
            // The About button shows only its icon; screen readers still need its name.
            if (spec.id == cmd::kAbout) {
                button->setAccessibleName(m_language.pick("关于", "About"));
            }
        }
    }
    m_ribbon->applicationButton()->setAccessibleName(
        m_language.pick("应用程序菜单", "Application menu"));
    if (m_surface != nullptr) {
        m_surface->relabel();
    }
}

// The ribbon, menus and status bar carry both texts in the code and are always switched. The
// connection dialog and the page are relabelled only if the language table was loaded.
void MainFrame::ApplyLanguage() {
    relabelRibbon();
    if (m_demo) {
        m_demoPane->setText(
            m_language.pick("演示模式：内置模拟处理器", "Demo: built-in simulated processor"));
    }
    updateStatusBar();
    // Texts differ in length between the languages, so the layout is asked to measure the ribbon
    // again before it is repainted.
    m_ribbon->updateGeometry();
    m_ribbon->update();
    if (!m_language.tableLoaded()) {
        return;  // windows keep their texts when the table could not be read
    }
    // A hidden dialog is left alone because openConnectDialog relabels it before showing it.
    if (m_connectDialog != nullptr && m_connectDialog->isVisible()) {
        m_connectDialog->relabel();
    }
    // Pages kept hidden take the language when they are shown again.
    m_view->relabelCurrentPage();
}

// Every way of staying open returns before the timer is stopped or the link closed, so a cancelled
// close leaves the window working as before. The file and the processor's mode are saved while the
// link is still up.
void MainFrame::closeEvent(QCloseEvent* event) {
    if (m_controller.parametersChanged()) {
        const auto answer = m_prompts.question(
            this, m_language.pick("保存?", "Save?"),
            m_language.pick(
                "参数已改动，请问是否需要保存?\n提示：保存成电脑文件并同时保存至机器的当前模式",
                "parameter value is changed, do you want save it ?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No) {
            event->ignore();  // Cancel (or Escape): everything keeps running
            return;
        }
        if (answer == QMessageBox::Yes) {
            const QString path = m_prompts.saveModeFile(this, QStringLiteral("preset"));
            if (path.isEmpty()) {
                event->ignore();  // the user backed out of saving, not out of the question
                return;
            }
            // Remembered as soon as a path is chosen, so the folder is kept even if writing the
            // file fails just below.
            m_settings.setPresetFolder(QFileInfo(path).absolutePath());
            if (!m_controller.saveModeFile(path)) {
                m_view->showSaveFailure(path);
                event->ignore();
                return;
            }
            // Reached only after the file was written: on failure the mode in the processor is not
            // stored and the window stays open with the error shown.
            m_controller.StoreDeviceMode(m_controller.currentMode());
            m_settings.addRecentFile(path);
        }
    }
    // Stopped first, so no status update runs while the page is hidden and the link is closed.
    m_statusTimer.stop();
    // A page that keeps the processor busy (the location page's locate) stops it while the link
    // is still open.
    if (HostedPage* page = m_view->currentPage()) {
        page->hide();
    }
    m_controller.closeLink(true);
    m_notices.removeTrayNotice();
    event->accept();
}

void MainFrame::keyReleaseEvent(QKeyEvent* event) {
    QMainWindow::keyReleaseEvent(event);
}

// Sees the events of the whole application, so the cheap type test comes first and everything but
// wheel events over the ribbon is passed on unchanged.
bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Watched objects need not be widgets; the cast then gives null and the event takes its
        // normal way. Both the ribbon itself and anything inside it count.
        if (widget != nullptr && (widget == m_ribbon || m_ribbon->isAncestorOf(widget))) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            // The surface gets the widget under the wheel and the vertical turn in Qt's units of
            // an eighth of a degree; one notch of a common mouse is 120, positive when turned away
            // from the user.
            m_surface->wheel(widget, wheel->angleDelta().y());
            return true;  // the ribbon itself never acts on the wheel
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace dsptuner
