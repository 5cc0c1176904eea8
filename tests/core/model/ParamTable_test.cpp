/*
 * Pins down the parameter table: its size, its keys, and where each parameter's record lies in the
 * device image. Entries are looked up by group and parameter, and a separate table of records also
 * covers parameters that have no entry. Since writes go to these offsets, the tests compare them
 * with fixed numbers and with the arithmetic of the repeated output groups.
 */
#include "core/model/ParamTable.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace dsptuner {
namespace {

TEST(ParamTableTest, HoldsEveryRecordButTheTwoUneditedOnes) {
    // The 232 records less (4, 16) and (4, 17) leave 230 entries. Those two can be found as
    // records but not as parameters.
    EXPECT_EQ(ParamTable().size(), 230u);
    EXPECT_EQ(ParamRecords().size(), 232u);
    EXPECT_EQ(FindParam(4, 16), nullptr);
    EXPECT_EQ(FindParam(4, 17), nullptr);
    ASSERT_NE(FindParamRecord(4, 16), nullptr);
    EXPECT_EQ(FindParamRecord(4, 16)->offset, 1983);
    EXPECT_EQ(FindParamRecord(4, 17)->offset, 1990);
    EXPECT_EQ(FindParam(0, 0), nullptr);
    // SetLocate sends to (4, 38) itself, without an entry in this table.
    EXPECT_EQ(FindParam(4, 38), nullptr);
    EXPECT_EQ(FindParam(15, 0), nullptr);

    std::set<std::pair<int, int>> keys;
    std::set<int> slots;
    for (const ParamEntry& e : ParamTable()) {
        EXPECT_TRUE(keys.insert({e.group, e.param}).second)
            << "(" << int{e.group} << ", " << int{e.param} << ") twice";
        // Raw entries have no model value; every encoded one has its own.
        EXPECT_EQ(e.hasModelValue(), e.encoding != Encoding::None);
        if (e.hasModelValue()) {
            // Two entries sharing a slot would overwrite each other's model value, so each slot
            // may appear once and must stay below the table size of 230.
            EXPECT_TRUE(slots.insert(e.valueSlot).second);
            EXPECT_LT(e.valueSlot, 230);
        }
    }
}

TEST(ParamTableTest, DocumentedRecords) {
    struct Case {
        int group, param, offset, count;
        Encoding encoding;
    };
    // A record takes three bytes and then four per value, so a single value fills 7: (1, 39) at
    // 1562 is followed by (1, 40) at 1569. The value bytes of (1, 14) thus start at 1495, not
    // 1492.
    const Case cases[] = {
        {1, 4, 1422, 1, Encoding::Centi},  {1, 8, 1450, 1, Encoding::Tenk},
        {1, 14, 1492, 1, Encoding::Centi}, {1, 38, 1555, 1, Encoding::None},
        {1, 39, 1562, 1, Encoding::Delay}, {1, 40, 1569, 1, Encoding::Byte},
        {1, 44, 1597, 6, Encoding::None},  {1, 71, 1701, 6, Encoding::None},
        {2, 11, 1756, 1, Encoding::Delay}, {3, 25, 1917, 1, Encoding::Centi},
        {4, 14, 1945, 7, Encoding::None},  {4, 23, 2011, 1, Encoding::Byte},
        {4, 37, 2109, 1, Encoding::Centi}, {4, 40, 2123, 1, Encoding::Centi},
        {13, 10, 3389, 7, Encoding::None}, {13, 12, 3427, 1, Encoding::Centi},
        {14, 0, 3434, 1, Encoding::Float}, {14, 11, 3511, 1, Encoding::Byte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.group << ", " << c.param << ")");
        const ParamEntry* e = FindParam(c.group, c.param);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->recordOffset, c.offset);
        EXPECT_EQ(e->count, c.count);
        EXPECT_EQ(e->encoding, c.encoding);
    }

    // The pitch has an entry but neither an encoding nor a record any write may change.
    const ParamEntry* pitch = FindParam(4, 21);
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->encoding, Encoding::None);
    EXPECT_FALSE(pitch->hasRecord());
    EXPECT_FALSE(pitch->hasModelValue());
    // The record does exist at 1997, but the entry does not point to it, so a pitch write leaves
    // the image alone.
    EXPECT_EQ(FindParamRecord(4, 21)->offset, 1997);
}

TEST(ParamTableTest, OutputChannelGroupsRepeatOneLayout) {
    struct Row {
        int param, rel, count;
        Encoding encoding;
    };
    // Offsets are relative to the start of the channel's group. Multi-value records take more
    // room: two values fill 11 bytes (14 to 25) and seven fill 31 (88 to 119).
    const Row rows[] = {
        {15, 0, 1, Encoding::Byte},   {16, 7, 1, Encoding::Byte},   {17, 14, 2, Encoding::None},
        {18, 25, 1, Encoding::Delay}, {19, 32, 1, Encoding::Byte},  {20, 39, 1, Encoding::Centi},
        {25, 74, 1, Encoding::Centi}, {26, 81, 1, Encoding::Centi}, {27, 88, 7, Encoding::None},
        {28, 119, 1, Encoding::Byte}, {29, 126, 6, Encoding::None},
    };
    for (int k = 1; k <= 8; ++k) {
        // The last record starts at 126 and holds six values in 27 bytes, which gives the step of
        // 153. Channels 1 to 8 are groups 5 to 12, and channel 8 starts at 2130 + 153 * 7 = 3201.
        const int base = 2130 + 153 * (k - 1);
        for (const auto& r : rows) {
            SCOPED_TRACE(testing::Message() << "channel " << k << " param " << r.param);
            const ParamEntry* e = FindParam(4 + k, r.param);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->recordOffset, base + r.rel);
            EXPECT_EQ(e->count, r.count);
            EXPECT_EQ(e->encoding, r.encoding);
        }
    }
    // 3201 + 126 = 3327, and the three head bytes and 24 value bytes bring it to 3354.
    EXPECT_EQ(FindParam(12, 29)->recordOffset + 3 + 24, 3354);  // group 13 follows at once
}

}  // namespace
}  // namespace dsptuner
