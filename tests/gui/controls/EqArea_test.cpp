// The shared EQ area: band list, band editor, crossover selector and copy/paste, against a small
// in-memory band store that keeps records the way the processor memory does (tenths of dB, whole
// hertz, thousandths of Q).

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <cmath>
#include <map>

#include "gui/controls/EqCurveEditor.h"
#include "gui/controls/PictureSlider.h"
#include "gui/pages/EqArea.h"

using namespace dsptuner;

namespace {

// Exercises an EQ editing area without hardware by letting it read and write bands in an in-memory
// store. A test fills the store, attaches it, configures the area for one EQ set, then works the
// real widgets: marker clicks, buttons, list cells, sliders and typed fields. Edits change the
// curve panel and come back through the write callback, which updates the records and appends to a
// log. Tests clear that log just before the step they measure, so its size and order show exactly
// what that step wrote. Records are planted before configuring, or followed by a reload, so that
// the panel picks them up.
struct Write {
    int set, band;
    // Logged after rounding by Stored(), so a test compares what a record keeps and not what the
    // panel holds.
    EqBandValues values;
};

class BandStore {
public:
    // Keyed by set, then band. Reading a missing key through operator[] would insert a zeroed
    // record, which is why the constructor fills 16 sets of 15 bands up front.
    std::map<std::pair<int, int>, EqBandValues> records;
    std::vector<Write> writes;

    // Every band starts as a peaking filter with 0 dB gain, so an untouched set is flat and any
    // cut in a sum curve comes from the test's own records.
    BandStore() {
        for (int set = 0; set < 16; ++set) {
            for (int b = 0; b < 15; ++b) {
                records[{set, b}] = {1, EqCurveEditor::DefaultFrequency(set, b), 0.0, 1.414};
            }
        }
    }
    // The way a band record stores values.
    static EqBandValues Stored(const EqBandValues& v) {
        // Adding 0.05 before the cut turns truncation into rounding to the nearest tenth: -4.24
        // gives 108.1, is kept as 108 and reads back as -4.2. The offset of 15 makes -15 dB code
        // 0.
        const int gainCode = static_cast<int>(std::trunc((v.gainDb + 0.05 + 15) * 10));
        const int qCode = static_cast<int>(static_cast<float>(v.q) * 1000.0f);
        // The frequency gets no such half step, so 999.6 Hz is stored as 999.
        return {v.type, std::trunc(v.frequencyHz), gainCode / 10.0 - 15, qCode / 1000.0};
    }
    // Both callbacks capture this store by pointer, so it must outlive the area. The tests declare
    // the store first, which makes it the last to be destroyed.
    void attach(EqArea& area) {
        area.setReadBand([this](int set, int band) { return records[{set, band}]; });
        area.setWriteBand([this](const EqCurveEditor& panel, int band) {
            // One edit can touch several records: a crossover band comes with its linked sections,
            // and each gets its own record and log entry. That is why the crossover tests expect
            // four writes for one click.
            for (const auto& [index, values] : EqArea::BandWithLinks(panel, band)) {
                records[{panel.eqSet(), index}] = Stored(values);
                writes.push_back({panel.eqSet(), index, Stored(values)});
            }
        });
    }
};

QPoint markerPoint(const EqCurveEditor& panel, int band) {
    return panel.markerPosition(band).toPoint();
}

// Goes through a real click on the marker instead of a setter, so that the panel's pick
// notification opens the band in the editor.
void pick(EqArea& area, int band) {
    QTest::mouseClick(area.panel(), Qt::LeftButton, {}, markerPoint(*area.panel(), band));
}

// Channel sets begin at set 7, so channel 0 is set 7, channel 2 is set 9 and channel 5 is set 12.
// Only ten rows are listed, because bands 10 to 12 are sections of band 9.
EqAreaConfig Channel(int channel) {
    EqAreaConfig c;
    c.eqSet = channel + 7;
    c.rows = 10;
    c.crossoverSelector = true;
    return c;
}

}  // namespace

// QtTest runs each private slot as a test. Each one builds its own store and area, so no test
// depends on the order or outcome of another.
class EqAreaTest : public QObject {
    Q_OBJECT
private slots:
    void crossoverBandReadsAsItsSlope() {
        BandStore store;
        for (int i = 0; i < 4; ++i) {  // channel 6 defaults: Butterworth 24 dB low-pass at 100 Hz
            // The four sections carry types 18, 20, 1 and 1: two low-pass stages and two peaking
            // fillers at 0 dB. Together they must be recognised as a single low-pass slope.
            store.records[{12, 9 + i}] = {std::array{18, 20, 1, 1}[i], 100, 0, 0.707};
        }
        EqArea area;
        area.resize(1100, 360);
        store.attach(area);
        area.setLanguage(1);
        area.configure(Channel(5));
        area.show();
        QCOMPARE(area.bandList()->rowCount(), 10);  // the sections 10..12 never appear
        QCOMPARE(area.bandList()->item(9, 2)->text(), QString("LP"));

        pick(area, 9);
        QVERIFY(area.editorMode());
        QVERIFY(area.typeButton(2)->isChecked());
        QVERIFY(area.crossoverSelector()->isVisible());
        QCOMPARE(area.crossoverSelector()->currentText(), QString("Butterworth 24dB"));
        // A pass filter has no gain to set, so both gain controls are locked until the band
        // becomes peaking again below.
        QVERIFY(!area.gainSlider()->isEnabled());
        QVERIFY(!area.gainField()->isEnabled());

        // PEQ for the crossover band writes the band and its three sections, all peaking, and
        // hides the selector.
        store.writes.clear();
        area.typeButton(1)->click();
        QCOMPARE(int(store.writes.size()), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(store.writes[i].band, 9 + i);
            QCOMPARE(store.writes[i].values.type, 1);
        }
        QVERIFY(!area.crossoverSelector()->isVisible());
        QVERIFY(area.gainSlider()->isEnabled());

        // A family picked afterwards keeps the low-pass side the band was on.
        area.panel()->ApplyCrossoverFamily(9, 1);
        // Type 12 is the low-pass result; the high-pass start in the next test ends in type 11.
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE(area.panel()->sectionTypes(9), (std::array<int, 4>{12, 12, 1, 1}));
    }

    void crossoverSelectorWritesTheFamily() {
        BandStore store;
        for (int i = 0; i < 4; ++i) {
            store.records[{7, 9 + i}] = {std::array{19, 21, 1, 1}[i], 80, 0, 0.707};
        }
        EqArea area;
        area.resize(1100, 360);
        store.attach(area);
        area.configure(Channel(0));
        area.show();
        pick(area, 9);
        // Types 19 and 21 are the high-pass counterparts of 18 and 20, and the selector has to
        // find its entry from them alone.
        QCOMPARE(area.crossoverSelector()->currentIndex(), 9);
        store.writes.clear();
        // Emits the signal a user's choice would send, without opening the popup or changing the
        // selector's current index.
        area.crossoverSelector()->activated(0);  // LinkwitzRiely 12dB, still high-pass
        QCOMPARE(int(store.writes.size()), 4);
        QCOMPARE(store.writes[0].values.type, 11);
        QCOMPARE(store.writes[1].values.type, 11);
        // The third section is written back as peaking even though the new family needs only two,
        // so no stage of the earlier slope stays behind.
        QCOMPARE(store.writes[2].values.type, 1);
    }

    void gainSliderAtMinimumWritesMinus15() {
        BandStore store;
        EqArea area;
        area.resize(1100, 360);
        store.attach(area);
        area.configure({});
        area.show();
        pick(area, 4);
        // The slider counts tenths of a dB, so -149 is -14.9 dB and one key step reaches -150, the
        // lower end. The log is cleared afterwards so that only the key press is counted.
        area.gainSlider()->setPosition(-149);
        store.writes.clear();
        QTest::keyClick(area.gainSlider(), Qt::Key_Down);
        QCOMPARE(int(store.writes.size()), 1);
        QCOMPARE(store.writes[0].values.gainDb, -15.0);
        QCOMPARE(area.gainField()->text(), QString("-15.0dB"));
        QCOMPARE(area.bandList()->item(4, 3)->text(), QString("-15.0dB"));
    }

    void editorAppliesOnlyTheChangedField() {
        BandStore store;
        // Planted directly, past Stored(), so that the frequency keeps a fraction that the record
        // format would cut.
        store.records[{0, 3}] = {1, 999.6, 0.0, 1.414};
        EqArea area;
        area.resize(1100, 360);
        store.attach(area);
        area.configure({});
        area.show();
        pick(area, 3);
        QCOMPARE(area.qField()->text(), QString("1.41"));
        area.gainField()->setText("+2.5dB");
        QTest::keyClick(area.gainField(), Qt::Key_Return);
        // The fields show rounded text, such as 1.41 for a Q of 1.414. Applying every field on
        // Return would write those rounded values back; only the gain may change here.
        QCOMPARE(area.panel()->band(3).gainDb, 2.5);
        QCOMPARE(area.panel()->band(3).q, 1.414);
        QCOMPARE(area.panel()->band(3).frequencyHz, 999.6);
    }

    void typedFrequencyIsClamped() {
        BandStore store;
        EqArea area;
        area.resize(1100, 360);
        store.attach(area);
        area.configure({});
        area.show();
        pick(area, 7);
        const struct {
            const char* text;
            double hz;
        } cases[] = {{"10", 20}, {"30000", 20000}, {"abc", 20}, {"1234.5Hz", 1234.5}};
        for (const auto& c : cases) {
            area.frequencyField()->setText(c.text);
            QTest::keyClick(area.frequencyField(), Qt::Key_Return);
            QCOMPARE(area.panel()->band(7).frequencyHz, c.hz);
        }
    }

    void pickingAPeqBandAfterAnLpBandShowsItsQ() {
        BandStore store;
        store.records[{0, 2}] = {2, 125, 0, 0.7};
        store.records[{0, 5}] = {1, 250, 3, 5.0};
        EqArea area;
        area.resize(1100, 360);
        store.attach(area);
        area.configure({});
        area.show();
        pick(area, 2);
        QCOMPARE(area.qSlider()->maximum(), 200);
        pick(area, 5);
        // The Q slider works in hundredths: 200 is the pass filters' limit of 2.00 and 3000 is
        // 30.00 for peaking. The range has to widen before the position is set, or 500 would be
        // held at 200 and the band would show 2.00.
        QCOMPARE(area.qSlider()->maximum(), 3000);
        QCOMPARE(area.qSlider()->position(), 500);
        QCOMPARE(area.qField()->text(), QString("5.00"));
    }

    void listEditsAreAppliedAndReformatted() {
        BandStore store;
        EqArea area;
        area.resize(1100, 360);
        store.attach(area);
        area.setLanguage(1);
        area.configure({});
        QTableWidget* list = area.bandList();
        // Columns 2, 3 and 4 hold type, gain and frequency. Setting the text of a cell raises the
        // table's change signal, as a finished edit by the user does.
        list->item(1, 3)->setText("-4.24");
        QCOMPARE(area.panel()->band(1).gainDb, -4.24);
        QCOMPARE(list->item(1, 3)->text(), QString("-4.2dB"));  // "%.1f" of the kept value
        list->item(1, 2)->setText("HS");
        QCOMPARE(area.panel()->band(1).type, 5);
        list->item(1, 2)->setText("nonsense");
        QCOMPARE(area.panel()->band(1).type, 5);
        QCOMPARE(list->item(1, 2)->text(), QString("HS"));
        list->item(1, 4)->setText("xyz");  // not a number: the frequency stays
        QCOMPARE(area.panel()->band(1).frequencyHz, 40.0);
        QCOMPARE(list->item(1, 4)->text(), QString("40Hz"));
    }

    void copyOnOneSetPasteOnAnother() {
        BandStore store;
        // Shared by both areas through a plain pointer, which is what lets a copy in one be pasted
        // in the other. It is declared before them so that it outlives them.
        CopiedEqSet copied;
        EqArea micA, music;
        for (EqArea* a : {&micA, &music}) {
            a->resize(1100, 360);
            store.attach(*a);
            a->setCopiedEqSet(&copied);
        }
        micA.configure({});
        EqAreaConfig musicConfig;
        musicConfig.eqSet = 6;
        musicConfig.rows = 10;
        music.configure(musicConfig);

        store.records[{6, 2}] = {4, 180, 6.0, 0.9};
        music.ReloadEqArea();
        // The first argument is the action, 0 for copy and 1 for paste; the second is the set it
        // was requested on.
        emit music.panel()->EqCopyPaste(0, 6);
        QCOMPARE(copied.set, 6);
        store.records[{6, 2}] = {1, 500, -9.0, 3.0};  // changed after the copy
        store.writes.clear();
        emit micA.panel()->EqCopyPaste(1, 0);
        QCOMPARE(int(store.writes.size()), 10);  // the ten music bands into fifteen
        // The pasted band has the values from the moment of the copy, not the later 500 Hz record.
        // make_pair is used because a braced key would split the macro's arguments at its comma.
        QCOMPARE(store.records[std::make_pair(0, 2)], (EqBandValues{4, 180, 6.0, 0.9}));
        // Band 12 lies beyond the ten copied bands, so it keeps its default frequency.
        QCOMPARE(store.records[std::make_pair(0, 12)].frequencyHz, 6300.0);
        QCOMPARE(micA.panel()->band(2).type, 4);
    }

    void channelPasteOntoMicrophoneLeavesOutTheCrossover() {
        BandStore store;
        for (int i = 0; i < 4; ++i) {
            store.records[{12, 9 + i}] = {std::array{18, 20, 1, 1}[i], 100, 0, 0.707};
        }
        CopiedEqSet copied;
        EqArea channel, mic, other;
        for (EqArea* a : {&channel, &mic, &other}) {
            a->resize(1100, 360);
            store.attach(*a);
            a->setCopiedEqSet(&copied);
        }
        channel.configure(Channel(5));
        mic.configure({});
        other.configure(Channel(2));
        emit channel.panel()->EqCopyPaste(0, 12);
        emit mic.panel()->EqCopyPaste(1, 0);
        // Bands 9 to 12 are where the sections 18, 20, 1 and 1 would have landed. A microphone set
        // has no crossover, so a low-pass left there would cut the signal above 100 Hz.
        for (int b = 9; b < 15; ++b) {
            QCOMPARE(store.records[std::make_pair(0, b)].type, 1);
        }
        // Flat microphone EQ: nothing cut at 300 Hz or 1 kHz.
        const auto sum = mic.panel()->sumCurve();
        QVERIFY(*std::min_element(sum.begin(), sum.end()) > -0.01f);

        // Between channel sets the crossover travels as written.
        emit other.panel()->EqCopyPaste(1, 9);
        QCOMPARE(store.records[std::make_pair(9, 9)].type, 18);
        QCOMPARE(store.records[std::make_pair(9, 10)].type, 20);
    }

    void pasteWithNothingCopiedOnlyReloads() {
        BandStore store;
        EqArea area;
        store.attach(area);
        area.configure({});
        // No CopiedEqSet was handed to this area, so the paste has no source and must not write.
        emit area.panel()->EqCopyPaste(1, 0);
        QVERIFY(store.writes.empty());
    }
};

QTEST_MAIN(EqAreaTest)
#include "EqArea_test.moc"
