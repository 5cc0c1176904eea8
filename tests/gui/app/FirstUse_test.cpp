// The shell as a new user meets it, against a fake device controller: the connection dialog's
// address and port, the single-instance socket of the session, the preset folder of the file
// dialogs, Qt's own texts and every message in the current language, boxes wide enough for their
// title, and ribbon buttons that let go of their hover highlight.

#include <QAbstractFileIconProvider>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "FakeController.h"
#include "gui/app/AboutDialog.h"
#include "gui/app/AppSettings.h"
#include "gui/app/CommandIds.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/ControlSurface.h"
#include "gui/app/Language.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/Prompts.h"
#include "gui/app/QtTranslations.h"
#include "gui/app/Ribbon.h"
#include "gui/app/SingleInstance.h"
#include "gui/app/SyncDialog.h"

using namespace dsptuner;
using dsptuner::test::FakeController;
using dsptuner::test::ScriptedPrompts;

namespace {

// A whole main frame over fake parts, with its settings in a temporary ini file so that the user's
// own stay untouched. The order of the members matters: frame works on the ones above it, so it
// comes last and is destroyed first, and dir comes first because the ini file lies in it and has
// to outlive settings.
struct Shell {
    QTemporaryDir dir;
    FakeController controller;
    ScriptedPrompts prompts;
    Language language;
    AppSettings settings;
    Notices notices;
    std::unique_ptr<MainFrame> frame;

    explicit Shell(int languageIndex = kChinese)
        : settings(std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")),
                                               QSettings::IniFormat)),
          notices(language) {
        // Set before the frame is built, so the window comes up in this language and no change of
        // language takes place on the way.
        language.setIndex(languageIndex);
        frame = std::make_unique<MainFrame>(
            ShellServices{controller, notices, language, settings, prompts});
        frame->resize(1280, 800);
        frame->show();
    }
    // The body runs before the members are destroyed, so the frame goes down with nothing marked
    // as unsaved. With changed set, closing the frame tries to save first, as
    // saveFailureShowsTheErrorCodeAndPath() shows.
    ~Shell() { controller.changed = false; }

    // openConnectDialog() returns with the dialog still up, so a test can work its fields straight
    // away. The tests take the pointer afresh after each opening.
    ConnectDialog* dialog() {
        frame->openConnectDialog();
        return frame->connectDialog();
    }
};

// Runs `inspect` on the next modal dialog once it is up, then closes it.
void OnNextModal(std::function<void(QWidget*)> inspect) {
    // Must be called before the modal dialog is opened, because opening it blocks the caller; the
    // timer then fires inside the dialog's own event loop. It polls every 20 ms until a modal
    // widget is up, so each call needs a dialog to follow, or it would catch one meant for a later
    // step.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // Stopped before inspect runs, so that an event loop started in there cannot enter
            // this a second time. The timer is in the middle of its own signal, hence
            // deleteLater() and not delete.
            timer->stop();
            timer->deleteLater();
            inspect(modal);
            // reject() ends the dialog as Cancel would and lets the blocked caller go on. A modal
            // widget that is not a QDialog is inspected but left open.
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            }
        }
    });
    timer->start();
}

}  // namespace

// QtTest runs a slot once for each row that the _data slot of the same name has filled in, and a
// slot without one just once. The class has no members, so tests pass nothing to each other
// through it; the environment, the clipboard and the pointer are shared by the whole process.
class FirstUseTest : public QObject {
    Q_OBJECT
private slots:
    void ipAddressesAreNeverTurnedIntoOthers_data();
    void ipAddressesAreNeverTurnedIntoOthers();
    void hostAndPortSplit_data();
    void hostAndPortSplit();
    void connectDialogRefusesBadAddresses_data();
    void connectDialogRefusesBadAddresses();
    void connectDialogShowsAndUsesThePort();
    void pastedHostAndPortFillBothFields();

    void singleInstanceSocketLivesInTheSessionFolder();

    void presetDialogsStartInTheLastPresetFolder();

    void qtOwnTextsFollowTheLanguage();
    void everyMessageInBothLanguages_data();
    void everyMessageInBothLanguages();
    void aboutButtonFollowsTheLanguage();

    void boxesAreWideEnoughForTheirTitle_data();
    void boxesAreWideEnoughForTheirTitle();
    void missingFileIsNamedAndDamagedFileHasItsOwnMessage();
    void saveFailureShowsTheErrorCodeAndPath_data();
    void saveFailureShowsTheErrorCodeAndPath();

    void modeButtonsOpenTheirMenuFromTheBigPart();
    void hoverHighlightGoesWhenTheMenuOrDialogCloses();
};

// ---- 1: the connection dialog ----

void FirstUseTest::ipAddressesAreNeverTurnedIntoOthers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");  // empty: refused
    QTest::newRow("plain") << "192.168.1.123"
                           << "192.168.1.123";
    QTest::newRow("spaces around") << "  10.0.0.7 "
                                   << "10.0.0.7";
    // Classic parsers such as inet_aton take a leading zero as octal and would turn 010 into 8;
    // here it has to stay 10.
    QTest::newRow("leading zeros are decimal") << "010.001.000.008"
                                               << "10.1.0.8";
    QTest::newRow("edges") << "0.0.0.0"
                           << "0.0.0.0";
    // The highest value an octet can have; the row with 256 is the first one beyond it.
    QTest::newRow("255") << "255.255.255.255"
                         << "255.255.255.255";
    QTest::newRow("octet over 255") << "300.1.2.3"
                                    << "";
    QTest::newRow("last octet 256") << "127.0.0.256"
                                    << "";
    QTest::newRow("four digits") << "1000.1.1.1"
                                 << "";
    // inet_aton would accept this and read it as 127.0.0.1. Fewer than four parts are refused
    // here, so that a half-typed address does not become another one.
    QTest::newRow("three parts") << "127.0.1"
                                 << "";
    QTest::newRow("five parts") << "1.2.3.4.5"
                                << "";
    QTest::newRow("trailing dot") << "1.2.3.4."
                                  << "";
    QTest::newRow("empty part") << "1..3.4"
                                << "";
    QTest::newRow("trailing text") << "192.168.1.5abc"
                                   << "";
    QTest::newRow("trailing word") << "192.168.1.5 office"
                                   << "";
    QTest::newRow("sign") << "-1.2.3.4"
                          << "";
    QTest::newRow("hex") << "0x7f.0.0.1"
                         << "";
    // The first character is U+FF11, which QChar::isDigit() accepts as a digit. Only the ASCII
    // digits 0 to 9 may count.
    QTest::newRow("full-width digit") << QStringLiteral("１.2.3.4") << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("name") << "localhost"
                          << "";
}

void FirstUseTest::ipAddressesAreNeverTurnedIntoOthers() {
    QFETCH(QString, typed);
    QFETCH(QString, address);
    const std::optional<QString> parsed = ParseIpv4Address(typed);
    // A refusal comes back as nullopt and is turned into an empty string, so one comparison serves
    // both outcomes. No row with a valid address expects an empty one.
    QCOMPARE(parsed.value_or(QString()), address);
}

void FirstUseTest::hostAndPortSplit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");  // 0: not host:port
    QTest::newRow("pasted") << "192.168.1.50:4000"
                            << "192.168.1.50" << 4000;
    QTest::newRow("spaces") << " 10.0.0.2 : 30303 "
                            << "10.0.0.2" << 30303;
    // 65535 is the highest port 16 bits can hold; 65536 below is one too many.
    QTest::newRow("top port") << "1.2.3.4:65535"
                              << "1.2.3.4" << 65535;
    QTest::newRow("port 0") << "1.2.3.4:0"
                            << "" << 0;
    QTest::newRow("port too big") << "1.2.3.4:65536"
                                  << "" << 0;
    QTest::newRow("no port") << "1.2.3.4"
                             << "" << 0;
    QTest::newRow("two colons") << "1.2.3.4:80:90"
                                << "" << 0;
    QTest::newRow("letters") << "1.2.3.4:http"
                             << "" << 0;
}

void FirstUseTest::hostAndPortSplit() {
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, port);
    const std::optional<HostAndPort> split = SplitHostPort(text);
    // Port 0 is itself refused, so no accepted row can have it, and the column can use 0 to mean
    // that nothing was split.
    QCOMPARE(split.has_value(), port != 0);
    // For the refused rows the optional is empty and must not be read.
    if (split) {
        QCOMPARE(split->address, address);
        QCOMPARE(split->port, port);
    }
}

void FirstUseTest::connectDialogRefusesBadAddresses_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    // The cast gives the exact type of the column: QtTest stops the run when a value of another
    // type is streamed in.
    QTest::newRow("zh 300") << int(kChinese) << "300.1.2.3" << QStringLiteral("IP地址无效!");
    QTest::newRow("en 256") << int(kEnglish) << "127.0.0.256"
                            << "Invalid IP address!";
    // A valid address with one character too many: a parser that stopped at the x would go on and
    // connect to 127.0.0.1.
    QTest::newRow("en trailing") << int(kEnglish) << "127.0.0.1x"
                                 << "Invalid IP address!";
    // Another short form that inet_aton accepts, as 127.0.0.1.
    QTest::newRow("zh short") << int(kChinese) << "127.1" << QStringLiteral("IP地址无效!");
}

void FirstUseTest::connectDialogRefusesBadAddresses() {
    QFETCH(int, language);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    Shell shell(language);
    ConnectDialog* dialog = shell.dialog();
    dialog->addressEdit()->setText(typed);
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    QCOMPARE(dialog->errorLine()->text(), error);
    QVERIFY(dialog->isVisible());
    QVERIFY(shell.controller.actions.empty());       // nothing was tried
    QCOMPARE(dialog->addressEdit()->text(), typed);  // the user's text is kept to correct
    // The ini file is new, so an address found here could only come from this click: storing has
    // to wait until the text has passed the check.
    QVERIFY(shell.settings.ipAddress().isEmpty());
}

void FirstUseTest::connectDialogShowsAndUsesThePort() {
    Shell shell(kEnglish);
    // Stored before the dialog opens, so that its spin box can start from it.
    shell.settings.setIpPort(4001);
    ConnectDialog* dialog = shell.dialog();
    QVERIFY(dialog->portSpin()->isVisible());
    QCOMPARE(dialog->portSpin()->value(), 4001);
    // The same limits as for a pasted port: SplitHostPort() refuses 0 and 65536, and neither can
    // be entered here.
    QCOMPARE(dialog->portSpin()->minimum(), 1);
    QCOMPARE(dialog->portSpin()->maximum(), 65535);
    QCOMPARE(dialog->portSpin()->accessibleName(), QStringLiteral("Port"));
    dialog->portSpin()->setValue(4002);
    dialog->addressEdit()->setText(QStringLiteral("010.000.000.001"));
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    // The fake answers within the click, so there is nothing to wait for. front() and not back(),
    // because a link that comes up may lead to further actions.
    QCOMPARE(shell.controller.actions.front(), QStringLiteral("connect 10.0.0.1:4002"));
    QCOMPARE(shell.settings.ipAddress(), QStringLiteral("10.0.0.1"));
    QCOMPARE(shell.settings.ipPort(), 4002);

    // Opened again: the stored port is shown; the Chinese label names it.
    shell.frame->toggleLanguage();
    // Both stored port and label are read again here: 4002 comes from the connection above, not
    // from the 4001 the test began with.
    dialog = shell.dialog();
    QCOMPARE(dialog->portSpin()->value(), 4002);
    QCOMPARE(dialog->portSpin()->accessibleName(), QStringLiteral("端口"));
}

void FirstUseTest::pastedHostAndPortFillBothFields() {
    Shell shell(kEnglish);
    ConnectDialog* dialog = shell.dialog();
    QLineEdit* address = dialog->addressEdit();

    // A paste over the whole field splits at once.
    QApplication::clipboard()->setText(QStringLiteral("192.168.7.20:4100"));
    address->selectAll();
    address->paste();
    QCOMPARE(address->text(), QStringLiteral("192.168.7.20"));
    QCOMPARE(dialog->portSpin()->value(), 4100);

    // Typed by hand: nothing is split while the port is still being typed, and connect takes
    // both parts.
    address->selectAll();
    QTest::keyClick(address, Qt::Key_Delete);
    QTest::keyClicks(address, QStringLiteral("127.0.0.1:4555"));
    QCOMPARE(address->text(), QStringLiteral("127.0.0.1:4555"));
    QTest::mouseClick(dialog->connectButton(), Qt::LeftButton);
    // The spin box held 4100 from the paste, so 4555 here shows that a port in the text wins over
    // the one in the box.
    QCOMPARE(shell.controller.count(QStringLiteral("connect 127.0.0.1:4555")), 1);
}

// ---- 10: one copy per desktop session ----

void FirstUseTest::singleInstanceSocketLivesInTheSessionFolder() {
    // The environment belongs to the whole test process, so both variables are put back at the
    // end. qgetenv() gives a null array for a variable that is not set, which differs from one set
    // to an empty text.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    QTemporaryDir sessionA;
    QTemporaryDir sessionB;
    QFile::setPermissions(sessionA.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(sessionB.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // All three instances share this key, so the folder alone decides which of them meet.
    const QString key = QStringLiteral("first-use-test");

    qputenv("XDG_RUNTIME_DIR", sessionA.path().toUtf8());
    SingleInstance first(key);
    QVERIFY(first.socketPath().startsWith(sessionA.path() + QLatin1Char('/')));
    // claim() returns true to the copy that is to run. Its argument is the preset to hand over to
    // a copy already running; there is none here.
    QVERIFY(first.claim(QString()));
    QVERIFY(QFileInfo::exists(first.socketPath()));

    // The same user in another session: its own copy runs.
    qputenv("XDG_RUNTIME_DIR", sessionB.path().toUtf8());
    SingleInstance other(key);
    // first still holds its socket under the same key, but in the other folder, so it must not be
    // found from here.
    QVERIFY(other.claim(QString()));

    // A second start in the first session hands over its preset and stops.
    qputenv("XDG_RUNTIME_DIR", sessionA.path().toUtf8());
    // Attached before the second claim, so that the signal cannot come too early to be seen.
    QSignalSpy spy(&first, &SingleInstance::activationRequested);
    SingleInstance second(key);
    QVERIFY(!second.claim(QStringLiteral("/presets/party.mode")));
    // The preset crosses a local socket whose receiving end lives in this same thread, so the
    // event loop may have to run before the signal comes; the macro runs it for up to 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 5000);
    QCOMPARE(spy[0][0].toString(), QStringLiteral("/presets/party.mode"));

    // Two desktops of one user may share the runtime folder: their keys differ.
    qputenv("DISPLAY", ":7");
    // No copy is started for this part: defaultKey() has to read DISPLAY at each call, so that :7
    // and :8 give two keys.
    const QString desktopSeven = SingleInstance::defaultKey();
    qputenv("DISPLAY", ":8");
    QVERIFY(SingleInstance::defaultKey() != desktopSeven);
    // A variable that was not set is removed again; an empty one in its place would be a different
    // environment for the tests that follow.
    if (savedDisplay.isNull()) {
        qunsetenv("DISPLAY");
    } else {
        qputenv("DISPLAY", savedDisplay);
    }
    if (saved.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", saved);
    }
}

// ---- 8: preset folder ----

void FirstUseTest::presetDialogsStartInTheLastPresetFolder() {
    QTemporaryDir dir;
    AppSettings settings(
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat));
    DialogPrompts prompts(&settings);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Nothing is stored yet, so this is the fallback: the documents folder, or the home folder
    // where the platform names none.
    QCOMPARE(prompts.presetFolder(), documents.isEmpty() ? QDir::homePath() : documents);

    const QString presets = dir.filePath(QStringLiteral("presets"));
    // The folder has to exist, because presetFolder() passes over a stored one that is gone, as
    // checked further down.
    QVERIFY(QDir().mkpath(presets));
    settings.setPresetFolder(presets);
    QCOMPARE(prompts.presetFolder(), presets);

    // Filled in by the lambdas while a dialog is up. If the modal widget were not a QFileDialog
    // they would stay empty and the comparisons below would fail.
    QString openedIn;
    QString savedIn;
    QString proposed;
    OnNextModal([&](QWidget* modal) {
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            openedIn = files->directory().absolutePath();
        }
    });
    // Blocks until the lambda's timer has rejected the dialog; a cancelled dialog gives an empty
    // path.
    QVERIFY(prompts.openModeFile(nullptr).isEmpty());
    QCOMPARE(openedIn, presets);
    OnNextModal([&](QWidget* modal) {
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            savedIn = files->directory().absolutePath();
            // Relies on Qt's own file dialog, where the name field is a line edit among the
            // children; a platform dialog would have none to find.
            proposed = files->findChild<QLineEdit*>()->text();
        }
    });
    QVERIFY(prompts.saveModeFile(nullptr, QStringLiteral("preset")).isEmpty());
    QCOMPARE(savedIn, presets);
    QCOMPARE(proposed, QStringLiteral("preset"));
    QCOMPARE(settings.presetFolder(), presets);  // a cancelled dialog changes nothing

    // A folder that is gone: back to the documents.
    QVERIFY(QDir(presets).removeRecursively());
    QCOMPARE(prompts.presetFolder(), documents.isEmpty() ? QDir::homePath() : documents);

    // Loading and saving through the shell remember the folder of the file.
    Shell shell;
    shell.controller.connected = true;
    // Neither the folder nor the file is created, as the fake loads without touching the disk.
    // AppSettings returns the stored folder unchecked, whereas DialogPrompts::presetFolder() looks
    // whether it exists.
    const QString party = shell.dir.filePath(QStringLiteral("party/a.mode"));
    shell.prompts.openPath = party;
    shell.frame->runCommand(cmd::kLoadFileIn);
    QCOMPARE(shell.settings.presetFolder(), shell.dir.filePath(QStringLiteral("party")));
    // Another folder than for loading, so the check after saving cannot pass on the value that
    // loading left behind.
    shell.prompts.savePath = shell.dir.filePath(QStringLiteral("saved/b.mode"));
    shell.frame->runCommand(cmd::kSaveFileIn);
    QCOMPARE(shell.settings.presetFolder(), shell.dir.filePath(QStringLiteral("saved")));
}

// ---- 4: both languages everywhere ----

void FirstUseTest::qtOwnTextsFollowTheLanguage() {
    // The catalogues come in a package of their own. Without it there is nothing to compare, so
    // the test is skipped and not failed.
    if (QtTranslations::folder().isEmpty()) {
        QSKIP("qt6-translations-l10n is not installed (scripts/install-deps)");
    }
    Language language;
    language.setIndex(kChinese);
    // Built with Chinese already chosen, so the first checks cover what the constructor installs;
    // the later setIndex() calls cover following a change.
    QtTranslations translations(language);
    QVERIFY(translations.chineseInstalled());
    // Builds a new box at each call, so the buttons take their texts from the translators
    // installed at that moment.
    auto buttonTexts = [] {
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{box.button(QMessageBox::Yes)->text(),
                           box.button(QMessageBox::No)->text(),
                           box.button(QMessageBox::Cancel)->text()};
    };
    const QStringList chinese = buttonTexts();
    // contains() leaves room for a mnemonic that the catalogue may add after the word, such as
    // (&Y).
    QVERIFY2(chinese[0].contains(QStringLiteral("是")), qPrintable(chinese.join(u',')));
    QVERIFY2(chinese[1].contains(QStringLiteral("否")), qPrintable(chinese.join(u',')));
    QVERIFY2(chinese[2].contains(QStringLiteral("取消")), qPrintable(chinese.join(u',')));
    QFileDialog files;
    // A platform dialog brings its own texts, which would say nothing about Qt's translation.
    files.setOption(QFileDialog::DontUseNativeDialog);
    const QString lookIn = files.labelText(QFileDialog::LookIn);
    // Only the English text has to be gone; the exact Chinese wording is left to Qt's catalogue.
    QVERIFY2(lookIn != QStringLiteral("Look in:"), qPrintable(lookIn));
    // The Type column of the dialog's list: Qt 6 asks for the folder's type under a context
    // Qt's Chinese catalogue does not have; the old context's text answers for it.
    const QFileInfo folder(QDir::tempPath());
    QAbstractFileIconProvider icons;
    QCOMPARE(icons.type(folder), QStringLiteral("文件夹"));
    QFileSystemModel model;
    const QModelIndex tmp = model.index(QDir::tempPath());
    // Section 2 of QFileSystemModel is the Type column.
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("类型"));
    QCOMPARE(model.type(tmp), QStringLiteral("文件夹"));
    // Nothing else of the catalogue changes meaning.
    QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "No such text"),
             QStringLiteral("No such text"));

    // The language toggle takes them back to English, and again to Chinese.
    language.setIndex(kEnglish);
    QVERIFY(!translations.chineseInstalled());
    // English is the source text built into Qt, so it returns, mnemonics included, once the
    // Chinese translators are out. The extra brackets keep the commas of the list from splitting
    // the macro's arguments.
    QCOMPARE(buttonTexts(), (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No"),
                                         QStringLiteral("Cancel")}));
    QCOMPARE(icons.type(folder), QStringLiteral("Folder"));
    language.setIndex(kChinese);
    // Compared with the texts of the first round, so installing a second time has to give the same
    // result.
    QCOMPARE(buttonTexts(), chinese);
    QCOMPARE(icons.type(folder), QStringLiteral("文件夹"));
}

void FirstUseTest::everyMessageInBothLanguages_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("timeoutTitle");
    QTest::addColumn<QString>("timeoutText");
    QTest::addColumn<QString>("modelText");
    QTest::addColumn<QString>("versionText");
    QTest::addColumn<QString>("identityTitle");
    QTest::addColumn<QString>("versionMessage");
    QTest::addColumn<QString>("parameterText");
    // The number after the model name is the version in hexadecimal: 17 from the test below reads
    // 11, and 19 reads 13.
    QTest::newRow("zh") << int(kChinese) << QStringLiteral("错误")
                        << QStringLiteral("发生错误，与设备数据同步超时……")
                        << QStringLiteral("E:Unknown_11 机器型号不匹配!")
                        << QStringLiteral("E:NX830_13 通信版本不匹配!") << QStringLiteral("错误")
                        << QStringLiteral("模式文件版本不支持!")
                        << QStringLiteral("参数错误,代码0x:01,指令1:0x0F,指令2:0x01 ");
    QTest::newRow("en") << int(kEnglish) << "Error"
                        << QStringLiteral("Error: synchronising with the device timed out…")
                        << "E:Unknown_11 Model not supported!"
                        << "E:NX830_13 Communication version mismatch!"
                        << "Error"
                        << "Mode file version not support!"
                        << "Parameter error,code 0x:01,command 1:0x0F,command 2:0x01 ";
}

void FirstUseTest::everyMessageInBothLanguages() {
    QFETCH(int, language);
    QFETCH(QString, timeoutTitle);
    QFETCH(QString, timeoutText);
    QFETCH(QString, modelText);
    QFETCH(QString, versionText);
    QFETCH(QString, identityTitle);
    QFETCH(QString, versionMessage);
    QFETCH(QString, parameterText);
    Shell shell(language);
    MainView* view = shell.frame->view();

    // The synchronisation guard.
    shell.frame->RunSyncDialog();
    // The first run is there to create the dialog, so that its guard can be cut to 50 ms. It is
    // ended with finish(), and the second run is the one left to time out.
    shell.frame->syncDialog()->setGuardMs(50);
    shell.frame->syncDialog()->finish();
    shell.frame->RunSyncDialog();
    // Exactly one message: the first run was finished in the regular way and must not report a
    // timeout as well.
    QTRY_COMPARE_WITH_TIMEOUT(shell.prompts.messages.size(), size_t{1}, 5000);
    QCOMPARE(shell.prompts.titles.back(), timeoutTitle);
    QCOMPARE(shell.prompts.messages.back(), timeoutText);

    // Model and version mismatch.
    shell.controller.connected = true;
    // The fake judges this id when it is asked, so setting it is enough to bring about the
    // mismatch; the event carries nothing about the model.
    shell.controller.id = {QStringLiteral("Unknown"), QString(), QString(), 17};
    view->handleEvent(Event::SyncFinished, 0, 1);
    QCOMPARE(view->lastIdentityError(), modelText);
    auto* box = shell.frame->findChild<QMessageBox*>(QStringLiteral("identityErrorBox"));
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), identityTitle);
    // Removed so that the next mismatch starts with no box of this name left in the frame.
    delete box;
    // Set again for each case, since any closeLink() from the shell clears it in the fake.
    shell.controller.connected = true;
    // With the right model the verdict rests on the version alone.
    shell.controller.id = {QStringLiteral("NX830"), QString(), QString(), 19};
    view->handleEvent(Event::SyncFinished, 0, 1);
    QCOMPARE(view->lastIdentityError(), versionText);

    // A preset of another version.
    shell.controller.connected = true;
    shell.controller.loadSucceeds = false;
    // loadSucceeds makes the call fail and presetResult gives the reason. The fake does not derive
    // one from the other, so a test has to set both.
    shell.controller.presetResult = {PresetFileProblem::WrongVersion, 0};
    shell.prompts.openPath = shell.dir.filePath(QStringLiteral("old.mode"));
    shell.frame->runCommand(cmd::kLoadFileIn);
    // The message names the file.
    QCOMPARE(shell.prompts.messages.back(),
             versionMessage + QLatin1Char('\n') + QDir::toNativeSeparators(shell.prompts.openPath));
    QCOMPARE(shell.prompts.titles.back(),
             language == kEnglish ? QStringLiteral("Info") : QStringLiteral("信息"));

    // A parameter the processor refused.
    view->handleEvent(Event::ParameterError, 1, 0x0F01);
    box = shell.frame->findChild<QMessageBox*>(QStringLiteral("parameterErrorBox"));
    QVERIFY(box != nullptr);
    // The event value 0x0F01 carries both commands, 0x0F in the high byte and 0x01 in the low one;
    // the 1 passed before it is the code.
    QCOMPARE(box->text(), parameterText);
    QCOMPARE(box->windowTitle(), identityTitle);
}

void FirstUseTest::aboutButtonFollowsTheLanguage() {
    FakeController controller;
    // The last argument fixes the language when the dialog is built, so the test needs two dialogs
    // and cannot switch one over.
    AboutDialog chinese(controller, true, nullptr, false);
    QCOMPARE(chinese.okButton()->text(), QStringLiteral("确定"));
    AboutDialog english(controller, true, nullptr, true);
    QCOMPARE(english.okButton()->text(), QStringLiteral("OK"));
}

// ---- 5, 6: boxes and file messages ----

void FirstUseTest::boxesAreWideEnoughForTheirTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // With a single letter as text, the title is the widest part. Sized by its content alone, the
    // box would cut the title off.
    QTest::newRow("short text") << QStringLiteral("文件打开错误") << QStringLiteral("x");
    QTest::newRow("save failure") << "Can't write to file"
                                  << "Errcode=13,Can't write to file:\n/a.mode\nProbaby it is "
                                     "write protected.";
    QTest::newRow("long title") << QStringLiteral("A rather long title for such a short box")
                                << QStringLiteral("OK?");
}

void FirstUseTest::boxesAreWideEnoughForTheirTitle() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    // Built without a parent, so nothing else deletes the box.
    std::unique_ptr<QMessageBox> box(
        NewMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, nullptr));
    box->show();
    // The width is settled only when the box has been laid out and shown, so measuring waits for
    // that.
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // Compared with the helper's figure and not with a pixel count, so the check holds whatever
    // font the machine uses.
    QVERIFY2(box->width() >= TitleBarWidth(title),
             qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(TitleBarWidth(title))));
    // The text is still all there.
    QCOMPARE(box->text(), text);
}

void FirstUseTest::missingFileIsNamedAndDamagedFileHasItsOwnMessage() {
    Shell shell(kEnglish);
    // Never created on disk. The fake would load any path, so openDocument() has to notice the
    // missing file before it gets that far.
    const QString missing = shell.dir.filePath(QStringLiteral("gone.mode"));
    shell.frame->view()->openDocument(missing);
    QCOMPARE(shell.prompts.titles.back(), QStringLiteral("File open error"));
    QCOMPARE(shell.prompts.messages.back(),
             QStringLiteral("File not found!\n") + QDir::toNativeSeparators(missing));
    // The same window goes on in the other language, so the text has to be chosen when the message
    // is shown and not when the window is built. It stays Chinese for the rest of the test.
    shell.frame->toggleLanguage();
    shell.frame->view()->openDocument(missing);
    QCOMPARE(shell.prompts.titles.back(), QStringLiteral("文件打开错误"));
    QCOMPARE(shell.prompts.messages.back(),
             QStringLiteral("文件不存在！\n") + QDir::toNativeSeparators(missing));

    shell.controller.connected = true;
    shell.controller.loadSucceeds = false;
    shell.controller.presetResult = {PresetFileProblem::Damaged, 0};
    // This file does not exist either, yet the message has to speak of damage: after a failed load
    // the reason comes from the controller.
    const QString cut = shell.dir.filePath(QStringLiteral("cut.mode"));
    shell.prompts.openPath = cut;
    shell.frame->runCommand(cmd::kLoadFileIn);
    QCOMPARE(shell.prompts.messages.back(),
             QStringLiteral("文件已损坏或不是预设文件!\n") + QDir::toNativeSeparators(cut));
    // A load that failed must not go on to send parameters to the device.
    QCOMPARE(shell.controller.count(QStringLiteral("write-all")), 0);
}

void FirstUseTest::saveFailureShowsTheErrorCodeAndPath_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // %1 stays in the row and is filled in by the test, because the temporary folder has a new
    // name at each run.
    QTest::newRow("en") << int(kEnglish) << "Can't write to file"
                        << "Errcode=13,Can't write to file:\n%1\nProbaby it is write protected.";
    QTest::newRow("zh") << int(kChinese) << QStringLiteral("无法写入文件")
                        << QStringLiteral("错误码=13,无法写入文件:\n%1\n文件可能被写保护。");
}

void FirstUseTest::saveFailureShowsTheErrorCodeAndPath() {
    QFETCH(int, language);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Shell shell(language);
    shell.controller.connected = true;
    shell.controller.saveSucceeds = false;
    // The 13 has to travel from here into the text as it is; the fake does no writing that could
    // yield a code of its own.
    shell.controller.presetResult = {PresetFileProblem::CannotWrite, 13};
    shell.prompts.savePath = shell.dir.filePath(QStringLiteral("locked.mode"));
    shell.frame->runCommand(cmd::kSaveFileOut);
    QCOMPARE(shell.prompts.titles.back(), title);
    QCOMPARE(shell.prompts.messages.back(),
             text.arg(QDir::toNativeSeparators(shell.prompts.savePath)));

    // The same box when saving at exit; the window stays.
    shell.controller.changed = true;
    // Agreeing to save leads into the same failing save again, as saveSucceeds and savePath are
    // unchanged.
    shell.prompts.answer = QMessageBox::Yes;
    // close() returns false when the window turns the close event down, so changes that could not
    // be saved are not lost with it.
    QVERIFY(!shell.frame->close());
    QCOMPARE(shell.prompts.titles.back(), title);
    // One message from the command and one from the exit; the question in between goes to another
    // list and is not counted.
    QCOMPARE(shell.prompts.messages.size(), size_t{2});
}

// ---- 7: ribbon buttons ----

void FirstUseTest::modeButtonsOpenTheirMenuFromTheBigPart() {
    Shell shell(kEnglish);
    shell.controller.connected = true;
    for (int id : {cmd::kLoadModeIn, cmd::kSaveModeIn}) {
        auto* button =
            qobject_cast<QToolButton*>(shell.frame->ribbon()->element(kInputCategory, id));
        QVERIFY(button != nullptr && button->menu() != nullptr);
        QMenu* shown = nullptr;
        // A tool button runs the menu in an event loop of its own, so the click may not return
        // while the menu is open. The timer is therefore started before the click, and catches and
        // closes the menu from inside that loop.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = menu;
                poll.stop();
                menu->close();
            }
        });
        poll.start();
        // The big part: left of the arrow.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 3, 20));
        QTRY_VERIFY_WITH_TIMEOUT(shown != nullptr, 5000);
        QCOMPARE(shown, button->menu());
        // Closing only hides the menu, so its entries can still be read here.
        QCOMPARE(shown->actions().size(), 4);
        QCOMPARE(shown->actions().first()->text(), QStringLiteral("M1"));
    }
    // Opening the menu sends nothing by itself.
    QVERIFY(shell.controller.actions.empty());
}

void FirstUseTest::hoverHighlightGoesWhenTheMenuOrDialogCloses() {
    Shell shell(kEnglish);
    RibbonBar* ribbon = shell.frame->ribbon();
    QCursor::setPos(shell.frame->mapToGlobal(QPoint(600, 600)));  // over the page, not the ribbon
    auto* loadMode = qobject_cast<QToolButton*>(ribbon->element(kInputCategory, cmd::kLoadModeIn));
    auto* about = qobject_cast<QToolButton*>(ribbon->element(-1, cmd::kAbout));
    QVERIFY(loadMode != nullptr && about != nullptr);

    // The menu closed while the pointer was elsewhere.
    loadMode->setAttribute(Qt::WA_UnderMouse, true);
    // popup() returns at once, unlike exec(), so the test can wait for the menu and close it
    // itself. The flag set just before imitates a button that never got its leave event because
    // the menu had taken the mouse.
    loadMode->menu()->popup(shell.frame->mapToGlobal(QPoint(600, 600)));
    QTRY_VERIFY_WITH_TIMEOUT(loadMode->menu()->isVisible(), 5000);
    loadMode->menu()->close();
    QTRY_VERIFY_WITH_TIMEOUT(!loadMode->underMouse(), 5000);

    // A dialog closed and the window is active again.
    QDialog dialog(shell.frame.get());
    shell.frame->activateWindow();
    // The frame has to be active before the dialog opens; otherwise coming back to it later might
    // not count as a new activation.
    QVERIFY(QTest::qWaitForWindowActive(shell.frame.get()));
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Set only when the dialog is already active, so that the frame's earlier activation cannot
    // have cleared it. What remains is the return to the frame.
    about->setAttribute(Qt::WA_UnderMouse, true);
    dialog.close();
    shell.frame->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!about->underMouse(), 5000);

    // A button still under the pointer keeps its highlight.
    const QPoint centre = about->mapToGlobal(about->rect().center());
    QCursor::setPos(centre);
    // Some platforms, Wayland among them, do not let a program place the pointer. The button would
    // then rightly count as left, and the check below would mean nothing.
    if (QCursor::pos() != centre) {
        QSKIP("this platform does not move the pointer");
    }
    about->setAttribute(Qt::WA_UnderMouse, true);
    // The flag is set by hand just as in the two cases above; the real place of the pointer is all
    // that tells them apart, and DropStaleHover() has to go by that.
    DropStaleHover(ribbon);
    QVERIFY(about->underMouse());
}

// QTEST_MAIN supplies the application object that the widgets need. The class has Q_OBJECT inside
// a .cpp file, so the moc output has to be included after its definition.
QTEST_MAIN(FirstUseTest)
#include "FirstUse_test.moc"
