// dsptuner: the tuning tool's main window.
//
//   dsptuner [--demo] [--screenshot FILE [--page ID | --dialog NAME] [--lang zh|en] [--size WxH]]
//            [--trace] [PRESET.mode]

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "core/common/Trace.h"
#include "core/link/TcpTarget.h"
#include "gui/app/AppSettings.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/ControlSurface.h"
#include "gui/app/DemoProcessor.h"
#include "gui/app/DialogRender.h"
#include "gui/app/HostedPage.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/app/QtEventSink.h"
#include "gui/app/QtTranslations.h"
#include "gui/app/Ribbon.h"
#include "gui/app/SingleInstance.h"
#include "gui/home/HomeAutomation.h"
#include "gui/home/HomeWindow.h"
#include "gui/pages/InputDialogs.h"

using namespace dsptuner;

namespace {

// Exit status for arguments this program rejects itself. Failures while running, such as an image
// that cannot be written, return 1 instead.
constexpr int kUsageError = 2;

// Compares whole arguments in the raw argv, because the platform has to be chosen before a
// QApplication, and with it the parser, can be used. Index 0, the program name, is skipped.
bool hasArgument(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

// The options, defined once for the window and for the display-less --help / --version.
struct CommandLine {
    QCommandLineParser parser;
    const QCommandLineOption demo{QStringLiteral("demo"),
                                  QStringLiteral("Run against the built-in simulated processor.")};
    const QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                        QStringLiteral("Render the main window to a PNG and exit."),
                                        QStringLiteral("FILE")};
    const QCommandLineOption page{QStringLiteral("page"), QStringLiteral("Page to show (id)."),
                                  QStringLiteral("ID")};
    const QCommandLineOption lang{QStringLiteral("lang"), QStringLiteral("Language: zh or en."),
                                  QStringLiteral("LANG")};
    const QCommandLineOption size{
        QStringLiteral("size"), QStringLiteral("Window size for --screenshot (default 1280x800)."),
        QStringLiteral("WxH")};
    const QCommandLineOption trace{QStringLiteral("trace"), QStringLiteral("Print trace lines.")};
    const QCommandLineOption tcp{
        QStringLiteral("tcp"),
        QStringLiteral("Connect to the processor at this IPv4 address (port 30303 unless given)."),
        QStringLiteral("HOST[:PORT]")};
    const QCommandLineOption dialog{
        QStringLiteral("dialog"),
        QStringLiteral("With --screenshot: render one dialog instead of the main window "
                       "(connect, failure, question), or a floating dialog over the page "
                       "(settings, source, features, autosub), or the home-automation window "
                       "(home-devices, home-scenes, home-keys) or one of its dialogs "
                       "(home-edit, home-switch, home-dimmer, home-wait)."),
        QStringLiteral("NAME")};

    // The options are default member initialisers, so they are complete before this body hands
    // them to the parser. main() later queries the parser with the same option objects, which
    // keeps each option's name in one place. An option added above also has to join the list in
    // addOptions().
    CommandLine() {
        parser.setApplicationDescription(
            QStringLiteral("Tuning and control tool for the processor."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({demo, screenshot, page, lang, size, trace, tcp, dialog});
        parser.addPositionalArgument(QStringLiteral("PRESET.mode"),
                                     QStringLiteral("Preset to load."));
    }
};

// Has to run before parser.process() on both paths through main(), because --version prints the
// application name and version set here.
void describeApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("dsptuner"));
    QCoreApplication::setOrganizationName(QStringLiteral("NX830 V1.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.3.9"));
}

// --help and --version only print: they must work where no display is (over SSH), so they are
// answered before the window system is opened.
bool onlyPrints(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // A match only decides that no window system is opened; the parser still does the
        // printing. An option that merely prints has to be listed here as well, or it would need a
        // display.
        for (const char* name : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], name) == 0) {
                return true;
            }
        }
    }
    return false;
}

// Returns the status instead of exiting, so that `return fail(...)` in main() still runs the
// destructors of its locals.
int fail(const QString& message) {
    std::fprintf(stderr, "dsptuner: %s\n", qPrintable(message));
    return kUsageError;
}

// Lets layouts, the first status update and deferred deletions settle before a grab; stops
// early once `done` holds (after at least `minimumMs`).
void settle(int minimumMs, int maximumMs, const std::function<bool()>& done = {}) {
    // Equal limits give a plain wait: settle(200, 200) pumps events for about 200 ms. With
    // settle(400, 8000, done) the loop runs for at least 400 ms, then ends at the first pass where
    // `done` holds, and gives up after 8000 ms without telling the caller which of the two
    // happened.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < maximumMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (timer.elapsed() >= minimumMs && (!done || done())) {
            break;
        }
    }
}

}  // namespace

namespace {

constexpr int kDefaultTcpPort = 30303;

// HOST[:PORT] of --tcp, read by the rule of the connection dialog and the command line.
bool ReadTcpOption(const QString& text, QString& address, int& port) {
    // On failure both outputs keep their old values. When the text names no port, `port` is left
    // alone too, so the caller must fill in the default beforehand: HOST alone keeps 30303, while
    // HOST:4000 sets 4000.
    const TcpTarget target = ParseTcpTarget(text.toStdString());
    if (!target) {
        return false;
    }
    address = QString::fromStdString(target.address);
    if (target.port) {
        port = *target.port;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (onlyPrints(argc, argv)) {
        QCoreApplication core(argc, argv);
        describeApplication();
        CommandLine commandLine;
        commandLine.parser.process(core);  // prints and exits
        return 0;
    }
    // Rendering to a file needs no display: choose the offscreen platform unless one was chosen.
    if (hasArgument(argc, argv, "--screenshot") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !hasArgument(argc, argv, "-platform")) {
        // The QApplication constructor reads this variable to pick its platform plugin, so setting
        // it any later would have no effect.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    describeApplication();
    QApplication::setDesktopFileName(QStringLiteral("dsptuner"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/app/app.svg")));

    CommandLine commandLine;
    // These references only shorten the names below; commandLine owns the parser and the options
    // and has to stay in scope as long as they are used.
    QCommandLineParser& parser = commandLine.parser;
    const QCommandLineOption& demo = commandLine.demo;
    const QCommandLineOption& screenshot = commandLine.screenshot;
    const QCommandLineOption& page = commandLine.page;
    const QCommandLineOption& lang = commandLine.lang;
    const QCommandLineOption& size = commandLine.size;
    const QCommandLineOption& trace = commandLine.trace;
    const QCommandLineOption& tcp = commandLine.tcp;
    // Ends the process itself on an unknown option or a missing value, so the checks below only
    // judge values and combinations. Arguments meant for Qt, such as -platform, were already taken
    // out by the QApplication constructor.
    parser.process(app);
    const QString dialogName = parser.value(commandLine.dialog);
    // The input side's floating dialogs are drawn over the page they open from.
    const bool homeDialog = HomeAutomation::dialogNames().contains(dialogName);
    // The two flags choose the render path further down. With neither set, connect, failure and
    // question are rendered on their own; homeDialog opens through HomeAutomation; a floating
    // dialog that is not a home one opens through InputDialogs over the page.
    const bool floatingDialog = InputDialogs::dialogNames().contains(dialogName) || homeDialog;
    // An empty name means no dialog and passes. Any other name needs both --screenshot and a place
    // in one of the three lists, so the render code below can treat "question" as its plain else
    // case.
    if (!dialogName.isEmpty() &&
        (!parser.isSet(screenshot) ||
         !(floatingDialog || QStringList{QStringLiteral("connect"), QStringLiteral("failure"),
                                         QStringLiteral("question")}
                                 .contains(dialogName)))) {
        return fail(
            QStringLiteral("--dialog takes connect, failure, question, settings, source, "
                           "features, autosub or home-devices, home-scenes, home-keys, "
                           "home-edit, home-switch, home-dimmer, home-wait, with --screenshot"));
    }

    if (parser.isSet(trace)) {
        SetTraceEnabled(true);
    }
    // Separates the two kinds of run from here on: a render uses scratch settings, claims no
    // instance, starts no hot-plug watch and returns after saving its image, while a normal run
    // ends in the event loop.
    const bool shooting = parser.isSet(screenshot);
    if (!shooting && (parser.isSet(page) || parser.isSet(size))) {
        return fail(QStringLiteral("--page and --size go with --screenshot"));
    }
    // -1 stands for no --lang; the stored language is used then, and nothing is written back to
    // the settings.
    int language = -1;
    if (parser.isSet(lang)) {
        const QString value = parser.value(lang).toLower();
        if (value != QLatin1String("zh") && value != QLatin1String("en")) {
            return fail(QStringLiteral("--lang takes zh or en"));
        }
        language = value == QLatin1String("en") ? kEnglish : kChinese;
    }
    int pageId = kPageMicEffects;
    if (parser.isSet(page)) {
        bool ok = false;
        pageId = parser.value(page).toInt(&ok);
        // toInt() returns 0 for text that is not a number, so `ok` is tested before the id is
        // looked up.
        if (!ok || !IsKnownPage(pageId)) {
            return fail(QStringLiteral("unknown page id '%1' (313, 333, 334, 346, 385, 421, 522)")
                            .arg(parser.value(page)));
        }
    }
    QSize windowSize(1280, 800);
    if (parser.isSet(size)) {
        const QStringList parts = parser.value(size).toLower().split(QLatin1Char('x'));
        bool okW = false, okH = false;
        // Lower-casing first lets 1280X800 pass as 1280x800. Text that does not split into exactly
        // two parts, such as 1280 or 1x2x3, never reaches toInt(), so okW and okH stay false and
        // the check below refuses it. The same check bounds both sides, from the frame's minimum
        // up to 8192.
        const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
        const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
        if (!okW || !okH || w < kMinFrameWidth || h < kMinFrameHeight || w > 8192 || h > 8192) {
            return fail(QStringLiteral("--size takes WxH, at least %1x%2")
                            .arg(kMinFrameWidth)
                            .arg(kMinFrameHeight));
        }
        windowSize = QSize(w, h);
    }
    // Staying empty is how the code before startUp() knows that --tcp was not given. The port
    // starts at the default because ReadTcpOption() only writes it when the text names one.
    QString tcpAddress;
    int tcpPort = kDefaultTcpPort;
    if (parser.isSet(tcp)) {
        if (parser.isSet(demo)) {
            return fail(QStringLiteral("--tcp and --demo exclude each other"));
        }
        if (!ReadTcpOption(parser.value(tcp), tcpAddress, tcpPort)) {
            return fail(QStringLiteral("--tcp takes an IPv4 address with an optional port "
                                       "(1..65535), such as 192.168.1.123:30303; got '%1'")
                            .arg(parser.value(tcp)));
        }
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        return fail(QStringLiteral("one preset file at most"));
    }
    const QString presetPath = positional.isEmpty() ? QString() : positional.first();

    QFont font(QStringLiteral("WenQuanYi Micro Hei"), 9);
    // Replaces the single family given to the constructor with a list that is tried in order, so
    // Chinese text finds a suitable font on systems with different fonts installed. The 9 point
    // size is kept.
    font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
    QApplication::setFont(font);

    // A screenshot leaves the user's settings alone and never meets a running copy.
    QTemporaryDir scratch;
    // Declared after `scratch` and so destroyed before it: QSettings can still write settings.ini
    // before the temporary folder is removed.
    std::unique_ptr<AppSettings> settings;
    if (shooting) {
        settings = std::make_unique<AppSettings>(std::make_unique<QSettings>(
            QDir(scratch.path()).filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    } else {
        settings = std::make_unique<AppSettings>();
    }
    // Constructing this only works out the socket's path, which is harmless for a render;
    // listening begins in claim().
    SingleInstance instance(SingleInstance::defaultKey());
    // `shooting` is tested first because claim() has effects: it contacts a running copy or starts
    // listening. The path is made absolute since the running copy may have another working
    // directory and would resolve a relative one differently.
    if (!shooting &&
        !instance.claim(presetPath.isEmpty() ? QString()
                                             : QFileInfo(presetPath).absoluteFilePath())) {
        return 0;  // the running copy takes over
    }

    Language lang_(nullptr);
    // --lang wins over the stored choice. In a normal run it is also saved just below, so the next
    // start without the option uses the same language.
    lang_.setIndex(language >= 0 ? language : settings->language());
    if (language >= 0 && !shooting) {
        settings->setLanguage(language);
    }
    QtTranslations qtTexts(lang_);
    Notices notices(lang_);
    DialogPrompts dialogPrompts(settings.get());
    RenderPrompts renderPrompts;
    // A dialog name is only accepted together with --screenshot, so renderPrompts never serves an
    // interactive run. A screenshot without --dialog still gets dialogPrompts. The cast gives both
    // branches of the conditional one common type.
    Prompts& prompts = dialogName.isEmpty() ? static_cast<Prompts&>(dialogPrompts) : renderPrompts;

    // Declared before the controller: the sink outlives every link thread and is closed last.
    QtEventSink events;
    const bool demoMode = parser.isSet(demo);
    // Declared ahead of the controller, so it is destroyed after it and the simulated processor
    // outlasts the links made to it.
    std::unique_ptr<DemoProcessor> demoProcessor;
    LinkControllerOptions linkOptions;
    std::unique_ptr<HidBackend> hid;
    if (demoMode) {
        demoProcessor = std::make_unique<DemoProcessor>();
        QString error;
        if (!demoProcessor->start(&error)) {
            std::fprintf(stderr, "dsptuner: cannot start the simulated processor: %s\n",
                         qPrintable(error));
            // A plain return is enough here: the controller does not exist yet, so there is
            // nothing for finish() to shut down.
            return 1;
        }
        // Address and port are read from the processor only after start() has succeeded. They
        // reach the controller through its options, whereas those of --tcp go to the view before
        // startUp(); the two options exclude each other.
        linkOptions.startupTcpAddress = demoProcessor->address();
        linkOptions.startupTcpPort = demoProcessor->port();
        hid = std::make_unique<NoHidBackend>();
    }
    LinkController controller(events, std::move(hid), linkOptions);

    MainFrame frame(ShellServices{controller, notices, lang_, *settings, prompts});
    MainView* view = frame.view();
    if (shooting && frame.homeAutomation() != nullptr) {
        // Renders leave the user's key lists alone.
        frame.homeAutomation()->setKeyFolder(QDir(scratch.path()).filePath(QStringLiteral("Plug")));
    }
    // The connections are made before startUp() and startHotplug(), so that events set off by
    // either find their receivers in place.
    QObject::connect(&events, &QtEventSink::eventArrived, view, &MainView::handleEvent);
    QObject::connect(&controller, &LinkController::usbArrived, view,
                     [view](const QString&) { view->deviceArrived(); });
    QObject::connect(&controller, &LinkController::usbRemoved, view, &MainView::deviceRemoved);
    QObject::connect(&controller, &LinkController::usbOpenProblem, &notices,
                     [&notices, &lang_](const QString& chinese, const QString& english) {
                         notices.ShowTrayNotice(lang_.pick("信息", "Information"),
                                                lang_.pick(chinese, english), 10000);
                     });
    if (!demoMode && !shooting) {
        // A render skips this, so a device plugged in meanwhile does not disturb the picture, and
        // the demo skips it because it talks to its own processor.
        controller.startHotplug();
    }
    bool synchronised = false;
    // Set once and never cleared, so a read-all that completes before the wait below begins still
    // counts. The lambda holds a reference to this local, which lives until main() returns.
    QObject::connect(view, &MainView::synchronised, view, [&synchronised] { synchronised = true; });
    // Everything that runs beside the window ends here, before the sink goes: the monitor, a
    // connect in flight, the links and the transfer.
    auto finish = [&](int status) {
        // Each return from here on goes through this lambda. The controller is shut down before
        // the sink is closed because its threads may post events until they have stopped. The
        // status is passed through unchanged, which allows `return finish(1)`.
        controller.shutdown();
        events.close();
        return status;
    };
    QObject::connect(&instance, &SingleInstance::activationRequested, &frame,
                     [&frame](const QString& path) {
                         // showNormal() is kept for a minimised window, since it would also take a
                         // maximised one out of that state. An empty path means the second start
                         // named no preset, and the window is only brought forward.
                         if (frame.isMinimized()) {
                             frame.showNormal();
                         }
                         frame.raise();
                         frame.activateWindow();
                         if (!path.isEmpty()) {
                             frame.view()->openDocument(path);
                         }
                     });
    frame.setDemo(demoMode);
    if (!tcpAddress.isEmpty()) {
        frame.view()->setStartupAddress(tcpAddress, tcpPort);
    }
    frame.view()->startUp();
    if (!presetPath.isEmpty()) {
        // Processed before the first connection attempt, as the start-up order has it.
        frame.view()->openDocument(presetPath);
    }

    if (shooting && !dialogName.isEmpty() && !floatingDialog) {
        frame.resize(windowSize);
        frame.show();
        // Equal limits make this a fixed wait, which gives the frame time to be laid out before a
        // dialog is opened over it.
        settle(200, 200);
        QWidget* shown = nullptr;
        if (dialogName == QLatin1String("connect")) {
            // With a mistyped address, so the refusal shows as well.
            frame.openConnectDialog();
            frame.connectDialog()->addressEdit()->setText(QStringLiteral("192.168.1.300"));
            frame.connectDialog()->tryConnect();
            shown = frame.connectDialog();
        } else if (dialogName == QLatin1String("failure")) {
            // A real failed save: a folder that is not there.
            const QString path = QDir(scratch.path()).filePath(QStringLiteral("usb/party.mode"));
            controller.saveModeFile(path);
            view->showSaveFailure(path);
            // dialogName is set on this path, so `prompts` is renderPrompts and lastBox() refers
            // to the box just raised.
            shown = renderPrompts.lastBox();
        } else {
            // The flag makes the close below ask about unsaved changes. It is cleared straight
            // afterwards so that the pretended change does not linger and raise the question
            // again.
            controller.device().parametersChanged = true;
            frame.close();  // asks; the render's answer is Cancel
            controller.device().parametersChanged = false;
            shown = renderPrompts.lastBox();
        }
        settle(200, 200);
        const QString file = parser.value(screenshot);
        // The null test comes first, so a dialog that did not appear is reported as a failed write
        // with status 1 instead of being rendered.
        if (shown == nullptr || !RenderWithTitleBar(shown).save(file, "PNG")) {
            std::fprintf(stderr, "dsptuner: cannot write %s\n", qPrintable(file));
            return finish(1);
        }
        return finish(0);
    }
    if (shooting) {
        frame.resize(windowSize);
        // Output pages belong to another ribbon category, which is selected first so that
        // ShowPage() has the last word on the page shown. Other pages keep the category the frame
        // started with.
        if (IsOutputPage(pageId)) {
            frame.ribbon()->setActiveCategory(kOutputCategory);
        }
        frame.view()->ShowPage(pageId, 0);
        frame.show();
        // With a processor (the demo's, or one on USB) the grab waits for the read-all, so the
        // window shows the processor's values and the connected pane.
        // A connect still on its way counts as waiting: it may be a moment before the link is up.
        settle(400, 8000, [&] {
            // With no link and no attempt under way the wait ends after the 400 ms minimum. A
            // connect in flight or a link still reading keeps it going until the read-all is done,
            // or until 8000 ms, when the grab takes whatever the window shows.
            return synchronised ||
                   (!controller.isConnected() && !controller.connectAttemptRunning());
        });
        notices.removeTrayNotice();
        // The panes follow the link on a timer; a quick read-all can finish before its tick.
        frame.updateStatusBar();
        settle(100, 100);
        const QString file = parser.value(screenshot);
        if (homeDialog && frame.homeAutomation() != nullptr) {
            QWidget* under = nullptr;
            QWidget* shown = frame.homeAutomation()->openByName(dialogName, &under);
            settle(300, 300);
            auto* dialog = qobject_cast<QDialog*>(shown);
            // Three outcomes: a null image when nothing opened, which the check below turns into
            // status 1; the dialog drawn over its window when openByName() filled in `under`;
            // otherwise the shown widget alone with a title bar.
            const QImage image = shown == nullptr ? QImage()
                                 : under != nullptr && dialog != nullptr
                                     ? GrabWithDialog(*under, *dialog).toImage()
                                     : RenderWithTitleBar(shown);
            // Closed only after the image has been taken, so the picture still shows the connected
            // state.
            controller.closeLink(true);
            if (image.isNull() || !image.save(file, "PNG")) {
                std::fprintf(stderr, "dsptuner: cannot write %s\n", qPrintable(file));
                return finish(1);
            }
            return finish(0);
        }
        QDialog* shownDialog = nullptr;
        // If there is no InputDialogs child, or openByName() returns null, shownDialog stays null
        // and the plain frame is grabbed.
        if (auto* dialogs = frame.findChild<InputDialogs*>(); dialogs && floatingDialog) {
            shownDialog = dialogs->openByName(dialogName);
            settle(100, 100);
        }
        const QPixmap shot = shownDialog ? GrabWithDialog(frame, *shownDialog) : frame.grab();
        controller.closeLink(true);
        if (!shot.save(file, "PNG")) {
            std::fprintf(stderr, "dsptuner: cannot write %s\n", qPrintable(file));
            return finish(1);
        }
        return finish(0);
    }

    frame.resize(1280, 800);
    frame.show();
    // exec() returns once the application quits, and its status becomes the exit code after
    // finish() has stopped the controller and closed the sink. The locals are destroyed only after
    // that.
    return finish(QApplication::exec());
}
