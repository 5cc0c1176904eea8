// The pending Z-Wave operation against a recording transport: which events answer it, which are
// someone else's, how adding hands over from its removal, and what giving up sends.

#include "core/home/ZwaveOperation.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/Device.h"
#include "core/link/Dispatcher.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;
using ByteVector = std::vector<uint8_t>;
using Answer = ZwaveOperation::SendDataAnswer;
using Step = NodeInclusion::Step;

constexpr int Word(int high, int low) {
    return (high << 16) | low;
}

class ZwaveOperationTest : public ::testing::Test {
protected:
    ZwaveOperationTest() {
        device.setTransport(&transport);
        // The controller's node list: nodes 1..5.
        const ZwaveFrameBytes frame =
            BuildZwaveFrame(kZwaveResponse, ByteVector{0x02, 5, 0x08, 29, 0x1F});
        ByteVector m{0x80, 18, static_cast<uint8_t>(frame.length)};
        m.insert(m.end(), frame.bytes.begin(), frame.bytes.begin() + frame.length);
        Dispatch(device, m.data(), m.size());
        transport.clear();
    }
    // The Serial API function ids of the frames sent (USB form: 18, length, SOF, len, type, id).
    std::vector<int> functionsSent() const {
        std::vector<int> out;
        for (const auto& m : transport.sent()) {
            if (m.size() >= 6 && m[0] == 18) {
                out.push_back(m[5]);
            }
        }
        return out;
    }

    Device device;
    test::RecordingTransport transport;
    ZwaveLink link{device};
    ZwaveOperation operation{link};
};

TEST_F(ZwaveOperationTest, EventWordsSplitIntoNodeAndStatus) {
    EXPECT_EQ(UnpackZwaveEvent(Word(0x44, 1)).high, 0x44);
    EXPECT_EQ(UnpackZwaveEvent(Word(0x44, 1)).low, 1);
    EXPECT_EQ(UnpackZwaveEvent(Word(0xFFFF, 0xFFFF)).high, 0xFFFF);
    EXPECT_EQ(UnpackZwaveEvent(-1).low, 0xFFFF);
}

TEST_F(ZwaveOperationTest, LevelCommandIsAnsweredByItsOwnCallbackOnly) {
    EXPECT_EQ(operation.onSendData(Word(kLevelCallbackId, 0)), Answer::None);  // nothing pending
    ASSERT_TRUE(operation.start(kFuncSendData, 3, 255));
    EXPECT_EQ(operation.pending().node, 3);
    EXPECT_EQ(operation.onSendData(Word(kKeyCallbackId, 0)), Answer::None);
    EXPECT_EQ(operation.onSendData(Word(0x10, 0)), Answer::None);  // a scene step's callback
    EXPECT_EQ(operation.onSendData(Word(kLevelCallbackId, 0)), Answer::LevelDone);
    EXPECT_EQ(operation.onSendData(Word(kLevelCallbackId, 1)), Answer::LevelTimedOut);
    EXPECT_FALSE(operation.onNodeReport(Word(3, static_cast<int>(RemoteReport::Sent))));
    operation.clear();
    EXPECT_FALSE(operation.active());
    // A node that is not in the network gets nothing sent, and nothing is pending.
    EXPECT_FALSE(operation.start(kFuncSendData, 0, 255));
    EXPECT_FALSE(operation.active());
}

TEST_F(ZwaveOperationTest, KeyCommandEndsWithItsNodesReport) {
    ASSERT_TRUE(operation.start(kFuncSendData, 4, kRemoteKeyBase + 3));
    EXPECT_EQ(operation.onSendData(Word(kLevelCallbackId, 0)), Answer::None);
    EXPECT_EQ(operation.onSendData(Word(kKeyCallbackId, 0)), Answer::None);  // reached the node
    EXPECT_EQ(operation.onSendData(Word(kKeyCallbackId, 1)), Answer::KeyTimedOut);

    struct Case {
        int node;
        int value;
        bool answers;
        bool ends;
        bool error;
    };
    for (const Case& c : {Case{4, 2, true, false, false}, Case{4, 3, true, true, false},
                          Case{4, 4, true, true, true}, Case{4, 5, true, true, true},
                          Case{4, 6, true, true, false}, Case{4, 7, true, true, true},
                          Case{4, 8, false, false, false}, Case{2, 6, false, false, false}}) {
        const auto answer = operation.onNodeReport(Word(c.node, c.value));
        ASSERT_EQ(answer.has_value(), c.answers) << c.node << "/" << c.value;
        if (answer) {
            EXPECT_EQ(static_cast<int>(answer->report), c.value);
            EXPECT_EQ(answer->ends, c.ends) << c.value;
            EXPECT_EQ(answer->error, c.error) << c.value;
            EXPECT_FALSE(answer->learnedSlot) << "a send learns nothing";
        }
    }
}

TEST_F(ZwaveOperationTest, LearnSlotIsMarkedOnlyByALearnCommandsReport) {
    const int learned = Word(4, static_cast<int>(RemoteReport::Learned));
    operation.setLearning(4, 7);
    ASSERT_TRUE(operation.start(kFuncSendData, 4, kRemoteLearnBase + 7));
    auto answer = operation.onNodeReport(learned);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->learnedSlot, 7);

    // Any other command forgets the slot, and so does a command that could not be sent.
    operation.setLearning(4, 7);
    ASSERT_TRUE(operation.start(kFuncSendData, 4, kRemoteKeyBase + 7));
    answer = operation.onNodeReport(learned);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->learnedSlot);
    operation.setLearning(4, 7);
    EXPECT_FALSE(operation.start(kFuncSendData, 0, kRemoteLearnBase + 7));
    ASSERT_TRUE(operation.start(kFuncSendData, 4, kRemoteLearnBase + 7));
    EXPECT_FALSE(operation.onNodeReport(learned)->learnedSlot);
}

TEST_F(ZwaveOperationTest, AddingHandsOverFromItsRemovalAndAbortStopsTheRightMode) {
    ASSERT_TRUE(operation.startAdd(NodeRecord{0, u"Lamp"}));
    EXPECT_EQ(operation.pending().function, kFuncRemoveNode);
    EXPECT_EQ(operation.onInclusionEvent(kFuncRemoveNode, Word(0, kInclusionReady)).step,
              Step::PressButton);
    EXPECT_EQ(operation.pending().function, kFuncRemoveNode);
    // The socket was in no network: the removal is done, the add begins and is now pending.
    const auto handOver = operation.onInclusionEvent(kFuncRemoveNode, Word(0, kRemoveDone));
    EXPECT_EQ(handOver.step, Step::None);
    EXPECT_EQ(handOver.removedNode, 0);
    EXPECT_EQ(operation.pending().function, kFuncAddNode);
    // Events of other functions are no answer.
    EXPECT_EQ(operation.onSendData(Word(kLevelCallbackId, 0)), Answer::None);
    EXPECT_EQ(operation.onInclusionEvent(kFuncSendData, Word(0, 1)).step, Step::None);

    transport.clear();
    operation.abort();
    EXPECT_FALSE(operation.active());
    EXPECT_EQ(functionsSent(), std::vector<int>{kFuncAddNode});  // the add-mode stop
    // Finished: later events do nothing.
    EXPECT_EQ(operation.onInclusionEvent(kFuncAddNode, Word(6, kAddProtocolDone)).step, Step::None);
}

TEST_F(ZwaveOperationTest, RemovalReportsTheNodeThatLeft) {
    ASSERT_TRUE(operation.start(kFuncRemoveNode, 0, 0));
    EXPECT_EQ(operation.onInclusionEvent(kFuncRemoveNode, Word(0, kInclusionFound)).step,
              Step::PressButton);
    const auto done = operation.onInclusionEvent(kFuncRemoveNode, Word(5, kRemoveDone));
    EXPECT_EQ(done.step, Step::Removed);
    EXPECT_EQ(done.removedNode, 5);

    // Giving up a level command sends the send-data abort.
    ASSERT_TRUE(operation.start(kFuncSendData, 2, 0));
    transport.clear();
    operation.abort();
    EXPECT_EQ(functionsSent(), std::vector<int>{kFuncSendDataAbort});
    transport.clear();
    operation.abort();  // nothing pending: nothing sent
    EXPECT_TRUE(transport.sent().empty());
}

}  // namespace
}  // namespace dsptuner
