/*
 * Drives a toast state on a virtual clock and checks its message at chosen moments, so lifetimes
 * of 2.5 seconds are tested without waiting. Each test makes a ManualMainExecutor first and the
 * state on top of it; show() starts a timer there, and advance() is what makes that timer fire.
 * The cases cover replacement, observer calls and a timer that outlives its state.
 */
#include "UtilityPackage/Utility/Shell/UtilityToastState.h"

#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using namespace std::chrono_literals;
using LQBatchRename::Fakes::ManualMainExecutor;

// A script of toasts and what the window shows at given moments, on virtual time.
struct Step {
    std::chrono::milliseconds at;
    std::optional<std::string> show;     // a toast shown at `at`
    std::optional<std::string> expected; // what is on screen at `at`, after any show
};

TEST(UtilityToastStateTiming, EachToastLastsFromItsOwnStartAndANewerOneReplacesIt) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"one toast lasts 2.5 s",
         {{0ms, "已复制", "已复制"}, {2499ms, std::nullopt, "已复制"}, {2500ms, std::nullopt, std::nullopt}}},
        {"a newer toast replaces the text at once and the older timer clears nothing",
         {{0ms, "一", "一"},
          {1000ms, "二", "二"},
          {2500ms, std::nullopt, "二"},
          {3499ms, std::nullopt, "二"},
          {3500ms, std::nullopt, std::nullopt}}},
        {"the same text again restarts its time",
         {{0ms, "同", "同"}, {2000ms, "同", "同"}, {2500ms, std::nullopt, "同"}, {4500ms, std::nullopt, std::nullopt}}},
        {"an empty text is shown and taken down like any other",
         {{0ms, "", ""}, {2499ms, std::nullopt, ""}, {2500ms, std::nullopt, std::nullopt}}},
        {"a toast after the last one went starts afresh",
         {{0ms, "一", "一"}, {3000ms, "二", "二"}, {5499ms, std::nullopt, "二"}, {5500ms, std::nullopt, std::nullopt}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ManualMainExecutor executor;
        UtilityToastState toast(executor);
        for (const auto& step : testCase.steps) {
            // Steps hold absolute times while advance() takes a distance, so a case must list its
            // steps in ascending order: 0, 2499 and 2500 ms advance by 0, 2499 and 1 ms.
            executor.advance(step.at - executor.elapsed());
            if (step.show) toast.show(*step.show);
            EXPECT_EQ(toast.message(), step.expected) << "at " << step.at.count() << " ms";
        }
    }
}

TEST(UtilityToastStateTiming, ObserversHearEveryChangeAndTheRetiredTimerIsSilent) {
    ManualMainExecutor executor;
    UtilityToastState toast(executor);
    std::vector<std::optional<std::string>> seen;
    const auto token = toast.observe([&] { seen.push_back(toast.message()); });

    toast.show("一");
    executor.advance(1000ms);
    toast.show("二");
    const auto secondID = toast.toastID();
    // Ends at 6000 ms, past both due times (2500 ms for the first toast, 3500 ms for the second).
    // A first timer that still reported would add an entry to `seen`.
    executor.advance(5000ms);

    const std::vector<std::optional<std::string>> expected{"一", "二", std::nullopt};
    EXPECT_EQ(seen, expected);
    EXPECT_NE(secondID, 0u);
    EXPECT_EQ(toast.toastID(), secondID); // taking a toast down keeps its identity
}

TEST(UtilityToastStateTiming, ATimerOutlivingTheStateDoesNothing) {
    ManualMainExecutor executor;
    auto toast = std::make_unique<UtilityToastState>(executor);
    toast->show("一");
    toast.reset();
    // The timer is still queued after the state is gone, so its callback has to cope with that by
    // itself; without this check the advance below could pass with nothing to run.
    EXPECT_EQ(executor.pendingTimers(), 1u);
    executor.advance(3000ms); // runs the orphaned timer; under ASan a use after free would fail here
    EXPECT_EQ(executor.pendingTimers(), 0u);
}

} // namespace
} // namespace Utility
