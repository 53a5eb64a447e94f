/*
 * Checks how the graph handles account changes and behaviour logs. Sign-in and logout only queue
 * their work, so the tests look at the state before and after the main executor is drained. The
 * outcome is then read from the fake client service, the runtime state and the toast.
 */
#include "UtilityPackage/Utility/ServiceGraph/ServiceGraphTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Utility {
namespace {

using TestSupport::GraphFixture;

// The graph after a successful launch, the device account current.
struct LaunchedFixture : GraphFixture {
    // Draining the executor finishes the launch, and taking the log discards its events.
    LaunchedFixture() {
        build();
        graph->start(UtilityStartupPresentation::foreground);
        main.runAll();
        log.take();
    }
};

TEST(UtilityServiceGraphAccount, ASignInIsRecordedOnALaterTurnAndFetchesTheSignedInUser) {
    LaunchedFixture fx;
    // Counted from here, so user requests made by the launch do not matter.
    const auto requestsBefore = fx.clientService->userRequests().size();
    fx.graph->recordLogin("token-7", "2002");
    EXPECT_EQ(fx.clientService->userRequests().size(), requestsBefore) << "the refresh runs as a task of its own";
    fx.main.runAll();

    ASSERT_EQ(fx.clientService->userRequests().size(), requestsBefore + 1);
    EXPECT_EQ(fx.clientService->userRequests().back(), "2002|token-7");
    EXPECT_EQ(fx.runtime.userId(), "2002");
    EXPECT_FALSE(fx.runtime.isDeviceLoginUser());
}

TEST(UtilityServiceGraphAccount, ALogoutReturnsToTheDeviceAccountAndToastsTheOutcome) {
    struct Row {
        const char* name;
        bool refreshFails;
        std::string toast;
    };
    for (const Row& row : {Row{"Refreshed", false, "已退出登录"}, Row{"RefreshFailed", true, "退出登录失败"}}) {
        SCOPED_TRACE(row.name);
        LaunchedFixture fx;
        fx.graph->recordLogin("token-7", "2002");
        fx.main.runAll();
        // Set after the sign-in has drained, so only the logout's own refresh fails.
        fx.clientService->failUserData = row.refreshFails;

        fx.graph->logoutCurrentAccount();
        EXPECT_EQ(fx.runtime.userId(), "2002") << "the logout runs as a task of its own";
        EXPECT_FALSE(fx.windowManager->toast);
        fx.main.runAll();

        EXPECT_EQ(fx.windowManager->toast, row.toast);
        EXPECT_TRUE(fx.runtime.isDeviceLoginUser());
        // A failed refresh still ends the sign-in: 2002 is gone, but no device identifier has
        // replaced it.
        EXPECT_EQ(fx.runtime.userId(), row.refreshFails ? "" : "1001");
    }
}

TEST(UtilityServiceGraphAccount, AFailedBehaviourLogIsDroppedAndTheCallStillCompletes) {
    GraphFixture fx;
    fx.build();
    fx.runtime.setDoLoadInfo(TestSupport::launchInformation(std::nullopt, "logpost:1"));
    fx.clientService->failLogPosting = true;
    bool finished = false;
    fx.graph->sendClientActionLog(UtilityClientActionLogEvent::winProcess({}), [&] { finished = true; });
    fx.main.runAll();
    // The one attempt shows that the post was tried and failed, not skipped.
    EXPECT_EQ(fx.clientService->logPosts, 1);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(fx.windowManager->toast);
    EXPECT_TRUE(fx.msgBox->alerts.empty());
}

} // namespace
} // namespace Utility
