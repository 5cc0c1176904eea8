#include "core/model/EqSets.h"

#include <gtest/gtest.h>

#include "core/model/DeviceImage.h"

namespace dsptuner {
namespace {

// The sets tile the band area without gaps or overlaps, in order, and each set's own numbers
// agree with one another: a wrong offset or count would move every later set's bands.
TEST(EqSets, TileTheBandAreaAndAgreeWithThemselves) {
    size_t next = 0;
    int records = 0;
    for (size_t s = 0; s < kEqSetCount; ++s) {
        SCOPED_TRACE(s);
        const EqSetInfo& set = kEqSets[s];
        EXPECT_EQ(set.offset, next);
        next = set.offset + kEqBandRecordSize * static_cast<size_t>(set.slotCount);
        records += set.slotCount;
        EXPECT_LE(set.editedBands, set.slotCount);
        EXPECT_LE(set.copyCount, set.editedBands);
        EXPECT_EQ(static_cast<int>(set.resetFrequencies.size()), set.editedBands);
        EXPECT_NE(set.titleZh, nullptr);
        EXPECT_NE(set.titleEn, nullptr);
    }
    EXPECT_EQ(next, kEqBandAreaSize);
    EXPECT_EQ(records, static_cast<int>(kEqBandRecordCount));
    EXPECT_FALSE(IsEqSet(-1));
    EXPECT_FALSE(IsEqSet(16));
}

}  // namespace
}  // namespace dsptuner
