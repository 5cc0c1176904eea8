/*
 * Compares the value ranges of the parameters with the parameter table and with known limits. The
 * first test asks for a range for each table entry and checks that those with one are single
 * values the model holds. The second tries values at and just past a limit, and checks the text
 * that describes the range.
 */
#include "core/model/ParamRanges.h"

#include <gtest/gtest.h>

#include "core/model/ParamTable.h"

namespace dsptuner {
namespace {

TEST(ParamRangesTest, EveryRangedParameterIsASingleValueTheTableWrites) {
    int ranged = 0;
    for (const ParamEntry& entry : ParamTable()) {
        const auto range = ParamValueRange(entry.group, entry.param);
        if (!range) {
            continue;
        }
        ++ranged;
        SCOPED_TRACE(testing::Message()
                     << "(" << int{entry.group} << ", " << int{entry.param} << ")");
        EXPECT_EQ(entry.count, 1);
        EXPECT_TRUE(entry.hasModelValue());
        EXPECT_LT(range->minimum, range->maximum);
    }
    // Guards against the loop passing without testing anything, as it would if no entry had a
    // range.
    EXPECT_GT(ranged, 100);
    // Parameters that are not plain numbers have none.
    EXPECT_FALSE(ParamValueRange(4, 14));  // the music input level control
    EXPECT_FALSE(ParamValueRange(5, 27));  // a compressor
    EXPECT_FALSE(ParamValueRange(1, 38));  // the frequency shifter's coefficient
}

TEST(ParamRangesTest, RangesAreThePagesOwn) {
    struct Case {
        int group, param;
        double inside, outside;
        const char* text;
    };
    // The inside value sits exactly on a limit, which belongs to the range; the outside value is
    // one step beyond it. The rows cover upper and lower limits, with and without a unit.
    const Case cases[] = {
        {1, 14, 99, 100, "0 to 99"},         // microphone volume
        {2, 11, 160, 159, "160 to 260 ms"},  // echo A time
        {5, 18, 1.5, 1.4, "1.5 to 100 ms"},  // output 1 delay
        {12, 25, -100, -101, "-100 to 100%"},
        {13, 12, 100, 101, "0 to 100%"},
        {14, 4, 18000, 18001, "3200 to 18000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto range = ParamValueRange(c.group, c.param);
        // Stops here when there is no range, because the lines below dereference it.
        ASSERT_TRUE(range);
        EXPECT_TRUE(range->contains(c.inside));
        EXPECT_FALSE(range->contains(c.outside));
        EXPECT_EQ(DescribeParamRange(*range), c.text);
    }
}

}  // namespace
}  // namespace dsptuner
