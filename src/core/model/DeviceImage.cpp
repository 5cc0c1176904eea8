/*
 * Builds, edits and decodes the byte image that holds one set of processor parameters. ParamModel
 * keeps settings in up to three forms: the raw image, the eq mirror of its leading part, and
 * decoded fields. LoadDefaultImage fills the image; ApplyDeviceImage copies its front into eq and
 * then has DeriveModelValues decode both. The single-setting functions update just some forms:
 * StoreParam changes the image and values, StoreEqBand and the location functions change eq. A
 * record in the image is three header bytes (group, parameter, count) followed by four-byte
 * values, hence the + 3 in many offsets.
 */
#include "core/model/DeviceImage.h"

#include <algorithm>
#include <cstring>

#include "core/common/Trace.h"

namespace dsptuner {
namespace {

// ---- Factory EQ sets ---------------------------------------------------------------------------

struct BandDefault {
    int frequencyHz;
    double q;
    uint8_t type;
    // Last so that flat bands can leave it out; LoadDefaultImage reorders the fields to gain,
    // frequency, Q, type for EncodeEqBand.
    double gainDb = 0.0;
};

constexpr double kQWide = 1.414;
constexpr double kQNarrow = 0.707;

constexpr BandDefault kMicrophoneBands[] = {
    {25, kQWide, 1},   {40, kQWide, 1},   {63, kQWide, 1},   {100, kQWide, 1},   {160, kQWide, 1},
    {250, kQWide, 1},  {400, kQWide, 1},  {630, kQWide, 1},  {998, kQWide, 1},   {1600, kQWide, 1},
    {2500, kQWide, 1}, {4000, kQWide, 1}, {6300, kQWide, 1}, {10000, kQWide, 1}, {16000, kQWide, 1},
};
constexpr BandDefault kEchoABands[] = {
    {61, kQWide, 1},   {125, kQWide, 1},  {250, kQWide, 1},    {500, kQWide, 1},
    {1000, kQWide, 1}, {2300, kQWide, 1}, {5000, kQNarrow, 2},
};
// Position in a table is the slot number, not a frequency order: here slot 0 is 200 Hz and slot 1
// is 160 Hz.
constexpr BandDefault kEchoBBands[] = {
    {200, kQNarrow, 3}, {160, kQWide, 1},  {250, kQWide, 1},         {500, kQWide, 1},
    {1000, kQWide, 1},  {2300, kQWide, 1}, {5000, kQNarrow, 5, 3.0},
};
constexpr BandDefault kReverbABands[] = {
    {120, kQNarrow, 3}, {160, kQWide, 1},  {250, kQWide, 1},          {500, kQWide, 1},
    {1000, kQWide, 1},  {2300, kQWide, 1}, {5000, kQNarrow, 5, -6.0},
};
constexpr BandDefault kReverbBBands[] = {
    {100, kQNarrow, 3}, {160, kQWide, 1},  {250, kQWide, 1},          {500, kQWide, 1},
    {1000, kQWide, 1},  {2300, kQWide, 1}, {3000, kQNarrow, 5, -3.0},
};
// Ten equaliser bands, then the music bass low-pass in slot 10.
constexpr BandDefault kMusicBands[] = {
    {31, kQWide, 1},   {62, kQWide, 1},    {125, kQWide, 1},   {250, kQWide, 1},
    {500, kQWide, 1},  {1000, kQWide, 1},  {2000, kQWide, 1},  {4000, kQWide, 1},
    {8000, kQWide, 1}, {16000, kQWide, 1}, {100, kQNarrow, 2},
};
// Thirteen equaliser bands, then the two high-frequency-delay filters. The factory delay mode is
// whole-channel delay, for which those two filters are flat.
constexpr BandDefault kOutputBands[] = {
    {31, kQWide, 1},    {62, kQWide, 1},    {125, kQWide, 1},    {250, kQWide, 1},
    {500, kQWide, 1},   {1000, kQWide, 1},  {2000, kQWide, 1},   {4000, kQWide, 1},
    {8000, kQWide, 1},  {16000, kQWide, 1}, {16000, kQWide, 1},  {16000, kQWide, 1},
    {16000, kQWide, 1}, {500, kQNarrow, 1}, {1000, kQNarrow, 1},
};
// Output channel 6 ships set up for a subwoofer.
constexpr BandDefault kOutputSubwooferBands[] = {
    {31, kQWide, 1},    {62, kQWide, 1},     {125, kQWide, 1},    {250, kQWide, 1},
    {500, kQWide, 1},   {1000, kQWide, 1},   {2000, kQWide, 1},   {4000, kQWide, 1},
    {8000, kQWide, 1},  {100, kQNarrow, 18}, {100, kQNarrow, 20}, {100, kQNarrow, 1},
    {100, kQNarrow, 1}, {500, kQNarrow, 1},  {1000, kQNarrow, 1},
};
constexpr BandDefault kRecordingBands[] = {
    {31, kQWide, 1}, {62, kQWide, 1}, {125, kQWide, 1}, {250, kQWide, 1}, {500, kQWide, 1},
};

// The output sets start at 7, so output channel 6, counted from one, is 7 + 5 = 12.
constexpr int kSubwooferSet = 12;

// The spans point at constants with static storage, so they stay valid after the return. Sets 7 to
// 14 reach the default branch.
std::span<const BandDefault> DefaultBands(int set) {
    switch (set) {
        case 0:
        case 1:
            return kMicrophoneBands;
        case 2:
            return kEchoABands;
        case 3:
            return kEchoBBands;
        case 4:
            return kReverbABands;
        case 5:
            return kReverbBBands;
        case 6:
            return kMusicBands;
        case 15:
            return kRecordingBands;
        default:
            return set == kSubwooferSet ? std::span<const BandDefault>(kOutputSubwooferBands)
                                        : std::span<const BandDefault>(kOutputBands);
    }
}

// ---- Factory records ---------------------------------------------------------------------------

constexpr size_t kMaxRecordValueBytes = 4 * kCompressorValueCount;

// The value bytes of a record's factory default; returns how many were produced.
size_t DefaultValueBytes(const ParamRecordInfo& r, uint8_t* out) {
    // The byte count follows from the kind of default, not from r.count; the caller passes a
    // zeroed buffer and cuts or pads to the record's length.
    const RecordDefault& d = r.defaultValue;
    auto put = [out](const auto& bytes) {
        std::memcpy(out, bytes.data(), bytes.size());
        return bytes.size();
    };
    switch (d.kind) {
        case DefaultKind::Model:
            return put(EncodeValue(r.encoding, d.a));
        case DefaultKind::Int:
            return put(IntWire(static_cast<int32_t>(d.a)));
        case DefaultKind::Float:
            return put(FloatWire(static_cast<float>(d.a)));
        case DefaultKind::ShiftCoefficient:
            return put(EncodeFrequencyShift(static_cast<int>(d.a)).coefficient);
        case DefaultKind::Compressor:
            return put(EncodeCompressor({static_cast<float>(d.a), d.b, d.c, d.d}));
        case DefaultKind::GainPair:
            return put(
                EncodeGainPair(d.a, GainPairKindOfGroup(r.group).value_or(GainPairKind::Output)));
        case DefaultKind::TwoValues:
            // The first put's result is dropped on purpose: the second value goes to out + 4, and
            // the 8 returned covers both.
            put(FloatWire(static_cast<float>(d.a)));
            std::memcpy(out + 4, FloatWire(static_cast<float>(d.b)).data(), 4);
            return 8;
        case DefaultKind::SpeakerPosition:
            // The table is indexed from the first output group, so this kind may be used for
            // output group records alone.
            return put(IntWire(kDefaultSpeakerPositions[r.group - kOutputGroupFirst]));
    }
    return 0;
}

// Points past the three header bytes, at the first value. The channel is not checked, so it must
// be below kOutputChannelCount.
const uint8_t* OutputRecordValues(const ParamModel& model, size_t channel, size_t rel) {
    return model.image.data() + OutputGroupOffset(channel) + rel + 3;
}

}  // namespace

// The offset fits both model.image and model.eq, because the mirror starts at the image's first
// byte. Slots of a set lie back to back: band 3 starts three record sizes after the set's offset.
// A set or band out of range gives nullopt.
std::optional<size_t> EqBandAddress(int set, int band) {
    if (set < 0 || set >= static_cast<int>(kEqSetCount)) {
        return std::nullopt;
    }
    const EqSetInfo& info = kEqSets[static_cast<size_t>(set)];
    if (band < 0 || band >= info.slotCount) {
        return std::nullopt;
    }
    return info.offset + kEqBandRecordSize * static_cast<size_t>(band);
}

std::optional<double> ParamModel::value(int group, int param) const {
    const ParamEntry* e = FindParam(group, param);
    if (e == nullptr || !e->hasModelValue()) {
        return std::nullopt;
    }
    return values[static_cast<size_t>(e->valueSlot)];
}

// Changes the decoded number and leaves the image bytes as they were; StoreParam keeps the two in
// step.
bool ParamModel::setValue(int group, int param, double v) {
    const ParamEntry* e = FindParam(group, param);
    if (e == nullptr || !e->hasModelValue()) {
        return false;
    }
    values[static_cast<size_t>(e->valueSlot)] = v;
    return true;
}

// The span is a window into model.image, so it must not outlive the model, and writing through it
// does not refresh model.values. A record with count 2 gives 8 bytes; an unknown one gives an
// empty span.
std::span<uint8_t> RecordValues(ParamModel& model, int group, int param) {
    const ParamRecordInfo* r = FindParamRecord(group, param);
    if (r == nullptr) {
        return {};
    }
    return {model.image.data() + r->valueOffset(), 4 * size_t{r->count}};
}

std::span<const uint8_t> RecordValues(const ParamModel& model, int group, int param) {
    // The cast just reuses the lookup above; nothing is written, and the result is read-only
    // again.
    return RecordValues(const_cast<ParamModel&>(model), group, param);
}

// All checks come before the first write, so a refused call changes nothing. The model keeps the
// value as given while the image gets its encoded form, so a later ApplyParamValues may replace it
// with a rounded one. The returned bytes are those put in the image.
std::optional<WireValue> StoreParam(ParamModel& model, int group, int param, double value) {
    const ParamEntry* e = FindParam(group, param);
    if (e == nullptr || e->encoding == Encoding::None || !e->hasModelValue() || !e->hasRecord()) {
        return std::nullopt;
    }
    model.values[static_cast<size_t>(e->valueSlot)] = value;
    const WireValue wire = EncodeValue(e->encoding, value);
    std::memcpy(model.image.data() + e->valueOffset(), wire.data(), wire.size());
    return wire;
}

// Accepts whole four-byte values from the start of the record: with count 4, lengths 4, 8, 12 and
// 16 pass, while 0, 6 and 20 are refused. A shorter run leaves the later values alone. The decoded
// fields are not refreshed.
bool StoreParamRaw(ParamModel& model, int group, int param, std::span<const uint8_t> values) {
    const ParamEntry* e = FindParam(group, param);
    if (e == nullptr || !e->hasRecord()) {
        return false;
    }
    // A longer run would spill into the next record.
    if (values.empty() || values.size() % 4 != 0 || values.size() > 4 * size_t{e->count}) {
        Trace("StoreParamRaw (%d, %d): %zu bytes do not fit the record\n", group, param,
              values.size());
        return false;
    }
    std::memcpy(model.image.data() + e->valueOffset(), values.data(), values.size());
    return true;
}

std::optional<EqBand> ReadEqBand(const ParamModel& model, int set, int band) {
    const auto address = EqBandAddress(set, band);
    if (!address) {
        return std::nullopt;
    }
    return DecodeEqBand(model.eq.data() + *address);
}

// Writes the eq mirror and not the image, so a following ApplyDeviceImage overwrites the band with
// the image's copy.
bool StoreEqBand(ParamModel& model, int set, int band, const EqBandRecord& record) {
    const auto address = EqBandAddress(set, band);
    if (!address) {
        return false;
    }
    std::memcpy(model.eq.data() + *address, record.data(), record.size());
    return true;
}

void DecodeLocationBlock(ParamModel& model) {
    model.location = DecodeLocationBlockBytes(model.eq.data() + kLocationBlockOffset);
}

void StoreLocationBlock(ParamModel& model) {
    const auto block = EncodeLocationBlock(model.location);
    std::memcpy(model.eq.data() + kLocationBlockOffset, block.data(), block.size());
}

// A channel out of range reads as 0 dB, which a caller cannot tell from a stored 0 dB. Levels are
// consecutive big-endian floats, so channel 2 is 8 bytes in.
float LocationLevelDb(const ParamModel& model, size_t channel) {
    if (channel >= kOutputChannelCount) {
        return 0.0f;
    }
    return ReadBeFloat(model.eq.data() + kLocationLevelsOffset + 4 * channel);
}

void StoreLocationLevelDb(ParamModel& model, size_t channel, float levelDb) {
    if (channel < kOutputChannelCount) {
        WriteBeFloat(model.eq.data() + kLocationLevelsOffset + 4 * channel, levelDb);
    }
}

// Rewrites the image alone; eq and the decoded fields keep their former contents until
// ApplyDeviceImage runs.
void LoadDefaultImage(ParamModel& model) {
    auto& image = model.image;
    image.fill(0);

    for (int set = 0; set < static_cast<int>(kEqSetCount); ++set) {
        const auto bands = DefaultBands(set);
        for (size_t b = 0; b < bands.size(); ++b) {
            const BandDefault& d = bands[b];
            const auto record = EncodeEqBand({d.gainDb, d.frequencyHz, d.q, d.type});
            // Dereferenced unchecked, so a default table must not have more entries than its set
            // has slots. With fewer entries, the remaining slots keep the zeros from the fill.
            const size_t address = *EqBandAddress(set, static_cast<int>(b));
            std::memcpy(image.data() + address, record.data(), record.size());
        }
    }

    const auto block = EncodeLocationBlock(kDefaultLocation);
    std::memcpy(image.data() + kLocationBlockOffset, block.data(), block.size());

    for (const ParamRecordInfo& r : ParamRecords()) {
        uint8_t* at = image.data() + r.offset;
        at[0] = r.group;
        at[1] = r.param;
        at[2] = r.count;
        // Zeroed afresh for each record, so values that the default does not produce are stored as
        // 0 rather than left over from the previous record.
        uint8_t values[kMaxRecordValueBytes] = {};
        DefaultValueBytes(r, values);
        // Bounded both ways: a record with count 1 takes 4 bytes even if more were produced, and
        // one longer than the buffer keeps zeros in its tail.
        std::memcpy(at + 3, values, std::min(4 * size_t{r.count}, sizeof values));
    }
}

void ApplyParamValues(ParamModel& model, std::span<const ParamEntry> table) {
    for (const ParamEntry& e : table) {
        // These entries are passed over silently, while an entry that has an encoding but no
        // usable place is traced below.
        if (e.encoding == Encoding::None) {
            continue;
        }
        // The table comes from the caller, so the slot and the four bytes to decode are checked
        // against the arrays before use. One bad entry is skipped and the rest still load.
        if (!e.hasModelValue() || !e.hasRecord() ||
            static_cast<size_t>(e.valueSlot) >= model.values.size() ||
            e.valueOffset() + 4 > model.image.size()) {
            Trace("ApplyDeviceImage: entry (%d, %d) has no model value or record, skipped\n",
                  e.group, e.param);
            continue;
        }
        model.values[static_cast<size_t>(e.valueSlot)] =
            DecodeValue(e.encoding, model.image.data() + e.valueOffset());
    }
}

void ApplyDeviceImage(ParamModel& model) {
    // The band area, the location levels and block, the bass boost amount and the locate code;
    // the zero bytes after the locate code stay as the EqImage mirror holds them.
    std::memcpy(model.eq.data(), model.image.data(), kLocateCodeOffset + 1);
    // Taken from the fourth byte of the record's first value, which holds the position plus 5:
    // byte 5 gives 0 and byte 0 gives -5. DeriveModelValues does not set this field.
    model.pitchPosition = model.image[kPitchRecordOffset + 3 + 3] - 5;
    DeriveModelValues(model);
}

// Reads the location block and bass boost from eq and the rest from the image, so both must be
// current first; ApplyDeviceImage ensures this by copying before it calls here.
void DeriveModelValues(ParamModel& model) {
    DecodeLocationBlock(model);

    for (size_t c = 0; c < kOutputChannelCount; ++c) {
        model.compressors[c] = DecodeCompressor(OutputRecordValues(model, c, kOutputCompressorRel));
    }
    // The last compressor slot belongs to recording; the output channels fill the slots from 0.
    model.compressors[kCompressorCount - 1] =
        DecodeCompressor(model.image.data() + kRecordingCompressorOffset + 3);
    model.musicLevelControl = DecodeCompressor(model.image.data() + kMusicLevelControlOffset + 3);

    for (size_t c = 0; c < kOutputChannelCount; ++c) {
        model.delayModes[c] = DecodeDelayMode(OutputRecordValues(model, c, kOutputDelayModeRel));
    }

    model.bassBoostDb = SaturatingTrunc(ReadBeFloat(model.eq.data() + kBassBoostOffset));

    ApplyParamValues(model, ParamTable());

    // A microphone's shift is spread over several records; the values of the first and third in
    // its list are decoded together into one number in Hz.
    for (size_t mic = 0; mic < kMicrophoneCount; ++mic) {
        const size_t* records = kMicShifterRecords[mic];
        model.frequencyShiftHz[mic] = DecodeFrequencyShift(model.image.data() + records[0] + 3,
                                                           model.image.data() + records[2] + 3);
    }
}

}  // namespace dsptuner
