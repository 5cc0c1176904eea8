// `dsptuner --help` and `--version` answer where there is no display (over SSH): the real
// program is run with every display variable removed.

#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void printsWithoutADisplay_data();
    void printsWithoutADisplay();
};

// Each row pairs the arguments with a piece of text that must appear on standard output.
void CommandLineTest::printsWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << "--screenshot <FILE>";
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << "PRESET.mode";
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << "dsptuner 1.3.9";
    // The option has to be found behind another one as well, before that other one can open a
    // window.
    QTest::newRow("-v after others")
        << QStringList{QStringLiteral("--demo"), QStringLiteral("-v")} << "dsptuner 1.3.9";
}

void CommandLineTest::printsWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
#ifndef DSPTUNER_APP_PATH
    QSKIP("built without the application");
#else
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen" would let a Qt program start without a
    // display, and the test would prove nothing. The rest of the environment stays, since the
    // program may need it to find its libraries.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(DSPTUNER_APP_PATH), arguments);
    // Fails both when the program cannot be started and when it is still running after a minute,
    // as it would be with a window open.
    QVERIFY2(program.waitForFinished(60000), qPrintable(program.errorString()));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    // Checked before the exit code, which means something only after a normal exit. Qt aborts when
    // it finds no display, and its reason is on standard error.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit,
             qPrintable(QString::fromUtf8(program.readAllStandardError())));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(out.contains(expected), qPrintable(out));
#endif
}

// The test itself runs without a GUI application, so it too works where there is no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLine_test.moc"
