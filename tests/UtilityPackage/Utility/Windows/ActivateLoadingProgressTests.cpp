/*
 * Steps a hand-advanced executor through the loading bar's timer ticks, so seconds of progress
 * pass without waiting and pending timers can be counted. The tests check the value after each
 * tick, what an observer receives, and how the timers end.
 */
#include "UtilityPackage/Utility/Windows/ActivateLoadingProgress.h"

#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <vector>

namespace Utility {
namespace {

using namespace std::chrono_literals;
using LQBatchRename::Fakes::ManualMainExecutor;

TEST(ActivateLoadingProgress, GrowsByAFifthEveryHalfSecondAndStopsOnceFull) {
    ManualMainExecutor main;
    auto progress = ActivateLoadingProgress::make(main);
    std::vector<double> seen;
    auto token = progress->observeProgress([&](double value) { seen.push_back(value); });
    EXPECT_DOUBLE_EQ(progress->progress(), 0.1);

    progress->startProgress();
    main.advance(499ms);
    EXPECT_DOUBLE_EQ(progress->progress(), 0.1);
    // The clock stands at 499 ms, so the first step ends at 999 ms and takes in only the tick at
    // 500 ms. The fifth tick would give 0.9 + 0.2 = 1.1 and is capped.
    const double expected[] = {0.3, 0.5, 0.7, 0.9, 1.0};
    for (double value : expected) {
        main.advance(500ms);
        EXPECT_NEAR(progress->progress(), value, 1e-9);
    }
    EXPECT_EQ(progress->progress(), 1.0); // capped exactly, never past the card's width
    // The tick at 3.0 s finds the bar full and schedules nothing more.
    EXPECT_EQ(main.pendingTimers(), 1u);
    main.advance(500ms);
    EXPECT_EQ(main.pendingTimers(), 0u);
    EXPECT_EQ(progress->progress(), 1.0);
    // Observing does not send the starting 0.1, and the tick that finds the bar full sends
    // nothing.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.back(), 1.0);
}

TEST(ActivateLoadingProgress, ASecondStartRunsASecondTimerAndBothStopWhenFull) {
    ManualMainExecutor main;
    auto progress = ActivateLoadingProgress::make(main);
    std::vector<double> seen;
    auto token = progress->observeProgress([&](double value) { seen.push_back(value); });
    progress->startProgress();
    main.advance(250ms);
    progress->startProgress(); // the card came on screen again
    EXPECT_EQ(main.pendingTimers(), 2u);
    // Ticks fall at 500, 750, 1000, 1250 and 1500 ms, so the shared value is full after 1.5 s
    // instead of 2.5 s.
    main.advance(5s);
    EXPECT_EQ(progress->progress(), 1.0);
    EXPECT_EQ(main.pendingTimers(), 0u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]) << "the bar only grows";
    EXPECT_EQ(seen.size(), 5u); // still five steps from 0.1 to full, only faster
}

TEST(ActivateLoadingProgress, ATickAfterTheProgressIsGoneDoesNothing) {
    ManualMainExecutor main;
    int calls = 0;
    {
        auto progress = ActivateLoadingProgress::make(main);
        auto token = progress->observeProgress([&](double) { ++calls; });
        progress->startProgress();
    }
    // Long enough for the tick due at 500 ms and for a successor, had it scheduled one.
    main.advance(5s);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(main.pendingTimers(), 0u);
}

} // namespace
} // namespace Utility
