// The Venue window against three simulated rooms on loopback (the second one faulty): a file
// refused with its line, an operation whose rows fill in as rooms end while the window stays
// responsive, the tag filter, a double-click that asks for a connection, both languages and
// the names screen readers read. With DSPTUNER_RENDER_DIR set the window is saved in both
// languages (scripts/screenshots).

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "gui/app/Language.h"
#include "gui/venue/VenueWindow.h"
#include "sim/SimVenue.h"

using namespace dsptuner;

namespace {

// Upper bound for one operation over the rooms; a wait ends earlier when the finished signal
// comes.
constexpr int kWaitMs = 60000;

// The file is closed, and so written out, when the function returns; callers can open it by path
// at once. If opening fails, QVERIFY leaves this helper but not the calling test.
void WriteText(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Does nothing unless the variable names a folder, so ordinary runs write no pictures.
void Render(QWidget& window, const char* name) {
    const QString dir = qEnvironmentVariable("DSPTUNER_RENDER_DIR");
    if (!dir.isEmpty()) {
        QVERIFY(window.grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
    }
}

}  // namespace

// Around each test, init() starts fresh simulated rooms and writes a venue file pointing at them,
// and cleanup() stops them. The tests drive a VenueWindow through its methods and read results
// from the table's cells, where the row is the room's position in the file. Operations run in the
// background, so the tests wait for operationFinished before looking at the results.
class VenueWindowTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function, so a change made to a room's memory in one test
    // cannot reach the next.
    void init() {
        sim::SimVenueOptions options;
        options.rooms = 3;
        options.portBase = 0;
        // Rooms are numbered from 1 here: this is "Room 102", which is row 1 of the table and
        // index 1 in port() and processor().
        options.faulty = {2};
        options.host.closeAfterReplies = 3;
        m_sims = std::make_unique<sim::SimVenue>(options);
        std::string error;
        // Must come before the text is built, because the file takes its addresses from the ports
        // of the started rooms.
        QVERIFY2(m_sims->start(&error), error.c_str());
        QByteArray text = "{\n  \"name\": \"Golden Voice\",\n  \"rooms\": [\n";
        const char* names[] = {"包厢 101", "Room 102", "VIP 201"};
        const char* tags[] = {"floor 1", "floor 1", "floor 2"};
        // One JSON object per room. The first two are followed by a comma and the last is not,
        // since JSON does not allow a trailing one.
        for (int i = 0; i < 3; ++i) {
            text += QStringLiteral(
                        "    {\"name\": \"%1\", \"address\": \"127.0.0.1:%2\", "
                        "\"tags\": [\"%3\"]}%4\n")
                        .arg(QString::fromUtf8(names[i]))
                        .arg(m_sims->port(i))
                        .arg(QLatin1String(tags[i]))
                        .arg(i < 2 ? QStringLiteral(",") : QString())
                        .toUtf8();
        }
        text += "  ]\n}\n";
        m_file = m_dir.filePath(QStringLiteral("venue.json"));
        WriteText(m_file, text);
    }
    // Stops the rooms after each test, also after a failed one.
    void cleanup() { m_sims.reset(); }

    void refusesABadFileNamingTheLine() {
        Language language;
        VenueWindow window(language);
        const QString bad = m_dir.filePath(QStringLiteral("bad.json"));
        // The line breaks matter: room B, with its three-part address, stands on the third line,
        // which is the number the error has to give.
        WriteText(bad,
                  "{\"rooms\": [\n{\"name\": \"A\", \"address\": \"1.2.3.4\"},\n"
                  "{\"name\": \"B\", \"address\": \"1.2.3\"}]}");
        QString error;
        QVERIFY(!window.openVenue(bad, &error));
        QVERIFY2(error.contains(QStringLiteral("bad.json:3:")), qPrintable(error));
        // Room A is valid but must not appear either: a file is taken whole or not at all.
        QCOMPARE(window.table()->rowCount(), 0);
    }

    void infoFillsEachRowAndTheFaultyRoomFailsAlone() {
        Language language;
        language.setIndex(kEnglish);
        VenueWindow window(language);
        QVERIFY(window.openVenue(m_file));
        QCOMPARE(window.table()->rowCount(), 3);
        window.show();
        // Created before the operation starts, so that the signal cannot be missed.
        QSignalSpy finished(&window, &VenueWindow::operationFinished);
        QString error;
        QVERIFY2(window.runOperation(VenueWindowOperation::Info, QString(), &error),
                 qPrintable(error));
        QVERIFY(window.running());
        QVERIFY(!window.runButton()->isEnabled());
        // wait() reports only a signal that comes while it is waiting. The count covers one that
        // came before.
        QVERIFY(finished.wait(kWaitMs) || finished.count() == 1);
        QVERIFY(!window.running());
        QTableWidget* table = window.table();
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("Yes"));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("NX830"));
        QCOMPARE(table->item(0, 5)->text(), QStringLiteral("M1"));
        // Column 7 holds the outcome in words. Its beginning is compared, since more text may
        // follow.
        QVERIFY(table->item(0, 7)->text().startsWith(QStringLiteral("OK")));
        // The faulty room's failure must stay in its own row: the row after it still ends with OK.
        QVERIFY2(table->item(1, 7)->text().startsWith(QStringLiteral("Failed")),
                 qPrintable(table->item(1, 7)->text()));
        QVERIFY(table->item(2, 7)->text().startsWith(QStringLiteral("OK")));
        QVERIFY2(window.progressLabel()->text().contains(QStringLiteral("2 OK, 1 failed")),
                 qPrintable(window.progressLabel()->text()));
        Render(window, "venue-en.png");

        // The rows are not run again: headings and finished results are translated in place.
        language.setIndex(kChinese);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("房间"));
        QVERIFY(table->item(0, 7)->text().startsWith(QStringLiteral("成功")));
        Render(window, "venue-zh.png");
    }

    // Reads room 101 into a file, changes room 201 and compares the rooms with that file, so the
    // three rows show equal, unknown and different.
    void comparingMarksTheRoomsThatDiffer() {
        Language language;
        language.setIndex(kEnglish);
        VenueWindow window(language);
        QVERIFY(window.openVenue(m_file));
        // Room 101 read into a preset; then room 201 is changed and compared with it.
        const QString folder = m_dir.filePath(QStringLiteral("reads"));
        QSignalSpy finished(&window, &VenueWindow::operationFinished);
        // The selection limits the read to the first room.
        window.table()->selectRow(0);
        QVERIFY(window.runOperation(VenueWindowOperation::ReadAll, folder));
        QVERIFY(finished.wait(kWaitMs) || finished.count() == 1);
        // Index 2 counts from 0 and means the third room, VIP 201.
        auto memory = m_sims->processor(2).paramMemory();
        // Flipping a single bit is the smallest difference the comparison has to notice.
        memory[2000] ^= 0x01;
        m_sims->processor(2).setParamMemory(memory);
        // With nothing selected the operation covers all three rooms, as the checks on rows 0 to 2
        // show.
        window.table()->clearSelection();
        // The read named its file after the room, so the path is the folder, the room's name and
        // ".mode".
        QVERIFY(window.runOperation(VenueWindowOperation::Diff,
                                    folder + QStringLiteral("/包厢 101.mode")));
        // The spy still holds the signal of the read, so the second operation brings its count to
        // 2.
        QVERIFY(finished.wait(kWaitMs) || finished.count() == 2);
        QCOMPARE(window.table()->item(0, 6)->text(), QStringLiteral("No"));
        QCOMPARE(window.table()->item(1, 6)->text(), QString());  // failed: not known
        QCOMPARE(window.table()->item(2, 6)->text(), QStringLiteral("Yes"));
    }

    void roomsAreAddedAndRemovedAndSavedAtOnce() {
        Language language;
        language.setIndex(kEnglish);
        VenueWindow window(language);
        QString error;
        // Refused although name and address are well formed, because no venue is open yet to take
        // the room.
        QVERIFY(!window.addRoom(QStringLiteral("A"), QStringLiteral("1.2.3.4"), QString(), &error));
        const QString path = m_dir.filePath(QStringLiteral("new.json"));
        QVERIFY(window.createVenue(path));
        QVERIFY(window.addRoomButton()->isEnabled());
        QVERIFY(window.addRoom(QStringLiteral("包厢 1"), QStringLiteral("10.0.0.1:30304"),
                               QStringLiteral("floor 1, vip"), &error));
        QVERIFY(window.addRoom(QStringLiteral("Room 2"), QStringLiteral("10.0.0.2"), QString()));
        // Refused: a duplicate address, a bad address, a name that is a path.
        QVERIFY(!window.addRoom(QStringLiteral("Room 3"), QStringLiteral("10.0.0.2:30303"),
                                QString(), &error));
        QVERIFY2(error.contains(QStringLiteral("address of an earlier room")), qPrintable(error));
        QVERIFY(!window.addRoom(QStringLiteral("Room 3"), QStringLiteral("10.0.0"), QString()));
        QVERIFY(!window.addRoom(QStringLiteral("../x"), QStringLiteral("10.0.0.3"), QString()));
        QCOMPARE(window.table()->rowCount(), 2);

        // A second window reads the file from disk. No save was requested, so it can find the
        // rooms only if each addition was written at once.
        VenueWindow reader(language);
        QVERIFY(reader.openVenue(path));
        QCOMPARE(reader.table()->rowCount(), 2);
        QCOMPARE(reader.table()->item(0, 1)->text(), QStringLiteral("10.0.0.1:30304"));
        QCOMPARE(reader.table()->item(0, 2)->text(), QStringLiteral("floor 1, vip"));

        window.table()->selectRow(0);
        QVERIFY(window.removeSelectedRooms(&error));
        // Opening the file again replaces the rows the reader had, and the removal must already be
        // on disk.
        QVERIFY(reader.openVenue(path));
        QCOMPARE(reader.table()->rowCount(), 1);
        QCOMPARE(reader.table()->item(0, 0)->text(), QStringLiteral("Room 2"));
    }

    void tagFilterDoubleClickAndAccessibleNames() {
        Language language;
        VenueWindow window(language);
        QVERIFY(window.openVenue(m_file));
        // The filter hides rows instead of removing them, so row numbers keep pointing at the same
        // rooms.
        window.setTagFilter(QStringLiteral("floor 2"));
        QVERIFY(window.table()->isRowHidden(0));
        QVERIFY(!window.table()->isRowHidden(2));
        window.setTagFilter(QString());
        QVERIFY(!window.table()->isRowHidden(0));

        QSignalSpy connectRequested(&window, &VenueWindow::connectRequested);
        // Raises the table's own signal, so no mouse position has to be worked out. Row 2 has to
        // become the address and port of the third room.
        emit window.table()->cellDoubleClicked(2, 0);
        QCOMPARE(connectRequested.count(), 1);
        QCOMPARE(connectRequested.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(connectRequested.at(0).at(1).toInt(), static_cast<int>(m_sims->port(2)));

        // Goes over the buttons, boxes and tables that exist now, so a control added later without
        // an accessible name fails here, and the message gives its class.
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (qobject_cast<QPushButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                qobject_cast<QTableWidget*>(widget)) {
                QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
            }
        }
        language.setIndex(kEnglish);
        QCOMPARE(window.runButton()->accessibleName(), QStringLiteral("Run on selected rooms"));
    }

private:
    // Shared by the tests of this run, so the files they create use different names; venue.json is
    // written anew by init().
    QTemporaryDir m_dir;
    QString m_file;
    std::unique_ptr<sim::SimVenue> m_sims;
};

QTEST_MAIN(VenueWindowTest)
#include "VenueWindow_test.moc"
