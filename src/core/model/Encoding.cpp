/*
 * Converts model values to and from the big-endian bytes kept in the mirrors and sent to the
 * processor. EncodeValue() and DecodeValue() handle single parameters by their Encoding, while
 * compressors, gain pairs, delay modes, the frequency shifter, EQ bands and the location block
 * have functions of their own on top of the same byte helpers. The functions keep no state. Those
 * taking a byte pointer check no length, so the caller must supply the full record.
 */
#include "core/model/Encoding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace dsptuner {
namespace {

constexpr double kSamplesPerMs = kSampleRateHz / 1000.0;

// The fixed k1, k2 of the gain pair, kept as the processor's bit patterns so no decimal
// rounding can move them.
constexpr uint32_t kMicrophoneK1 = 0x3F7D554A;  // 0.989583
constexpr uint32_t kMicrophoneK2 = 0xBFFEA8DC;  // -1.98953
constexpr uint32_t kOutputK1 = 0x3F7EFF25;      // 0.996081
constexpr uint32_t kOutputK2 = 0xBFFF7EF1;      // -1.99606

// Casting a double outside the int range is undefined, so the ends are checked first; NaN would
// pass both comparisons unnoticed and is turned into 0 beforehand.
int Saturate(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

uint16_t Field16(double value) {
    if (std::isnan(value) || value <= 0.0) {
        return 0;
    }
    return static_cast<uint16_t>(std::min(value, 65535.0));
}

}  // namespace

// The bytes are widened before shifting, as a first byte of 0x80 or more would otherwise reach the
// sign bit of an int. Bytes 3F 80 00 00 give the float 1.0.
uint32_t ReadBe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

void WriteBe32(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

float ReadBeFloat(const uint8_t* bytes) {
    return std::bit_cast<float>(ReadBe32(bytes));
}

void WriteBeFloat(uint8_t* bytes, float value) {
    WriteBe32(bytes, std::bit_cast<uint32_t>(value));
}

uint16_t ReadBe16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

void WriteBe16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

WireValue FloatWire(float value) {
    WireValue wire;
    WriteBeFloat(wire.data(), value);
    return wire;
}

WireValue IntWire(int32_t value) {
    WireValue wire;
    WriteBe32(wire.data(), static_cast<uint32_t>(value));
    return wire;
}

int SaturatingInt(double value) {
    return Saturate(std::round(value));
}

int SaturatingTrunc(double value) {
    return Saturate(std::trunc(value));
}

// Infinity is treated like NaN and becomes 0 before the clamp, not `hi`; with a range of 1 to 10,
// both give 1.
double FiniteInRange(double value, double lo, double hi) {
    return std::clamp(std::isfinite(value) ? value : 0.0, lo, hi);
}

const char* EncodingName(Encoding encoding) {
    switch (encoding) {
        case Encoding::None:
            return "raw";
        case Encoding::Centi:
            return "centi";
        case Encoding::Tenk:
            return "tenk";
        case Encoding::Float:
            return "float";
        case Encoding::Byte:
            return "byte";
        case Encoding::Delay:
            return "delay";
    }
    return "?";
}

int32_t DelaySamples(double milliseconds) {
    // Adding 0.5 before truncating rounds a non-negative delay to the nearest sample: 47.6 samples
    // become 48.1 and then 48.
    return SaturatingTrunc(milliseconds * kSamplesPerMs + 0.5);
}

float DelayMilliseconds(int32_t samples) {
    return static_cast<float>(samples * 1000.0 / kSampleRateHz);
}

WireValue EncodeValue(Encoding encoding, double modelValue) {
    switch (encoding) {
        case Encoding::Centi: {
            const int v = SaturatingInt(modelValue);
            // The small addition disappears when decoding rounds: 1 goes out as about 0.0100001
            // and comes back as 1. Zero skips it, or it would be sent as 0.0000001 instead of a
            // true zero.
            return FloatWire(v == 0 ? 0.0f : static_cast<float>(v / 100.0 + 0.0000001));
        }
        case Encoding::Tenk:
            return FloatWire(static_cast<float>(SaturatingInt(modelValue) / 10000.0));
        case Encoding::Float:
            return FloatWire(static_cast<float>(modelValue));
        case Encoding::Byte:
            // The number travels as a 32-bit integer with its value in the last byte, which is why
            // DecodeValue() reads wire[3]. The clamp keeps it to that byte: 300 is sent as 255.
            return IntWire(std::clamp(SaturatingInt(modelValue), 0, 255));
        case Encoding::Delay:
            return IntWire(DelaySamples(modelValue));
        case Encoding::None:
            break;
    }
    return WireValue{};
}

double DecodeValue(Encoding encoding, const uint8_t* wire) {
    switch (encoding) {
        case Encoding::Centi:
            return SaturatingInt(static_cast<double>(ReadBeFloat(wire)) * 100.0);
        case Encoding::Tenk:
            return SaturatingInt(static_cast<double>(ReadBeFloat(wire)) * 10000.0);
        case Encoding::Float:
            return ReadBeFloat(wire);
        case Encoding::Byte:
            return wire[3];
        case Encoding::Delay:
            return DelayMilliseconds(static_cast<int32_t>(ReadBe32(wire)));
        case Encoding::None:
            break;
    }
    return 0.0;
}

// Slots 0, 2, 5 and 6 follow the settings; the other three are constants. A ratio of 4 gives a
// slope of 1 - 1/4 = 0.75, and a ratio of 1 gives 0. A time becomes a per-sample smoothing
// coefficient: 100 samples give 1 - exp(-1/100), about 0.00995. The ratio must not be 0, as it is
// a divisor.
std::array<uint8_t, 4 * kCompressorValueCount> EncodeCompressor(const CompressorSettings& c) {
    const float values[kCompressorValueCount] = {
        c.threshold,
        0.0f,
        static_cast<float>(1.0 - 1.0 / c.ratio),
        20.0f,
        0.05f,
        static_cast<float>(1.0 - std::exp(-1.0 / (c.attackMs * kSamplesPerMs))),
        static_cast<float>(1.0 - std::exp(-1.0 / (c.releaseMs * kSamplesPerMs))),
    };
    std::array<uint8_t, 4 * kCompressorValueCount> bytes{};
    for (size_t i = 0; i < kCompressorValueCount; ++i) {
        WriteBeFloat(bytes.data() + 4 * i, values[i]);
    }
    return bytes;
}

// Inverts EncodeCompressor() from byte offsets 8, 20 and 24, which are slots 2, 5 and 6: a slope
// of 0.75 gives 1 / 0.25 = 4 again. Times can come back slightly off through single-precision
// rounding.
CompressorSettings DecodeCompressor(const uint8_t* values) {
    const double slope = ReadBeFloat(values + 8);
    const double attack = ReadBeFloat(values + 20);
    const double release = ReadBeFloat(values + 24);
    CompressorSettings c;
    c.threshold = ReadBeFloat(values);
    c.ratio = 1.0 / (1.0 - slope);
    c.attackMs = -1.0 / std::log(1.0 - attack) / kSamplesPerMs;
    c.releaseMs = -1.0 / std::log(1.0 - release) / kSamplesPerMs;
    return c;
}

std::optional<GainPairKind> GainPairKindOfGroup(int group) {
    if (group == 1) {
        return GainPairKind::Microphone;
    }
    if (group >= 5 && group <= 12) {
        return GainPairKind::Output;
    }
    return std::nullopt;
}

float GainPairG1(double levelDb) {
    return static_cast<float>(std::pow(10.0, levelDb / 20.0));
}

// A quadratic bends the level before the usual dB conversion: -20 dB becomes 0.904 - 15.998 =
// -15.094, a factor of about 0.176 where GainPairG1() gives 0.1. At 0 dB both are 1.
float GainPairG2(double levelDb) {
    const double shaped = 0.0022594517 * levelDb * levelDb + 0.799902 * levelDb;
    return static_cast<float>(std::pow(10.0, shaped / 20.0));
}

std::array<uint8_t, 4 * kGainPairValueCount> EncodeGainPair(double levelDb, GainPairKind kind) {
    const uint32_t g1 = std::bit_cast<uint32_t>(GainPairG1(levelDb));
    const uint32_t g2 = std::bit_cast<uint32_t>(GainPairG2(levelDb));
    const bool mic = kind == GainPairKind::Microphone;
    const uint32_t values[kGainPairValueCount] = {
        g1, g2, mic ? kMicrophoneK1 : kOutputK1, mic ? kMicrophoneK2 : kOutputK2, g1, g2};
    std::array<uint8_t, 4 * kGainPairValueCount> bytes{};
    for (size_t i = 0; i < kGainPairValueCount; ++i) {
        WriteBe32(bytes.data() + 4 * i, values[i]);
    }
    return bytes;
}

std::array<uint8_t, 4 * kDelayModeValueCount> EncodeDelayMode(int mode) {
    std::array<uint8_t, 4 * kDelayModeValueCount> bytes{};
    WriteBeFloat(bytes.data(), 1.0f);
    WriteBeFloat(bytes.data() + 4, mode != 0 ? 0.0f : 1.0f);
    return bytes;
}

// Mode 1 is recognised by a second value of 0; other values read as mode 0. A mode such as 5
// therefore comes back as 1.
int DecodeDelayMode(const uint8_t* values) {
    return ReadBeFloat(values + 4) * 100.0f == 0.0f ? 1 : 0;
}

FrequencyShifterWire EncodeFrequencyShift(int shiftHz) {
    FrequencyShifterWire wire;
    // 0 would divide by zero below; the page already treats it as off.
    wire.off = shiftHz <= 1;
    wire.flag = IntWire(wire.off ? 1 : 0);
    if (!wire.off) {
        wire.coefficient =
            FloatWire(static_cast<float>(2.0 * std::numbers::pi * shiftHz / kSampleRateHz));
        // The delay shrinks as the shift grows: 5 Hz gives 50 - 25 = 25 ms, and 10 Hz gives 0.
        wire.delay = IntWire(DelaySamples(250.0 / shiftHz - 25.0));
    }
    return wire;
}

int DecodeFrequencyShift(const uint8_t* coefficient, const uint8_t* flag) {
    if (flag[3] != 0) {
        return 1;
    }
    const double c = ReadBeFloat(coefficient);
    // After single-precision storage a shift of 5 may compute as 4.9999998; the 0.001 lifts it
    // over the whole number so that truncation does not give 4.
    return SaturatingTrunc(c * kSampleRateHz / (2.0 * std::numbers::pi) + 0.001);
}

double DecodeQCode(uint16_t code) {
    // code / 1000 is what the code means, but for some codes (2001 among them) its single
    // precision product with 1000 falls a hair below the code and the encoder's truncation
    // would give code - 1. The nearest float above then stands for the code: it reads the same
    // to three decimals, and encoding it gives the code back.
    const double exact = code / 1000.0;
    float q = static_cast<float>(exact);
    const auto target = static_cast<float>(code);
    // Repeats the encoder's own calculation and steps up one representable float at a time until
    // it yields the code again.
    while (std::trunc(q * 1000.0f) < target) {
        q = std::nextafter(q, std::numeric_limits<float>::infinity());
    }
    return std::trunc(static_cast<float>(exact) * 1000.0f) == target ? exact : double{q};
}

EqBandRecord EncodeEqBand(const EqBand& band) {
    EqBandRecord record{};
    // Stores tenths above -15 dB. The 0.05 turns truncation into rounding: -3.04 gives 12.01 * 10
    // = 120.1, stored as 120, which decodes to -3.0. Lower gains than -15 dB end at 0 through
    // Field16().
    WriteBe16(record.data(), Field16(std::trunc((band.gainDb + 0.05 + 15.0) * 10.0)));
    WriteBe16(record.data() + 2, Field16(band.frequencyHz));
    // The processor's own tools take this product in single precision; doing the same keeps
    // Q 1.41 at 1410 rather than 1409.
    const float qCode = static_cast<float>(band.q) * 1000.0f;
    WriteBe16(record.data() + 4, Field16(std::trunc(qCode)));
    record[6] = band.type;
    return record;
}

EqBand DecodeEqBand(const uint8_t* record) {
    EqBand band;
    band.gainDb = ReadBe16(record) / 10.0 - 15.0;
    band.frequencyHz = ReadBe16(record + 2);
    band.q = DecodeQCode(ReadBe16(record + 4));
    band.type = record[6];
    return band;
}

// Bit 7 holds the sign and the rest the tenths, up to 12.7: -2.5 becomes 25 with the sign bit set,
// 0x99. The limit also catches infinity, and NaN returns early because it cannot be cast to a
// byte.
uint8_t EncodeTenths(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double magnitude = std::trunc((std::fabs(value) + 0.05) * 10.0);
    const auto code = static_cast<uint8_t>(std::min(magnitude, 127.0));
    return value < 0.0 ? static_cast<uint8_t>(code | 0x80) : code;
}

double DecodeTenths(uint8_t byte) {
    const double magnitude = (byte & 0x7F) / 10.0;
    return (byte & 0x80) != 0 ? -magnitude : magnitude;
}

// The room is in whole metres, the coordinates in tenths. Source k uses bytes 4 + 2k and 5 + 2k,
// so source 3 lies at 10 and 11. DecodeLocationBlockBytes() relies on the same offsets, and a
// coordinate beyond 12.7 comes back as 12.7.
std::array<uint8_t, kLocationBlockBytes> EncodeLocationBlock(const LocationValues& values) {
    std::array<uint8_t, kLocationBlockBytes> block{};
    block[0] = static_cast<uint8_t>(std::clamp(values.roomWidthM, 0, 255));
    block[1] = static_cast<uint8_t>(std::clamp(values.roomLengthM, 0, 255));
    block[2] = EncodeTenths(values.listener.x);
    block[3] = EncodeTenths(values.listener.y);
    for (size_t k = 0; k < kLocationSourceCount; ++k) {
        block[4 + 2 * k] = EncodeTenths(values.sources[k].x);
        block[5 + 2 * k] = EncodeTenths(values.sources[k].y);
    }
    return block;
}

LocationValues DecodeLocationBlockBytes(const uint8_t* block) {
    LocationValues values;
    values.roomWidthM = block[0];
    values.roomLengthM = block[1];
    values.listener = {DecodeTenths(block[2]), DecodeTenths(block[3])};
    for (size_t k = 0; k < kLocationSourceCount; ++k) {
        values.sources[k] = {DecodeTenths(block[4 + 2 * k]), DecodeTenths(block[5 + 2 * k])};
    }
    return values;
}

}  // namespace dsptuner
