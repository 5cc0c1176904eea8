/*
 * Loads a preset file into a Device without a link and turns its parameter image into names,
 * numbers and text. LoadPreset keeps the raw header beside the image, and the header accessors
 * decode it on demand. DescribeRecord builds a RecordView from one record, using a single value
 * where the record has an encoding and DescribeLayout where it has none. FormatFields and
 * WriteRecordJson then render that view as text or JSON, so decoding happens once for both forms.
 * EQ bands take a shorter path, straight from EqBand to FormatBand or WriteBandJson.
 */
#include "cli/PresetView.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "core/model/ModeFile.h"
#include "core/model/WholeFile.h"

namespace dsptuner::cli {
namespace {

// Indexed by set number. Raising kEqSetCount without adding names would leave null pointers at the
// end, which EqSetName would then turn into a std::string.
constexpr const char* kEqSetNames[kEqSetCount] = {
    "microphone A", "microphone B", "echo A",      "echo B",      "reverb A",    "reverb B",
    "music",        "output CH 1",  "output CH 2", "output CH 3", "output CH 4", "output CH 5",
    "output CH 6",  "output CH 7",  "output CH 8", "recording",
};

// Numbers as a person reads them: whole numbers whole, floats with the digits a float has.
std::string Short(double value) {
    // Seven significant digits hide the noise of widening a float: 0.1f becomes 0.10000000149 as a
    // double and prints as "0.1". The longest result, with sign, exponent and terminator, fits
    // well within 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return text;
}

// Header texts may hold any bytes; show the printable ones.
std::string HeaderText(const uint8_t* bytes, size_t size) {
    std::string text;
    // Stops at the first zero byte or at the end of the field, so a text that fills its field
    // needs no terminator.
    for (size_t i = 0; i < size && bytes[i] != 0; ++i) {
        // Keeps 0x20 to 0x7E, so control bytes from a file cannot reach the terminal: 'M', '1',
        // 0x07 gives "M1?".
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
    }
    return text;
}

// The argument order differs from the members of ValueField: unit comes before the precision flag
// here because it is given more often.
ValueField Field(std::string name, double value, std::string unit = {}, bool single = false) {
    return {std::move(name), value, single, std::move(unit)};
}

// The fields of a record that has no single model value: its layout tells how to read it.
void DescribeLayout(const ParamModel& model, const ParamRecordInfo& info, const uint8_t* values,
                    RecordView& view) {
    switch (info.defaultValue.kind) {
        case DefaultKind::Compressor: {
            // The four settings become four fields, and their names carry the unit as a suffix,
            // which FormatFields strips again for text.
            const CompressorSettings c = DecodeCompressor(values);
            view.layout = "compressor";
            // (4, 14) keeps its limit where the others keep their threshold.
            view.fields = {
                Field(info.group == 4 ? "limitDb" : "thresholdDb", c.threshold, "dB", true),
                // Decoded from floats: print them with a float's digits.
                Field("ratio", c.ratio, "", true), Field("attackMs", c.attackMs, "ms", true),
                Field("releaseMs", c.releaseMs, "ms", true)};
            return;
        }
        case DefaultKind::GainPair: {
            view.layout = "gain pair";
            // g1 = 10^(level/20); g2 follows from the level, k1 and k2 are fixed.
            const double g1 = ReadBeFloat(values);
            // A gain of 10 gives 20 dB and a gain of 0.5 about -6.02 dB. Zero has no logarithm, so
            // a gain that is not above zero is shown as minus infinity.
            view.fields = {Field("levelDb", g1 > 0.0 ? 20.0 * std::log10(g1) : -INFINITY, "dB")};
            return;
        }
        case DefaultKind::TwoValues:
            view.layout = "delay mode";
            view.fields = {Field("delayMode", DecodeDelayMode(values))};
            return;
        case DefaultKind::ShiftCoefficient: {
            view.layout = "frequency shifter";
            // The off flag is the record two parameters on: (1, 40) for (1, 38).
            const auto flag = RecordValues(model, info.group, info.param + 2);
            // The big-endian number 1, used as the flag when the flag record is absent or shorter
            // than four bytes, so that DecodeFrequencyShift has four bytes to read.
            const uint8_t off[4] = {0, 0, 0, 1};
            view.fields = {Field("shiftHz",
                                 DecodeFrequencyShift(values, flag.size() >= 4 ? flag.data() : off),
                                 "Hz")};
            return;
        }
        case DefaultKind::Float:
            view.layout = "float";
            view.fields = {Field("value", ReadBeFloat(values), "", true)};
            return;
        default:
            view.layout = "int";
            // The cast restores the sign: stored bytes FF FF FF FE read as -2 and not as
            // 4294967294.
            view.fields = {Field("value", static_cast<int32_t>(ReadBe32(values)))};
            return;
    }
}

std::string Describe(const ModeFileResult& result, const std::string& path,
                     const std::array<uint8_t, kIdentityHeaderSize>& header, size_t headerBytes) {
    // Starts from the core's own message and adds what was found in the file for the two errors
    // where that helps; other errors pass through unchanged.
    std::string text = DescribeModeFileError(result, path);
    if (result.error == ModeFileError::BadVersion) {
        // The header array starts out zeroed, so only the byte count tells a file without a full
        // version field from one that holds version 0.
        if (headerBytes < 4) {
            text += " (" + path + " is too short to be a preset)";
        } else {
            // The version is stored low byte first: 20, 0, 0, 0 reads as 20. The top byte is
            // widened to unsigned before the shift, since a value of 128 or more would otherwise
            // reach the sign bit of an int.
            const uint32_t version = header[0] | header[1] << 8 | header[2] << 16 |
                                     static_cast<uint32_t>(header[3]) << 24;
            text += " (" + path + " has version " + std::to_string(version) +
                    "; presets of version " + std::to_string(kModeFileVersion) + " are read)";
        }
    } else if (result.error == ModeFileError::TooShort) {
        std::error_code ec;
        // With an error code this overload does not throw, so if the size cannot be read the
        // message just leaves it out.
        const auto size = std::filesystem::file_size(path, ec);
        text += " (" + path + " is cut off" +
                (ec ? std::string() : " at " + std::to_string(size) + " bytes") +
                "; a preset has " + std::to_string(kModeFileSize) + ")";
    }
    return text;
}

}  // namespace

RecordView DescribeRecord(const ParamModel& model, const ParamRecordInfo& info) {
    RecordView view;
    // The view keeps a pointer to the caller's record entry, so that entry must outlive the view.
    view.info = &info;
    view.name = info.role;
    // Output groups are numbered from kOutputGroupFirst but shown from 1, so the third output
    // group becomes "output CH 3".
    if (info.group >= kOutputGroupFirst && info.group < kOutputGroupFirst + kOutputChannelCount) {
        view.name =
            "output CH " + std::to_string(info.group - kOutputGroupFirst + 1) + ": " + view.name;
    }
    const uint8_t* values = model.image.data() + info.valueOffset();
    // A record holds count values of four bytes each, so a count of 2 copies 8 bytes.
    view.raw.assign(values, values + 4 * size_t{info.count});

    const ParamEntry* entry = FindParam(info.group, info.param);
    if (info.encoding != Encoding::None) {
        view.layout = EncodingName(info.encoding);
        // The null test on entry comes first because FindParam may have no entry for the record.
        // Without a model value the number is decoded straight from the stored bytes below.
        const std::optional<double> value =
            entry && entry->hasModelValue() ? model.value(info.group, info.param) : std::nullopt;
        // Marks the encodings whose values are printed with the digits of a float.
        const bool single = info.encoding == Encoding::Float || info.encoding == Encoding::Delay;
        view.fields = {Field("value", value.value_or(DecodeValue(info.encoding, values)),
                             info.encoding == Encoding::Delay ? "ms" : "", single)};
        return view;
    }
    DescribeLayout(model, info, values, view);
    return view;
}

std::string FormatFields(const std::vector<ValueField>& fields) {
    std::string text;
    for (const ValueField& field : fields) {
        if (!text.empty()) {
            text += ", ";
        }
        // A lone value needs no name, so it prints as "247 ms"; with several fields the names are
        // what tells the numbers apart.
        if (fields.size() > 1) {
            // "attackMs" -> "attack": the unit follows the number.
            std::string name = field.name;
            for (const char* suffix : {"Db", "Ms", "Hz"}) {
                // The length test keeps a name that consists of nothing but the suffix from
                // becoming empty.
                if (name.size() > 2 && name.ends_with(suffix)) {
                    name.resize(name.size() - 2);
                }
            }
            text += name + ' ';
        }
        text += Short(field.value);
        if (!field.unit.empty()) {
            text += ' ' + field.unit;
        }
    }
    return text;
}

void WriteRecordJson(JsonWriter& json, const RecordView& view) {
    json.key("group").value(static_cast<int>(view.info->group));
    json.key("param").value(static_cast<int>(view.info->param));
    json.key("name").value(view.name);
    json.key("layout").value(view.layout);
    for (const ValueField& field : view.fields) {
        json.key(field.name);
        if (field.singlePrecision) {
            // Narrowing back to float selects float output; as a double, 0.1f would show its
            // widening digits.
            json.value(static_cast<float>(field.value));
        } else {
            json.value(field.value);
        }
    }
    // Written for single-field records only, since one "unit" key could not describe a
    // compressor's mix of dB and ms.
    if (view.fields.size() == 1 && !view.fields[0].unit.empty()) {
        json.key("unit").value(view.fields[0].unit);
    }
    json.key("raw").value(HexBytes(view.raw.data(), view.raw.size()));
}

std::string EqSetName(int set) {
    // A set number outside the table yields "?" and does not index past its end.
    return set >= 0 && set < static_cast<int>(kEqSetCount) ? kEqSetNames[set] : "?";
}

std::string BandTypeName(int type) {
    switch (type) {
        case 0:
            return "off";
        case 1:
            return "peq";
        case 2:
            return "lp";
        case 3:
            return "hp";
        case 4:
            return "ls";
        case 5:
            return "hs";
        default:
            // Of the codes above 5, those up to 21 are crossovers and the rest allpasses: 21 gives
            // "crossover", 22 gives "allpass".
            return type <= 21 ? "crossover" : "allpass";
    }
}

// The numeric type follows the name because several codes share one: type 1 at 1000 Hz, -3 dB and
// Q 1.41 prints "peq (type 1) 1000 Hz, -3 dB, Q 1.41".
std::string FormatBand(const EqBand& band) {
    return BandTypeName(band.type) + " (type " + std::to_string(band.type) + ") " +
           std::to_string(band.frequencyHz) + " Hz, " + Short(band.gainDb) + " dB, Q " +
           Short(band.q);
}

void WriteBandJson(JsonWriter& json, const EqBand& band) {
    json.key("type").value(static_cast<int>(band.type));
    json.key("typeName").value(BandTypeName(band.type));
    json.key("frequencyHz").value(band.frequencyHz);
    json.key("gainDb").value(band.gainDb);
    json.key("q").value(band.q);
}

std::string HexBytes(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        // High digit first, two per byte and no separator, so 0x3F 0x80 becomes "3f80".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

int PresetFile::commVersion() const {
    return static_cast<int>(header[0] | header[1] << 8 | header[2] << 16 |
                            static_cast<uint32_t>(header[3]) << 24);
}
std::string PresetFile::moduleName() const {
    return HeaderText(header.data() + 4, kModuleNameSize);
}
std::string PresetFile::mcuVersion() const {
    // The header holds the version in bytes 0 to 3, then the module name from 4, the MCU text from
    // 36 and the DSP text from 47.
    return HeaderText(header.data() + 36, kVersionTextSize);
}
std::string PresetFile::dspVersion() const {
    return HeaderText(header.data() + 47, kVersionTextSize);
}

PresetFile LoadPreset(const std::string& path) {
    PresetFile preset;
    preset.device = std::make_unique<Device>();
    // No connected model: the music source is shown as the file holds it.
    ResetIdentity(*preset.device);

    size_t headerBytes = 0;
    // The reader refuses what is not a regular file before opening it; so must this peek at
    // the header, or a named pipe would hold the command for ever.
    if (RegularFileError(path) == 0) {
        std::ifstream in(path, std::ios::binary);
        // A short or failed read does not throw; gcount then gives the bytes that arrived, 0 if
        // the file did not open.
        in.read(reinterpret_cast<char*>(preset.header.data()), preset.header.size());
        headerBytes = static_cast<size_t>(in.gcount());
    }
    // The reader opens the path itself and alone decides whether the file is accepted; the header
    // read above serves the error text and the accessors.
    const ModeFileResult result = ReadModeFile(*preset.device, path);
    if (!result.ok()) {
        throw CommandFailure(Describe(result, path, preset.header, headerBytes));
    }
    return preset;
}

}  // namespace dsptuner::cli
