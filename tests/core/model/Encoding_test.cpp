/*
 * Checks the conversions between model values and their big-endian bytes, in both directions:
 * single values, equaliser records, compressors, gain pairs, delay modes, the frequency shifter
 * and the location block. Encoders are compared with literal bytes, and decoders are mostly fed
 * literals too, so a matching error in both directions cannot cancel out. Loops over whole ranges
 * cover the cases where rounding could lose a value. Other cases pin what happens to input that is
 * out of range or not a number.
 */
#include "core/model/Encoding.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;

// Turns any of the fixed-size results into a vector, so that it can be compared with what Bytes
// returns.
template <class Container>
std::vector<uint8_t> Vec(const Container& c) {
    return std::vector<uint8_t>(c.begin(), c.end());
}

// decoded is separate from model because some encodings lose information: a Byte of 300 reads back
// as 255, and None reads back as 0.
struct ValueCase {
    Encoding encoding;
    double model;
    const char* wire;
    double decoded;
};

// Bytes computed by hand (IEEE 754 single precision, big-endian).
TEST(EncodingTest, SingleValuesRoundTripThroughTheirDocumentedBytes) {
    // Centi divides by 100 and adds 0.0000001 unless the value is 0, so 50 becomes 0.5000001 and
    // -100 becomes -0.9999999. Tenk divides by 10000 with no offset. Delay counts 48 samples per
    // millisecond: 247 x 48 = 11856.
    const ValueCase cases[] = {
        {Encoding::Centi, 29, "3E947AE5", 29},      // float nearest 0.2900001
        {Encoding::Centi, 50, "3F000002", 50},      // 0.5000001
        {Encoding::Centi, 0, "00000000", 0},        // exactly 0.0, no offset
        {Encoding::Centi, 201, "4000A3D7", 201},    // 2.0099999 x 100 truncates to 200
        {Encoding::Centi, -100, "BF7FFFFE", -100},  // phase: -0.9999999 x 100 truncates to -99
        {Encoding::Tenk, 7, "3A378034", 7},         // 0.00069999998 x 10000 truncates to 6
        {Encoding::Tenk, 20, "3B03126F", 20},      {Encoding::Byte, 11, "0000000B", 11},
        {Encoding::Byte, 300, "000000FF", 255},   // held at the byte's range
        {Encoding::Delay, 247, "00002E50", 247},  // 11856 samples
        {Encoding::Delay, 2, "00000060", 2},      // 96 samples
        {Encoding::Float, 200, "43480000", 200},   {Encoding::Float, -25, "C1C80000", -25},
        {Encoding::None, 5, "00000000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(EncodingName(c.encoding)) + " " + std::to_string(c.model));
        const WireValue wire = EncodeValue(c.encoding, c.model);
        EXPECT_EQ(Vec(wire), Bytes(c.wire));
        // Decodes the literal, not the bytes just encoded, so each direction is checked on its
        // own.
        EXPECT_EQ(DecodeValue(c.encoding, Bytes(c.wire).data()), c.decoded);
    }
}

// Rounding on decode must make every integer model value survive a write and a read-back.
TEST(EncodingTest, EveryCentiAndTenkValueReadsBackUnchanged) {
    // ASSERT stops at the first bad value; EXPECT could print tens of thousands of failures.
    for (int v = -20000; v <= 20000; ++v) {
        const WireValue centi = EncodeValue(Encoding::Centi, v);
        ASSERT_EQ(DecodeValue(Encoding::Centi, centi.data()), v) << "centi " << v;
        const WireValue tenk = EncodeValue(Encoding::Tenk, v);
        ASSERT_EQ(DecodeValue(Encoding::Tenk, tenk.data()), v) << "tenk " << v;
    }
}

TEST(EncodingTest, CorruptFloatsDecodeWithoutUndefinedConversions) {
    // Converting a NaN, an infinity or a float too large for int is undefined in C++, so the
    // decoder has to handle them first: NaN gives 0 and the others stop at the limits of int.
    EXPECT_EQ(DecodeValue(Encoding::Centi, Bytes("7FC00000").data()), 0);  // NaN
    EXPECT_EQ(DecodeValue(Encoding::Centi, Bytes("7F800000").data()), INT_MAX);
    EXPECT_EQ(DecodeValue(Encoding::Tenk, Bytes("FF800000").data()), INT_MIN);
    // 0xFFFFFFA0 is -96 as a signed number, and -96 / 48 = -2 ms. Read as unsigned it would be a
    // huge delay.
    EXPECT_EQ(DecodeValue(Encoding::Delay, Bytes("FFFFFFA0").data()), -2.0);  // signed samples
    EXPECT_EQ(SaturatingTrunc(1e300), INT_MAX);
}

TEST(EncodingTest, DelaySamplesRoundHalfUp) {
    EXPECT_EQ(DelaySamples(247), 11856);
    EXPECT_EQ(DelaySamples(0.01), 0);   // 0.48 samples
    EXPECT_EQ(DelaySamples(0.011), 1);  // 0.528 samples
    EXPECT_FLOAT_EQ(DelayMilliseconds(1200), 25.0f);
}

TEST(EncodingTest, EqBandRecords) {
    // The factory band: 0 dB, 25 Hz, Q 1.414, peaking.
    const auto factory = Bytes("00 96 00 19 05 86 01");
    // The record holds three big-endian 16-bit fields and a type byte. The gain code is (dB + 15)
    // x 10, so 0x0096 = 150 is 0 dB; 0x0019 is 25 Hz; 0x0586 = 1414 is Q x 1000.
    const EqBand band = DecodeEqBand(factory.data());
    EXPECT_EQ(band, (EqBand{0.0, 25, 1.414, 1}));
    EXPECT_EQ(Vec(EncodeEqBand(band)), factory);

    struct Case {
        EqBand band;
        const char* record;
    };
    // The gain code rounds to the nearest: -3.04 dB gives 119.6 and becomes 120, -3.06 dB gives
    // 119.4 and becomes 119. In the last case -40 dB would give -250 and is held at 0.
    const Case cases[] = {
        {{-15.0, 1000, 1.0, 1}, "0000 03E8 03E8 01"},
        {{15.0, 1000, 1.0, 1}, "012C 03E8 03E8 01"},
        {{-3.04, 1000, 1.41, 1}, "0078 03E8 0582 01"},     // 120 = -3.0 dB; Q 1.41 -> 1410
        {{-3.06, 1000, 0.707, 2}, "0077 03E8 02C3 02"},    // 119 = -3.1 dB; Q 0.707 -> 707
        {{-40.0, 70000, 100.0, 20}, "0000 FFFF FFFF 14"},  // fields held in their 16-bit range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(Vec(EncodeEqBand(c.band)), Bytes(c.record));
    }
    EXPECT_DOUBLE_EQ(DecodeEqBand(Bytes("0000 03E8 03E8 01").data()).gainDb, -15.0);
    EXPECT_DOUBLE_EQ(DecodeEqBand(Bytes("012C 03E8 03E8 01").data()).gainDb, 15.0);
}

TEST(EncodingTest, EveryGainAndQCodeSurvivesDecodeAndEncode) {
    // Every 16-bit code of both fields: a copy or an undo that goes through the decoded band
    // must put the same bytes back. Q 2.001 (code 2001) was one of those that came back as 2000.
    int gainLost = 0;
    int qLost = 0;
    // The counter is wider than the code: a 16-bit one would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        EqBandRecord record{};
        WriteBe16(record.data(), static_cast<uint16_t>(code));
        WriteBe16(record.data() + 2, 1000);
        WriteBe16(record.data() + 4, static_cast<uint16_t>(code));
        record[6] = 1;
        const EqBandRecord again = EncodeEqBand(DecodeEqBand(record.data()));
        // Losses are counted, not reported one by one, so a failure prints one number for each
        // field.
        gainLost += ReadBe16(again.data()) != code ? 1 : 0;
        qLost += ReadBe16(again.data() + 4) != code ? 1 : 0;
    }
    EXPECT_EQ(gainLost, 0);
    EXPECT_EQ(qLost, 0);
    // The decoded Q still reads as its code to three decimals.
    EXPECT_NEAR(DecodeQCode(2001), 2.001, 1e-6);
    // An exact comparison, unlike the one above: 2001 may decode slightly off 2.001 as long as it
    // encodes back to 2001, but 1410 has to give 1.41 itself.
    EXPECT_EQ(DecodeQCode(1410), 1.41);
}

TEST(EncodingTest, CompressorLayout) {
    // 0, 0, 1 - 1/30, 20, 0.05, 1 - exp(-1/48), 1 - exp(-1/4800)
    const auto output = EncodeCompressor({0.0f, 30, 1, 100});
    EXPECT_EQ(Vec(output), Bytes("00000000 00000000 3F777777 41A00000 3D4CCCCD 3CA8E6B3 395A6E3A"));
    // Ratio 4 is stored as 1 - 1/4 = 0.75. Times become sample counts inside 1 - exp(-1/n): 60 ms
    // is 2880 samples and 600 ms is 28800.
    const auto music = EncodeCompressor({-10.0f, 4, 60, 600});
    EXPECT_EQ(Vec(music), Bytes("C1200000 00000000 3F400000 41A00000 3D4CCCCD 39B6034A 3811A20E"));

    const CompressorSettings back = DecodeCompressor(music.data());
    EXPECT_EQ(back.threshold, -10.0f);
    EXPECT_DOUBLE_EQ(back.ratio, 4.0);
    // The coefficients for long times are tiny, and single precision keeps few digits of 1 -
    // exp(-1/n), so the times come back only approximately. The tolerance is relative to the time.
    EXPECT_NEAR(back.attackMs, 60, 60 * 1e-3);
    EXPECT_NEAR(back.releaseMs, 600, 600 * 1e-3);
    const CompressorSettings outBack = DecodeCompressor(output.data());
    // 0.75 is exact in a float, so ratio 4 came back exactly; 1 - 1/30 is not, and inverting it
    // magnifies the rounding error.
    EXPECT_NEAR(outBack.ratio, 30, 30 * 1e-4);
    EXPECT_NEAR(outBack.attackMs, 1, 1e-4);
    EXPECT_NEAR(outBack.releaseMs, 100, 100 * 1e-3);
}

TEST(EncodingTest, GainPairCarriesTheFixedBytesOfItsGroup) {
    // Of the six floats, the first two follow the gain and are repeated as the last two; the
    // middle two come from the kind of group. At 0 dB both gains are 1.0.
    EXPECT_EQ(Vec(EncodeGainPair(0, GainPairKind::Microphone)),
              Bytes("3F800000 3F800000 3F7D554A BFFEA8DC 3F800000 3F800000"));
    // -6 dB: 10^(-0.3) and 10^((0.0022594517 x 36 - 4.799412) / 20)
    EXPECT_EQ(Vec(EncodeGainPair(-6, GainPairKind::Output)),
              Bytes("3F004DCE 3F14B56D 3F7EFF25 BFFF7EF1 3F004DCE 3F14B56D"));

    EXPECT_EQ(GainPairKindOfGroup(1), GainPairKind::Microphone);
    EXPECT_EQ(GainPairKindOfGroup(5), GainPairKind::Output);
    EXPECT_EQ(GainPairKindOfGroup(12), GainPairKind::Output);
    // 4 and 13 lie just outside the two output groups tested above, 5 and 12, and have no gain
    // pair.
    EXPECT_FALSE(GainPairKindOfGroup(4).has_value());
    EXPECT_FALSE(GainPairKindOfGroup(13).has_value());
}

TEST(EncodingTest, DelayModeValues) {
    // The first float is 1.0 in all three cases and the second is 1.0 for mode 0 alone. Mode 7
    // therefore has the same bytes as mode 1 and would read back as 1.
    EXPECT_EQ(Vec(EncodeDelayMode(0)), Bytes("3F800000 3F800000"));
    EXPECT_EQ(Vec(EncodeDelayMode(1)), Bytes("3F800000 00000000"));
    EXPECT_EQ(Vec(EncodeDelayMode(7)), Bytes("3F800000 00000000"));
    EXPECT_EQ(DecodeDelayMode(Bytes("3F800000 3F800000").data()), 0);
    EXPECT_EQ(DecodeDelayMode(Bytes("3F800000 00000000").data()), 1);
    // Negative zero equals zero as a float but not byte for byte, so the decoder must compare
    // values.
    EXPECT_EQ(DecodeDelayMode(Bytes("3F800000 80000000").data()), 1);  // -0.0
}

TEST(EncodingTest, FrequencyShifter) {
    // A shift of 1 stands for off, and 0 is treated the same way.
    const FrequencyShifterWire off = EncodeFrequencyShift(1);
    EXPECT_TRUE(off.off);
    EXPECT_EQ(Vec(off.flag), Bytes("00000001"));
    EXPECT_TRUE(EncodeFrequencyShift(0).off);  // no division by zero

    // 8 Hz: 2 pi 8 / 48000, and (250 / 8 - 25) ms = 6.25 ms = 300 samples.
    const FrequencyShifterWire eight = EncodeFrequencyShift(8);
    EXPECT_FALSE(eight.off);
    EXPECT_EQ(Vec(eight.flag), Bytes("00000000"));
    EXPECT_EQ(Vec(eight.coefficient), Bytes("3A89421E"));
    EXPECT_EQ(Vec(eight.delay), Bytes("0000012C"));
    // 5 Hz: 25 ms = 1200 samples.
    EXPECT_EQ(Vec(EncodeFrequencyShift(5).delay), Bytes("000004B0"));

    // The decoder needs the coefficient and the flag, not the delay. It must round: the printed
    // factory value used below works out slightly under 5 Hz, and truncation would give 4.
    EXPECT_EQ(DecodeFrequencyShift(Bytes("3A89421E").data(), Bytes("00000000").data()), 8);
    // The float nearest 0.000654498, as the documentation prints the factory value.
    EXPECT_EQ(DecodeFrequencyShift(Bytes("3A2B929E").data(), Bytes("00000000").data()), 5);
    // The flag takes precedence: the coefficient still says 8 Hz, but the result is the off value,
    // 1.
    EXPECT_EQ(DecodeFrequencyShift(Bytes("3A89421E").data(), Bytes("00000001").data()), 1);
}

TEST(EncodingTest, TenthsAreSignMagnitude) {
    // The top bit is the sign and the low seven bits are the size in tenths, so -1.0 is 0x80 + 10
    // = 0x8A. Sizes round to the nearest tenth and stop at 127, which is 12.7.
    const std::pair<double, uint8_t> cases[] = {
        {0.0, 0x00},  {1.0, 0x0A},   {-1.0, 0x8A}, {-0.5, 0x85}, {0.5, 0x05},
        {0.29, 0x03}, {-0.26, 0x83}, {12.7, 0x7F}, {20.0, 0x7F}, {-20.0, 0xFF},
    };
    for (const auto& [value, byte] : cases) {
        EXPECT_EQ(EncodeTenths(value), byte) << value;
    }
    EXPECT_DOUBLE_EQ(DecodeTenths(0x8A), -1.0);
    EXPECT_DOUBLE_EQ(DecodeTenths(0x7F), 12.7);
    EXPECT_DOUBLE_EQ(DecodeTenths(0x85), -0.5);
}

TEST(EncodingTest, LocationBlockBothWays) {
    // Twenty bytes: room width and length, then x and y for the listener and for each of eight
    // sources, in signed tenths.
    const auto documented = Bytes("04 04 00 00 8A 0A 00 0A 0A 0A 8A 8A 00 8A 0A 8A 85 00 05 00");
    EXPECT_EQ(Vec(EncodeLocationBlock(kDefaultLocation)), documented);
    EXPECT_EQ(DecodeLocationBlockBytes(documented.data()), kDefaultLocation);

    LocationValues v;
    v.roomWidthM = 300;  // held at 255
    v.roomLengthM = 7;
    v.listener = {2.5, -3.1};
    v.sources[7] = {-12.7, 0.04};
    const auto block = EncodeLocationBlock(v);
    // 2.5 is 25 = 0x19, and -3.1 is 0x80 + 31 = 0x9F. In the last source, 0.04 rounds to no tenths
    // at all and gives 00.
    EXPECT_EQ(Vec(block), Bytes("FF 07 19 9F 0000 0000 0000 0000 0000 0000 0000 FF 00"));
}

}  // namespace
}  // namespace dsptuner
