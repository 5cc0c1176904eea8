// The remote key table and key learning end to end, over TCP and USB against the simulated
// processor: the read-all brings all 30 bytes, learning stores what the processor reports, a
// give-up cancels it, and the table written with command 99 is what the processor then holds.

#include <gtest/gtest.h>

#include "core/remote/RemoteKeys.h"
#include "sync_rig.h"

namespace synctest {
namespace {

sim::RemoteTable Numbered(uint8_t base) {
    sim::RemoteTable table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<uint8_t>(base + i);
    }
    return table;
}

class RemoteKeysLink : public ::testing::TestWithParam<LinkKind> {};

TEST_P(RemoteKeysLink, ReadAllBringsEveryByteOfTheTable) {
    Rig rig(GetParam());
    rig.processor.setRemoteTable(Numbered(0xA0));
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);
    // The table is asked for last and its answer is not awaited by the read-all itself.
    EXPECT_TRUE(WaitUntil([&] { return ReadRemoteKeyTable(rig.device) == Numbered(0xA0); }, 5s));
}

TEST_P(RemoteKeysLink, LearnGiveUpAndWriteBack) {
    Rig rig(GetParam());
    ASSERT_EQ(rig.connectAndReadAll(), SyncOutcome::Completed);

    ASSERT_GT(StartKeyLearning(rig.device, 7), 0);
    ASSERT_TRUE(WaitUntil([&] { return rig.processor.learningKey() == 7; }, 5s));
    ASSERT_TRUE(rig.processor.pressRemoteKey(0x0A));
    ASSERT_TRUE(WaitUntil([&] { return rig.events.count(Event::RemoteKeyLearned) == 1; }, 5s));
    EXPECT_EQ(rig.events.events().back(), (test::RecordedEvent{Event::RemoteKeyLearned, 0x0A, 7}));
    RemoteKeyTable table = ReadRemoteKeyTable(rig.device);
    EXPECT_EQ(table[0], 0x5A);
    EXPECT_EQ(table[7], 0x0A);

    // A learning given up leaves the table as it was and the processor no longer waiting.
    ASSERT_GT(StartKeyLearning(rig.device, 9), 0);
    ASSERT_TRUE(WaitUntil([&] { return rig.processor.learningKey() == 9; }, 5s));
    ASSERT_GT(CancelKeyLearning(rig.device), 0);
    ASSERT_TRUE(rig.processor.waitForCommand(97, 5s));
    EXPECT_TRUE(WaitUntil([&] { return rig.processor.learningKey() == 0; }, 5s));
    EXPECT_EQ(ReadRemoteKeyTable(rig.device), table);

    // The whole table goes back, carried bytes included.
    table[28] = 0x77;
    StoreRemoteKeyTable(rig.device, table);
    ASSERT_GT(WriteRemoteKeyTable(rig.device), 0);
    EXPECT_TRUE(WaitUntil([&] { return rig.processor.remoteTable() == table; }, 5s));
}

INSTANTIATE_TEST_SUITE_P(Links, RemoteKeysLink, ::testing::Values(LinkKind::Tcp, LinkKind::Usb),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace synctest
