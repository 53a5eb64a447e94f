/*
 * Exercises the table of shell functions in three states: empty, neutral and filled by a host.
 * `EverySlot` calls the whole table once and keeps what came back, so the empty and neutral tables
 * face the same calls. The neutral table delivers its completions through the main executor, so
 * nothing arrives until the test runs that executor. The remaining tests cover shared state
 * between copies, clearing a slot, and the tray context's optional dismiss action.
 */
#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Fakes::ManualMainExecutor;

// Calls every slot once; counts the completions that ran and keeps the check's result.
struct EverySlot {
    int completions = 0;
    std::optional<UtilityUpdateCheckResult> checkResult;
    // Starts as true so that a false answer can only have come from the call to
    // `cancelActiveUpdate`.
    bool cancelAnswer = true;

    void callAll(const UtilityShellActions& actions) {
        actions.setMaskVisible(true);
        actions.setTrayIconVisible(false);
        actions.setTrayPresentation(UtilityTrayPresentation::systemMenu({}));
        actions.showModal(UtilityShellModal{.id = "m", .title = "t"});
        actions.dismissModal();
        actions.openAbout();
        actions.openWebView("https://example.com/", UtilityWebViewOptions());
        actions.closeWebView();
        actions.closeWebViewAfterPageDestroy();
        actions.showToast("hello");
        // The completions capture `this`, so the object must stay alive and in place until the
        // executor has run them.
        actions.sendClientActionLog(UtilityClientActionLogEvent{}, [this] { ++completions; });
        actions.checkForUpdates([this](UtilityUpdateCheckResult result) {
            ++completions;
            checkResult = std::move(result);
        });
        actions.performUpdate([this] { ++completions; });
        cancelAnswer = actions.cancelActiveUpdate();
        actions.openUpdatePrompt();
        actions.openExternalURL("https://example.com/");
        actions.openUserCenterOrLogin();
        actions.openLoginPage();
        actions.openFeedback();
        actions.openContact();
        actions.recordLogin("token", "42");
        actions.logoutCurrentAccount();
        actions.openHome();
        actions.closeHome();
        actions.exitApplication();
    }
};

TEST(UtilityShellActions, AnEmptyTableDoesNothingAndRefusesToCancel) {
    EverySlot slots;
    slots.callAll(UtilityShellActions{});
    EXPECT_FALSE(slots.cancelAnswer);
    EXPECT_EQ(slots.completions, 0); // nothing to post them with: dropped, never run inline
}

TEST(UtilityShellActions, TheNeutralTableCompletesOnALaterTurnOfTheMainExecutor) {
    ManualMainExecutor executor;
    EverySlot slots;
    slots.callAll(UtilityShellActions::neutral(executor));
    EXPECT_FALSE(slots.cancelAnswer);
    EXPECT_EQ(slots.completions, 0) << "a completion ran inline";

    executor.runAll();
    // Three calls take a completion: the action log, the update check and the update itself. Each
    // must run once.
    EXPECT_EQ(slots.completions, 3);
    EXPECT_EQ(slots.checkResult, UtilityUpdateCheckResult::noUpdateAvailable());
}

TEST(UtilityShellActions, CopiesShareTheFunctionAndWhatItCaptured) {
    std::vector<std::string> shown;
    // The counter lives inside the function object, so the numbering reveals sharing: one shared
    // function gives 1a, 2b, 3c, whereas separate copies would each start afresh and give 1a, 1b,
    // 1c.
    UtilityShellActions original{
        .showToast = [&shown, count = 0](const std::string& text) mutable { shown.push_back(std::to_string(++count) + text); },
        .cancelActiveUpdate = [taken = false]() mutable { return std::exchange(taken, true); },
    };
    const UtilityShellActions copy = original;
    UtilityShellContext context{.actions = copy};

    original.showToast("a");
    copy.showToast("b");
    context.actions.showToast("c");
    EXPECT_EQ(shown, (std::vector<std::string>{"1a", "2b", "3c"}));

    EXPECT_FALSE(copy.cancelActiveUpdate());
    EXPECT_TRUE(original.cancelActiveUpdate()) << "the copy's call did not reach the original's state";
}

TEST(UtilityShellActions, ASlotFilledWithNothingStaysEmpty) {
    UtilityShellActions actions{.cancelActiveUpdate = [] { return true; }};
    ASSERT_TRUE(actions.cancelActiveUpdate);
    // An empty `std::function` must leave the slot empty, not be wrapped as a filled one.
    // Otherwise the slot would test as present, and calling it would throw
    // `std::bad_function_call`.
    actions.cancelActiveUpdate = std::function<bool()>{};
    EXPECT_FALSE(actions.cancelActiveUpdate);
    // The line above asks whether the slot is filled; this one calls it, and an empty slot answers
    // false.
    EXPECT_FALSE(actions.cancelActiveUpdate());
    actions.openHome = nullptr;
    EXPECT_FALSE(actions.openHome);
}

TEST(UtilityTrayCustomPresentationContext, DismissCallsTheDismissActionWhenThereIsOne) {
    int dismissed = 0;
    UtilityTrayCustomPresentationContext context{.dismissAction = [&dismissed] { ++dismissed; }};
    context.dismiss();
    EXPECT_EQ(dismissed, 1);
    UtilityTrayCustomPresentationContext{}.dismiss(); // nothing to call
}

} // namespace
} // namespace Utility
