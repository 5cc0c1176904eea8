// "Back up device..." and "Restore device..." of the application menu, on the real LinkController
// against the simulated processor on loopback: the question first, the job behind its progress
// dialog, the archive on disk, and a refused archive that never reaches the processor.

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include <QLabel>
#include <QTableWidget>
#include "FakeController.h"
#include "core/model/DeviceBackup.h"
#include "core/model/ModeFile.h"
#include "gui/app/AppSettings.h"
#include "gui/app/ConnectDialog.h"
#include "gui/app/DemoProcessor.h"
#include "gui/app/DeviceJobDialog.h"
#include "gui/app/Language.h"
#include "gui/app/LinkController.h"
#include "gui/app/MainFrame.h"
#include "gui/app/MainView.h"
#include "gui/app/Notices.h"
#include "gui/app/PresetCompareWindow.h"
#include "gui/app/QtEventSink.h"
#include "sim/SimProcessor.h"
#include "sim/SimTcpHost.h"
#include "support/WindowRig.h"

using namespace dsptuner;
using dsptuner::test::ScriptedPrompts;

namespace {

// An upper limit for each wait, one minute; the waits end as soon as their condition holds.
constexpr int kWaitMs = 60000;

struct Shell : test::WindowRig<ScriptedPrompts> {
    // Language index 0 is Chinese and 1 is English. The wait is set after the base has been built,
    // so it applies to the connections made later by the tests.
    explicit Shell(int languageIndex) : WindowRig(languageIndex) { connectWaitMs = kWaitMs; }
};

// With DSPTUNER_RENDER_DIR set (scripts/screenshots), the window is saved there as a PNG.
void Render(QWidget& window, const char* name) {
    const QString dir = qEnvironmentVariable("DSPTUNER_RENDER_DIR");
    if (!dir.isEmpty()) {
        // QVERIFY returns from this helper only: a picture that cannot be saved marks the test as
        // failed, but the calling test goes on.
        QVERIFY(window.grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
    }
}

}  // namespace

class DeviceBackupShellTest : public QObject {
    Q_OBJECT
private slots:
    void menuEntriesInBothLanguages() {
        Shell shell(0);
        QCOMPARE(shell.frame->backupAction()->text(), QStringLiteral("备份设备..."));
        QCOMPARE(shell.frame->restoreAction()->text(), QStringLiteral("恢复设备..."));
        // The actions are the same objects as before, so their texts have to change in place.
        shell.frame->toggleLanguage();
        QCOMPARE(shell.frame->backupAction()->text(), QStringLiteral("Back up device..."));
        QCOMPARE(shell.frame->restoreAction()->text(), QStringLiteral("Restore device..."));
        // Without a link: the usual notice, no question.
        shell.frame->backUpDevice(shell.dir.filePath(QStringLiteral("x.dspbackup")));
        // A question here would offer a job that cannot run.
        QVERIFY(shell.prompts.questions.empty());
    }

    void backupThenRestoreThroughTheMenu() {
        Shell shell(1);
        QVERIFY(shell.connectAndSync());
        const QString path = shell.dir.filePath(QStringLiteral("device.dspbackup"));
        // Returns while the job is still running, which is why the dialog can be looked at right
        // after and the end has to be waited for. The scripted prompts record the question and let
        // the job go ahead.
        shell.frame->backUpDevice(path);
        QCOMPARE(shell.prompts.questions.size(), size_t{1});
        QVERIFY(shell.prompts.questions[0].contains(QStringLiteral("sound switches")));
        QVERIFY(shell.frame->deviceJobDialog() != nullptr);
        Render(*shell.frame->deviceJobDialog(), "backup-progress-en.png");
        // Waiting this way keeps the event loop turning, so the job's progress and its closing
        // message can arrive.
        QVERIFY(QTest::qWaitFor([&] { return !shell.prompts.messages.empty(); }, kWaitMs));
        QVERIFY2(shell.prompts.messages.back().startsWith(QStringLiteral("Backup saved")),
                 qPrintable(shell.prompts.messages.back()));
        QCOMPARE(QFile(path).size(), qint64(kDeviceArchiveSize));

        // A damaged copy is refused before the question, and nothing reaches the processor.
        const QString damaged = shell.dir.filePath(QStringLiteral("damaged.dspbackup"));
        QVERIFY(QFile::copy(path, damaged));
        {
            // The inner block closes the file before the restore reads it; otherwise the changed
            // byte might still sit in the buffer.
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // One byte is overwritten in place. The length stays right, so the damage can be found
            // only by checking the content.
            f.seek(5000);
            f.write("\x7f", 1);
        }
        // Drops the commands of connecting and of the backup, so the log shows what was sent from
        // here on.
        shell.processor.clearLog();
        shell.prompts.messages.clear();
        shell.frame->restoreDevice(damaged);
        QCOMPARE(shell.prompts.messages.size(), size_t{1});
        QVERIFY(shell.prompts.messages[0].contains(QStringLiteral("damaged")));
        // Still the one question from the backup: the archive is checked before the user is asked.
        QCOMPARE(shell.prompts.questions.size(), size_t{1});
        // The log need not be empty; what must not appear is any of the commands 49, 3 and 4.
        for (uint8_t command : shell.processor.commandLog()) {
            QVERIFY(command != 49 && command != 3 && command != 4);
        }

        // The wait below ends at the first message it finds, so the refusal from above would end
        // it at once.
        shell.prompts.messages.clear();
        shell.frame->restoreDevice(path);
        // The questions were not cleared, so the count goes from 1 to 2.
        QCOMPARE(shell.prompts.questions.size(), size_t{2});
        QVERIFY(QTest::qWaitFor([&] { return !shell.prompts.messages.empty(); }, kWaitMs));
        QVERIFY2(shell.prompts.messages.back().startsWith(QStringLiteral("Restore complete")),
                 qPrintable(shell.prompts.messages.back()));
    }

    void compareWithPresetListsTheDifferencesByName() {
        Shell shell(1);
        QVERIFY(shell.connectAndSync());
        const QString path = shell.dir.filePath(QStringLiteral("now.mode"));
        // The preset is written from the model of the connected device, so the first comparison
        // has to find no difference.
        QVERIFY(WriteModeFile(*shell.controller.deviceModel(), path.toStdString()).ok());
        // The scripted answer to the file prompt that the comparison opens.
        shell.prompts.openPath = path;
        shell.frame->compareWithPreset();
        PresetCompareWindow* window = shell.frame->compareWindow();
        QVERIFY(window != nullptr);
        QCOMPARE(window->table()->rowCount(), 0);
        QVERIFY(window->summary()->text().contains(QStringLiteral("holds the parameters")));

        // Changes the device side only. The preset on disk keeps 16, so the row must show 30 for
        // the device and 16 for the preset.
        QVERIFY(shell.controller.SetParam(4, 12, 30));  // music volume
        shell.frame->compareWithPreset();
        // The window pointer comes from the first comparison, so the second one has to refill that
        // window and not open another.
        QCOMPARE(window->table()->rowCount(), 1);
        QCOMPARE(window->table()->item(0, 0)->text(), QStringLiteral("(4, 12) music volume"));
        QCOMPARE(window->table()->item(0, 1)->text(), QStringLiteral("30"));
        QCOMPARE(window->table()->item(0, 2)->text(), QStringLiteral("16"));
        // A single difference takes the singular form.
        QVERIFY2(window->summary()->text().endsWith(QStringLiteral(" in 1 place:")),
                 qPrintable(window->summary()->text()));
        Render(*window, "compare-with-preset-en.png");
        // The window is open while the language changes, so its title, headings and rows must be
        // translated without a new comparison.
        shell.frame->toggleLanguage();
        Render(*window, "compare-with-preset-zh.png");
        QCOMPARE(window->windowTitle(), QStringLiteral("与预设比较"));
        QCOMPARE(window->table()->horizontalHeaderItem(1)->text(), QStringLiteral("设备"));
        QCOMPARE(window->table()->item(0, 0)->text(), QStringLiteral("(4, 12) 音乐音量"));
    }

    void stepTextsInChinese() {
        Language language;
        language.setIndex(0);
        // The job reports its steps in English, and the text is translated only for display. The
        // name of the preset, here M2, has to come through unchanged.
        QCOMPARE(DeviceJobDialog::StepText({1, 7, "reading M2"}, language),
                 QStringLiteral("正在读取 M2"));
        QCOMPARE(DeviceJobDialog::StepText({5, 7, "loading M3 again"}, language),
                 QStringLiteral("正在重新载入 M3"));
        language.setIndex(1);
        // In English the wording stays and just the first letter is raised.
        QCOMPARE(DeviceJobDialog::StepText({2, 11, "storing into M1"}, language),
                 QStringLiteral("Storing into M1"));
    }
};

// Creates a full QApplication, which the windows and dialogs of these tests need.
QTEST_MAIN(DeviceBackupShellTest)
#include "DeviceBackupShell_test.moc"
