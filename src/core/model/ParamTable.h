#pragma once

// Where every parameter record lives in the DeviceImage and how its value is encoded.
//
// Two views of the same data:
// - ParamRecords(): the 232 records of the parameter area in memory order, with their counts and
//   factory defaults. This is the memory layout; it also covers (4, 16) and (4, 17), which no
//   page edits and the ParamTable leaves out.
// - ParamTable(): the 230 entries that link (group, param) to an encoding, a model value slot and
//   a record. FindParam scans it in order and returns the first match.
// Both are fixed, built at compile time and safe to read from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/model/Encoding.h"

namespace dsptuner {

inline constexpr size_t kParamRecordCount = 232;
inline constexpr size_t kParamTableSize = 230;
inline constexpr size_t kParamAreaOffset = 1422;
inline constexpr size_t kOutputChannelCount = 8;
inline constexpr size_t kOutputGroupFirst = 5;  // output channel c (0..7) is group c + 5
inline constexpr size_t kOutputGroupOffset = 2130;
inline constexpr size_t kOutputGroupSize = 153;
inline constexpr size_t kOutputRecordsPerGroup = 15;
inline constexpr size_t kRecordingGroup = 13;

// Records the apply step reads directly (value bytes start 3 bytes after these offsets).
inline constexpr size_t kMusicLevelControlOffset = 1945;    // (4, 14), compressor layout
inline constexpr size_t kPitchRecordOffset = 1997;          // (4, 21), pitch + 5 in the lowest byte
inline constexpr size_t kRecordingCompressorOffset = 3389;  // (13, 10)
inline constexpr size_t kMicShifterRecords[2][3] = {
    // coefficient, delay, off flag
    {1555, 1562, 1569},  // microphone A: (1, 38), (1, 39), (1, 40)
    {1659, 1666, 1673},  // microphone B: (1, 65), (1, 66), (1, 67)
};
// Relative to the first record of an output group.
inline constexpr size_t kOutputDelayModeRel = 14;   // p17, two values
inline constexpr size_t kOutputCompressorRel = 88;  // p27, compressor layout
inline constexpr size_t kOutputGainPairRel = 126;   // p29, gain pair

constexpr size_t OutputGroupOffset(size_t channel) {
    return kOutputGroupOffset + kOutputGroupSize * channel;
}

// How a record's factory value is given in the documentation.
enum class DefaultKind : uint8_t {
    Model,             // a model value, encoded with the record's encoding (a)
    Int,               // a raw 32-bit integer (a), e.g. delays given in samples
    Float,             // a raw float (a)
    ShiftCoefficient,  // the frequency shifter coefficient for a shift of a Hz
    Compressor,        // threshold a, ratio b, attack c ms, release d ms
    GainPair,          // gain pair for a dB, k1/k2 of the record's group
    TwoValues,         // the floats a, b
    SpeakerPosition,   // the channel's own position code (kDefaultSpeakerPositions)
};

struct RecordDefault {
    DefaultKind kind = DefaultKind::Model;
    double a = 0, b = 0, c = 0, d = 0;
};

// Factory speaker position codes of output channels 1..8.
inline constexpr uint8_t kDefaultSpeakerPositions[kOutputChannelCount] = {1, 0, 7, 6, 5, 4, 3, 2};

// How the ParamTable treats a record.
enum class TableUse : uint8_t {
    Entry,               // an entry with its record
    EntryWithoutRecord,  // an entry that no write may change; the apply step reads the record
    NoEntry,             // carried unchanged, never edited
};

struct ParamRecordInfo {
    uint16_t offset = 0;  // of the record's first byte (group) in the DeviceImage
    uint8_t group = 0;
    uint8_t param = 0;
    uint8_t count = 0;  // number of 4-byte values
    Encoding encoding = Encoding::None;
    RecordDefault defaultValue;
    TableUse use = TableUse::Entry;
    const char* role = "";  // what the parameter does, for tools and traces

    constexpr size_t size() const { return 3 + 4 * size_t{count}; }
    constexpr size_t valueOffset() const { return size_t{offset} + 3; }
};

struct ParamEntry {
    uint8_t group = 0;
    uint8_t param = 0;
    uint8_t count = 0;
    Encoding encoding = Encoding::None;
    int valueSlot = -1;     // index into ParamModel::values; -1 when there is no model value
    int recordOffset = -1;  // of the record's first byte; -1 when no write may change it
    const char* role = "";

    bool hasModelValue() const { return valueSlot >= 0; }
    bool hasRecord() const { return recordOffset >= 0; }
    size_t valueOffset() const { return static_cast<size_t>(recordOffset) + 3; }
};

std::span<const ParamRecordInfo> ParamRecords();
std::span<const ParamEntry> ParamTable();

// The first ParamTable entry with this group and param, or none.
const ParamEntry* FindParam(int group, int param);
// Any of the 232 records, including those without a table entry.
const ParamRecordInfo* FindParamRecord(int group, int param);

}  // namespace dsptuner
