/*
 * Exercises the output channels: which of them are linked, how their settings are compared and
 * copied, how slider and delay values are rounded and clamped, and how one write spreads over a
 * link set. Links follow from the positions stored in the model together with the pair flags, so
 * tests about linking place the channels first. Writes go to a recording transport, and the tests
 * read back its messages and the device's model. Code that reads the model directly holds the
 * mirror mutex while it does so.
 */
#include "core/model/Outputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/Identity.h"
#include "core/model/ParamWrites.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every test starts from a device with its identity reset and a transport that keeps what was
// sent.
class OutputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetIdentity(device);
        device.setTransport(&transport);
    }
    ParamModel& model() { return device.mirrors.model; }
    // Assigns positions to the channels from 0 upwards, then drops the messages this caused, so
    // that a test sees only its own writes.
    void place(std::initializer_list<int> positions) {
        int c = 0;
        for (int p : positions) {
            SetParam(device, OutputGroup(c++), outparam::kPosition, p);
        }
        transport.clear();
    }
    // Lists group and parameter of the command-9 messages, which carry them in bytes 2 and 3.
    // Other commands, such as the equalizer records, are left out.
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
    test::RecordingTransport transport;
};

TEST_F(OutputsTest, PairsAndPartners) {
    struct Case {
        int position;
        int partner;
        bool paired;
    };
    // The pairs are 0 with 1, 2 with 3 and 6 with 7. Positions 4 and 5 stand alone, and anything
    // outside 0 to 7 has no partner, which -1 reports.
    for (const Case& c :
         {Case{0, 1, true}, Case{1, 0, true}, Case{2, 3, true}, Case{3, 2, true},
          Case{4, -1, false}, Case{5, -1, false}, Case{6, 7, true}, Case{7, 6, true},
          Case{8, -1, false}, Case{-1, -1, false}, Case{255, -1, false}}) {
        EXPECT_EQ(PairPartner(c.position), c.partner) << c.position;
        EXPECT_EQ(PairOfPosition(c.position).has_value(), c.paired) << c.position;
    }
}

TEST_F(OutputsTest, LinkFlagsFromTheStoredOption) {
    // Only the first three bytes are link flags, in the order front, side, back. The 9s show that
    // decoding ignores the rest, and the 7s below that encoding leaves those bytes as it found
    // them.
    const uint8_t option[8] = {1, 0, 1, 9, 9, 9, 9, 9};
    const PairLinkFlags flags = DecodePairLinks(option);
    EXPECT_TRUE(flags[PairLink::Front]);
    EXPECT_FALSE(flags[PairLink::Side]);
    EXPECT_TRUE(flags[PairLink::Back]);
    uint8_t out[8] = {0, 0, 0, 7, 7, 7, 7, 7};
    PairLinkFlags changed = flags;
    changed[PairLink::Front] = false;
    EncodePairLinks(changed, out);
    EXPECT_THAT(out, ElementsAre(0, 0, 1, 7, 7, 7, 7, 7));
}

TEST_F(OutputsTest, LinkedChannelsFollowPositionsAndFlags) {
    // Channels 0 and 2 both sit at L with channel 1 at R; 3 is SUB, 4 is CEN, 5 and 6 are the side
    // pair, and 7 has a back position whose partner is unused.
    place({0, 1, 0, 4, 5, 2, 3, 6});
    std::lock_guard lock(device.mirrorMutex);
    // A default set of flags has all three pairs linked.
    PairLinkFlags all;
    EXPECT_THAT(LinkedChannels(model(), 0, all), ElementsAre(0, 1, 2));  // two channels at L
    EXPECT_THAT(LinkedChannels(model(), 2, all), ElementsAre(0, 1, 2));
    EXPECT_THAT(LinkedChannels(model(), 3, all), ElementsAre(3));  // SUB never linked
    EXPECT_THAT(LinkedChannels(model(), 4, all), ElementsAre(4));  // CEN never linked
    EXPECT_THAT(LinkedChannels(model(), 5, all), ElementsAre(5, 6));
    EXPECT_THAT(LinkedChannels(model(), 7, all), ElementsAre(7));  // SBR is on no channel
    PairLinkFlags none;
    // With the front flag off, channel 0 is also cut loose from channel 2, although both sit at
    // the same position.
    none.linked = {false, false, false};
    EXPECT_THAT(LinkedChannels(model(), 0, none), ElementsAre(0));
    EXPECT_THAT(LinkedChannels(model(), 9, all), IsEmpty());
}

TEST_F(OutputsTest, PositionOutsideTheTableLinksNothing) {
    // Group 5 is output channel 0. The model keeps 200 as it is, so the link code must cope with a
    // position that belongs to no pair, and the channel then links only to itself.
    ASSERT_TRUE(SetParam(device, 5, outparam::kPosition, 200));
    std::lock_guard lock(device.mirrorMutex);
    EXPECT_EQ(ChannelPosition(model(), 0), 200);
    EXPECT_THAT(LinkedChannels(model(), 0, PairLinkFlags{}), ElementsAre(0));
}

TEST_F(OutputsTest, CopyMakesTheChannelsEqualOnTheWire) {
    // Channel 0 is the reference; channel 1 differs in every compared item.
    SetParam(device, 5, 20, 37);
    // Both channels start with equal settings, so each call here adds one more difference that the
    // copy has to carry over.
    SetParam(device, 5, outparam::kEqBypass, 1);
    SetParam(device, 5, outparam::kDelayOff, 0);
    SetParam(device, 5, outparam::kDelayTime, 12.3);
    SetDelayMode(device, 0, 1);
    SetHfDelayCrossover(device, 0, 7);
    SetCompressor(device, 0, -17.0f, 29.99997, 80.4, 333.0);
    SetParam(device, 5, outparam::kCompressorOff, 0);
    // A band record whose Q code does not survive a decode and re-encode (1.411 in single
    // precision times 1000 is below 1411): only a verbatim copy keeps it.
    SetEqBandRecord(device, 7, 3, EqBandRecord{0x00, 0x96, 0x03, 0xE8, 0x05, 0x83, 0x01});
    // Set 7 is the equalizer of output channel 0, and channel 1 uses set 8.
    SetEqBand(device, 7, 9, 2, 120, 0, 0.707);
    transport.clear();
    {
        // The mutex is held just for this block and released before the copy is called; the reads
        // after the copy do the same.
        std::lock_guard lock(device.mirrorMutex);
        EXPECT_FALSE(ChannelSettingsEqual(model(), 0, 1));
    }
    CopyChannelSettings(device, 0, 1);
    {
        std::lock_guard lock(device.mirrorMutex);
        EXPECT_TRUE(ChannelSettingsEqual(model(), 0, 1));
        EXPECT_EQ(model().compressors[1], model().compressors[0]);
        EXPECT_EQ(model().value(6, 20), 37);
        EXPECT_EQ(HfDelayIndex(model(), 1), 7);
        EXPECT_EQ(model().delayModes[1], 1);
    }
    // Only channel 1 was written, and a second copy writes nothing.
    for (const auto& [group, param] : paramTargets()) {
        // Group 6 is output channel 1. A message to group 5 would mean that the copy had also
        // touched its source.
        EXPECT_EQ(group, 6) << param;
    }
    transport.clear();
    // The copy skips items that are already equal, so repeating it puts no traffic on the link.
    CopyChannelSettings(device, 0, 1);
    EXPECT_THAT(transport.sent(), IsEmpty());
}

TEST_F(OutputsTest, PositionMuteAndPhaseAreNotCompared) {
    // These three belong to the single output: two linked channels may sit at different positions
    // or have one muted. Counting them as differences would make a normal left and right pair look
    // unequal.
    SetParam(device, 5, outparam::kMute, 0);
    SetParam(device, 5, outparam::kPhase, -100);
    SetParam(device, 5, outparam::kPosition, 3);
    std::lock_guard lock(device.mirrorMutex);
    EXPECT_TRUE(ChannelSettingsEqual(model(), 0, 1));
}

TEST_F(OutputsTest, CompressorSlidersRoundAndMovesCarryTheStoredValues) {
    // The ratio slider works in tenths, so 29.99997 becomes 300. The times round to whole
    // milliseconds: 79.6 gives 80 and 333.5 gives 334.
    const CompressorSettings stored{-17.0f, 29.99997, 79.6, 333.5};
    EXPECT_EQ(CompressorSliderPositions(stored), (CompressorPositions{-17, 300, 80, 334}));
    // Rounding comes with a clamp to each slider's range: -99 becomes -60, ratio 0.5 would be 5
    // but stops at 10, attack 0.2 rises to 1 and release 5000 falls to 1000.
    EXPECT_EQ(CompressorSliderPositions({-99.0f, 0.5, 0.2, 5000.0}),
              (CompressorPositions{-60, 10, 1, 1000}));

    // The moved control takes its slider value, so 45 gives a ratio of 4.5. An unmoved threshold
    // or ratio that is in range keeps its stored precision, while the attack and release go out as
    // rounded by their sliders. Moving the threshold therefore leaves the ratio at 29.99997 and
    // not 30.
    const CompressorSettings ratio = CompressorWithMoved(stored, CompressorControl::Ratio, 45);
    EXPECT_EQ(ratio, (CompressorSettings{-17.0f, 4.5, 80.0, 334.0}));
    const CompressorSettings threshold =
        CompressorWithMoved(stored, CompressorControl::Threshold, -30);
    EXPECT_EQ(threshold, (CompressorSettings{-30.0f, 29.99997, 80.0, 334.0}));
    EXPECT_EQ(CompressorWithMoved(stored, CompressorControl::Attack, 5).attackMs, 5.0);
    EXPECT_EQ(CompressorWithMoved(stored, CompressorControl::Release, 7).releaseMs, 7.0);
}

TEST_F(OutputsTest, CompressorMovesNeverCarryADamagedStoredValue) {
    const double nan = std::nan("");
    const float nanf = std::nanf("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        CompressorSettings stored;
        CompressorControl moved;
        int position;
        CompressorSettings sent;
    };
    // A move sends all four values together, so damage in an unmoved one would go out with it. NaN
    // and infinite times both become the minimum of 1, whereas a finite 5000 becomes the maximum
    // of 1000. In the third row the stored ratio of 45 does not matter, because the move replaces
    // it with 3.0.
    const Case cases[] = {
        // A NaN threshold or ratio read as 0 and clamped into the slider's range.
        {{nanf, nan, 80.0, 300.0}, CompressorControl::Attack, 20, {0.0f, 1.0, 20.0, 300.0}},
        {{-10.0f, 2.0, nan, inf}, CompressorControl::Threshold, -5, {-5.0f, 2.0, 1.0, 1.0}},
        {{-99.0f, 45.0, 0.2, 5000.0}, CompressorControl::Ratio, 30, {-60.0f, 3.0, 1.0, 1000.0}},
        {{nanf, 2.5, 59.6, 333.5}, CompressorControl::Release, 7, {0.0f, 2.5, 60.0, 7.0}},
    };
    for (const Case& c : cases) {
        const CompressorSettings sent = CompressorWithMoved(c.stored, c.moved, c.position);
        EXPECT_EQ(sent, c.sent) << "moved " << static_cast<int>(c.moved);
        const auto bytes = EncodeCompressor(sent);
        // The encoded settings are big-endian floats of four bytes each. SetCompressor stores a
        // ratio of 4 as 1 - 1/4 = 0.75, so a ratio of 0 would not give a finite number; the lower
        // limit of 1 prevents that.
        for (size_t i = 0; i < bytes.size(); i += 4) {
            EXPECT_TRUE(std::isfinite(ReadBeFloat(bytes.data() + i))) << "value " << i / 4;
        }
    }
}

TEST_F(OutputsTest, DelayIsClampedAndComparedAsSamples) {
    // The range is 1.5 to 100 ms, and NaN falls to the minimum. In-range values pass through
    // without rounding.
    EXPECT_EQ(ClampDelayMs(0.2), 1.5);
    EXPECT_EQ(ClampDelayMs(250), 100.0);
    EXPECT_EQ(ClampDelayMs(std::nan("")), 1.5);
    EXPECT_EQ(ClampDelayMs(12.3), 12.3);
    // What every page shows: clamped, then to the tenth, half away from zero.
    EXPECT_EQ(DelayShownMs(1.396), 1.5);
    // 12.25 is exact in binary, so this is a true tie and shows the rounding away from zero.
    EXPECT_EQ(DelayShownMs(12.25), 12.3);
    EXPECT_EQ(DelayShownMs(12.34), 12.3);
    EXPECT_EQ(DelayShownMs(std::nan("")), 1.5);
    SetParam(device, 5, outparam::kDelayTime, 12.3);
    std::lock_guard lock(device.mirrorMutex);
    // At 48 samples per millisecond, 12.3 ms is 590.4 samples, so the stored whole number cannot
    // give back exactly 12.3. Comparing samples keeps that from counting as a change, while 12.4
    // ms, at 595.2 samples, still differs.
    EXPECT_FALSE(DelayDiffers(model(), 0, 12.3));
    EXPECT_TRUE(DelayDiffers(model(), 0, 12.4));
}

// A write to one output reaches its whole link set: the same messages, in the same order, as
// writing each linked channel by hand, so the image and the processor agree and a linked pair
// never drifts apart.
TEST_F(OutputsTest, OutputWritesReachTheWholeLinkSet) {
    const std::initializer_list<int> positions = {0, 1, 0, 4, 5, 2, 3, 6};  // 0, 1, 2: L, R, L
    place(positions);
    // The second device gets the same positions and is written channel by channel, so its messages
    // are the expected answer for the linked writes.
    Device reference;
    test::RecordingTransport referenceWire;
    ResetIdentity(reference);
    reference.setTransport(&referenceWire);
    int channel = 0;
    for (int p : positions) {
        SetParam(reference, OutputGroup(channel++), outparam::kPosition, p);
    }
    referenceWire.clear();

    using Write = std::function<void(Device&, int)>;
    struct Case {
        const char* name;
        int channel;
        // The linked write is called once with the case's channel; the single write is called on
        // the reference once for each channel in reached, in that order.
        Write linked;
        Write single;
        std::vector<int> reached;
    };
    const CompressorSettings compressor{-12.0f, 4.0, 20.0, 200.0};
    const std::vector<int> front = {0, 1, 2};
    // Cases start from channel 0, 1 or 2, yet expect the order 0, 1, 2: the messages follow the
    // channel numbers and not the channel that was edited.
    const Case cases[] = {
        {"send", 1, [](Device& d, int c) { SetOutputParam(d, c, outparam::kSendDirect + 1, 37); },
         [](Device& d, int c) { SetParam(d, OutputGroup(c), outparam::kSendDirect + 1, 37); },
         front},
        {"delay", 0, [](Device& d, int c) { SetOutputParam(d, c, outparam::kDelayTime, 12.3); },
         [](Device& d, int c) { SetParam(d, OutputGroup(c), outparam::kDelayTime, 12.3); }, front},
        {"compressor", 2, [&](Device& d, int c) { SetOutputCompressor(d, c, compressor); },
         [&](Device& d, int c) {
             SetCompressor(d, c, compressor.threshold, compressor.ratio, compressor.attackMs,
                           compressor.releaseMs);
         },
         front},
        {"delay mode", 0, [](Device& d, int c) { SetOutputDelayMode(d, c, 1); },
         [](Device& d, int c) { SetDelayMode(d, c, 1); }, front},
        {"crossover", 0, [](Device& d, int c) { SetOutputHfDelayCrossover(d, c, 7); },
         [](Device& d, int c) { SetHfDelayCrossover(d, c, 7); }, front},
        {"band", 1, [](Device& d, int c) { SetOutputEqBand(d, c, 4, 2, 250, -3.5, 1.2); },
         [](Device& d, int c) { SetEqBand(d, OutputEqSet(c), 4, 2, 250, -3.5, 1.2); }, front},
        {"reset", 0, [](Device& d, int c) { ResetOutputEq(d, c); },
         [](Device& d, int c) { ResetEqSet(d, OutputEqSet(c)); }, front},
        // The side pair (channels 5 and 6) moves on its own; SUB is never linked and takes the
        // subwoofer reset.
        {"side pair",
         6,
         [](Device& d, int c) { SetOutputParam(d, c, outparam::kEqBypass, 1); },
         [](Device& d, int c) { SetParam(d, OutputGroup(c), outparam::kEqBypass, 1); },
         {5, 6}},
        {"sub reset",
         3,
         [](Device& d, int c) { ResetOutputEq(d, c); },
         [](Device& d, int c) { ResetEqSetSub(d, OutputEqSet(c)); },
         {3}},
    };
    // Both devices keep their state from case to case, so a write that missed a channel can also
    // upset later cases. The checks after the loop rely on the sum of all the writes.
    for (const Case& c : cases) {
        c.linked(device, c.channel);
        for (int reached : c.reached) {
            c.single(reference, reached);
        }
        EXPECT_EQ(transport.sent(), referenceWire.sent()) << c.name;
        EXPECT_EQ(OutputLinkSet(device, c.channel), c.reached) << c.name;
        transport.clear();
        referenceWire.clear();
    }
    std::lock_guard lock(device.mirrorMutex);
    EXPECT_TRUE(ChannelSettingsEqual(model(), 0, 1));
    EXPECT_TRUE(ChannelSettingsEqual(model(), 0, 2));
    EXPECT_EQ(model().value(OutputGroup(5), outparam::kEqBypass), 1);
    EXPECT_EQ(model().value(OutputGroup(6), outparam::kEqBypass), 1);
    // The bypass went to the side pair alone, so channel 5 must now differ from the front
    // channels.
    EXPECT_FALSE(ChannelSettingsEqual(model(), 0, 5));
    // Channel 2 was never addressed by the send case, which wrote to channel 1; the value got here
    // through the link.
    EXPECT_EQ(model().value(OutputGroup(2), outparam::kSendDirect + 1), 37);
    EXPECT_EQ(model().compressors[1], model().compressors[2]);
}

TEST_F(OutputsTest, UnlinkedPairsAndOutOfRangeChannelsWriteOnlyThemselves) {
    place({0, 1, 0, 4, 5, 2, 3, 6});
    EXPECT_EQ(PairLinks(device), PairLinkFlags{});  // all linked until told otherwise
    PairLinkFlags flags;
    // Switching off the front pair separates channels 0, 1 and 2 and leaves the side and back
    // flags set.
    flags[PairLink::Front] = false;
    SetPairLinks(device, flags);
    EXPECT_EQ(PairLinks(device), flags);

    SetOutputParam(device, 1, outparam::kSendDirect, 55);
    EXPECT_THAT(paramTargets(), ElementsAre(std::pair{OutputGroup(1), outparam::kSendDirect}));
    transport.clear();
    SetOutputParam(device, 5, outparam::kSendDirect, 55);  // the side pair is still linked
    EXPECT_THAT(paramTargets(), ElementsAre(std::pair{OutputGroup(5), outparam::kSendDirect},
                                            std::pair{OutputGroup(6), outparam::kSendDirect}));
    transport.clear();
    // The valid channels are 0 to 7, so 8 is the first one past the end. Such a channel has an
    // empty link set and its writes send nothing.
    for (int bad : {-1, 8, 200}) {
        SetOutputParam(device, bad, outparam::kSendDirect, 55);
        ResetOutputEq(device, bad);
        SetOutputEqBand(device, bad, 0, 2, 100, 0, 1);
        EXPECT_THAT(OutputLinkSet(device, bad), IsEmpty()) << bad;
    }
    EXPECT_THAT(transport.sent(), IsEmpty());
}

}  // namespace
}  // namespace dsptuner
