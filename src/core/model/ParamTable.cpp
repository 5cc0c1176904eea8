/*
 * Builds, at compile time, the list of parameter records and the lookup table made from it, then
 * serves both through read-only accessors. Hand-written rows cover the groups before and after the
 * output channels, and one template block is stamped out for the eight channels between them. The
 * joined list is checked for length, for gaps and against the header's named offsets, so a row
 * that disagrees with the layout stops the build. The lookup table is derived from that list, so
 * an edit to a row reaches both views. Nothing here changes at run time; the lookups are plain
 * scans that return pointers into static arrays.
 */
#include "core/model/ParamTable.h"

#include <array>

#include "core/model/DeviceImage.h"

namespace dsptuner {
namespace {

using enum Encoding;

// Default helpers, named after the way the documentation gives each default.
constexpr RecordDefault Value(double v) {
    // The number is in model units and still has to pass through the row's encoding, so it means
    // nothing without that column: Value(100) on a Centi row is 100 percent, not a stored 100.
    return {DefaultKind::Model, v};
}
// For delay rows whose default is given as the stored integer. It bypasses the row's Delay
// encoding; writing Value(96) instead of Samples(96) would have 96 taken as a model value and
// encoded. A double holds any 32-bit int exactly, so the cast loses nothing.
constexpr RecordDefault Samples(int n) {
    return {DefaultKind::Int, static_cast<double>(n)};
}
// Produces the same default as Samples; the separate name only tells the reader that the integer
// is not a delay. Its rows have encoding None, so there is no encoding through which a model value
// could pass.
constexpr RecordDefault RawInt(int n) {
    return {DefaultKind::Int, static_cast<double>(n)};
}
// Used on rows with encoding None, where the float itself is the default. The exciter rows hold
// floats too, but they have the Float encoding and therefore use Value.
constexpr RecordDefault RawFloat(double f) {
    return {DefaultKind::Float, f};
}
// Keeps the shift in Hz, not the coefficient; whoever expands the default has to compute the
// coefficient from it.
constexpr RecordDefault ShiftOf(double hz) {
    return {DefaultKind::ShiftCoefficient, hz};
}
// The four arguments land in a, b, c and d in this order, which is the order
// DefaultKind::Compressor is read in. They are four settings for a record of seven values, so they
// cannot be copied into the record one to one.
constexpr RecordDefault Compressor(double threshold, double ratio, double attackMs,
                                   double releaseMs) {
    return {DefaultKind::Compressor, threshold, ratio, attackMs, releaseMs};
}
// Only the level is kept, although a gain pair record has six values; the rest is worked out when
// the default is expanded.
constexpr RecordDefault GainPairAt(double levelDb) {
    return {DefaultKind::GainPair, levelDb};
}
// Matches a record with count 2, a being the first value and b the second.
constexpr RecordDefault TwoFloats(double a, double b) {
    return {DefaultKind::TwoValues, a, b};
}
// Carries no number because one template row serves all eight channels. The code has to be looked
// up by channel in kDefaultSpeakerPositions, which gives 1 for the first channel and 2 for the
// last.
constexpr RecordDefault OwnPosition() {
    return {DefaultKind::SpeakerPosition};
}

// Takes role before use, the reverse of the struct's member order, so that use can be left out on
// ordinary rows. The return line puts them back into member order, which the brace initialisation
// depends on.
constexpr ParamRecordInfo R(uint16_t offset, uint8_t group, uint8_t param, uint8_t count,
                            Encoding encoding, RecordDefault def, const char* role,
                            TableUse use = TableUse::Entry) {
    return {offset, group, param, count, encoding, def, use, role};
}

// Groups 1 to 4: microphones, echo, reverb, music.
constexpr ParamRecordInfo kLowGroups[] = {
    R(1422, 1, 4, 1, Centi, Value(100), "volume of microphone input 1"),
    R(1429, 1, 5, 1, Centi, Value(100), "volume of microphone input 2"),
    R(1436, 1, 6, 1, Centi, Value(100), "volume of microphone input 3"),
    R(1443, 1, 7, 1, Centi, Value(100), "volume of microphone input 4"),
    R(1450, 1, 8, 1, Tenk, Value(20), "noise gate of microphone input 1"),
    R(1457, 1, 9, 1, Tenk, Value(20), "noise gate of microphone input 2"),
    R(1464, 1, 10, 1, Tenk, Value(20), "noise gate of microphone input 3"),
    R(1471, 1, 11, 1, Tenk, Value(20), "noise gate of microphone input 4"),
    R(1478, 1, 12, 1, Byte, Value(0), "automatic subwoofer ducking on"),
    R(1485, 1, 13, 1, Centi, Value(0), "subwoofer ducking level"),
    R(1492, 1, 14, 1, Centi, Value(50), "microphone volume"),
    R(1499, 1, 15, 1, Centi, Value(100), "microphone mute"),
    R(1506, 1, 16, 1, Centi, Value(50), "effect volume"),
    R(1513, 1, 17, 1, Centi, Value(100), "effect mute"),
    R(1520, 1, 33, 1, Byte, Value(0), "microphone A EQ bypass"),
    R(1527, 1, 34, 1, Centi, Value(100), "share of input 1 in microphone channel A"),
    R(1534, 1, 35, 1, Centi, Value(100), "share of input 2 in microphone channel A"),
    R(1541, 1, 36, 1, Centi, Value(100), "share of input 3 in microphone channel A"),
    R(1548, 1, 37, 1, Centi, Value(100), "share of input 4 in microphone channel A"),
    R(1555, 1, 38, 1, None, ShiftOf(5), "frequency shifter A: coefficient"),
    R(1562, 1, 39, 1, Delay, Samples(1200), "frequency shifter A: delay"),
    R(1569, 1, 40, 1, Byte, Value(0), "frequency shifter A: off flag"),
    R(1576, 1, 41, 1, None, RawFloat(1.0), "bass boost A: inverse gain"),
    R(1583, 1, 42, 1, None, RawFloat(1.0), "bass boost A: gain"),
    R(1590, 1, 43, 1, Byte, Value(1), "bass boost A off"),
    R(1597, 1, 44, 6, None, GainPairAt(0), "bass boost A: gain pair"),
    R(1624, 1, 60, 1, Byte, Value(0), "microphone B EQ bypass"),
    R(1631, 1, 61, 1, Centi, Value(0), "share of input 1 in microphone channel B"),
    R(1638, 1, 62, 1, Centi, Value(0), "share of input 2 in microphone channel B"),
    R(1645, 1, 63, 1, Centi, Value(0), "share of input 3 in microphone channel B"),
    R(1652, 1, 64, 1, Centi, Value(0), "share of input 4 in microphone channel B"),
    R(1659, 1, 65, 1, None, ShiftOf(5), "frequency shifter B: coefficient"),
    R(1666, 1, 66, 1, Delay, Samples(1200), "frequency shifter B: delay"),
    R(1673, 1, 67, 1, Byte, Value(0), "frequency shifter B: off flag"),
    R(1680, 1, 68, 1, None, RawFloat(1.0), "bass boost B: inverse gain"),
    R(1687, 1, 69, 1, None, RawFloat(1.0), "bass boost B: gain"),
    R(1694, 1, 70, 1, Byte, Value(1), "bass boost B off"),
    R(1701, 1, 71, 6, None, GainPairAt(0), "bass boost B: gain pair"),

    R(1728, 2, 7, 1, Byte, Value(0), "echo A EQ bypass"),
    R(1735, 2, 8, 1, Byte, Value(0), "echo A type (0 single, 1 double)"),
    R(1742, 2, 9, 1, Centi, Value(65), "echo A level"),
    R(1749, 2, 10, 1, Delay, Samples(96), "echo A predelay"),
    R(1756, 2, 11, 1, Delay, Samples(11856), "echo A time"),
    R(1763, 2, 12, 1, Centi, Value(88), "echo A start volume"),
    R(1770, 2, 13, 1, Centi, Value(50), "echo A decay"),
    R(1777, 2, 21, 1, Byte, Value(0), "echo B EQ bypass"),
    R(1784, 2, 22, 1, Byte, Value(0), "echo B type (0 single, 1 double)"),
    R(1791, 2, 23, 1, Centi, Value(65), "echo B level"),
    R(1798, 2, 24, 1, Delay, Samples(96), "echo B predelay"),
    R(1805, 2, 25, 1, Delay, Samples(11856), "echo B time"),
    R(1812, 2, 26, 1, Centi, Value(88), "echo B start volume"),
    R(1819, 2, 27, 1, Centi, Value(50), "echo B decay"),
    R(1826, 2, 28, 1, Centi, Value(80), "echo volume"),
    R(1833, 2, 29, 1, Centi, Value(100), "echo mute"),

    R(1840, 3, 7, 1, Byte, Value(0), "reverb A EQ bypass"),
    R(1847, 3, 8, 1, Centi, Value(12), "reverb A level"),
    R(1854, 3, 9, 1, Delay, Samples(96), "reverb A predelay"),
    R(1861, 3, 10, 1, Centi, Value(56), "reverb A time, first value"),
    R(1868, 3, 11, 1, Centi, Value(56), "reverb A time, second value"),
    R(1875, 3, 19, 1, Byte, Value(0), "reverb B EQ bypass"),
    R(1882, 3, 20, 1, Centi, Value(12), "reverb B level"),
    R(1889, 3, 21, 1, Delay, Samples(96), "reverb B predelay"),
    R(1896, 3, 22, 1, Centi, Value(56), "reverb B time, first value"),
    R(1903, 3, 23, 1, Centi, Value(56), "reverb B time, second value"),
    R(1910, 3, 24, 1, Centi, Value(50), "reverb volume"),
    R(1917, 3, 25, 1, Centi, Value(100), "reverb mute"),

    R(1924, 4, 11, 1, Byte, Value(0), "music EQ bypass"),
    R(1931, 4, 12, 1, Centi, Value(16), "music volume"),
    R(1938, 4, 13, 1, Centi, Value(100), "music mute"),
    R(1945, 4, 14, 7, None, Compressor(0, 4, 60, 600), "music input level control"),
    R(1976, 4, 15, 1, Byte, Value(1), "automatic music input level off"),
    R(1983, 4, 16, 1, None, RawInt(0), "not edited", TableUse::NoEntry),
    R(1990, 4, 17, 1, None, RawFloat(-25.0), "not edited", TableUse::NoEntry),
    R(1997, 4, 21, 1, None, RawInt(5), "music pitch (pitch + 5)", TableUse::EntryWithoutRecord),
    R(2004, 4, 22, 1, Tenk, Value(0), "music noise gate"),
    R(2011, 4, 23, 1, Byte, Value(11), "music source selection 0..13"),
    R(2018, 4, 24, 1, Centi, Value(100), "level of music source 1"),
    R(2025, 4, 25, 1, Centi, Value(100), "level of music source 2"),
    R(2032, 4, 26, 1, Centi, Value(100), "level of music source 3"),
    R(2039, 4, 27, 1, Centi, Value(100), "level of music source 4"),
    R(2046, 4, 28, 1, Centi, Value(100), "level of music source 5"),
    R(2053, 4, 29, 1, Centi, Value(100), "level of music source 6"),
    R(2060, 4, 30, 1, Centi, Value(100), "level of music source 7"),
    R(2067, 4, 31, 1, Centi, Value(100), "level of music source 8"),
    R(2074, 4, 32, 1, Centi, Value(100), "level of music source 9"),
    R(2081, 4, 33, 1, Centi, Value(100), "level of music source 10"),
    R(2088, 4, 34, 1, Centi, Value(100), "level of music source 11"),
    R(2095, 4, 35, 1, Centi, Value(100), "level of music source 12"),
    R(2102, 4, 36, 1, Centi, Value(100), "level of music source 13"),
    R(2109, 4, 37, 1, Centi, Value(100), "level of music source 14"),
    R(2116, 4, 39, 1, Delay, Samples(0), "music bass delay"),
    R(2123, 4, 40, 1, Centi, Value(0), "music bass gain"),
};

// One output channel's records; offsets relative to the channel's first record and group 0,
// both filled in per channel.
constexpr ParamRecordInfo kOutputChannel[] = {
    R(0, 0, 15, 1, Byte, Value(0), "EQ bypass"),
    R(7, 0, 16, 1, Byte, OwnPosition(), "speaker position code 0..7"),
    R(14, 0, 17, 2, None, TwoFloats(1.0, 0.0), "delay mode"),
    R(25, 0, 18, 1, Delay, Samples(96), "delay time"),
    R(32, 0, 19, 1, Byte, Value(1), "delay off"),
    R(39, 0, 20, 1, Centi, Value(100), "send level Direct"),
    R(46, 0, 21, 1, Centi, Value(100), "send level Reverb"),
    R(53, 0, 22, 1, Centi, Value(100), "send level Echo"),
    R(60, 0, 23, 1, Centi, Value(100), "send level Music"),
    R(67, 0, 24, 1, Centi, Value(100), "volume trim"),
    R(74, 0, 25, 1, Centi, Value(100), "phase (100 or -100)"),
    R(81, 0, 26, 1, Centi, Value(100), "mute (0 muted, 100 sounding)"),
    R(88, 0, 27, 7, None, Compressor(0, 30, 1, 100), "compressor"),
    R(119, 0, 28, 1, Byte, Value(1), "compressor off"),
    R(126, 0, 29, 6, None, GainPairAt(0), "location gain pair"),
};

// Groups 13 and 14: recording output and microphone exciter.
constexpr ParamRecordInfo kHighGroups[] = {
    R(3354, 13, 5, 1, Byte, Value(0), "recording EQ bypass"),
    R(3361, 13, 6, 1, Centi, Value(100), "recording direct send level"),
    R(3368, 13, 7, 1, Centi, Value(100), "recording reverb send level"),
    R(3375, 13, 8, 1, Centi, Value(100), "recording echo send level"),
    R(3382, 13, 9, 1, Centi, Value(100), "recording music send level"),
    R(3389, 13, 10, 7, None, Compressor(0, 30, 1, 100), "recording compressor"),
    R(3420, 13, 11, 1, Byte, Value(1), "recording compressor off"),
    R(3427, 13, 12, 1, Centi, Value(100), "recording level"),

    R(3434, 14, 0, 1, Float, Value(200.0), "exciter low frequency"),
    R(3441, 14, 1, 1, Float, Value(3.0), "exciter low gain"),
    R(3448, 14, 2, 1, Float, Value(1500.0), "exciter mid frequency"),
    R(3455, 14, 3, 1, Float, Value(3.0), "exciter mid gain"),
    R(3462, 14, 4, 1, Float, Value(3200.0), "exciter high frequency"),
    R(3469, 14, 5, 1, Float, Value(5.0), "exciter high gain"),
    R(3476, 14, 6, 1, Centi, Value(36), "harmonic gain"),
    R(3483, 14, 7, 1, Centi, Value(100), "harmonic order ratio"),
    R(3490, 14, 8, 1, Centi, Value(100), "harmonic mix"),
    R(3497, 14, 9, 1, Centi, Value(100), "exciter level"),
    R(3504, 14, 10, 1, Byte, Value(0), "exciter EQ on"),
    R(3511, 14, 11, 1, Byte, Value(1), "exciter on"),
};

// Joins the three blocks in memory order: 92 low rows, 8 times 15 output rows, 20 high rows. The
// order of the loops matters, since groups 5 to 12 lie between music and recording in the image
// and the contiguity check walks the result from front to back.
constexpr std::array<ParamRecordInfo, kParamRecordCount> BuildRecords() {
    std::array<ParamRecordInfo, kParamRecordCount> records{};
    size_t n = 0;
    for (const auto& r : kLowGroups) {
        records[n++] = r;
    }
    for (size_t channel = 0; channel < kOutputChannelCount; ++channel) {
        // Taken by value, because the template is constant and each channel needs its own offset
        // and group.
        for (auto r : kOutputChannel) {
            // For channel 2 the compressor row becomes 88 + 2130 + 2 * 153 = 2524 in group 7. The
            // highest offset in the image is 3511, so the cast to 16 bits keeps the value.
            r.offset = static_cast<uint16_t>(r.offset + OutputGroupOffset(channel));
            r.group = static_cast<uint8_t>(kOutputGroupFirst + channel);
            records[n++] = r;
        }
    }
    for (const auto& r : kHighGroups) {
        records[n++] = r;
    }
    return records;
}

// Too many rows would run past the array in BuildRecords, and too few would leave empty records at
// its end. Checking the sum before kRecords is built turns either mistake into a readable message.
static_assert(std::size(kLowGroups) + kOutputChannelCount * std::size(kOutputChannel) +
                      std::size(kHighGroups) ==
                  kParamRecordCount,
              "the parameter area holds 232 records");

constexpr std::array<ParamRecordInfo, kParamRecordCount> kRecords = BuildRecords();

// The offsets above are copied from the documentation; the counts must agree with them, so the
// records lie back to back and the last one ends exactly at the end of the image.
constexpr bool RecordsAreContiguous() {
    // Walks the records with a running offset. The gain pair at 1597 has six values, so it takes 3
    // + 4 * 6 = 27 bytes and the next record must start at 1624. A gap and an overlap both fail
    // here, as does a wrong count. Only offsets and counts are compared; group and param play no
    // part.
    size_t at = kParamAreaOffset;
    for (const auto& r : kRecords) {
        if (r.offset != at) {
            return false;
        }
        at += r.size();
    }
    // The last record starts at 3511 and takes 7 bytes, so the walk ends at 3518.
    return at == kDeviceImageSize;
}
static_assert(RecordsAreContiguous(), "record offsets disagree with their counts");

// Counts entries without a writable record too; only the two NoEntry rows, (4, 16) and (4, 17),
// drop out, which takes 232 to 230.
constexpr size_t CountTableEntries() {
    size_t n = 0;
    for (const auto& r : kRecords) {
        n += r.use != TableUse::NoEntry ? 1 : 0;
    }
    return n;
}
// BuildTable fills an array of this fixed size, so the count has to match exactly: a shortfall
// would leave blank entries for group 0, param 0 at the end. Marking another row NoEntry means
// lowering kParamTableSize as well.
static_assert(CountTableEntries() == kParamTableSize, "the ParamTable has 230 entries");

// Copies the records in order, skipping NoEntry rows, so from music parameter 21 on an entry's
// index is two lower than its record's index.
constexpr std::array<ParamEntry, kParamTableSize> BuildTable() {
    std::array<ParamEntry, kParamTableSize> table{};
    size_t n = 0;
    for (const auto& r : kRecords) {
        if (r.use == TableUse::NoEntry) {
            continue;
        }
        ParamEntry& e = table[n];
        e.group = r.group;
        e.param = r.param;
        e.count = r.count;
        e.encoding = r.encoding;
        // The slot is the entry's own index in the table, so slots have holes where the encoding
        // is None. Music noise gate, for example, is record 74 but entry and slot 72, while the
        // pitch entry before it has no slot. Inserting or removing a row moves the slots of those
        // after it.
        e.valueSlot = r.encoding != Encoding::None ? static_cast<int>(n) : -1;
        // An entry such as the pitch keeps its group, param and role but gets -1 here, so
        // hasRecord() is false and a writer that checks it leaves those bytes alone.
        e.recordOffset = r.use == TableUse::Entry ? r.offset : -1;
        e.role = r.role;
        ++n;
    }
    return table;
}

constexpr std::array<ParamEntry, kParamTableSize> kTable = BuildTable();

// Exists for the assertions below. When nothing matches, the -1 turns into a huge unsigned number
// in the comparison with a size_t constant, so a missing row fails the assertion just as a moved
// one does.
constexpr int OffsetOf(int group, int param) {
    for (const auto& r : kRecords) {
        if (r.group == group && r.param == param) {
            return r.offset;
        }
    }
    return -1;
}
// The header repeats these offsets as constants for code that reads the records directly. Tying
// them to the rows means neither side can be changed alone.
static_assert(OffsetOf(4, 14) == kMusicLevelControlOffset);
static_assert(OffsetOf(4, 21) == kPitchRecordOffset);
static_assert(OffsetOf(13, 10) == kRecordingCompressorOffset);
static_assert(OffsetOf(1, 38) == kMicShifterRecords[0][0] &&
              OffsetOf(1, 39) == kMicShifterRecords[0][1] &&
              OffsetOf(1, 40) == kMicShifterRecords[0][2]);
static_assert(OffsetOf(1, 65) == kMicShifterRecords[1][0] &&
              OffsetOf(1, 66) == kMicShifterRecords[1][1] &&
              OffsetOf(1, 67) == kMicShifterRecords[1][2]);
// Checking the first output channel is enough, because the other seven are the same template
// shifted by a fixed step. The delay mode record, for instance, sits at 2130 + 14 = 2144.
static_assert(OffsetOf(5, 17) == OutputGroupOffset(0) + kOutputDelayModeRel);
static_assert(OffsetOf(5, 27) == OutputGroupOffset(0) + kOutputCompressorRel);
static_assert(OffsetOf(5, 29) == OutputGroupOffset(0) + kOutputGainPairRel);

}  // namespace

// The span views a static array, so it and pointers taken from it stay valid for the whole run.
std::span<const ParamRecordInfo> ParamRecords() {
    return kRecords;
}

std::span<const ParamEntry> ParamTable() {
    return kTable;
}

// Returns null for a pair that is not in the table, including (4, 16) and (4, 17), so callers must
// check the result. The arguments are compared as int and never narrowed: group 257 finds nothing
// rather than wrapping round to group 1.
const ParamEntry* FindParam(int group, int param) {
    for (const auto& e : kTable) {
        if (e.group == group && e.param == param) {
            return &e;
        }
    }
    return nullptr;
}

// Differs from FindParam on three music rows: 16 and 17 are found only here, and for 21 this gives
// the real offset 1997 where the table entry has -1. A result therefore says where a record lies,
// not that it may be written; the use field tells that.
const ParamRecordInfo* FindParamRecord(int group, int param) {
    for (const auto& r : kRecords) {
        if (r.group == group && r.param == param) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace dsptuner
