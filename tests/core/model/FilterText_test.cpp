/*
 * Checks the way from filter text to equaliser bands and back. ReadFilterText turns lines into a
 * FilterList, ImportFilters fits that list to the bands of a numbered set and explains its changes
 * in notes, and WriteFilterText prints bands as text that the reader takes again. Parsing and
 * fitting fail differently: a malformed line refuses the whole text with a line number, while a
 * value or filter the set cannot hold is clamped, rounded, converted or dropped with a note. Tests
 * of the fitting step therefore go through Read first, and those of the reader's refusals call
 * ReadFilterText directly.
 */
#include "core/model/FilterText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dsptuner {
namespace {

// Parses text that the test expects to be valid. A refusal is recorded with its line and message
// but does not stop the test, so the caller goes on with an empty list and its own size checks
// fail next.
FilterList Read(std::string_view text) {
    FilterList list;
    FilterTextError error;
    EXPECT_TRUE(ReadFilterText(text, list, error)) << DescribeFilterTextError(error);
    return list;
}

// Builds the set as it stands before an import: peaking bands (type 1) at 1000 Hz with 0 dB. The
// initialiser order of EqBand is gain, frequency, Q, type. The count passed here is the number of
// bands the import finds, which decides how many are left over to go flat.
std::vector<EqBand> FlatSet(int count) {
    return std::vector<EqBand>(static_cast<size_t>(count), EqBand{0.0, 1000, 1.41, 1});
}

bool HasNote(const FilterImport& import, int line, FilterNoteKind kind, std::string_view part) {
    return std::any_of(import.notes.begin(), import.notes.end(), [&](const FilterNote& n) {
        return n.line == line && n.kind == kind && n.text.find(part) != std::string::npos;
    });
}

// Joins the report into one string for the failure message, since a missing note is easiest to
// explain by the notes that came instead.
std::string AllNotes(const FilterImport& import) {
    std::string all;
    for (const FilterNote& n : import.notes) {
        all += DescribeFilterNote(n) + "\n";
    }
    return all;
}

// A file as a room-measurement tool writes it, with every kind of filter line.
constexpr std::string_view kEveryKind =
    "Filter Settings file\n"                              // 1 header
    "\n"                                                  // 2
    "# measured at the main seat\r\n"                     // 3 comment, CRLF
    "Preamp: -4.5 dB\n"                                   // 4
    "Filter 1: ON PK Fc 63.5 Hz Gain -5.04 dB Q 4.00\n"   // 5 rounded frequency and gain
    "Filter 2: ON LSC Fc 80 Hz Gain 4.0 dB Q 0.707\n"     // 6 shelf with Q
    "Filter 3: ON HSC 6 dB Fc 8 kHz Gain -2.0 dB\n"       // 7 shelf with slope, kHz
    "Filter 4: ON LP Fc 18000 Hz\n"                       // 8 fixed Q
    "Filter 5: ON HPQ Fc 25 Hz Q 0.5\n"                   // 9
    "Filter 6: OFF PK Fc 200 Hz Gain 3.0 dB Q 2.0\n"      // 10 switched off
    "Filter 7: ON NO Fc 50 Hz\n"                          // 11 notch: not available
    "Filter  8: ON  None\n"                               // 12 empty slot
    "Filter 9: ON PK Fc 1000 Hz Gain 18 dB BW Oct 1.0\n"  // 13 clamped gain, bandwidth
    "Filter 10: ON LS 12dB Fc 100 Hz Gain 3 dB\n"         // 14 slope attached to its unit
    "Channel: L\n";                                       // 15 another equaliser command

TEST(FilterTextTest, EveryKindOfFilterLineMapsToTheRightBand) {
    const FilterList list = Read(kEveryKind);
    // The text has ten filter lines and one of them is an empty slot. The switched-off filter and
    // the notch are still in the list, because the reader keeps them and the import is what drops
    // them.
    ASSERT_EQ(list.filters.size(), 9u);  // the empty slot is not a filter
    ASSERT_TRUE(list.preampDb.has_value());
    EXPECT_DOUBLE_EQ(*list.preampDb, -4.5);

    // The second argument is the number of the set. It decides how many bands may be filled: 15
    // here for set 0, ten for set 6 and nine for set 7 in the test of the overlong list.
    const FilterImport import = ImportFilters(list, 0, FlatSet(15));
    ASSERT_EQ(import.bands.size(), 15u);
    EXPECT_EQ(import.imported, 7);
    // The preamp is counted although it is not a filter. Seven imported and three dropped make
    // ten, which is the nine filters of the list plus the preamp.
    EXPECT_EQ(import.dropped, 3);  // preamp, the OFF filter, the notch

    struct Expected {
        int type;
        int frequencyHz;
        double gainDb;
        int line;
    };
    const Expected expected[] = {
        {1, 64, -5.0, 5}, {4, 80, 4.0, 6},     {5, 8000, -2.0, 7}, {2, 18000, 0.0, 8},
        {3, 25, 0.0, 9},  {1, 1000, 15.0, 13}, {4, 100, 3.0, 14},
    };
    for (size_t b = 0; b < std::size(expected); ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(import.bands[b].type, expected[b].type);
        EXPECT_EQ(import.bands[b].frequencyHz, expected[b].frequencyHz);
        EXPECT_NEAR(import.bands[b].gainDb, expected[b].gainDb, 1e-9);
        EXPECT_EQ(import.lines[b], expected[b].line);
    }
    EXPECT_NEAR(import.bands[0].q, 4.0, 1e-9);
    EXPECT_NEAR(import.bands[3].q, 0.707, 1e-9);  // LP without Q: Butterworth
    EXPECT_NEAR(import.bands[4].q, 0.5, 1e-9);
    // One octave is Q sqrt(2) / (2 - 1).
    EXPECT_NEAR(import.bands[5].q, 1.414, 1e-9);
    // A 12 dB per octave shelf is slope 1: Q 1/sqrt(2) whatever its gain.
    EXPECT_NEAR(import.bands[6].q, 0.707, 1e-9);
    // The rest of the set goes flat with its frequency and Q kept.
    for (size_t b = 7; b < 15; ++b) {
        EXPECT_EQ(import.bands[b].type, 1);
        EXPECT_EQ(import.bands[b].gainDb, 0.0);
        EXPECT_EQ(import.lines[b], 0);
    }

    const std::string all = AllNotes(import);
    EXPECT_TRUE(HasNote(import, 1, FilterNoteKind::Ignored, "not a filter")) << all;
    EXPECT_TRUE(HasNote(import, 4, FilterNoteKind::Dropped, "preamp -4.5 dB")) << all;
    EXPECT_TRUE(HasNote(import, 5, FilterNoteKind::Rounded, "Fc 63.5 Hz stored as 64 Hz")) << all;
    EXPECT_TRUE(HasNote(import, 5, FilterNoteKind::Rounded, "gain -5.04 dB stored as -5.0 dB"))
        << all;
    EXPECT_TRUE(HasNote(import, 7, FilterNoteKind::Converted, "slope 6 dB per octave")) << all;
    EXPECT_TRUE(HasNote(import, 10, FilterNoteKind::Dropped, "switched off")) << all;
    EXPECT_TRUE(HasNote(import, 11, FilterNoteKind::Dropped, "notch")) << all;
    EXPECT_TRUE(HasNote(import, 13, FilterNoteKind::Clamped, "gain +18.0 dB")) << all;
    EXPECT_TRUE(HasNote(import, 13, FilterNoteKind::Converted, "bandwidth 1 octaves")) << all;
    EXPECT_TRUE(HasNote(import, 15, FilterNoteKind::Ignored, "CHANNEL is not a filter")) << all;
    EXPECT_TRUE(HasNote(import, 0, FilterNoteKind::Flat, "bands 8 to 15")) << all;
    // Every note also reads in Chinese, with the numbers it gives in English.
    for (const FilterNote& n : import.notes) {
        EXPECT_FALSE(n.textZh.empty()) << n.text;
        EXPECT_NE(n.textZh, n.text);
    }
    EXPECT_TRUE(std::any_of(import.notes.begin(), import.notes.end(), [](const FilterNote& n) {
        // The full text is compared here, which also fixes the sign and the single decimal of both
        // numbers.
        return n.line == 13 && n.textZh == "增益 +18.0 dB 超出 ±15 dB：设为 +15.0 dB";
    })) << all;
    // Notes come in line order, the flat bands last.
    EXPECT_TRUE(
        std::is_sorted(import.notes.begin(), import.notes.end() - 1,
                       [](const FilterNote& a, const FilterNote& b) { return a.line < b.line; }));
}

TEST(FilterTextTest, ValuesAreClampedToWhatABandHolds) {
    const FilterList list = Read(
        "Filter 1: ON PK Fc 10 Hz Gain -20 dB Q 45\n"
        "Filter 2: ON PK Fc 30000 Hz Gain 3 dB Q 0.05\n"
        "Filter 3: ON LPQ Fc 100 Hz Gain 2 dB Q 5\n"
        "Filter 4: ON PK Fc 1000 Hz Gain -3.06 dB Q 1.41421\n");
    // Five bands for four filters, so exactly one band goes flat and its note names a single band
    // instead of a range.
    const FilterImport import = ImportFilters(list, 15, FlatSet(5));
    ASSERT_EQ(import.bands.size(), 5u);
    EXPECT_EQ(import.bands[0].frequencyHz, 20);
    EXPECT_EQ(import.bands[0].gainDb, -15.0);
    EXPECT_NEAR(import.bands[0].q, 30.0, 1e-9);
    EXPECT_EQ(import.bands[1].frequencyHz, 20000);
    EXPECT_NEAR(import.bands[1].q, 0.1, 1e-9);
    EXPECT_EQ(import.bands[2].gainDb, 0.0);  // a low-pass has no gain of its own
    EXPECT_NEAR(import.bands[2].q, 2.0, 1e-9);
    EXPECT_NEAR(import.bands[3].gainDb, -3.1, 1e-9);  // the record's rounding: -3.06 -> -3.1
    // Q is kept in thousandths, so 1.41421 becomes 1.414 and is reported as rounded, not clamped.
    EXPECT_NEAR(import.bands[3].q, 1.414, 1e-9);
    const std::string all = AllNotes(import);
    EXPECT_TRUE(HasNote(import, 1, FilterNoteKind::Clamped, "Fc 10 Hz")) << all;
    EXPECT_TRUE(HasNote(import, 1, FilterNoteKind::Clamped, "Q 45")) << all;
    EXPECT_TRUE(HasNote(import, 2, FilterNoteKind::Clamped, "Fc 30000 Hz")) << all;
    // Dropped refers to the gain alone. The low-pass itself is still imported, as band index 2
    // shows.
    EXPECT_TRUE(HasNote(import, 3, FilterNoteKind::Dropped, "gain +2.0 dB of a low")) << all;
    EXPECT_TRUE(HasNote(import, 4, FilterNoteKind::Rounded, "Q 1.41421 stored as 1.414")) << all;
    EXPECT_TRUE(HasNote(import, 0, FilterNoteKind::Flat, "band 5 ")) << all;
}

TEST(FilterTextTest, AnOverlongListKeepsTheFirstFiltersAndDropsTheRest) {
    std::string text;
    for (int i = 1; i <= 12; ++i) {
        // The frequency is 100 times the filter's number, so a band's frequency tells which filter
        // filled it: 1000 Hz at index 9 is the tenth.
        text += "Filter " + std::to_string(i) + ": ON PK Fc " + std::to_string(100 * i) +
                " Hz Gain -1.0 dB Q 2.0\n";
    }
    // Set 6 takes ten bands, so filters 11 and 12 of the twelve find no place. Each gets a note at
    // its own line.
    const FilterImport music = ImportFilters(Read(text), 6, FlatSet(10));
    EXPECT_EQ(music.bands.size(), 10u);
    EXPECT_EQ(music.imported, 10);
    EXPECT_EQ(music.dropped, 2);
    EXPECT_EQ(music.bands[9].frequencyHz, 1000);
    EXPECT_TRUE(HasNote(music, 11, FilterNoteKind::Dropped, "only 10 bands"));
    EXPECT_TRUE(HasNote(music, 12, FilterNoteKind::Dropped, "only 10 bands"));

    // An output channel takes nine: its crossover band and sections are not the list's.
    const FilterImport channel = ImportFilters(Read(text), 7, FlatSet(15));
    // Fifteen bands are passed in and nine come back, because the set's own limit counts and not
    // the size of the vector. Twelve filters less nine leaves three dropped.
    EXPECT_EQ(channel.bands.size(), 9u);
    EXPECT_EQ(channel.dropped, 3);
    // A set number without importable bands yields a count of 0. Set 15 is still usable, as other
    // tests here import into it.
    EXPECT_EQ(FilterImportBandCount(16), 0);
}

TEST(FilterTextTest, BadLinesAreRefusedWithTheirLineNumber) {
    struct Case {
        std::string_view text;
        int line;
        std::string_view message;
    };
    // Comment lines and blank lines count towards the line number, as the second and third cases
    // show with 2 and 3. An infinite frequency is refused like a word. The last case needs its
    // explicit length of 16: a string_view made from the bare literal would end at the zero byte
    // and hold just the 15 characters before it.
    const Case cases[] = {
        {"Filter 1: ON PK Fc abc Hz Gain 1 dB Q 1\n", 1, "Fc 'abc' is not a number"},
        {"# ok\nFilter 1: ON PK Fc 100 Hz Q 1\n", 2, "no Gain"},
        {"\n\nFilter 1: ON PK Gain 1 dB Q 1\n", 3, "no Fc"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB\n", 1, "no Q"},
        {"Filter 1: ON XYZ Fc 100 Hz\n", 1, "unknown filter type 'XYZ'"},
        {"Filter 1: ON PK Fc 100 MHz Gain 1 dB Q 1\n", 1, "unexpected 'MHz'"},
        {"Filter 1: ON PK Fc 0 Hz Gain 1 dB Q 1\n", 1, "greater than 0"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q -2\n", 1, "Q must be greater than 0"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1 Slope 3\n", 1, "unexpected 'Slope'"},
        {"Filter 1: ON PK Fc inf Hz Gain 1 dB Q 1\n", 1, "not a number"},
        {"Filter 1: ON\n", 1, "no type"},
        {"Preamp: loud\n", 1, "Preamp 'loud' is not a number"},
        {std::string_view("Filter 1: ON PK\0", 16), 1, "binary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FilterList list;
        list.filters.push_back({});  // a failed read leaves nothing behind
        FilterTextError error;
        EXPECT_FALSE(ReadFilterText(c.text, list, error));
        EXPECT_EQ(error.line, c.line);
        // The message is matched by a part of its text, while the line number above must be exact.
        EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
        EXPECT_TRUE(list.filters.empty());
    }
    FilterList list;
    FilterTextError error;
    // One byte over the limit is refused, although the text is a single long comment line whose
    // content would be ignored.
    EXPECT_FALSE(ReadFilterText(std::string(kMaxFilterTextBytes + 1, '#'), list, error));
    EXPECT_EQ(DescribeFilterTextError({4, "x"}), "line 4: x");
}

TEST(FilterTextTest, NumbersInOtherSpellings) {
    // The byte order mark is a literal of its own because a hex escape takes in as many hex digits
    // as follow, and the f of "filter" would become part of it. The lines use lower case, a
    // decimal comma, a missing filter number, units joined to their numbers, an exponent and a
    // last line without a line end.
    const FilterList list = Read(
        "\xEF\xBB\xBF"
        "filter 1: on pk fc 1,5 kHz gain +2,5 dB q 1.0\n"
        "Filter: ON PK Fc 100Hz Gain -1dB Q 2\n"
        "Filter 3: PK Fc 1e3 Hz Gain 0 dB Q 0.7");
    ASSERT_EQ(list.filters.size(), 3u);
    EXPECT_DOUBLE_EQ(*list.filters[0].frequencyHz, 1500.0);
    EXPECT_DOUBLE_EQ(*list.filters[0].gainDb, 2.5);
    EXPECT_DOUBLE_EQ(*list.filters[1].frequencyHz, 100.0);
    EXPECT_DOUBLE_EQ(*list.filters[1].gainDb, -1.0);
    // The third line says neither ON nor OFF, and such a filter counts as switched on.
    EXPECT_TRUE(list.filters[2].on);
    EXPECT_DOUBLE_EQ(*list.filters[2].frequencyHz, 1000.0);
}

TEST(FilterTextTest, ExportThenImportGivesTheSameBandRecords) {
    // Covers types 1 to 5 and goes to the edges of the ranges: 20 and 20000 Hz, -15.0 dB, and Q
    // 0.1 and 29.999. A limit that is one step too tight would show up as a clamped note.
    const std::vector<EqBand> bands = {
        {-3.0, 63, 4.0, 1}, {4.5, 80, 0.707, 4},      {-2.0, 8000, 1.2, 5}, {0.0, 18000, 0.707, 2},
        {0.0, 25, 0.5, 3},  {14.9, 20000, 29.999, 1}, {-15.0, 20, 0.1, 1},
    };
    const std::string text = WriteFilterText(bands, "EQ set 2 (echo A)");
    EXPECT_NE(text.find("# EQ set 2 (echo A)\n"), std::string::npos);
    // Gain is written with one decimal and Q with three, the same steps in which a band is stored,
    // so reading the text again finds nothing to round.
    EXPECT_NE(text.find("Filter 1: ON PK Fc 63 Hz Gain -3.0 dB Q 4.000\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Filter 2: ON LSC Fc 80 Hz Gain 4.5 dB Q 0.707\n"), std::string::npos);
    // A low-pass is written in the form that carries a Q, and without a gain, which this type does
    // not have.
    EXPECT_NE(text.find("Filter 4: ON LPQ Fc 18000 Hz Q 0.707\n"), std::string::npos);

    const FilterImport back = ImportFilters(Read(text), 2, FlatSet(7));
    ASSERT_EQ(back.bands.size(), 7u);
    EXPECT_EQ(back.imported, 7);
    for (size_t b = 0; b < bands.size(); ++b) {
        SCOPED_TRACE(b);
        // The encoded records are compared instead of the doubles, because equal bytes are what
        // the round trip has to preserve.
        EXPECT_EQ(EncodeEqBand(back.bands[b]), EncodeEqBand(bands[b]));
    }
    // Nothing needed rounding on the way back.
    for (const FilterNote& note : back.notes) {
        EXPECT_NE(note.kind, FilterNoteKind::Rounded) << DescribeFilterNote(note);
        EXPECT_NE(note.kind, FilterNoteKind::Clamped) << DescribeFilterNote(note);
    }
}

TEST(FilterTextTest, BandsWithoutAnEquivalentAreWrittenSwitchedOff) {
    // Types 18 and 0 have no counterpart among the filter lines. They are written as peaking
    // filters that are switched off, which keeps the numbering and the frequency visible in the
    // text, and an import then drops them.
    const std::vector<EqBand> bands = {{0.0, 100, 0.707, 18}, {0.0, 100, 0.707, 0}};
    const std::string text = WriteFilterText(bands, "");
    EXPECT_NE(text.find("Filter 1: OFF PK Fc 100 Hz"), std::string::npos) << text;
    EXPECT_NE(text.find("Filter 2: OFF PK Fc 100 Hz"), std::string::npos) << text;
    const FilterImport back = ImportFilters(Read(text), 15, FlatSet(5));
    EXPECT_EQ(back.imported, 0);
    EXPECT_EQ(back.dropped, 2);
}

// The record's Q rounding in single precision must never turn the reported Q into one step less.
TEST(FilterTextTest, EveryQCodeOfThePeakingRangeIsStoredAsReported) {
    std::string text;
    // A code is Q in thousandths, from 0.100 to 30.000. The step of 13 keeps the run short and
    // still lands on the upper limit, since 29900 is 13 times 2300.
    for (int code = 100; code <= 30000; code += 13) {
        text.clear();
        char line[80];
        std::snprintf(line, sizeof line, "Filter 1: ON PK Fc 100 Hz Gain 1 dB Q %.3f\n",
                      code / 1000.0);
        text = line;
        const FilterImport import = ImportFilters(Read(text), 15, FlatSet(5));
        const EqBandRecord record = EncodeEqBand(import.bands[0]);
        // Bytes 4 and 5 of the record hold the code with the high byte first: 1414 is 5 * 256 +
        // 134. ASSERT stops at the first wrong code, so a rounding error does not fill the log
        // with thousands of failures.
        ASSERT_EQ(record[4] * 256 + record[5], code) << line;
    }
}

// A measurement program's filter file, as it writes one for a 30-band generic equaliser: its room
// mode corrections come first as "Modal" rows and must arrive as peaking bands.
TEST(FilterText, ImportsModalRowsAsPeakingBands) {
    const std::string text =
        "Filter Settings file\n"            // 1
        "\n"                                // 2
        "Room EQ V5.40\n"                   // 3
        "Dated: Jun 15, 2026 3:02:11 PM\n"  // 4
        "\n"                                // 5
        "Notes:sw_01\n"                     // 6
        "\n"                                // 7
        "Equaliser: Generic\n"              // 8
        "Channel: ALL\n"                    // 9
        "Filter  1: ON  Modal    Fc   120.0 Hz  Gain  -6.00 dB  Q  11.59  T60 target   300 ms\n"
        "Filter  2: ON  Modal    Fc   47.30 Hz  Gain  -8.40 dB  Q  4.950  T60 target   250 ms\n"
        "Filter  3: ON  PK       Fc   63.50 Hz  Gain  -3.10 dB  Q  2.000\n"  // 12
        "Filter  4: ON  None\n"                                              // 13
        "Filter 30: ON  None\n";                                             // 14
    FilterList list;
    FilterTextError error;
    ASSERT_TRUE(ReadFilterText(text, list, error)) << DescribeFilterTextError(error);
    ASSERT_EQ(list.filters.size(), 3u);
    // The decay target is kept on the parsed filter. EqBand has no place for it, so the import
    // reports it as converted, and that does not add to the dropped count.
    EXPECT_EQ(list.filters[0].t60TargetMs, 300.0);
    const FilterImport import = ImportFilters(list, 7, FlatSet(15));
    EXPECT_EQ(import.imported, 3);
    EXPECT_EQ(import.dropped, 0);
    EXPECT_EQ(import.bands[0], (EqBand{-6.0, 120, 11.59, 1}));
    // 47.30 Hz is stored as a whole number of hertz, hence 47.
    EXPECT_EQ(import.bands[1].frequencyHz, 47);
    EXPECT_EQ(EncodeEqBand(import.bands[1]), EncodeEqBand({-8.4, 47, 4.95, 1}));
    EXPECT_TRUE(HasNote(import, 10, FilterNoteKind::Converted, "T60 target of 300 ms"));
    EXPECT_TRUE(HasNote(import, 11, FilterNoteKind::Converted, "peaking band"));
    // The channel line is left out here because it says ALL. In kEveryKind the same command names
    // one channel and does get a note.
    for (const FilterNote& note : import.notes) {
        // Neither the channel line nor the empty slots are worth a line of the report.
        EXPECT_NE(note.line, 9) << note.text;
        EXPECT_NE(note.line, 13) << note.text;
        EXPECT_NE(note.line, 14) << note.text;
    }
    // A Modal row without its numbers is still refused with its line.
    EXPECT_FALSE(ReadFilterText("Filter 1: ON Modal Fc 120 Hz Gain -6 dB\n", list, error));
    EXPECT_EQ(error.line, 1);
    // This row has the Q that the one before lacked, so the refusal now comes from the T60 target,
    // which must be a number when it is given.
    EXPECT_FALSE(ReadFilterText("Filter 1: ON Modal Fc 120 Hz Gain -6 dB Q 5 T60 target x ms\n",
                                list, error));
}

}  // namespace
}  // namespace dsptuner
