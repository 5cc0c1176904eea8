#include "core/model/ParamWrites.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/Encoding.h"
#include "core/model/Identity.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;
using ::testing::ElementsAre;

// Records the coalescing switch as it stood when each message went out.
class FlagRecordingTransport : public test::RecordingTransport {
public:
    explicit FlagRecordingTransport(Device& device) : m_device(device) {}
    int sendMessage(const uint8_t* message, size_t length, bool wait, uint8_t channel) override {
        coalescingAtSend.push_back(m_device.coalescing);
        return RecordingTransport::sendMessage(message, length, wait, channel);
    }
    std::vector<bool> coalescingAtSend;

private:
    Device& m_device;
};

class ParamWritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetIdentity(device);
        device.setTransport(&transport);
    }
    ParamModel& model() { return device.mirrors.model; }
    // (group, param) of each command-9 message sent, in order.
    std::vector<std::pair<int, int>> paramTargets() const {
        std::vector<std::pair<int, int>> out;
        for (const auto& m : transport.sent()) {
            if (m[0] == 9) {
                out.emplace_back(m[2], m[3]);
            }
        }
        return out;
    }

    Device device;
    FlagRecordingTransport transport{device};
};

TEST_F(ParamWritesTest, SetParamEncodesStoresAndSends) {
    EXPECT_TRUE(SetParam(device, 1, 14, 50));
    EXPECT_THAT(transport.sent(), ElementsAre(Bytes("09 00 01 0E 01 3F 00 00 02")));
    EXPECT_EQ(model().image[1495], 0x3F);
    EXPECT_EQ(model().image[1498], 0x02);
    EXPECT_EQ(model().value(1, 14), 50);
}

TEST_F(ParamWritesTest, PitchIsWrittenRawAndLeavesItsRecordAlone) {
    const auto before = model().image;
    EXPECT_FALSE(SetParam(device, 4, 21, 3));
    EXPECT_FALSE(SetParam(device, 4, 16, 3));  // no table entry
    EXPECT_TRUE(transport.sent().empty());
    EXPECT_TRUE(SetPitch(device, 2));
    EXPECT_TRUE(SetPitch(device, -9));  // clamped to -5
    EXPECT_THAT(transport.sent(), ElementsAre(Bytes("09 00 04 15 01 00 00 00 07"),
                                              Bytes("09 00 04 15 01 00 00 00 00")));
    EXPECT_EQ(model().image, before);
}

TEST_F(ParamWritesTest, SetParamWithoutALinkStillEditsTheModel) {
    transport.connected = false;
    EXPECT_TRUE(SetParam(device, 2, 11, 247.0));  // echo A time, delay encoding
    EXPECT_TRUE(transport.sent().empty());
    // 247 ms = 11856 samples = 00 00 2E 50 in the record at 1756.
    EXPECT_EQ(model().image[1756 + 5], 0x2E);
    EXPECT_EQ(model().image[1756 + 6], 0x50);
}

TEST_F(ParamWritesTest, EqBandGainCodesRoundToTheTenth) {
    struct Case {
        double gainDb;
        int code;
    };
    for (const Case c :
         {Case{-3.04, 120}, Case{-3.06, 119}, Case{0.0, 150}, Case{15.0, 300}, Case{-15.0, 0}}) {
        transport.clear();
        ASSERT_TRUE(SetEqBand(device, 0, 3, 1, 1000, c.gainDb, 1.41));
        const auto sent = transport.sent();
        ASSERT_EQ(sent.size(), 2u);
        // Coefficients to (1, 18 + 3), count 5, twenty value bytes.
        EXPECT_EQ(sent[0].size(), 25u);
        EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 5),
                  Bytes("09 00 01 15 05"));
        // The record to EqImage address 21.
        const int hi = c.code >> 8, lo = c.code & 0xFF;
        std::vector<uint8_t> record{
            133,  0,    21,   7,   static_cast<uint8_t>(hi), static_cast<uint8_t>(lo), 0x03,
            0xE8, 0x05, 0x82, 0x01};
        EXPECT_EQ(sent[1], record) << c.gainDb;
        EXPECT_EQ(model().eq[21 + 1], lo);
    }
    EXPECT_FALSE(SetEqBand(device, 2, 7, 1, 1000, 0, 1));  // set 2 has 7 slots
    EXPECT_FALSE(SetEqBand(device, 16, 0, 1, 1000, 0, 1));
}

TEST_F(ParamWritesTest, OutOfRangeFrequenciesSaturateInTheBandRecord) {
    // A frequency from a damaged preset or a careless caller: the record's 16-bit field takes
    // the nearest value it can hold, never what an undefined conversion happens to give.
    struct Case {
        double frequencyHz;
        int stored;
    };
    for (const Case c :
         {Case{1e12, 65535}, Case{70000.7, 65535}, Case{65535.9, 65535}, Case{999.9, 999},
          Case{-1e12, 0}, Case{-3.0, 0}, Case{std::numeric_limits<double>::infinity(), 65535},
          Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        ASSERT_TRUE(SetEqBand(device, 6, 0, 1, c.frequencyHz, 0.0, 1.41));
        const auto band = ReadEqBand(model(), 6, 0);
        ASSERT_TRUE(band);
        EXPECT_EQ(band->frequencyHz, c.stored) << c.frequencyHz;
    }
    // The bass boost's whole-dB model value saturates alike.
    EXPECT_TRUE(SetMicBassBoost(device, -1e300));
    EXPECT_EQ(model().bassBoostDb, std::numeric_limits<int>::min());
}

TEST_F(ParamWritesTest, FlatPeakingBandSendsUnityCoefficients) {
    ASSERT_TRUE(SetEqBand(device, 6, 0, 1, 1000, 0.0, 1.41));
    const auto sent = transport.sent();
    ASSERT_FALSE(sent.empty());
    // -a1, -a2, b0, b1, b2 with b = a: b0 = 1 and -a1 = -b1, -a2 = -b2.
    auto f = [&](int i) { return ReadBeFloat(sent[0].data() + 5 + 4 * i); };
    EXPECT_FLOAT_EQ(f(2), 1.0f);
    EXPECT_FLOAT_EQ(f(0), -f(3));
    EXPECT_FLOAT_EQ(f(1), -f(4));
}

TEST_F(ParamWritesTest, CopyEqSetCountsAndResends) {
    // Set 0 (microphone A) into set 2 (echo A): 7 records, 7 bands re-sent.
    EXPECT_TRUE(CopyEqSet(device, 0, 2));
    EXPECT_EQ(std::memcmp(model().eq.data() + 210, model().eq.data() + 0, 7 * 7), 0);
    EXPECT_EQ(transport.sent().size(), 14u);

    // Output channel 2 into channel 3: bands 0..12, never the high-frequency-delay filters.
    transport.clear();
    model().eq[588 + 7 * 13 + 2] = 0x11;  // band 13 of set 8
    const uint8_t band13Of9 = model().eq[693 + 7 * 13 + 2];
    model().eq[588 + 7 * 12 + 2] = 0x12;  // band 12 of set 8
    EXPECT_TRUE(CopyEqSet(device, 8, 9));
    EXPECT_EQ(model().eq[693 + 7 * 12 + 2], 0x12);
    EXPECT_EQ(model().eq[693 + 7 * 13 + 2], band13Of9);
    EXPECT_EQ(transport.sent().size(), 26u);

    transport.clear();
    const auto before = model().eq;
    EXPECT_FALSE(CopyEqSet(device, 16, 0));
    EXPECT_FALSE(CopyEqSet(device, 0, -1));
    EXPECT_EQ(model().eq, before);
    EXPECT_TRUE(transport.sent().empty());

    EXPECT_EQ(EqCopyCount(8, 2), 7);   // capped at the destination's slots
    EXPECT_EQ(EqCopyCount(6, 0), 10);  // the smaller of the two copy counts
    EXPECT_EQ(EqCopyCount(15, 7), 5);
}

TEST_F(ParamWritesTest, CopyEqSetMovesBytesAndReencodesNothing) {
    // Music (set 6) onto output channel 3 (set 9): nine records copied, thirteen bands re-sent.
    // Q code 2001 in band 2 of the source and in band 10 of the destination, which the copy does
    // not reach but re-sends.
    auto setQCode = [&](int set, int band, uint16_t code) {
        WriteBe16(model().eq.data() + *EqBandAddress(set, band) + 4, code);
    };
    setQCode(6, 2, 2001);
    setQCode(9, 10, 2001);
    SetEqBand(device, 6, 3, 1, 1000, -3.04, 1.0);  // coefficients of -3.04, record of -3.0
    const auto sourceCoefficients = transport.sent().front();
    transport.clear();
    auto recordOf = [&](int set, int band) {
        const size_t at = *EqBandAddress(set, band);
        return std::vector<uint8_t>(model().eq.begin() + at, model().eq.begin() + at + 7);
    };
    const auto band10 = recordOf(9, 10);

    ASSERT_EQ(EqCopyCount(6, 9), 9);
    ASSERT_TRUE(CopyEqSet(device, 6, 9));
    for (int band = 0; band < 9; ++band) {
        EXPECT_EQ(recordOf(9, band), recordOf(6, band)) << band;
    }
    EXPECT_EQ(ReadBe16(model().eq.data() + *EqBandAddress(9, 2) + 4), 2001);
    EXPECT_EQ(recordOf(9, 10), band10);
    // What went out: every record as it stands, and band 3 with the source's own coefficients.
    const CoefficientTarget band3 = EqBandCoefficientTarget(9, 3);
    bool sawBand3 = false;
    int records = 0;
    for (const auto& m : transport.sent()) {
        if (m[0] == 133) {
            ++records;
            const size_t address = m[1] * 256 + m[2];
            EXPECT_EQ(std::memcmp(m.data() + 4, model().eq.data() + address, 7), 0) << address;
        } else if (m[0] == 9 && m[2] == band3.group && m[3] == band3.param) {
            sawBand3 = true;
            EXPECT_TRUE(std::equal(m.begin() + 5, m.end(), sourceCoefficients.begin() + 5));
        }
    }
    EXPECT_EQ(records, 13);
    EXPECT_TRUE(sawBand3);
}

TEST_F(ParamWritesTest, FrequencyShiftOffSendsOnlyTheFlag) {
    EXPECT_TRUE(SetFrequencyShift(device, 0, 1));
    EXPECT_THAT(transport.sent(), ElementsAre(Bytes("09 00 01 28 01 00 00 00 01")));

    transport.clear();
    EXPECT_TRUE(SetFrequencyShift(device, 1, 5));
    // Flag 0, then 2 pi 5 / 48000 as a float, then (250 / 5 - 25) ms = 1200 samples.
    EXPECT_THAT(transport.sent(), ElementsAre(Bytes("09 00 01 43 01 00 00 00 00"),
                                              Bytes("09 00 01 41 01 3A 2B 92 A6"),
                                              Bytes("09 00 01 42 01 00 00 04 B0")));
    EXPECT_EQ(model().frequencyShiftHz[1], 5);
}

TEST_F(ParamWritesTest, BassBoostOrderFollowsTheDirectionWithCoalescingOff) {
    EXPECT_TRUE(SetMicBassBoost(device, -6.0));  // down from 0
    EXPECT_THAT(paramTargets(), ElementsAre(std::pair(1, 71), std::pair(1, 69), std::pair(1, 68),
                                            std::pair(1, 44), std::pair(1, 42), std::pair(1, 41)));
    const auto sent = transport.sent();
    EXPECT_EQ(sent[0], Bytes("85 05 82 04 C0 C0 00 00"));  // -6.0 at 1410
    EXPECT_EQ(
        std::vector<bool>(transport.coalescingAtSend.begin() + 1, transport.coalescingAtSend.end()),
        std::vector<bool>(6, false));
    EXPECT_TRUE(device.coalescing);
    EXPECT_EQ(model().bassBoostDb, -6);

    transport.clear();
    transport.coalescingAtSend.clear();
    EXPECT_TRUE(SetMicBassBoost(device, -3.0));  // up
    EXPECT_THAT(paramTargets(), ElementsAre(std::pair(1, 68), std::pair(1, 71), std::pair(1, 69),
                                            std::pair(1, 41), std::pair(1, 44), std::pair(1, 42)));
    EXPECT_TRUE(device.coalescing);
}

TEST_F(ParamWritesTest, DelayModeWritesTheModeAndTheCrossoverBands) {
    EXPECT_EQ(FindHfDelayIndex(device, 0), 0);  // factory band 13 at 500 Hz
    ASSERT_TRUE(SetEqBand(device, 7, 13, 1, 800, 0, 0.707));
    EXPECT_EQ(FindHfDelayIndex(device, 0), 3);
    ASSERT_TRUE(SetEqBand(device, 7, 13, 1, 850, 0, 0.707));
    EXPECT_EQ(FindHfDelayIndex(device, 0), 0);

    transport.clear();
    ASSERT_TRUE(SetDelayMode(device, 0, 0));
    const auto sent = transport.sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], Bytes("09 00 05 11 02 3F 80 00 00 3F 80 00 00"));
    auto band13 = ReadEqBand(model(), 7, 13);
    auto band14 = ReadEqBand(model(), 7, 14);
    EXPECT_EQ(band13->type, 3);
    EXPECT_EQ(band13->frequencyHz, 500);
    EXPECT_EQ(band14->type, 2);
    EXPECT_EQ(band14->frequencyHz, 1000);
    EXPECT_EQ(model().delayModes[0], 0);
}

TEST_F(ParamWritesTest, CompressorGoesToItsRecord) {
    ASSERT_TRUE(SetCompressor(device, 8, -10.0f, 4.0, 1.0, 100.0));
    const auto sent = transport.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 5), Bytes("09 00 0D 0A 07"));
    // Threshold -10.0 and 1 - 1/4 = 0.75 at the recording compressor's record (3389).
    EXPECT_EQ(std::vector<uint8_t>(model().image.begin() + 3392, model().image.begin() + 3396),
              Bytes("C1 20 00 00"));
    EXPECT_EQ(std::vector<uint8_t>(model().image.begin() + 3400, model().image.begin() + 3404),
              Bytes("3F 40 00 00"));
    EXPECT_FALSE(SetCompressor(device, 9, 0, 4, 1, 100));
}

TEST_F(ParamWritesTest, LocateAndLocationBlock) {
    ASSERT_TRUE(SetLocate(device, 5));
    EXPECT_THAT(transport.sent(),
                ElementsAre(Bytes("85 05 86 01 05"), Bytes("09 00 04 26 01 00 00 00 05")));
    transport.clear();
    model().location.roomWidthM = 6;
    ASSERT_TRUE(WriteLocationBlock(device));
    const auto sent = transport.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(sent[0].begin(), sent[0].begin() + 5), Bytes("85 05 6E 14 06"));

    transport.clear();
    ASSERT_TRUE(ResetLocation(device));
    // The level block once, the eight gain pairs, then the factory location block.
    const auto reset = transport.sent();
    ASSERT_EQ(reset.size(), 10u);
    EXPECT_EQ(std::vector<uint8_t>(reset[0].begin(), reset[0].begin() + 5),
              Bytes("85 05 4E 20 00"));
    EXPECT_EQ(transport.sent().back(),
              Bytes("85 05 6E 14 04 04 00 00 8A 0A 00 0A 0A 0A 8A 8A 00 8A 0A 8A 85 00 05 00"));
}

}  // namespace
}  // namespace dsptuner
