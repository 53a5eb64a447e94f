/*
 * Checks the tray menu entries built from a website address: their order, their titles, and what
 * each one does through the callbacks of the context it is handed.
 */
#include "App/Shared/Host/LQBatchRenameHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

TEST(LQBatchRenameHostTrayMenu, OpensTheWebsiteThenCustomerService) {
    const auto items = LQBatchRenameHost::trayMenuItems("https://www.example.com/");
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].title, "官方网站");
    EXPECT_EQ(items[1].title, "在线客服");

    // The callbacks share one log, so the comparison at the end also proves the order of the calls
    // and that no message was shown.
    std::vector<std::string> calls;
    Utility::UtilityTrayMenuItemContext context;
    context.showMessage = [&](const std::string& message) { calls.push_back("message " + message); };
    context.openContact = [&] { calls.push_back("contact"); };
    context.openExternalURL = [&](const std::string& url) { calls.push_back("open " + url); };
    items[0].action(context);
    items[1].action(context);
    EXPECT_EQ(calls, (std::vector<std::string>{"open https://www.example.com/", "contact"}));

    // A context without capabilities does nothing.
    EXPECT_NO_THROW(items[0].action({}));
    EXPECT_NO_THROW(items[1].action({}));
}

} // namespace
} // namespace LQBatchRename
