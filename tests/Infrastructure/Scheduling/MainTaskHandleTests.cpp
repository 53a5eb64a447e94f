/*
 * Checks delayed and queued main-thread work by moving time forward by hand, so no test really
 * waits. Callbacks append to a vector, and its contents after each `advance` show what ran and in
 * which order. The first test covers what a handle does to its task, the second the ordering that
 * the manual executor itself provides.
 */
#include "Infrastructure/Scheduling/MainTaskHandle.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;

TEST(MainTaskHandle, CancelledOrReplacedTasksDoNothingWhenTheirTurnComes) {
    Fakes::ManualMainExecutor main;
    std::vector<std::string> ran;

    MainTaskHandle held = MainTaskHandle::postAfter(main, 250ms, [&] { ran.push_back("first"); });
    held = MainTaskHandle::postAfter(main, 250ms, [&] { ran.push_back("second"); }); // a restarted debounce
    MainTaskHandle cancelled = MainTaskHandle::post(main, [&] { ran.push_back("cancelled"); });
    cancelled.cancel();
    MainTaskHandle released = MainTaskHandle::post(main, [&] { ran.push_back("released"); });
    released.release();

    // One millisecond short of the 250ms delay: only the queued task whose handle was released has
    // run.
    main.advance(249ms);
    EXPECT_EQ(ran, std::vector<std::string>{"released"});
    EXPECT_TRUE(held.isPending());
    main.advance(1ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"released", "second"}));
    EXPECT_FALSE(held.isPending());
}

TEST(ManualMainExecutor, TimersRunInTimeOrderWithTheClockAtTheirDueTime) {
    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor main(clock);
    const auto start = clock.now();
    std::vector<std::pair<std::string, std::chrono::milliseconds>> ran;
    auto record = [&](std::string name) {
        // `name` is captured by copy because the parameter is gone when the callback runs.
        return [&, name] {
            ran.emplace_back(name, std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start));
        };
    };

    main.postAfter(2400ms, record("notice"));
    main.postAfter(2200ms, [&, record] {
        record("toast")();
        main.post(record("after toast")); // queued work runs before later timers
        main.postAfter(100ms, record("chained"));
    });
    main.postAfter(2200ms, record("toast twin"));

    // Counts the nested work too: three callbacks at 2200ms, then "chained" at 2200 + 100 =
    // 2300ms, exactly on the limit. "notice" at 2400ms stays pending.
    EXPECT_EQ(main.advance(2300ms), 4u);
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, std::chrono::milliseconds>>{
                       {"toast", 2200ms}, {"after toast", 2200ms}, {"toast twin", 2200ms}, {"chained", 2300ms}}));
    EXPECT_EQ(clock.now() - start, 2300ms);
    EXPECT_EQ(main.pendingTimers(), 1u);
}

} // namespace
} // namespace LQBatchRename
