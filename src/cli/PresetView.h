#pragma once

// Reading a parameter image the way a technician thinks of it: each record of the parameter area
// with its name and decoded model value(s), each EQ band with its type, frequency, gain and Q.
// Shared by `get` (a record of the processor's image) and `preset show` / `preset diff` (the
// image of a preset file).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/Identity.h"

namespace dsptuner::cli {

class JsonWriter;

// One decoded number of a record. `name` is the JSON key ("value", "thresholdDb", ...).
struct ValueField {
    std::string name;
    double value = 0.0;
    bool singlePrecision = false;  // a float from the image: print it with float precision
    std::string unit;              // "ms", "dB", "Hz" or empty
};

struct RecordView {
    const ParamRecordInfo* info = nullptr;
    std::string name;    // the role, with the output channel in front for groups 5..12
    std::string layout;  // the encoding ("centi", "delay", ...) or the layout ("compressor")
    std::vector<ValueField> fields;
    std::vector<uint8_t> raw;  // the value bytes as stored
};

// Decodes one of the 232 records of `model`'s image: the model value where the record has one,
// otherwise the fields of its layout (compressor, gain pair, delay mode, shifter, raw number).
RecordView DescribeRecord(const ParamModel& model, const ParamRecordInfo& info);

// "16", "247 ms", "threshold 0 dB, ratio 4, attack 60 ms, release 600 ms".
std::string FormatFields(const std::vector<ValueField>& fields);
// The record's keys inside an open JSON object: group, param, name, layout, fields, raw.
void WriteRecordJson(JsonWriter& json, const RecordView& view);

// Set 0 "microphone A" ... 15 "recording"; band type code 1 "peq" ... 6..21 "crossover".
std::string EqSetName(int set);
std::string BandTypeName(int type);
std::string FormatBand(const EqBand& band);  // "peq 1000 Hz, -3 dB, Q 1.41"
void WriteBandJson(JsonWriter& json, const EqBand& band);

std::string HexBytes(const uint8_t* bytes, size_t count);

// A preset file as read by the core's reader (the same refusals as the application), with its
// header. The image is decoded for no connected model (the music source is kept as stored).
struct PresetFile {
    std::array<uint8_t, kIdentityHeaderSize> header{};
    std::unique_ptr<Device> device;  // holds the image; no link
    const ParamModel& model() const { return device->mirrors.model; }
    int commVersion() const;
    std::string moduleName() const;
    std::string mcuVersion() const;
    std::string dspVersion() const;
};

// Throws CommandFailure with a one-line reason (the application's "Mode file version not
// support!" and what was wrong) when the file is not a whole version-20 preset.
PresetFile LoadPreset(const std::string& path);

}  // namespace dsptuner::cli
