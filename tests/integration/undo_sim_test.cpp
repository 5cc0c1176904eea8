// Undo and redo over the real links: what an undo sends must put the simulated processor's memory
// back exactly as it was before the step, and a redo exactly as it was after it.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/model/EditHistory.h"
#include "core/model/ParamWrites.h"
#include "integration/sync_rig.h"

using namespace synctest;

namespace {

class UndoOverLink : public ::testing::TestWithParam<LinkKind> {};

// Waits until the processor's working memory is `expected`; on a time-out, says where the first
// difference lies.
::testing::AssertionResult ProcessorHolds(const sim::SimProcessor& processor,
                                          const sim::ParamMemory& expected) {
    if (WaitUntil([&] { return processor.paramMemory() == expected; }, 10s)) {
        return ::testing::AssertionSuccess();
    }
    const sim::ParamMemory now = processor.paramMemory();
    const auto diff = std::mismatch(now.begin(), now.end(), expected.begin());
    return ::testing::AssertionFailure()
           << "first difference at byte " << (diff.first - now.begin()) << ": " << int{*diff.first}
           << " instead of " << int{*diff.second};
}

// What the PC holds of the processor's memory: the image, with the EQ memory as edited.
sim::ParamMemory PcMemory(Device& device) {
    const std::lock_guard lock(device.mirrorMutex);
    sim::ParamMemory memory{};
    std::copy(device.mirrors.model.image.begin(), device.mirrors.model.image.end(), memory.begin());
    // Up to the locate code: the edits never reach the spare bytes after it.
    std::copy_n(device.mirrors.model.eq.begin(), kLocateCodeOffset + 1, memory.begin());
    return memory;
}

// Steps: a drag of a volume slider and of a band on the curve, a typed band, a paste of one set
// onto another, a reset of a set. Undone one by one, the processor walks back through each
// state, byte for byte; redone, forward again. The PC's mirror follows it all the way.
TEST_P(UndoOverLink, DragPasteAndResetAreUndoneAndRedoneByteForByte) {
    Rig rig(GetParam());
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    Device& device = rig.device;
    EditHistory& history = device.history;
    std::vector<sim::ParamMemory> states;
    const auto settle = [&] {
        history.seal();
        states.push_back(PcMemory(device));
        return ProcessorHolds(rig.processor, states.back());
    };
    ASSERT_TRUE(settle());

    {
        ScopedEditGesture drag(history);
        for (int v = 0; v <= 80; v += 4) {
            dsptuner::SetParam(device, 1, 14, v);  // microphone A volume
        }
        for (int gain = 0; gain <= 12; ++gain) {
            SetEqBand(device, 0, 5, 1, 250 + 10 * gain, gain - 6.0, 1.41);
        }
    }
    ASSERT_TRUE(settle());
    SetEqBand(device, 6, 2, 2, 1200, 4.5, 0.9);  // a typed band
    ASSERT_TRUE(settle());
    CopyEqSet(device, 0, 7);  // a paste of microphone A onto output channel 1
    ASSERT_TRUE(settle());
    ResetEqSet(device, 0);
    ASSERT_TRUE(settle());
    ASSERT_EQ(history.undoCount(), 4u);

    for (size_t i = states.size() - 1; i > 0; --i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(UndoEdit(device), UndoResult::Done);
        EXPECT_TRUE(ProcessorHolds(rig.processor, states[i - 1]));
        EXPECT_EQ(PcMemory(device), states[i - 1]);
    }
    EXPECT_EQ(UndoEdit(device), UndoResult::Empty);

    for (size_t i = 1; i < states.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(RedoEdit(device), UndoResult::Done);
        EXPECT_TRUE(ProcessorHolds(rig.processor, states[i]));
    }
    EXPECT_EQ(PcMemory(device), states.back());
}

// Without a link the undo is refused, nothing changes on either side, and the step waits for the
// link to come back.
TEST_P(UndoOverLink, AStepThatCannotBeSentStaysUntilTheLinkIsBack) {
    Rig rig(GetParam());
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    const sim::ParamMemory before = rig.processor.paramMemory();
    dsptuner::SetParam(rig.device, 4, 12, 33);  // music volume
    rig.device.history.seal();
    ASSERT_TRUE(WaitUntil([&] { return rig.processor.paramMemory() != before; }, 10s));
    const sim::ParamMemory edited = rig.processor.paramMemory();

    rig.disconnect(false);
    const ParamModel model = rig.model();
    EXPECT_EQ(UndoEdit(rig.device), UndoResult::NoLink);
    EXPECT_EQ(rig.model().image, model.image);
    EXPECT_EQ(rig.processor.paramMemory(), edited);
    EXPECT_EQ(rig.device.history.undoCount(), 1u);

    ASSERT_TRUE(rig.connect());
    EXPECT_EQ(UndoEdit(rig.device), UndoResult::Done);
    EXPECT_TRUE(ProcessorHolds(rig.processor, before));
}

// A read-all replaces the memory under the history: nothing of before it can be undone.
TEST_P(UndoOverLink, AReadAllClearsTheHistory) {
    Rig rig(GetParam());
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    dsptuner::SetParam(rig.device, 4, 12, 33);
    rig.device.history.seal();
    ASSERT_TRUE(rig.device.history.canUndo());
    ASSERT_EQ(rig.readAll(), SyncOutcome::Completed);
    EXPECT_FALSE(rig.device.history.canUndo());
    EXPECT_EQ(UndoEdit(rig.device), UndoResult::Empty);
}

INSTANTIATE_TEST_SUITE_P(Links, UndoOverLink, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
