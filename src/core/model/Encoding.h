#pragma once

// How the processor's memories store values: the 4-byte parameter encodings, the multi-value
// parameter layouts, the 7-byte EQ band record and the location block. Everything here is a pure
// function of its arguments, so the write operations, the apply step, the preset tools and the
// simulated processor all share one definition of every byte.
//
// All multi-byte numbers are big-endian; floats are IEEE 754 single precision. Decoders accept
// any bytes (a preset or a processor may hold anything): integer results saturate and a NaN
// becomes 0, so no decoder has undefined behaviour. Float results follow the formulas and can be
// infinite or NaN for corrupt bytes; convert them with SaturatingInt before using them as
// integers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/common/SampleRate.h"

namespace dsptuner {

// One 4-byte parameter value as it travels in a record and in command 9.
using WireValue = std::array<uint8_t, 4>;

uint32_t ReadBe32(const uint8_t* bytes);
void WriteBe32(uint8_t* bytes, uint32_t value);
float ReadBeFloat(const uint8_t* bytes);
void WriteBeFloat(uint8_t* bytes, float value);
uint16_t ReadBe16(const uint8_t* bytes);
void WriteBe16(uint8_t* bytes, uint16_t value);

WireValue FloatWire(float value);
WireValue IntWire(int32_t value);

// Rounds to the nearest integer, saturating at the int range; NaN gives 0.
int SaturatingInt(double value);
// Truncates towards zero, saturating at the int range; NaN gives 0.
int SaturatingTrunc(double value);
// A stored value made fit to be written again: a value that is not a finite number reads as 0,
// then the result is clamped to [lo, hi]. Every value a page carries from the model into a write
// passes through here, so damaged bytes from the processor or a preset never go back out.
double FiniteInRange(double value, double lo, double hi);

// ---- Single-value encodings ------------------------------------------------------------------

enum class Encoding : uint8_t {
    None,   // raw: written by a dedicated builder, never converted
    Centi,  // integer v <-> float v / 100
    Tenk,   // integer v <-> float v / 10000
    Float,  // float f, unchanged
    Byte,   // integer 0..255 in the lowest byte
    Delay,  // milliseconds <-> whole samples at 48 kHz
};

const char* EncodingName(Encoding encoding);

// The model value of every encoding is held as a double: whole numbers for centi, tenk and byte,
// a single-precision value for float and delay. Encoding None gives four zero bytes.
//
// centi: float(v / 100 + 0.0000001), exactly 0.0 for v = 0 (the processor reads the small
//        offset as protection against values that land just below a whole hundredth).
// tenk:  float(v / 10000).
// byte:  v clamped to 0..255 in the lowest byte.
// Integer encodings take the model value rounded to the nearest whole number.
// delay: trunc(ms x 48 + 0.5) samples, a signed 32-bit integer.
WireValue EncodeValue(Encoding encoding, double modelValue);

// centi and tenk round to the nearest integer: the encoder's float is at most half a unit away,
// and truncating would turn 7 into 6 or -100 into -99 on every read-back.
double DecodeValue(Encoding encoding, const uint8_t* wire);

int32_t DelaySamples(double milliseconds);
float DelayMilliseconds(int32_t samples);

// ---- Multi-value layouts ---------------------------------------------------------------------

inline constexpr size_t kCompressorValueCount = 7;
inline constexpr size_t kGainPairValueCount = 6;
inline constexpr size_t kDelayModeValueCount = 2;

struct CompressorSettings {
    float threshold = 0.0f;  // dB, stored as entered
    double ratio = 1.0;
    double attackMs = 1.0;
    double releaseMs = 1.0;
    bool operator==(const CompressorSettings&) const = default;
};

// threshold, 0, 1 - 1/ratio, 20.0, 0.05, 1 - exp(-1/(attack x 48)), 1 - exp(-1/(release x 48)).
std::array<uint8_t, 4 * kCompressorValueCount> EncodeCompressor(const CompressorSettings& c);
// Reads the 28 value bytes of a compressor record.
CompressorSettings DecodeCompressor(const uint8_t* values);

// The two fixed values k1, k2 of a gain pair differ between the microphone group and the output
// channel groups.
enum class GainPairKind : uint8_t { Microphone, Output };
// Group 1 -> Microphone, groups 5..12 -> Output, anything else none.
std::optional<GainPairKind> GainPairKindOfGroup(int group);

// g1, g2, k1, k2, g1, g2 for a level in dB.
std::array<uint8_t, 4 * kGainPairValueCount> EncodeGainPair(double levelDb, GainPairKind kind);
// The two gains of a level, g1 = 10^(x/20) and g2 = 10^((0.0022594517 x^2 + 0.799902 x) / 20).
float GainPairG1(double levelDb);
float GainPairG2(double levelDb);

// Output parameter 17: 1.0, then 1.0 for mode 0 (high-frequency delay) or 0.0 for any other mode
// (whole-channel delay).
std::array<uint8_t, 4 * kDelayModeValueCount> EncodeDelayMode(int mode);
// 1 when the second value x 100 is zero, else 0.
int DecodeDelayMode(const uint8_t* values);

// The three records of one microphone's frequency shifter. Shifts of 1 Hz and below switch the
// shifter off (the page shows "Off" for 0 and 1); then only the flag is meaningful.
struct FrequencyShifterWire {
    bool off = true;
    WireValue flag{};         // byte 1 when off, else 0
    WireValue coefficient{};  // float 2 pi f / 48000
    WireValue delay{};        // samples of (250 / f - 25) ms
};
FrequencyShifterWire EncodeFrequencyShift(int shiftHz);
// 1 when the flag is set, else trunc(coefficient x 48000 / (2 pi) + 0.001).
int DecodeFrequencyShift(const uint8_t* coefficient, const uint8_t* flag);

// ---- EQ band record --------------------------------------------------------------------------

inline constexpr size_t kEqBandRecordSize = 7;

struct EqBand {
    double gainDb = 0.0;
    int frequencyHz = 0;
    double q = 0.0;
    uint8_t type = 0;
    bool operator==(const EqBand&) const = default;
};

using EqBandRecord = std::array<uint8_t, kEqBandRecordSize>;

// gain code trunc((gain + 0.05 + 15) x 10) in double precision, frequency as is, Q code
// trunc(Q x 1000) with the product in single precision (so Q 1.41 gives 1410), type. Each field
// is kept inside its 16-bit range.
EqBandRecord EncodeEqBand(const EqBand& band);
// The Q a record's Q code stands for: code / 1000, or the nearest value above it that encodes
// back to the same code. Decoding then encoding a record gives every byte back.
double DecodeQCode(uint16_t code);
EqBand DecodeEqBand(const uint8_t* record);

// ---- Location block --------------------------------------------------------------------------

inline constexpr size_t kLocationSourceCount = 8;
inline constexpr size_t kLocationBlockBytes = 20;

struct LocationPoint {
    double x = 0.0;  // metres
    double y = 0.0;
    bool operator==(const LocationPoint&) const = default;
};

struct LocationValues {
    int roomWidthM = 0;
    int roomLengthM = 0;
    LocationPoint listener;
    std::array<LocationPoint, kLocationSourceCount> sources{};
    bool operator==(const LocationValues&) const = default;
};

// Sign-magnitude tenths: bit 7 the sign, bits 0..6 the magnitude; -12.7..+12.7, larger
// magnitudes are held at 12.7.
uint8_t EncodeTenths(double value);
double DecodeTenths(uint8_t byte);

std::array<uint8_t, kLocationBlockBytes> EncodeLocationBlock(const LocationValues& values);
LocationValues DecodeLocationBlockBytes(const uint8_t* block);

// Room 4 m by 4 m, listener at the centre, sources around it: the factory block and the
// location page's reset value.
inline constexpr LocationValues kDefaultLocation = {4,
                                                    4,
                                                    {0.0, 0.0},
                                                    {{{-1.0, 1.0},
                                                      {0.0, 1.0},
                                                      {1.0, 1.0},
                                                      {-1.0, -1.0},
                                                      {0.0, -1.0},
                                                      {1.0, -1.0},
                                                      {-0.5, 0.0},
                                                      {0.5, 0.0}}}};

}  // namespace dsptuner
