/*
 * Checks the list of 25 remote keys with their captions and prompts, the commands that start and
 * cancel learning, and the storing and writing of the 30-byte key table. The device tests run
 * against a recording transport, so they compare the very bytes that would go out. A table reply
 * fed in through Dispatch decides whether the mirror counts as complete, and a write goes out only
 * when it does.
 */
#include "core/remote/RemoteKeys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/link/Dispatcher.h"
#include "support/Recorders.h"

namespace dsptuner {
namespace {

using test::Bytes;

class RemoteKeysTest : public ::testing::Test {
protected:
    void SetUp() override { device.setTransport(&link); }
    test::RecordingTransport link;
    Device device;
};

TEST(RemoteKeyFunctions, KeysAreNumberedInOrderWithTheProcessorsPrompts) {
    const auto functions = RemoteKeyFunctions();
    for (int k = 1; k <= kRemoteKeyCount; ++k) {
        EXPECT_EQ(functions[k - 1].key, k);
        // Comparing addresses shows that the lookup returns the list's own entry, not a copy.
        EXPECT_EQ(FindRemoteKeyFunction(k), &functions[k - 1]);
    }
    // 0 and 26 are the nearest numbers outside the range of 1 to 25.
    EXPECT_EQ(FindRemoteKeyFunction(0), nullptr);
    EXPECT_EQ(FindRemoteKeyFunction(26), nullptr);
    // The processor's own spelling is kept.
    EXPECT_EQ(FindRemoteKeyFunction(7)->promptEnglish, "Learning key:Rgith");
    EXPECT_EQ(FindRemoteKeyFunction(7)->captionEnglish, "Right");
    EXPECT_EQ(FindRemoteKeyFunction(11)->promptChinese, "您正在学习的键：返回/取消");
    EXPECT_EQ(FindRemoteKeyFunction(25)->captionChinese, "降调");
    EXPECT_EQ(FindRemoteKeyFunction(24)->promptEnglish, "Learning key:Original tone");
}

TEST_F(RemoteKeysTest, LearningCommandsOnTheWire) {
    EXPECT_GT(StartKeyLearning(device, 7), 0);
    EXPECT_GT(StartKeyLearning(device, 25), 0);
    EXPECT_EQ(StartKeyLearning(device, 0), 0);
    EXPECT_EQ(StartKeyLearning(device, 26), 0);
    EXPECT_GT(CancelKeyLearning(device), 0);
    EXPECT_GT(RequestRemoteKeyTable(device), 0);
    // The bytes are in hex, so key 25 goes out as 19. The refused keys 0 and 26 leave no message
    // between the others, and 62 is 98 in decimal, the command number that the table reply below
    // carries.
    EXPECT_THAT(link.sent(),
                ::testing::ElementsAre(Bytes("60 07"), Bytes("60 19"), Bytes("61"), Bytes("62")));
    for (const auto& message : link.messages()) {
        EXPECT_TRUE(message.wait);
    }
}

TEST_F(RemoteKeysTest, CancelReleasesAWaitingSender) {
    // The learning request is never answered, so the reply event is still taken.
    ASSERT_TRUE(device.replyEvent.wait(std::chrono::milliseconds(0)));
    CancelKeyLearning(device);
    // The first wait took the event, so this one, which does not wait either, succeeds only if the
    // cancel has set it again.
    EXPECT_TRUE(device.replyEvent.wait(std::chrono::milliseconds(0)));
}

TEST_F(RemoteKeysTest, WriteSendsTheThirtyMirroredBytesInOrder) {
    RemoteKeyTable table{};
    for (size_t i = 0; i < table.size(); ++i) {
        // The largest value is 29 * 7 = 203, so nothing wraps and all thirty bytes differ; two
        // swapped bytes would be noticed.
        table[i] = static_cast<uint8_t>(i * 7);
    }
    StoreRemoteKeyTable(device, table);
    EXPECT_EQ(ReadRemoteKeyTable(device), table);
    // The count covers the command byte 99 as well as the thirty table bytes.
    EXPECT_EQ(WriteRemoteKeyTable(device), 31);
    ASSERT_EQ(link.sent().size(), 1u);
    const auto sent = link.sent()[0];
    ASSERT_EQ(sent.size(), 31u);
    EXPECT_EQ(sent[0], 99);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), sent.begin() + 1));
}

TEST_F(RemoteKeysTest, AShortTableReplyIsNeverWrittenBack) {
    RemoteKeyTable table{};
    table.fill(0x54);
    StoreRemoteKeyTable(device, table);
    // Storing a whole table makes the mirror complete. Without this check, the false after the
    // short reply could be just the starting state.
    ASSERT_TRUE(RemoteKeyTableComplete(device));
    // Reply 98 with 15 of the 30 bytes (channel byte, command, data): the rest of the mirror is
    // not what the processor holds.
    std::vector<uint8_t> reply{0x81, 98};
    reply.insert(reply.end(), 15, 0x11);
    Dispatch(device, reply.data(), reply.size());
    EXPECT_FALSE(RemoteKeyTableComplete(device));
    // Sending now would mix 15 fresh bytes with 15 old ones and overwrite good keys in the
    // processor.
    EXPECT_EQ(WriteRemoteKeyTable(device), 0);
    EXPECT_TRUE(link.sent().empty());
    // A whole reply makes it writable again, byte for byte.
    reply.insert(reply.end(), 15, 0x22);
    // The vector still holds the first 15 data bytes, so it is now 32 long: channel byte, command
    // and thirty bytes of data.
    Dispatch(device, reply.data(), reply.size());
    EXPECT_TRUE(RemoteKeyTableComplete(device));
    EXPECT_EQ(WriteRemoteKeyTable(device), 31);
    std::vector<uint8_t> expected{99};
    // Skips the channel byte and the command of the reply; the write puts its own command 99 in
    // front of the same data.
    expected.insert(expected.end(), reply.begin() + 2, reply.end());
    EXPECT_THAT(link.sent(), ::testing::ElementsAre(expected));
}

TEST_F(RemoteKeysTest, NothingIsSentWithoutALink) {
    link.connected = false;
    EXPECT_EQ(StartKeyLearning(device, 1), 0);
    EXPECT_EQ(CancelKeyLearning(device), 0);
    EXPECT_EQ(WriteRemoteKeyTable(device), 0);
    EXPECT_TRUE(link.sent().empty());
}

}  // namespace
}  // namespace dsptuner
