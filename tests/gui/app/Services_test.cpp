// The shell's services: events from other threads, per-user settings, the single instance.

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>
#include <vector>

#include "gui/app/AppSettings.h"
#include "gui/app/QtEventSink.h"
#include "gui/app/SingleInstance.h"

using namespace dsptuner;

// QTest runs each slot as a case of its own. The class holds no state, so each case builds the
// sink, settings or instance it needs.
class ServicesTest : public QObject {
    Q_OBJECT
private slots:
    void eventsArriveOnTheUiThreadInOrder();
    void closedSinkDropsEvents();
    void settingsDefaultsAndRecentFiles();
    void secondStartHandsOverItsPreset();
};

void ServicesTest::eventsArriveOnTheUiThreadInOrder() {
    QtEventSink sink;
    std::vector<int> seen;
    bool onUiThread = true;
    // Passing this as the context makes the lambda run in the test's own thread, so seen and
    // onUiThread need no lock.
    connect(&sink, &QtEventSink::eventArrived, this, [&](Event, int w, int) {
        onUiThread = onUiThread && QThread::currentThread() == thread();
        seen.push_back(w);
    });
    std::thread worker([&sink] {
        for (int i = 0; i < 50; ++i) {
            sink.post(Event::SyncFinished, i, 1);
        }
        sink.send(Event::RemoteKeyLearned, 50, 0);  // returns at once as well
    });
    worker.join();  // a joined sender never deadlocks the sink
    // Fifty posts plus one send make 51. The wait runs the event loop, which stood still while
    // join blocked this thread.
    QTRY_COMPARE(seen.size(), size_t{51});
    QVERIFY(onUiThread);
    // The second argument doubles as a sequence number, so a send that overtook the posts would
    // put 50 too early.
    for (int i = 0; i < 51; ++i) {
        QCOMPARE(seen[static_cast<size_t>(i)], i);
    }
}

void ServicesTest::closedSinkDropsEvents() {
    QtEventSink sink;
    QSignalSpy spy(&sink, &QtEventSink::eventArrived);
    sink.post(Event::HostBusy, 0, 0);  // queued before the close
    sink.close();
    sink.post(Event::HostTimeout, 0, 0);
    // This gives the event queued before close its chance to arrive. A count of zero shows that
    // close drops pending events as well as later ones.
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), 0);
}

void ServicesTest::settingsDefaultsAndRecentFiles() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    // The settings live in an empty temporary file, so the first reads return defaults and the
    // user's own settings stay untouched.
    AppSettings settings(std::make_unique<QSettings>(path, QSettings::IniFormat));
    QCOMPARE(settings.language(), 0);
    QCOMPARE(settings.applicationLook(), 215);
    // The explicit length keeps the zero bytes, since a plain C string would end after the third
    // byte.
    QCOMPARE(settings.qtOption(), QByteArray("\x01\x01\x01\0\0\0\0\0", 8));
    QVERIFY(settings.ipAddress().isEmpty());
    QCOMPARE(settings.ipPort(), 30303);
    // A stored value of two bytes falls back to the default, while eight bytes come back
    // unchanged, even with values such as 7 and 9.
    settings.store().setValue(QStringLiteral("QtOption"), QByteArray("\x00\x01", 2));
    QCOMPARE(settings.qtOption(), AppSettings::defaultQtOption());
    settings.setQtOption(QByteArray("\x00\x01\x00\x07\x00\x00\x00\x09", 8));
    QCOMPARE(settings.qtOption(), QByteArray("\x00\x01\x00\x07\x00\x00\x00\x09", 8));
    settings.store().setValue(QStringLiteral("language"), QStringLiteral("garbage"));
    QCOMPARE(settings.language(), 0);

    // Twelve additions to a list of ten leave p11 down to p2. Adding p5 again moves it to the
    // front without a second entry, so p11 becomes second.
    for (int i = 0; i < 12; ++i) {
        settings.addRecentFile(dir.filePath(QStringLiteral("p%1.mode").arg(i)));
    }
    settings.addRecentFile(dir.filePath(QStringLiteral("p5.mode")));
    const QStringList recent = settings.recentFiles();
    QCOMPARE(recent.size(), 10);
    QCOMPARE(recent.first(), dir.filePath(QStringLiteral("p5.mode")));
    QCOMPARE(recent[1], dir.filePath(QStringLiteral("p11.mode")));
    QCOMPARE(recent.count(dir.filePath(QStringLiteral("p5.mode"))), 1);
    QVERIFY(!recent.contains(dir.filePath(QStringLiteral("p1.mode"))));
}

void ServicesTest::secondStartHandsOverItsPreset() {
    // The process id in the key keeps test runs at the same time from meeting each other.
    const QString key = QStringLiteral("test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(key);
    QVERIFY(first.claim(QString()));
    QSignalSpy spy(&first, &SingleInstance::activationRequested);
    bool secondClaimed = true;
    std::thread second([&key, &secondClaimed] {
        SingleInstance again(key);
        secondClaimed = again.claim(QStringLiteral("/tmp/中文 preset.mode"));
    });
    // The wait handles events here while the other thread makes its claim, so it comes before
    // join.
    QTRY_COMPARE(spy.size(), 1);
    second.join();
    // The flag starts as true, so false can only be the claim's answer, and join makes it readable
    // here.
    QVERIFY(!secondClaimed);
    QCOMPARE(spy[0][0].toString(), QStringLiteral("/tmp/中文 preset.mode"));
}

QTEST_MAIN(ServicesTest)
#include "Services_test.moc"
