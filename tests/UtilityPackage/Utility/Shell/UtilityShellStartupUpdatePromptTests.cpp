/*
 * Tests when a start-up update prompt may open and how often it is presented. The first two tests
 * put a reminder time into a store, directly or through the prompt's view model, and ask the
 * static rule for its answer at the fake clock's time. The other two run the presenter over a
 * shared update state, where a change recorded after start() reaches the callback only once the
 * manual executor is run.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellStartupUpdatePrompt.h"

#include "UpdatePromptTestSupport.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Shell/UpdatePromptViewModel.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Fakes::FakeClock;
using LQBatchRename::Fakes::ManualMainExecutor;
using UpdatePromptTestSupport::kMandatory;
using UpdatePromptTestSupport::kOptional;
using UpdatePromptTestSupport::ReminderStore;
using UpdatePromptTestSupport::seconds;

TEST(UtilityShellStartupUpdatePromptRules, ThePutOffLastsSevenDays) {
    FakeClock clock;
    const std::int64_t now = seconds(clock.now());
    struct Case {
        const char* name;
        std::optional<UtilityUpdatePromptInfo> prompt;
        std::int64_t storedTime;
        bool expected;
    };
    // Seven days is 7 * 24 * 3600 = 604800 seconds, and the limit is inclusive: an age of 604799
    // still holds the prompt back, 604800 lets it open. A stored time in the future, such as now +
    // 60, must not hold it back, or a clock set back by a year could silence the prompt for that
    // year and more.
    const std::vector<Case> cases{
        {"no prompt information", std::nullopt, 0, false},
        {"never put off", kOptional, 0, true},
        {"put off a moment ago", kOptional, now - 1, false},
        {"just under seven days", kOptional, now - 604799, false},
        {"seven days", kOptional, now - 604800, true},
        {"clock set back", kOptional, now + 60, true},
        {"mandatory, put off a moment ago", kMandatory, now - 1, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ReminderStore reminder;
        ASSERT_TRUE(reminder.store.updateConfig([&](StartupConfig& config) { config.lastTipUpdateTime = row.storedTime; }));

        EXPECT_EQ(UtilityShellStartupUpdatePrompt::shouldOpenStartupUpdatePrompt(row.prompt, &reminder.store, clock),
                  row.expected);
    }
    // Without a store there is no put-off to honour, so an optional update opens the prompt.
    EXPECT_TRUE(UtilityShellStartupUpdatePrompt::shouldOpenStartupUpdatePrompt(kOptional, nullptr, clock));
}

TEST(UtilityShellStartupUpdatePromptRules, ThePromptsChoiceReachesTheStartUpRule) {
    FakeClock clock;
    ManualMainExecutor executor{clock};
    UtilityUpdateState state;
    ReminderStore reminder;
    state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(kOptional));
    UpdatePromptViewModel model(TestSupport::validDirectConfiguration(), state, {}, &reminder.store, [] {}, executor,
                                clock);
    // The choice is set before later(), and the two calls together must leave the put-off time in
    // the same store that the rule reads below.
    model.setNoReminderRecently(true);
    model.later();

    // Six days stay inside the put-off. One more day makes exactly 604800 seconds, which the
    // inclusive limit accepts.
    clock.advance(std::chrono::hours(24 * 6));
    EXPECT_FALSE(UtilityShellStartupUpdatePrompt::shouldOpenStartupUpdatePrompt(kOptional, &reminder.store, clock));
    clock.advance(std::chrono::hours(24));
    EXPECT_TRUE(UtilityShellStartupUpdatePrompt::shouldOpenStartupUpdatePrompt(kOptional, &reminder.store, clock));
}

TEST(UtilityShellStartupUpdatePromptPresenter, PresentsAtMostOnceWhenAnUpdateIsOffered) {
    FakeClock clock;
    ManualMainExecutor executor{clock};
    UtilityUpdateState state;
    ReminderStore reminder;
    int presented = 0;
    UtilityShellStartupUpdatePrompt startup(state, &reminder.store, clock, executor, [&] { ++presented; });

    startup.start(); // nothing offered yet
    EXPECT_FALSE(startup.isDone());
    // An update without prompt information must not use up the single presentation, so the
    // presenter keeps waiting.
    state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(std::nullopt)); // no prompt information
    executor.runAll();
    EXPECT_FALSE(startup.isDone());

    state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(kOptional));
    EXPECT_EQ(presented, 0); // once the change has been applied
    executor.runAll();
    EXPECT_EQ(presented, 1);

    // A mandatory update would pass the put-off rule, so only the presenter's own once-per-run
    // limit can keep the count at 1.
    state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(kMandatory));
    executor.runAll();
    EXPECT_EQ(presented, 1);
}

TEST(UtilityShellStartupUpdatePromptPresenter, ASuppressedOptionalUpdateIsConsideredAndNotShown) {
    FakeClock clock;
    ManualMainExecutor executor{clock};
    UtilityUpdateState state;
    ReminderStore reminder;
    reminder.store.recordOptionalUpdateTipSuppressed(clock.now() - std::chrono::hours(1));
    state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(kOptional));
    int presented = 0;
    UtilityShellStartupUpdatePrompt startup(state, &reminder.store, clock, executor, [&] { ++presented; });

    // The update was recorded before start(), so the decision falls inside this call and no
    // executor run is needed. A prompt held back by the put-off still counts as done.
    startup.start();

    EXPECT_TRUE(startup.isDone());
    EXPECT_EQ(presented, 0);
}

} // namespace
} // namespace Utility
