#include "core/common/Assert.h"

#include <gtest/gtest.h>

#include "core/Device.h"
#include "core/model/ParamWrites.h"

namespace {

#ifndef NDEBUG
// A caller's impossible argument stops a debug build at the check, naming it, rather than
// passing as a silent no-op.
TEST(AssertDeathTest, AnImpossibleArgumentStopsADebugBuildNamingTheCondition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DSPTUNER_ASSERT(1 + 1 == 3), "assertion failed: 1 \\+ 1 == 3");
    dsptuner::Device device;
    EXPECT_DEATH(dsptuner::ResetEqSet(device, 99), "ResetEqSet");
}
#endif

TEST(Assert, AConditionThatHoldsCostsNothingAndEvaluatesOnce) {
    int evaluated = 0;
    DSPTUNER_ASSERT(++evaluated == 1);
#ifdef NDEBUG
    EXPECT_EQ(evaluated, 0);
#else
    EXPECT_EQ(evaluated, 1);
#endif
}

}  // namespace
