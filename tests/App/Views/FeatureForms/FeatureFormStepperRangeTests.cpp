/*
 * Checks how a bounded integer range steps a value up and down, at its ends and from outside. The
 * parameterized table gives a start value with its two expected results, and the can-step answers
 * are derived from the same row. A separate case uses a step of 5 to check landing on a bound.
 */
#include "App/Views/FeatureForms/FeatureFormStepperRange.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace LQBatchRename {
namespace {

struct StepCase {
    const char* name;
    std::int64_t value;
    std::int64_t up;
    std::int64_t down;
};

class StepperRange : public ::testing::TestWithParam<StepCase> {};

// The count stepper's range: 1 to 10,000, step 1.
TEST_P(StepperRange, StepsStayInRangeAndNeverMoveTheWrongWay) {
    const FeatureFormStepperRange range{1, 10'000, 1};
    const StepCase& c = GetParam();
    EXPECT_EQ(range.steppedUp(c.value), c.up);
    EXPECT_EQ(range.steppedDown(c.value), c.down);
    // A step counts as possible exactly when it changes the value: 10,000 stays 10,000 going up,
    // so up is refused, while -7 becomes 1 and is allowed.
    EXPECT_EQ(range.canStepUp(c.value), c.up != c.value);
    EXPECT_EQ(range.canStepDown(c.value), c.down != c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StepperRange,
    ::testing::Values(StepCase{"Inside", 5, 6, 4}, StepCase{"AtMinimum", 1, 2, 1}, StepCase{"AtMaximum", 10'000, 10'000, 9'999},
                      // Set from elsewhere outside the range: up lands on the minimum, down on the maximum.
                      StepCase{"BelowRange", -7, 1, -7}, StepCase{"AboveRange", 20'000, 20'000, 10'000},
                      StepCase{"Int64Extremes", INT64_MAX, INT64_MAX, 10'000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StepperRangeWideStep, LandsOnTheBoundsInsteadOfPassingThem) {
    const FeatureFormStepperRange range{1, 12, 5};
    EXPECT_EQ(range.steppedUp(10), 12);
    EXPECT_EQ(range.steppedDown(3), 1);
    // Entering the range uses up the step: -100 lands on 1, not on 1 + 5 = 6.
    EXPECT_EQ(range.steppedUp(-100), 1);
    EXPECT_EQ(range.steppedUp(2), 7);
}

} // namespace
} // namespace LQBatchRename
