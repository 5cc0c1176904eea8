/*
 * Runs edits on a Device whose messages are captured by a recording transport, then undoes and
 * redoes them. The tests compare three things: the bytes sent, the model's contents and the step
 * counts. Writes gather in an open step until a seal, a cut, an undo or the end of the outermost
 * gesture closes it. Expected messages often come from making the plain edit on a second, fresh
 * device, so a test states which edit an undo equals instead of spelling out bytes. The recording
 * is cleared before an undo or redo whose messages are compared.
 */
#include "core/model/EditHistory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/Device.h"
#include "core/model/DeviceImage.h"
#include "core/model/Identity.h"
#include "core/model/ModeFile.h"
#include "core/model/Modes.h"
#include "core/model/ParamWrites.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;
using ::testing::ElementsAre;

class EditHistoryTest : public ::testing::Test {
protected:
    // The identity is reset before the recorder is attached, so nothing from the reset can land in
    // the recording. The size check on the first edit's messages in the coefficient test relies on
    // this.
    void SetUp() override {
        ResetIdentity(device);
        device.setTransport(&transport);
    }
    ParamModel& model() { return device.mirrors.model; }
    EditHistory& history() { return device.history; }
    // (group, param) of each command-9 message sent, in order.
    std::vector<std::pair<int, int>> paramTargets() const {
        // Byte 0 is the command, byte 2 the group and byte 3 the param, so "09 00 04 15 ..." gives
        // (4, 21). Messages with another first byte, such as the 0x85 ones, are skipped.
        std::vector<std::pair<int, int>> out;
        for (const auto& m : transport.sent()) {
            if (m[0] == 9) {
                out.emplace_back(m[2], m[3]);
            }
        }
        return out;
    }
    // What an edit sends to put the memory into a state: the messages of `edit` on a fresh
    // device that starts as this one did.
    template <class Edit>
    std::vector<std::vector<uint8_t>> messagesOf(Edit&& edit) {
        // Uses the same order as SetUp, so the recording holds only what the edit sent. It is
        // returned by value because the device and the recorder end with this call.
        Device reference;
        ResetIdentity(reference);
        test::RecordingTransport wire;
        reference.setTransport(&wire);
        edit(reference);
        return wire.sent();
    }

    Device device;
    test::RecordingTransport transport;
};

TEST_F(EditHistoryTest, AGestureIsOneStepAndUndoSendsWhatAnEditOfTheOldValueSends) {
    const auto imageBefore = model().image;
    {
        ScopedEditGesture drag(history());
        // Six writes, 10 to 60, must make one step. Its undo has to reach the value before the
        // first write, not the 50 that preceded the last one.
        for (int v = 10; v <= 60; v += 10) {
            SetParam(device, 1, 14, v);  // microphone A volume, centi encoding
        }
    }
    EXPECT_EQ(history().undoCount(), 1u);
    transport.clear();

    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    // The record's factory bytes as one value: the message an edit to that value sends.
    Device factory;
    ResetIdentity(factory);
    EXPECT_EQ(transport.sent(), messagesOf([&](Device& d) {
                  SetParam(d, 1, 14, *factory.mirrors.model.value(1, 14));
              }));
    // Comparing the whole image, not just this parameter, also shows that the undo left every
    // other byte as it was.
    EXPECT_EQ(model().image, imageBefore);
    EXPECT_EQ(model().value(1, 14), factory.mirrors.model.value(1, 14));
    EXPECT_FALSE(history().canUndo());
    EXPECT_TRUE(history().canRedo());

    transport.clear();
    ASSERT_EQ(RedoEdit(device), UndoResult::Done);
    EXPECT_EQ(transport.sent(), messagesOf([](Device& d) { SetParam(d, 1, 14, 60); }));
    EXPECT_NEAR(*model().value(1, 14), 60.0, 1e-4);
}

TEST_F(EditHistoryTest, LooseWritesAreGroupedUntilSealed) {
    // No gesture is open here, so these two writes to different parameters share one step until
    // the seal.
    SetParam(device, 1, 14, 20);
    SetParam(device, 2, 11, 100);
    history().seal();
    SetParam(device, 1, 14, 30);
    history().seal();
    history().seal();  // nothing open: no empty step
    EXPECT_EQ(history().undoCount(), 2u);

    transport.clear();
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    // The newer step holds only the write of 30, so the first undo touches (1, 14) alone and must
    // leave (2, 11) for the next one.
    EXPECT_THAT(paramTargets(), ElementsAre(std::pair(1, 14)));
    transport.clear();
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    // Newest write first.
    EXPECT_THAT(paramTargets(), ElementsAre(std::pair(2, 11), std::pair(1, 14)));
    EXPECT_EQ(UndoEdit(device), UndoResult::Empty);
}

TEST_F(EditHistoryTest, NestedGesturesCloseWithTheOutermostAndUnchangedStepsVanish) {
    history().beginGesture();
    SetParam(device, 1, 14, 20);
    // The depth is now two. The first endGesture brings it back to one, so the step stays open and
    // the count is still 0; the second one closes it with both writes inside.
    history().beginGesture();
    SetParam(device, 1, 15, 20);
    history().endGesture();
    history().seal();  // inside a gesture: nothing closes
    EXPECT_EQ(history().undoCount(), 0u);
    history().endGesture();
    history().endGesture();  // unbalanced: ignored
    EXPECT_EQ(history().undoCount(), 1u);

    // A drag that ends where it began leaves nothing to undo.
    const double start = *model().value(1, 14);
    {
        ScopedEditGesture drag(history());
        SetParam(device, 1, 14, 70);
        // start was read back from the model, so this relies on a decoded value encoding to the
        // bytes it came from. If it did not, the step would count as a change and stay.
        SetParam(device, 1, 14, start);
    }
    EXPECT_EQ(history().undoCount(), 1u);
}

TEST_F(EditHistoryTest, ANewEditClearsRedo) {
    SetParam(device, 1, 14, 20);
    history().seal();
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    EXPECT_TRUE(history().canRedo());
    // A different parameter from the undone one: redo is dropped even when the new edit does not
    // touch what the redo would change.
    SetParam(device, 1, 15, 20);
    history().seal();
    EXPECT_FALSE(history().canRedo());
    EXPECT_EQ(RedoEdit(device), UndoResult::Empty);
}

TEST_F(EditHistoryTest, WithoutALinkUndoIsRefusedAndTheStepStays) {
    SetParam(device, 1, 14, 20);
    history().seal();
    transport.connected = false;
    transport.clear();
    const auto image = model().image;
    // The refusal has to come before anything is altered. A model put back without its messages
    // would no longer agree with the device, and a step taken off the stack would be lost.
    EXPECT_EQ(UndoEdit(device), UndoResult::NoLink);
    EXPECT_TRUE(transport.sent().empty());
    EXPECT_EQ(model().image, image);
    EXPECT_EQ(history().undoCount(), 1u);

    // The second way of having no link: no transport at all, rather than one that reports itself
    // disconnected.
    device.setTransport(nullptr);
    EXPECT_EQ(UndoEdit(device), UndoResult::NoLink);

    device.setTransport(&transport);
    transport.connected = true;
    // The same step is still there and now goes through, moving from the undo side to the redo
    // side.
    EXPECT_EQ(UndoEdit(device), UndoResult::Done);
    EXPECT_EQ(history().undoCount(), 0u);
    EXPECT_EQ(history().redoCount(), 1u);
}

TEST_F(EditHistoryTest, ModeLoadPresetLoadAndIdentityResetClearTheHistory) {
    const std::vector<std::pair<const char*, std::function<void()>>> clearers = {
        {"mode load", [&] { LoadDeviceMode(device, 2); }},
        {"factory recall", [&] { RecallFactoryMode(device, 1); }},
        {"identity reset", [&] { ResetIdentity(device); }},
        {"preset load",
         [&] {
             const std::string path = ::testing::TempDir() + "edit-history.mode";
             device.mirrors.identity.commVersion = kModeFileVersion;
             // An ASSERT in a lambda returns from the lambda only, so the checks after clear()
             // still run if the file cannot be written or read.
             ASSERT_TRUE(WriteModeFile(device, path).ok());
             ASSERT_TRUE(ReadModeFile(device, path).ok());
         }},
        {"explicit", [&] { history().clear(); }},
    };
    for (const auto& [name, clear] : clearers) {
        SCOPED_TRACE(name);
        // Each pass builds both kinds of content before clearing: an undone step, which fills
        // redo, and an open step not yet sealed. A clear that forgot the open step would show up
        // as canUndo.
        SetParam(device, 1, 14, 20);
        history().seal();
        ASSERT_EQ(UndoEdit(device), UndoResult::Done);
        SetParam(device, 1, 15, 20);  // an open step too
        clear();
        EXPECT_FALSE(history().canUndo());
        EXPECT_FALSE(history().canRedo());
        EXPECT_EQ(UndoEdit(device), UndoResult::Empty);
    }
}

TEST_F(EditHistoryTest, EqBandUndoRestoresTheRecordAndSendsItsCoefficientsAndRecord) {
    const auto eqBefore = model().eq;
    {
        ScopedEditGesture drag(history());
        SetEqBand(device, 6, 3, 1, 250, -3.04, 1.41);
        SetEqBand(device, 6, 3, 1, 300, -6.0, 2.0);
    }
    transport.clear();
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    EXPECT_EQ(model().eq, eqBefore);
    EqBandRecord record{};
    // The seven raw bytes are taken from the area as it was, not from a decoded band, so the
    // expectation does not depend on decoding.
    std::copy_n(eqBefore.begin() + *EqBandAddress(6, 3), 7, record.begin());
    EXPECT_EQ(transport.sent(), messagesOf([&](Device& d) { SetEqBandRecord(d, 6, 3, record); }));
}

TEST_F(EditHistoryTest, UndoSendsTheCoefficientsTheBandHadNotThoseOfItsRecord) {
    // -3.04 dB is stored as -3.0 dB: only the coefficients remember the 0.04.
    SetEqBand(device, 6, 3, 1, 250, -3.04, 2.001);
    history().seal();
    const auto first = transport.sent();
    ASSERT_EQ(first.size(), 2u);  // coefficients, then the record
    SetEqBand(device, 6, 3, 1, 300, -6.0, 2.0);
    history().seal();
    transport.clear();
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    // Recomputing from the stored record would give the coefficients of -3.0 dB, so the step has
    // to keep the bytes that were sent.
    EXPECT_EQ(transport.sent(), first);
    // And redo sends the later band's own bytes again.
    transport.clear();
    ASSERT_EQ(RedoEdit(device), UndoResult::Done);
    EXPECT_EQ(transport.sent(),
              messagesOf([](Device& d) { SetEqBand(d, 6, 3, 1, 300, -6.0, 2.0); }));
}

TEST_F(EditHistoryTest, PasteAndResetOfASetAreUndoneByteForByte) {
    SetEqBand(device, 0, 2, 1, 80, 5.0, 3.0);
    SetEqBand(device, 0, 4, 2, 2000, -9.0, 0.7);
    history().seal();
    const auto eqBefore = model().eq;

    CopyEqSet(device, 0, 8);  // a paste of microphone A onto output channel 2
    history().seal();
    // Set 0 was the source of the paste and is now overwritten, in a step of its own. The two
    // undos first bring back set 0, then the former contents of set 8.
    ResetEqSet(device, 0);
    history().seal();
    const auto eqAfter = model().eq;
    // Guards the test itself: if the paste and the reset changed nothing, the comparisons below
    // would pass without proving anything.
    ASSERT_NE(eqAfter, eqBefore);

    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    EXPECT_EQ(model().eq, eqBefore);
    ASSERT_EQ(RedoEdit(device), UndoResult::Done);
    ASSERT_EQ(RedoEdit(device), UndoResult::Done);
    EXPECT_EQ(model().eq, eqAfter);
}

TEST_F(EditHistoryTest, BassBoostIsUndoneThroughItsOperationInTheOrderOfTheChange) {
    SetMicBassBoost(device, -6.0);
    history().seal();
    EXPECT_EQ(history().undoCount(), 1u);
    transport.clear();
    // Back up from -6 to 0 dB: a rise, whose order starts with the inverse gain (1, 68).
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    ASSERT_FALSE(transport.sent().empty());
    EXPECT_EQ(transport.sent().front(), Bytes("85 05 82 04 00 00 00 00"));  // 0 dB at 1410
    // The order depends on the direction of the change, so the undo has to run as a rise and not
    // as a plain replay of stored writes. The leading message is absent from this list because its
    // first byte is not 9.
    EXPECT_THAT(paramTargets(), ElementsAre(std::pair(1, 68), std::pair(1, 71), std::pair(1, 69),
                                            std::pair(1, 41), std::pair(1, 44), std::pair(1, 42)));
    EXPECT_EQ(model().bassBoostDb, 0);
}

TEST_F(EditHistoryTest, PitchCompressorAndLocationComeBackWithTheirModelValues) {
    const CompressorSettings compressor = model().compressors[2];
    const LocationValues location = model().location;
    SetPitch(device, 3);
    SetCompressor(device, 2, -20.0f, 4.0, 10.0, 200.0);
    // The fields are set in the model before WriteLocationBlock runs, so by then the old values
    // can no longer be read from them. The undo must still bring them back.
    model().location.roomWidthM = 7;
    model().location.listener = {1.5, -2.0};
    WriteLocationBlock(device);
    ResetLocation(device);
    // Pitch, compressor and location edits all went into one open step, so a single undo has to
    // restore all three.
    history().seal();

    transport.clear();
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    EXPECT_EQ(model().pitchPosition, 0);
    EXPECT_THAT(transport.sent(), ::testing::Contains(Bytes("09 00 04 15 01 00 00 00 05")));
    EXPECT_FLOAT_EQ(model().compressors[2].threshold, compressor.threshold);
    EXPECT_NEAR(model().compressors[2].attackMs, compressor.attackMs, 0.01);
    EXPECT_EQ(model().location.roomWidthM, location.roomWidthM);
    EXPECT_EQ(model().location.listener.x, location.listener.x);

    ASSERT_EQ(RedoEdit(device), UndoResult::Done);
    EXPECT_EQ(model().pitchPosition, 3);
    EXPECT_FLOAT_EQ(model().compressors[2].threshold, -20.0f);
}

TEST_F(EditHistoryTest, UndoDuringADragCutsTheDragsStep) {
    ScopedEditGesture drag(history());
    SetParam(device, 1, 14, 20);
    // The gesture is still open, yet the undo closes what it has written so far and takes it back.
    ASSERT_EQ(UndoEdit(device), UndoResult::Done);
    EXPECT_EQ(history().redoCount(), 1u);
    SetParam(device, 1, 14, 30);  // the drag goes on: a new step, which drops the redo
    // Unlike seal, which does nothing inside a gesture, cut closes the step while the drag is
    // still running.
    history().cut();
    EXPECT_EQ(history().undoCount(), 1u);
    EXPECT_FALSE(history().canRedo());
}

TEST_F(EditHistoryTest, TheStackIsBounded) {
    for (size_t i = 0; i < EditHistory::kMaxSteps + 10; ++i) {
        // The values alternate so that each step is a real change; steps that change nothing
        // vanish and would not fill the stack.
        SetParam(device, 1, 14, static_cast<double>(i % 2 == 0 ? 10 : 20));
        history().seal();
    }
    EXPECT_EQ(history().undoCount(), EditHistory::kMaxSteps);
}

// A synchronisation thread clears the history while the user interface edits and undoes: the
// history stays whole (run under ThreadSanitizer with the rest of the suite).
TEST_F(EditHistoryTest, ClearFromAnotherThreadWhileEditingAndUndoing) {
    std::atomic<bool> stop{false};
    std::thread sync([&] {
        while (!stop) {
            history().clear();
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 300; ++i) {
        SetParam(device, 1, 14, i % 50);
        history().seal();
        if (i % 3 == 0) {
            // The results are ignored because the other thread may empty the history at any
            // moment, so Done and Empty are both valid here.
            UndoEdit(device);
        }
        if (i % 5 == 0) {
            RedoEdit(device);
        }
    }
    stop = true;
    // The thread refers to stop and to the fixture, so it must finish before the test returns. The
    // final count depends on when the last clear ran, hence only an upper bound.
    sync.join();
    EXPECT_LE(history().undoCount(), EditHistory::kMaxSteps);
}

}  // namespace
}  // namespace dsptuner
