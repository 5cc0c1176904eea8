/*
 * Checks how the positions of a listener and the loudspeakers in a room become levels, and how
 * those levels reach the processor. The first tests cover the arithmetic: level from distance,
 * rounding to tenths and limits set by the room. The others go through SetParam and the send
 * functions with a recording transport, and look at both the messages sent and the levels kept in
 * the model. PanelGeometryRoundTrips covers the step from screen pixels to metres.
 */
#include "core/model/Location.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/Identity.h"
#include "core/model/Outputs.h"
#include "core/model/ParamWrites.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;
using ::testing::ElementsAre;

class RoomLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetIdentity(device);
        device.setTransport(&transport);
    }
    ParamModel& model() { return device.mirrors.model; }
    // Picks the block writes (first byte 133) for one address out of the recorded messages. The
    // address is sent high byte first: 1358 is 05 4E.
    std::vector<std::vector<uint8_t>> blocks(uint16_t address) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& m : transport.sent()) {
            if (m[0] == 133 && m[1] == (address >> 8) && m[2] == (address & 0xFF)) {
                out.push_back(m);
            }
        }
        return out;
    }

    Device device;
    test::RecordingTransport transport;
};

TEST_F(RoomLocationTest, LevelFromDistance) {
    struct Case {
        LocationPoint listener, source;
        float level;
    };
    // The rows follow 3 * (1 - distance): 3 dB at the source itself, 0 at 1 m and -3 at 2 m. At
    // sqrt(2) m this gives -1.2426407.
    for (const Case& c :
         {Case{{0, 0}, {0, 1}, 0.0f}, Case{{0, 0}, {0, 0}, 3.0f}, Case{{0, 0}, {0, -2}, -3.0f},
          Case{{1, 1}, {1, 1}, 3.0f}, Case{{0, 0}, {-0.5, 0}, 1.5f}}) {
        EXPECT_EQ(LocationLevel(c.listener, c.source), c.level);
    }
    EXPECT_NEAR(LocationLevel({0, 0}, {-1, 1}), -1.2426407f, 1e-6);
}

TEST_F(RoomLocationTest, RoundingAndClamping) {
    struct Case {
        double in, out;
    };
    // Halves round away from zero, so -0.05 gives -0.1. Values beyond 12.7 are clamped, but NaN
    // and infinity become 0.
    for (const Case& c :
         {Case{0.15, 0.2}, Case{-0.15, -0.2}, Case{0.14, 0.1}, Case{-0.05, -0.1}, Case{99.0, 12.7},
          Case{-99.0, -12.7}, Case{std::nan(""), 0.0}, Case{INFINITY, 0.0}}) {
        EXPECT_DOUBLE_EQ(RoundTenths(c.in), c.out) << c.in;
    }
    EXPECT_EQ(ClampRoomSize(0), 1);
    EXPECT_EQ(ClampRoomSize(12), 10);
    // Coordinates are measured from the centre of the room, so 5 m of width allows 2.5 m to either
    // side.
    EXPECT_DOUBLE_EQ(ClampCoordinate(3.0, 5), 2.5);
    EXPECT_DOUBLE_EQ(ClampCoordinate(-3.0, 0), -0.5);  // a zero room is a 1 m room
    EXPECT_DOUBLE_EQ(ClampCoordinate(std::nan(""), 4), 0.0);
}

TEST_F(RoomLocationTest, SanitisedLocationClampsARoomOfZero) {
    LocationValues raw = kDefaultLocation;
    raw.roomWidthM = 0;
    raw.roomLengthM = 200;
    raw.listener = {0.04, -0.25};
    const LocationValues clean = SanitisedLocation(raw);
    EXPECT_EQ(clean.roomWidthM, 1);
    EXPECT_EQ(clean.roomLengthM, 10);
    EXPECT_DOUBLE_EQ(clean.listener.x, 0.0);
    EXPECT_DOUBLE_EQ(clean.listener.y, -0.3);
    // A rounded coordinate encodes to the byte of its tenths.
    EXPECT_EQ(EncodeTenths(clean.listener.y), 0x83);
}

TEST_F(RoomLocationTest, AllLevelsAtTheCentreGoOutAsOneBlock) {
    transport.clear();
    const auto channels = SendAllLocationLevels(device);
    EXPECT_EQ(channels.size(), 8u);
    const auto level = blocks(1358);
    // The eight levels share one message. Its length byte 0x20 is 32, eight floats of four bytes
    // with the high byte first; BF9F0ED9 is -1.2426407 and 3FC00000 is 1.5.
    ASSERT_EQ(level.size(), 1u);
    // Default positions R, L, SBR, SBL, CEN, SUB, SR, SL: four sources at sqrt 2, two at 1 m,
    // two at 0.5 m.
    EXPECT_EQ(level[0], Bytes("85 05 4E 20"
                              "BF9F0ED9 BF9F0ED9 BF9F0ED9 BF9F0ED9"
                              "00000000 00000000 3FC00000 3FC00000"));
    // Every level changed from 0 but the two at 1 m: six gain pairs.
    int pairs = 0;
    for (const auto& m : transport.sent()) {
        pairs += m[0] == 9 && m[3] == outparam::kLocationGain;
    }
    EXPECT_EQ(pairs, 6);
}

TEST_F(RoomLocationTest, OnlyTheFirstChannelAtAPositionGetsTheLevel) {
    SetParam(device, 5, outparam::kPosition, 0);
    SetParam(device, 6, outparam::kPosition, 0);  // channels 0 and 1 both at L
    {
        // The lock has a scope of its own and is released before SendLocationLevel is called.
        std::lock_guard lock(device.mirrorMutex);
        StoreLocationLevelDb(model(), 7, -2.0f);
    }
    transport.clear();
    // The result is the channel that took the level. When no channel stands at the source's
    // position it is -1, and nothing is sent.
    EXPECT_EQ(SendLocationLevel(device, 1.5f, 0), 0);
    std::lock_guard lock(device.mirrorMutex);
    EXPECT_EQ(LocationLevelDb(model(), 0), 1.5f);
    EXPECT_EQ(LocationLevelDb(model(), 1), 0.0f);
    EXPECT_EQ(LocationLevelDb(model(), 7), -2.0f);  // the others stay
    const auto sent = transport.sent();
    ASSERT_EQ(sent.size(), 2u);
    // Byte 2 is the output group, which is 5 for channel 0. Channel 1 would appear as 6.
    EXPECT_EQ(sent[1][2], 5);
    EXPECT_EQ(sent[1][3], outparam::kLocationGain);
}

TEST_F(RoomLocationTest, SourceOnNoChannelSendsNothing) {
    for (int c = 0; c < 8; ++c) {
        SetParam(device, OutputGroup(c), outparam::kPosition, 1);
    }
    transport.clear();
    // Source numbers and position numbers are different scales: with every channel at position 1,
    // source 1 still finds no channel.
    EXPECT_EQ(SendLocationLevel(device, 1.0f, 1), -1);  // CEN
    EXPECT_TRUE(transport.sent().empty());
}

TEST_F(RoomLocationTest, PanelGeometryRoundTrips) {
    // The panel starts at pixel 30, 30 and shows 5 by 3 m on 500 by 300 pixels, so 1 m is 100
    // pixels and the centre is 280, 180. Pixels count downwards and metres upwards: y = 1.5 m is
    // pixel 180 - 150 = 30.
    RoomGeometry g{30, 30, 500, 300, 5, 3};
    const auto [x, y] = g.toPixel({2.5, 1.5});
    EXPECT_DOUBLE_EQ(x, 530);
    EXPECT_DOUBLE_EQ(y, 30);
    EXPECT_EQ(g.toMetres(280, 180), (LocationPoint{0.0, 0.0}));
    EXPECT_EQ(g.toMetres(9999, -50), (LocationPoint{2.5, 1.5}));  // clamped to the room
    EXPECT_EQ(g.toMetres(281, 180), (LocationPoint{0.0, 0.0}));   // 0.01 m rounds to 0
    RoomGeometry zero{0, 0, 100, 100, 0, 0};                      // no division by zero
    EXPECT_EQ(zero.toMetres(100, 0), (LocationPoint{0.5, 0.5}));
}

}  // namespace
}  // namespace dsptuner
