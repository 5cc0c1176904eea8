// "Import filters..." and "Export filters..." of the EQ area: the report comes before any write,
// a confirmed import goes through the band writes like an edit, a refused or bad file writes
// nothing, and an exported set imports back to the same band records.

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <fstream>
#include <map>

#include "core/model/FilterText.h"
#include "gui/controls/EqCurveEditor.h"
#include "gui/pages/EqArea.h"
#include "gui/pages/FilterImportDialog.h"

using namespace dsptuner;

namespace {

// One logged band write. The values are those the encoded record gives back, not those the editor
// asked for.
struct Write {
    int set, band;
    EqBandValues values;
};

// Band records kept the way the processor memory keeps them.
class BandStore {
public:
    // Keyed by set, then band. Looking up a missing key with [] would add a zeroed record, which
    // is why the constructor fills every slot the tests use.
    std::map<std::pair<int, int>, EqBandValues> records;
    // Kept beside the map because a second write to the same band would overwrite its record
    // there, while the log still shows it.
    std::vector<Write> writes;

    // Every band starts flat at 0 dB. These values are put in directly and do not pass through
    // Stored().
    BandStore() {
        for (int set = 0; set < 16; ++set) {
            for (int b = 0; b < 15; ++b) {
                records[{set, b}] = {1, EqCurveEditor::DefaultFrequency(set, b), 0.0, 1.414};
            }
        }
    }
    static EqBandValues Stored(const EqBandValues& v) {
        // The frequency is cut to whole hertz before encoding, so 63.4 becomes 63. Encoding and
        // decoding stay in one expression because data() points into a temporary that is gone when
        // the statement ends.
        const EqBand band = DecodeEqBand(EncodeEqBand({v.gainDb, static_cast<int>(v.frequencyHz),
                                                       v.q, static_cast<uint8_t>(v.type)})
                                             .data());
        return {band.type, double(band.frequencyHz), band.gainDb, band.q};
    }
    // Both callbacks capture this store by pointer, so it must outlive the area's use of them. The
    // tests declare the store before the area, which destroys the area first.
    void attach(EqArea& area) {
        area.setReadBand([this](int set, int band) { return records[{set, band}]; });
        area.setWriteBand([this](const EqCurveEditor& panel, int band) {
            // A band can bring linked bands with it, so one call may log several writes.
            for (const auto& [index, values] : EqArea::BandWithLinks(panel, band)) {
                records[{panel.eqSet(), index}] = Stored(values);
                writes.push_back({panel.eqSet(), index, Stored(values)});
            }
        });
    }
};

void WriteFile(const QString& path, const char* text) {
    // Binary mode keeps the line ends as given on every platform. The temporary stream closes at
    // the end of the statement, so the file is complete before an import opens it.
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// With DSPTUNER_RENDER_DIR set (scripts/screenshots), the window is saved there as a PNG.
void Render(QWidget& window, const char* name) {
    const QString dir = qEnvironmentVariable("DSPTUNER_RENDER_DIR");
    if (dir.isEmpty()) {
        return;
    }
    window.show();
    // A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
    // carries on.
    QVERIFY(window.grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
}

EqAreaConfig Music() {
    EqAreaConfig c;
    c.eqSet = 6;
    c.rows = 10;
    return c;
}

}  // namespace

// Every test drives an EqArea without a device. BandStore stands in for the processor where bands
// are read or written, and the confirm and message hooks take the place of the windows a user
// would answer. The temporary folder is shared by all tests, so each file in it has its own name.
class EqAreaFiltersTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() before each test function and skips that function if the check fails.
    void init() { QVERIFY(m_dir.isValid()); }

    void importShowsTheReportThenWritesEveryBand() {
        BandStore store;
        EqArea area;
        store.attach(area);
        area.setLanguage(1);
        area.configure(Music());
        const QString path = m_dir.filePath("room.txt");
        WriteFile(path,
                  "Preamp: -3 dB\n"
                  "Filter 1: ON PK Fc 63.4 Hz Gain -5.04 dB Q 4\n"
                  "Filter 2: ON HSC Fc 8000 Hz Gain -2 dB Q 0.7\n");
        int shown = 0;
        // Starting at -1 keeps a hook that never ran from passing as one that saw zero writes.
        int writesWhenShown = -1;
        // The hook runs in the middle of the import, so it can record how many writes had been
        // made by then. Returning true confirms the import.
        area.setConfirmImport([&](const FilterImport& import, const QString& file) {
            ++shown;
            writesWhenShown = int(store.writes.size());
            EXPECT_REPORT(import, file, path);
            return true;
        });
        QVERIFY(area.importFiltersFrom(path));
        QCOMPARE(shown, 1);
        QCOMPARE(writesWhenShown, 0);            // nothing before the report was confirmed
        QCOMPARE(int(store.writes.size()), 10);  // every band of the music EQ, once
        // The file asks for 63.4 Hz and -5.04 dB, and the record holds 63 Hz and -5.0 dB.
        // std::make_pair and the extra parentheses are needed because the preprocessor would split
        // the macro's arguments at commas inside bare braces.
        QCOMPARE(store.records[std::make_pair(6, 0)], (EqBandValues{1, 63, -5.0, 4.0}));
        QCOMPARE(store.records[std::make_pair(6, 1)], (EqBandValues{5, 8000, -2.0, 0.7}));
        // The file names only two filters. The other eight bands are written flat, which makes up
        // the ten writes counted above.
        QCOMPARE(store.records[std::make_pair(6, 2)].gainDb, 0.0);  // flat
        for (const Write& w : store.writes) {
            QVERIFY(w.set == 6 && w.band < 10);  // the slot beyond the music EQ stays as it was
        }
        // The panel shows what was written.
        QCOMPARE(area.panel()->band(0).frequencyHz, 63.0);
        QCOMPARE(area.panel()->band(1).type, 5);
    }

    void refusedOrBadImportsWriteNothing() {
        BandStore store;
        EqArea area;
        store.attach(area);
        area.setLanguage(0);
        area.configure(Music());
        QStringList messages;
        area.setMessageHook([&](const QString& text) { messages << text; });
        // Returning false plays the user who declines the report. That is no error, so no message
        // may appear either.
        area.setConfirmImport([](const FilterImport&, const QString&) { return false; });
        const QString good = m_dir.filePath("good.txt");
        WriteFile(good, "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1\n");
        QVERIFY(!area.importFiltersFrom(good));
        QVERIFY(store.writes.empty());
        QVERIFY(messages.isEmpty());

        const QString bad = m_dir.filePath("bad.txt");
        // The first line is valid and the second is not, so this also shows that a file is refused
        // as a whole and not imported up to the error.
        WriteFile(bad, "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1\nFilter 2: ON ZZ Fc 1 Hz\n");
        area.setConfirmImport([](const FilterImport&, const QString&) {
            // qFatal() ends the program, so the return is never reached; it gives the lambda its
            // bool result.
            qFatal("a bad file must not reach the report");
            return true;
        });
        QVERIFY(!area.importFiltersFrom(bad));
        QVERIFY(!area.importFiltersFrom(m_dir.filePath("missing.txt")));
        QVERIFY(store.writes.empty());
        // One message for the bad file and one for the missing file, in that order; the declined
        // import added none.
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages[0].startsWith(QStringLiteral("无法读取滤波器列表")));
        // The heading follows the chosen language, but the detail with its line number stays in
        // English.
        QVERIFY(messages[0].contains(QStringLiteral("line 2: unknown filter type 'ZZ'")));
        // Every file error names its file.
        QVERIFY(messages[0].contains(QDir::toNativeSeparators(bad)));
        QVERIFY(messages[1].contains(QStringLiteral("missing.txt")));
    }

    void exportedSetImportsBackUnchanged() {
        BandStore store;
        // Three bands get different types, gains and Q values so that the round trip covers more
        // than flat bands.
        store.records[{2, 0}] = {1, 63, -3.0, 4.0};
        store.records[{2, 1}] = {4, 80, 4.5, 0.707};
        store.records[{2, 2}] = {3, 30, 0.0, 0.5};
        EqArea area;
        store.attach(area);
        area.setLanguage(1);
        EqAreaConfig c;
        c.eqSet = 2;
        c.rows = 7;
        area.configure(c);
        const QString path = m_dir.filePath("echo.txt");
        QVERIFY(area.exportFiltersTo(path));
        // A copy is taken because the import writes into the same map.
        const auto before = store.records;
        // Any rounding or clamping note declines the import, so an export that lost precision
        // would fail the check on importFiltersFrom() below.
        area.setConfirmImport([](const FilterImport& import, const QString&) {
            for (const FilterNote& note : import.notes) {
                if (note.kind == FilterNoteKind::Rounded || note.kind == FilterNoteKind::Clamped) {
                    return false;
                }
            }
            return true;
        });
        QVERIFY(area.importFiltersFrom(path));
        for (int b = 0; b < 7; ++b) {
            // Bands 3 to 6 still held the constructor's values before the import, and they too
            // must come back equal after encoding.
            QCOMPARE(store.records[std::make_pair(2, b)], before.at({2, b}));
        }
        QStringList messages;
        area.setMessageHook([&](const QString& text) { messages << text; });
        // The parent folders do not exist, so the file cannot be opened and the export has to
        // return false and report it once.
        QVERIFY(!area.exportFiltersTo(m_dir.filePath("no/such/folder/x.txt")));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].startsWith(QStringLiteral("Cannot write the filter list")));
    }

    void buttonsAndReportSpeakTheCurrentLanguage() {
        EqArea area;
        area.setLanguage(0);
        QCOMPARE(area.importButton()->text(), QStringLiteral("导入滤波器..."));
        QCOMPARE(area.exportButton()->accessibleName(), QStringLiteral("导出滤波器..."));
        area.setLanguage(1);
        QCOMPARE(area.importButton()->text(), QStringLiteral("Import filters..."));
        QCOMPARE(area.exportButton()->accessibleName(), QStringLiteral("Export filters..."));

        // The report is built by hand, so the dialog's wording is tested without reading a file.
        FilterImport import;
        import.set = 6;
        import.bands.resize(10);
        import.lines.resize(10);
        import.imported = 1;
        import.notes.push_back(
            {3, FilterNoteKind::Rounded, "Fc 63.4 Hz stored as 63 Hz", "频率 63.4 Hz 存为 63 Hz"});
        import.notes.push_back(
            {1, FilterNoteKind::Dropped, "preamp -3.0 dB not imported", "前级增益 -3.0 dB 未导入"});
        import.bands[0] = {-5.0, 63, 4.0, 1};
        import.lines[0] = 3;
        // The remaining nine bands are flat. The fields here run gain, frequency, Q, type, unlike
        // EqBandValues, which starts with the type.
        for (size_t b = 1; b < 10; ++b) {
            import.bands[b] = {0.0, 1000, 1.41, 1};
        }
        FilterImportDialog zh(import, "room.txt", 0);
        QCOMPARE(zh.windowTitle(), QStringLiteral("导入滤波器"));
        QCOMPARE(zh.notesList()->item(0)->text(),
                 QStringLiteral("第 3 行 取整: 频率 63.4 Hz 存为 63 Hz"));
        QCOMPARE(zh.writeButton()->text(), QStringLiteral("写入"));
        Render(zh, "filter-import-zh.png");
        FilterImportDialog en(import, "room.txt", 1);
        Render(en, "filter-import-en.png");
        QCOMPARE(en.notesList()->item(0)->text(),
                 QStringLiteral("line 3: rounded: Fc 63.4 Hz stored as 63 Hz"));
        QCOMPARE(en.writeButton()->accessibleName(), QStringLiteral("Write"));
    }

private:
    // Called from inside the confirm hook, where a failed QCOMPARE leaves only this function. The
    // hook still returns true and the import goes on, but the test counts as failed.
    static void EXPECT_REPORT(const FilterImport& import, const QString& file,
                              const QString& path) {
        QCOMPARE(file, path);
        QCOMPARE(import.imported, 2);
        QCOMPARE(import.dropped, 1);  // the preamp
    }
    // The folder and its files are removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

QTEST_MAIN(EqAreaFiltersTest)
#include "EqAreaFilters_test.moc"
