/*
 * Tests the 3518-byte device image and the model derived from it. LoadDefaultImage fills the
 * image, ApplyDeviceImage copies its front part to the eq mirror and decodes the records into
 * panel values, compressors, delay modes and location, and StoreParam and StoreParamRaw write back
 * into the records. The EQ bands fill bytes 0 to 1357, the location data and bass boost come next,
 * and the parameter records run from 1422 to the end.
 */
#include "core/model/DeviceImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/common/Trace.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;

std::vector<uint8_t> Slice(const ParamModel& m, size_t offset, size_t length) {
    return std::vector<uint8_t>(m.image.begin() + offset, m.image.begin() + offset + length);
}

// Overwrites as many image bytes as the hex text spells and touches no derived field, so
// ApplyDeviceImage has to run before the model shows the change.
void Put(ParamModel& m, size_t offset, const char* hex) {
    const auto bytes = Bytes(hex);
    std::copy(bytes.begin(), bytes.end(), m.image.begin() + offset);
}

class DefaultImageTest : public testing::Test {
protected:
    void SetUp() override { LoadDefaultImage(model); }
    ParamModel model;
};

// Walks the parameter area by the records' own count bytes, without the table.
TEST_F(DefaultImageTest, ParameterAreaIs232RecordsEndingAtTheImageEnd) {
    // A record is a group byte, a parameter byte, a count byte and count values of four bytes. The
    // step is therefore 3 + 4 * count: 7 bytes for one value, 31 for the seven values of a
    // compressor. One wrong count would make later headers land on data, which the group checks
    // and the final offset are there to catch.
    size_t at = 1422;
    int records = 0;
    int lastGroup = 1;
    std::map<std::pair<int, int>, std::vector<uint8_t>> values;
    while (at < 3518) {
        const int group = model.image[at];
        const int param = model.image[at + 1];
        const size_t count = model.image[at + 2];
        ASSERT_GE(group, lastGroup) << "at " << at;
        ASSERT_LE(group, 14) << "at " << at;
        ASSERT_GE(count, 1u) << "at " << at;
        values[{group, param}] = Slice(model, at + 3, 4 * count);
        lastGroup = group;
        at += 3 + 4 * count;
        ++records;
    }
    EXPECT_EQ(at, 3518u);
    EXPECT_EQ(records, 232);

    // Factory values, hand-encoded.
    const std::pair<std::pair<int, int>, const char*> expected[] = {
        {{1, 4}, "3F800001"},   // centi 100 -> 1.0000001
        {{1, 8}, "3B03126F"},   // tenk 20
        {{1, 14}, "3F000002"},  // centi 50 -> 0.5000001
        {{1, 13}, "00000000"},  // centi 0 is exactly 0.0
        {{1, 38}, "3A2B92A6"},  // 2 pi 5 / 48000
        {{1, 39}, "000004B0"},  // 1200 samples
        {{1, 41}, "3F800000"},
        {{1, 43}, "00000001"},
        {{1, 44}, "3F800000 3F800000 3F7D554A BFFEA8DC 3F800000 3F800000"},
        {{2, 10}, "00000060"},  // 96 samples
        {{2, 11}, "00002E50"},  // 11856 samples
        {{4, 14}, "00000000 00000000 3F400000 41A00000 3D4CCCCD 39B6034A 3811A20E"},
        {{4, 16}, "00000000"},
        {{4, 17}, "C1C80000"},  // -25.0
        {{4, 21}, "00000005"},  // pitch 0
        {{4, 23}, "0000000B"},
        {{5, 16}, "00000001"},
        {{6, 16}, "00000000"},
        {{7, 16}, "00000007"},
        {{12, 16}, "00000002"},
        {{5, 17}, "3F800000 00000000"},
        {{8, 27}, "00000000 00000000 3F777777 41A00000 3D4CCCCD 3CA8E6B3 395A6E3A"},
        {{12, 29}, "3F800000 3F800000 3F7EFF25 BFFF7EF1 3F800000 3F800000"},
        {{13, 10}, "00000000 00000000 3F777777 41A00000 3D4CCCCD 3CA8E6B3 395A6E3A"},
        {{14, 0}, "43480000"},
        {{14, 5}, "40A00000"},
        {{14, 11}, "00000001"},
    };
    for (const auto& [key, hex] : expected) {
        SCOPED_TRACE(testing::Message() << "(" << key.first << ", " << key.second << ")");
        ASSERT_TRUE(values.count(key));
        EXPECT_EQ(values[key], Bytes(hex));
    }
}

TEST_F(DefaultImageTest, EqSetsAndExtensionArea) {
    struct Band {
        int set, band;
        const char* record;
    };
    const Band bands[] = {
        {0, 0, "0096 0019 0586 01"},    // 0 dB, 25 Hz, Q 1.414, peaking
        {0, 8, "0096 03E6 0586 01"},    // 998 Hz
        {1, 14, "0096 3E80 0586 01"},   // 16000 Hz
        {2, 6, "0096 1388 02C3 02"},    // 5000 Hz, Q 0.707, type 2
        {3, 0, "0096 00C8 02C3 03"},    // 200 Hz, type 3
        {3, 6, "00B4 1388 02C3 05"},    // +3 dB
        {4, 0, "0096 0078 02C3 03"},    // 120 Hz
        {4, 6, "005A 1388 02C3 05"},    // -6 dB
        {5, 6, "0078 0BB8 02C3 05"},    // 3000 Hz, -3 dB
        {6, 9, "0096 3E80 0586 01"},    // 16000 Hz
        {6, 10, "0096 0064 02C3 02"},   // 100 Hz low-pass
        {7, 12, "0096 3E80 0586 01"},   // fourth 16000 Hz band
        {7, 13, "0096 01F4 02C3 01"},   // 500 Hz
        {14, 14, "0096 03E8 02C3 01"},  // 1000 Hz
        {11, 9, "0096 3E80 0586 01"},   // channel 5: ordinary
        {12, 8, "0096 1F40 0586 01"},   // channel 6: 8000 Hz, then the subwoofer bands
        {12, 9, "0096 0064 02C3 12"},  {12, 10, "0096 0064 02C3 14"}, {12, 11, "0096 0064 02C3 01"},
        {12, 12, "0096 0064 02C3 01"}, {15, 4, "0096 01F4 0586 01"},  // last record, ends at 1358
    };
    // A band takes seven bytes: gain, frequency and Q as big-endian 16-bit words, then the type.
    // Gain is stored in tenths of a dB above -15 dB, so 0x00B4 = 180 is +3 dB and 0x005A = 90 is
    // -6 dB; Q is in thousandths, so 0x02C3 = 707 is 0.707.
    for (const auto& b : bands) {
        SCOPED_TRACE(testing::Message() << "set " << b.set << " band " << b.band);
        const auto address = EqBandAddress(b.set, b.band);
        ASSERT_TRUE(address.has_value());
        EXPECT_EQ(Slice(model, *address, 7), Bytes(b.record));
    }
    // Every one of the 194 slots holds a band.
    for (size_t at = 0; at < 1358; at += 7) {
        EXPECT_NE(model.image[at + 2] | model.image[at + 3], 0) << "band record at " << at;
    }
    EXPECT_EQ(Slice(model, 1358, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(Slice(model, 1390, 20),
              Bytes("04 04 00 00 8A 0A 00 0A 0A 0A 8A 8A 00 8A 0A 8A 85 00 05 00"));
    EXPECT_EQ(Slice(model, 1410, 12), std::vector<uint8_t>(12, 0));
}

TEST(EqBandAddressTest, SetOffsetPlusSevenPerBand) {
    // Sets differ in length: 15 bands in sets 0 and 1, 7 in sets 2 to 5, 11 in set 6, 15 in sets 7
    // to 14 and 5 in set 15. Set 6 thus starts at 2 * 105 + 4 * 49 = 406, and its band 10 at 406 +
    // 70 = 476.
    EXPECT_EQ(EqBandAddress(0, 0), 0u);
    EXPECT_EQ(EqBandAddress(1, 1), 112u);
    EXPECT_EQ(EqBandAddress(6, 10), 476u);
    EXPECT_EQ(EqBandAddress(7, 0), 483u);
    EXPECT_EQ(EqBandAddress(14, 14), 1316u);
    EXPECT_EQ(EqBandAddress(15, 4), 1351u);
    // An index past its own set's length must give no address, as the sum would land in the next
    // set: set 6 band 11 would be 483, the start of set 7.
    EXPECT_FALSE(EqBandAddress(0, 15).has_value());
    EXPECT_FALSE(EqBandAddress(6, 11).has_value());
    EXPECT_FALSE(EqBandAddress(16, 0).has_value());
    EXPECT_FALSE(EqBandAddress(-1, 0).has_value());
    EXPECT_FALSE(EqBandAddress(2, -1).has_value());
}

TEST_F(DefaultImageTest, ApplyDerivesTheFactoryModel) {
    model.eq[1416] = 0xAA;  // after the locate code: not part of the copy
    ApplyDeviceImage(model);

    EXPECT_TRUE(std::equal(model.eq.begin(), model.eq.begin() + 1415, model.image.begin()));
    EXPECT_EQ(model.eq[1416], 0xAA);
    EXPECT_EQ(model.value(1, 14), 50);
    EXPECT_EQ(model.value(1, 8), 20);
    EXPECT_EQ(model.value(1, 39), 25.0);
    EXPECT_EQ(model.value(2, 11), 247.0);
    EXPECT_EQ(model.value(4, 23), 11);
    EXPECT_EQ(model.value(5, 25), 100);
    EXPECT_EQ(model.value(7, 16), 7);
    EXPECT_EQ(model.value(14, 2), 1500.0);
    EXPECT_FALSE(model.value(4, 21).has_value());
    EXPECT_FALSE(model.value(1, 44).has_value());

    for (size_t c = 0; c < 9; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(model.compressors[c].threshold, 0.0f);
        // Ratio and times are recovered from rounded floats, hence the tolerances. The third value
        // of a compressor record holds 1 - 1/ratio: 0x3F777777 is 0.96667, which gives 30, and
        // 0x3F400000 is 0.75, which gives 4.
        EXPECT_NEAR(model.compressors[c].ratio, 30, 1e-3);
        EXPECT_NEAR(model.compressors[c].attackMs, 1, 1e-3);
        EXPECT_NEAR(model.compressors[c].releaseMs, 100, 0.1);
    }
    EXPECT_NEAR(model.musicLevelControl.ratio, 4, 1e-6);
    EXPECT_NEAR(model.musicLevelControl.attackMs, 60, 0.1);
    EXPECT_NEAR(model.musicLevelControl.releaseMs, 600, 1);
    for (int mode : model.delayModes) {
        EXPECT_EQ(mode, 1);  // the factory second value 0.0 is whole-channel delay
    }
    EXPECT_EQ(model.pitchPosition, 0);
    EXPECT_EQ(model.frequencyShiftHz[0], 5);
    EXPECT_EQ(model.frequencyShiftHz[1], 5);
    EXPECT_EQ(model.bassBoostDb, 0);
    EXPECT_EQ(model.location, kDefaultLocation);
}

TEST_F(DefaultImageTest, ApplyReadsAModifiedImage) {
    Put(model, 1450 + 3, "3A378034");                      // (1, 8) noise gate 7
    // Group 5 starts at byte 2130 and the output groups are 153 bytes apart; the next term is the
    // record's place in its group, and + 3 skips the header. This record is at 2130 + 153 + 74 =
    // 2357, with its value at 2360.
    Put(model, 2130 + 153 + 74 + 3, "BF7FFFFE");           // (6, 25) phase -100
    Put(model, 2130 + 25 + 3, "00002E50");                 // (5, 18) 247 ms
    Put(model, 2130 + 153 + 14 + 3, "3F800000 3F800000");  // (6, 17) high-frequency delay
    Put(model, 2130 + 153 * 2 + 88 + 3,  // (7, 27) compressor -10 dB, 4:1, 60 ms, 600 ms
        "C1200000 00000000 3F400000 41A00000 3D4CCCCD 39B6034A 3811A20E");
    // Pitch position 0 is stored as 5, so 8 means +3.
    Put(model, 1997 + 3, "00000008");    // pitch +3
    Put(model, 1410, "C0D00000");        // bass boost -6.5 dB
    Put(model, 1390, "06");              // room width 6 m
    Put(model, 1569 + 3, "00000001");    // shifter A off
    Put(model, 1659 + 3, "3A89421E");    // shifter B at 8 Hz
    Put(model, 7, "0078 0BB8 02C3 05");  // microphone A band 1
    Put(model, 3511 + 3, "00000000");    // last record: exciter off

    ApplyDeviceImage(model);

    EXPECT_EQ(model.value(1, 8), 7);
    EXPECT_EQ(model.value(6, 25), -100);
    EXPECT_EQ(model.value(5, 18), 247.0);
    EXPECT_EQ(model.value(14, 11), 0);
    EXPECT_EQ(model.delayModes[0], 1);
    // The second value of 1.0 turns the mode from 1 to 0; group 5 was left alone and keeps 1.
    EXPECT_EQ(model.delayModes[1], 0);
    EXPECT_EQ(model.compressors[2].threshold, -10.0f);
    EXPECT_NEAR(model.compressors[2].ratio, 4, 1e-6);
    EXPECT_NEAR(model.compressors[2].attackMs, 60, 0.1);
    EXPECT_NEAR(model.compressors[1].ratio, 30, 1e-3);
    EXPECT_EQ(model.pitchPosition, 3);
    // -6.5 dB is cut toward zero, where rounding down would give -7.
    EXPECT_EQ(model.bassBoostDb, -6);
    EXPECT_EQ(model.location.roomWidthM, 6);
    // The shifter that is off reads as 1 rather than 0, while 0x3A89421E is 2 pi 8 / 48000 and
    // reads as 8 Hz.
    EXPECT_EQ(model.frequencyShiftHz[0], 1);
    EXPECT_EQ(model.frequencyShiftHz[1], 8);
    const auto band = ReadEqBand(model, 0, 1);
    ASSERT_TRUE(band.has_value());
    EXPECT_EQ(*band, (EqBand{-3.0, 3000, 0.707, 5}));
}

std::vector<std::string> g_traces;
void CollectTrace(const std::string& line) {
    g_traces.push_back(line);
}

// An entry that claims an encoding but lacks a reference must not stop the entries after it
// from being decoded.
TEST(ApplyParamValuesTest, SkipsAnEntryWithoutReferencesAndGoesOn) {
    ParamModel model;
    LoadDefaultImage(model);
    model.values.fill(-1);
    const ParamEntry table[] = {
        {1, 14, 1, Encoding::Centi, 0, 1492, ""},
        {1, 15, 1, Encoding::Centi, 1, -1, ""},     // no record
        {1, 16, 1, Encoding::Centi, -1, 1506, ""},  // no model value
        {1, 38, 1, Encoding::None, -1, 1555, ""},   // raw: never converted
        {2, 11, 1, Encoding::Delay, 2, 1756, ""},
        {4, 23, 1, Encoding::Byte, 3, 2011, ""},
    };
    g_traces.clear();
    SetTraceEnabled(true);
    SetTraceSink(&CollectTrace);
    ApplyParamValues(model, table);
    // The sink is shared by the whole program; left in place, it would go on collecting during
    // later tests.
    SetTraceSink(nullptr);
    SetTraceEnabled(false);

    EXPECT_EQ(model.values[0], 50);
    EXPECT_EQ(model.values[1], -1);
    EXPECT_EQ(model.values[2], 247.0);
    EXPECT_EQ(model.values[3], 11);
    EXPECT_EQ(g_traces.size(), 2u);
}

TEST_F(DefaultImageTest, StoreParamEncodesIntoTheRecord) {
    ApplyDeviceImage(model);
    const auto before = model.image;

    const auto wire = StoreParam(model, 1, 14, 29);
    ASSERT_TRUE(wire.has_value());
    // Centi values are stored about 1e-7 above the plain quotient: 0.29 alone would be 0x3E947AE1.
    // The image holds the value at 1495, three bytes past the start of the record at 1492.
    EXPECT_EQ(std::vector<uint8_t>(wire->begin(), wire->end()), Bytes("3E947AE5"));
    EXPECT_EQ(Slice(model, 1495, 4), Bytes("3E947AE5"));
    EXPECT_EQ(model.value(1, 14), 29);

    const auto delay = StoreParam(model, 12, 18, 2.5);  // 120 samples
    ASSERT_TRUE(delay.has_value());
    EXPECT_EQ(Slice(model, 2130 + 153 * 7 + 25 + 3, 4), Bytes("00000078"));

    // No entry, no encoding, no record: nothing changes.
    auto expected = before;
    // The expected image is the old one with the two accepted writes patched in, so the comparison
    // catches a stray byte from the accepted calls as well as from the refused ones.
    std::copy(wire->begin(), wire->end(), expected.begin() + 1495);
    std::copy(delay->begin(), delay->end(), expected.begin() + 2130 + 153 * 7 + 28);
    EXPECT_FALSE(StoreParam(model, 4, 21, 3).has_value());
    EXPECT_FALSE(StoreParam(model, 1, 38, 8).has_value());
    EXPECT_FALSE(StoreParam(model, 4, 16, 1).has_value());
    EXPECT_FALSE(StoreParam(model, 99, 1, 1).has_value());
    EXPECT_EQ(model.image, expected);
    EXPECT_FALSE(model.setValue(4, 21, 3));
}

TEST_F(DefaultImageTest, StoreParamRawKeepsInsideTheRecord) {
    const auto compressor = EncodeCompressor({-10.0f, 4, 60, 600});
    EXPECT_TRUE(StoreParamRaw(model, 5, 27, compressor));
    EXPECT_EQ(Slice(model, 2130 + 88 + 3, 28),
              std::vector<uint8_t>(compressor.begin(), compressor.end()));

    const auto before = model.image;
    const auto eight = Bytes("3F800000 3F800000");
    // Eight bytes in a four-byte record would overwrite the header of the record behind it and
    // break the walk through the area.
    EXPECT_FALSE(StoreParamRaw(model, 5, 15, eight));              // one-value record: would spill
    EXPECT_FALSE(StoreParamRaw(model, 4, 21, Bytes("00000008")));  // no record reference
    EXPECT_FALSE(StoreParamRaw(model, 4, 38, Bytes("00000008")));  // no entry
    EXPECT_FALSE(StoreParamRaw(model, 5, 17, Bytes("3F8000")));    // not whole values
    EXPECT_EQ(model.image, before);

    EXPECT_EQ(RecordValues(model, 4, 17).size(), 4u);
    EXPECT_EQ(RecordValues(model, 5, 29).size(), 24u);
    EXPECT_TRUE(RecordValues(model, 4, 38).empty());
}

TEST(LocationTest, BlockAndLevelsInTheEqMirror) {
    ParamModel model;
    model.location = kDefaultLocation;
    // Source 6 takes bytes 16 and 17 of the block, as four bytes come first and a source takes
    // two. A coordinate is its tenths with bit 7 as the sign: -2.3 becomes 0x80 | 23 = 0x97 and
    // 0.7 becomes 0x07.
    model.location.sources[6] = {-2.3, 0.7};
    StoreLocationBlock(model);
    EXPECT_EQ(std::vector<uint8_t>(model.eq.begin() + 1390, model.eq.begin() + 1410),
              Bytes("04 04 00 00 8A 0A 00 0A 0A 0A 8A 8A 00 8A 0A 8A 97 07 05 00"));
    // Cleared so that the coordinates checked next can come only from the mirror.
    model.location = {};
    DecodeLocationBlock(model);
    EXPECT_DOUBLE_EQ(model.location.sources[6].x, -2.3);
    EXPECT_DOUBLE_EQ(model.location.sources[6].y, 0.7);

    StoreLocationLevelDb(model, 7, -3.0f);
    StoreLocationLevelDb(model, 8, 1.0f);  // no such channel
    // Levels are big-endian floats, four bytes a channel from 1358, so channel 7 ends at 1389; a
    // channel 8 would fall on the location block at 1390.
    EXPECT_EQ(std::vector<uint8_t>(model.eq.begin() + 1386, model.eq.begin() + 1390),
              Bytes("C0400000"));
    EXPECT_EQ(LocationLevelDb(model, 7), -3.0f);
    EXPECT_EQ(LocationLevelDb(model, 8), 0.0f);
}

}  // namespace
}  // namespace dsptuner
