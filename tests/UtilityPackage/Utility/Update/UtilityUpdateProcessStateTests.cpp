// The process state of a direct installation: the overall progress a bar shows, which states
// count as running, and equality by case and payload.

#include "UpdateTestPrinting.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Utility {
namespace {

using State = UtilityUpdateProcessState;

// A download fills the band from 0.1 to 0.8 and an extraction the band from 0.8 to 0.98, so half a
// download reads 0.1 + 0.7 * 0.5 = 0.45 and half an extraction 0.8 + 0.18 * 0.5 = 0.89. A payload
// outside 0 to 1 stops at the nearer end of its band.
TEST(UtilityUpdateProcessState, OverallProgressFollowsTheStageBands) {
    // NaN is neither below nor above a bound, so a clamp made of plain comparisons can let it
    // through; a download must treat it as no progress and show 0.1.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        State state;
        double expected;
    };
    const Case cases[] = {
        {State::available(), 0},
        {State::preparing(), 0.04},
        {State::checking(), 0.08},
        {State::downloading(-1), 0.1},
        {State::downloading(0), 0.1},
        {State::downloading(nan), 0.1},
        {State::downloading(0.5), 0.45},
        {State::downloading(1), 0.8},
        {State::downloading(3), 0.8},
        {State::extracting(), 0.8},
        {State::extracting(0), 0.8},
        {State::extracting(-0.2), 0.8},
        {State::extracting(0.5), 0.89},
        {State::extracting(7), 0.98},
        {State::readyToInstall(), 1.0},
        {State::installing(), 1.0},
        {State::cancelling(), 0.08},
        {State::failed("boom"), 0},
    };
    // The tolerance absorbs binary rounding, since sums such as 0.1 + 0.35 need not equal the
    // literal 0.45 exactly.
    for (const auto& c : cases) EXPECT_NEAR(c.state.progress(), c.expected, 1e-12) << c.state.debugDescription();
}

TEST(UtilityUpdateProcessState, OnlyFailedAndAvailableAreAtRest) {
    EXPECT_FALSE(State().isInProgress());
    EXPECT_EQ(State(), State::available());
    EXPECT_FALSE(State::failed("x").isInProgress());
    for (const State& running : {State::downloading(0.2), State::extracting(), State::preparing(), State::checking(),
                                 State::readyToInstall(), State::installing(), State::cancelling()})
        EXPECT_TRUE(running.isInProgress()) << running.debugDescription();
}

TEST(UtilityUpdateProcessState, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(State::downloading(0.5), State::downloading(0.5));
    EXPECT_NE(State::downloading(0.5), State::downloading(0.25));
    EXPECT_EQ(State::extracting(), State::extracting());
    // Both show 0.8 on the bar, yet an extraction without a known progress stays distinct from one
    // that has reached zero.
    EXPECT_NE(State::extracting(), State::extracting(0));
    EXPECT_EQ(State::extracting(0.3), State::extracting(0.3));
    EXPECT_EQ(State::failed("a"), State::failed("a"));
    EXPECT_NE(State::failed("a"), State::failed("b"));
    // The same number under another case must not compare equal.
    EXPECT_NE(State::downloading(0), State::extracting(0));
    EXPECT_NE(State::readyToInstall(), State::installing());
    EXPECT_EQ(State::failed("a").failureMessage(), "a");
    EXPECT_EQ(State::extracting(0.3).extractProgress(), 0.3);
    EXPECT_EQ(State::downloading(0.7).downloadProgress(), 0.7);
}

} // namespace
} // namespace Utility
