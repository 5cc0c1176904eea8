#pragma once

// The PC's copy of the processor's parameter memory (DeviceImage) and EQ band memory (EqImage),
// and the model values the user interface works with.
//
// DeviceImage map: 0..1357 EQ band area (194 band records of 7 bytes in 16 EQ sets),
// 1358..1421 extension area, 1422..3517 the 232 parameter records (see ParamTable.h).
// The EqImage has the same layout for its first 1420 bytes; the DeviceImage copy of those bytes
// is refreshed from the EqImage mirror before a preset is written and copied into it when an
// image is applied.
//
// Nothing here locks: a ParamModel inside a Device is guarded by Device::mirrorMutex, and every
// function below must be called with that lock held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/model/Encoding.h"
#include "core/model/EqSets.h"
#include "core/model/ParamTable.h"

namespace dsptuner {

inline constexpr size_t kDeviceImageSize = 3518;
inline constexpr size_t kEqBandAreaSize = 1358;
inline constexpr size_t kEqImageSize = 1420;  // band area plus extension bytes 1358..1419
inline constexpr size_t kLocationLevelsOffset = 1358;
inline constexpr size_t kLocationBlockOffset = 1390;
inline constexpr size_t kLocationBlockSize = 20;
inline constexpr size_t kBassBoostOffset = 1410;
inline constexpr size_t kLocateCodeOffset = 1414;

inline constexpr size_t kEqBandRecordCount = 194;
inline constexpr size_t kCompressorCount = 9;  // output channels 1..8, then the recording output
inline constexpr size_t kMicrophoneCount = 2;

static_assert(kLocationBlockSize == kLocationBlockBytes);
static_assert(kEqBandAreaSize == kEqBandRecordCount * kEqBandRecordSize);

// Band b of set s lies at the set's offset + 7 b. None when the set or the band is out of range.
std::optional<size_t> EqBandAddress(int set, int band);

struct ParamModel {
    std::array<uint8_t, kDeviceImageSize> image{};
    std::array<uint8_t, kEqImageSize> eq{};

    // The model value of each ParamTable entry with an encoding, indexed by ParamEntry::valueSlot.
    std::array<double, kParamTableSize> values{};

    // Model values kept outside the table.
    std::array<CompressorSettings, kCompressorCount> compressors{};
    CompressorSettings musicLevelControl;               // (4, 14), the limit in the threshold place
    std::array<int, kOutputChannelCount> delayModes{};  // 0 high-frequency delay, 1 whole channel
    int pitchPosition = 0;                              // -5..+5
    std::array<int, kMicrophoneCount> frequencyShiftHz{};  // 1 = off
    int bassBoostDb = 0;  // trunc of the float at EqImage 1410, 0 or negative
    LocationValues location;

    // The model value of (group, param); none when the parameter has no table entry or no model
    // value.
    std::optional<double> value(int group, int param) const;
    // Stores a model value only (no image bytes); false, changing nothing, when there is no
    // model value for (group, param).
    bool setValue(int group, int param, double v);
};

// ---- Parameter records -----------------------------------------------------------------------

// The value bytes (4 x count) of any of the 232 records in the DeviceImage; empty when
// (group, param) has no record.
std::span<uint8_t> RecordValues(ParamModel& model, int group, int param);
std::span<const uint8_t> RecordValues(const ParamModel& model, int group, int param);

// The model half of a single-value write: stores the model value, encodes it and puts the four
// bytes into the record. Returns the bytes to send, or none (and changes nothing) when the
// parameter has no entry, no encoding, no model value or no record.
std::optional<WireValue> StoreParam(ParamModel& model, int group, int param, double value);

// The model half of a raw write: copies already-encoded values into the record of a table entry.
// The bytes are copied only when their length is a whole number of values that fits the record;
// returns whether they were copied (a write is sent either way).
bool StoreParamRaw(ParamModel& model, int group, int param, std::span<const uint8_t> values);

// ---- EQ bands, location, extension bytes (all in the EqImage mirror) --------------------------

std::optional<EqBand> ReadEqBand(const ParamModel& model, int set, int band);
bool StoreEqBand(ParamModel& model, int set, int band, const EqBandRecord& record);

// Decodes the location block at EqImage 1390 into the model's location values.
void DecodeLocationBlock(ParamModel& model);
// Encodes the model's location values into EqImage 1390..1409.
void StoreLocationBlock(ParamModel& model);

// Location level of output channel 0..7 (float at EqImage 1358 + 4 c); 0 for another channel.
float LocationLevelDb(const ParamModel& model, size_t channel);
void StoreLocationLevelDb(ParamModel& model, size_t channel, float levelDb);

// ---- Whole image -----------------------------------------------------------------------------

// Fills the DeviceImage with the factory-default image: default EQ sets, zero extension area but
// for the default location block, and every record's default. Model values and the EqImage are
// left alone; ApplyDeviceImage derives them.
void LoadDefaultImage(ParamModel& model);

// Derives the EqImage mirror and every model value from the DeviceImage.
void ApplyDeviceImage(ParamModel& model);

// The model values of ApplyDeviceImage from the mirrors as they stand (the EqImage is not
// refreshed from the image, and the pitch, which the image does not follow, is left alone): what
// an undo runs after it restored bytes.
void DeriveModelValues(ParamModel& model);

// The table pass of ApplyDeviceImage on a given table: decodes each entry's record into its model
// value. Entries without an encoding are raw and skipped; an entry with an encoding but without a
// model value or record is skipped with a trace, so no later entry is left undecoded.
void ApplyParamValues(ParamModel& model, std::span<const ParamEntry> table);

}  // namespace dsptuner
