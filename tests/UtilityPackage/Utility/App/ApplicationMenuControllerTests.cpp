#include "UtilityPackage/Utility/App/ApplicationMenuController.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using namespace std::chrono_literals;
using Action = ApplicationMenuAction;

class RecordingPresenter final : public ApplicationMenuPresenting {
public:
    std::vector<std::string> calls;
    std::optional<ApplicationMainMenu> mainMenu;
    void clearServicesMenu() override { calls.push_back("clearServices"); }
    void setMainMenu(const ApplicationMainMenu& menu) override {
        calls.push_back("setMainMenu");
        mainMenu = menu;
    }
};

class RecordingBrowser final : public UtilityBrowser {
public:
    std::vector<std::string> opened;
    bool open(const std::string& url, std::string_view source) override {
        opened.push_back(url + " " + std::string(source));
        return true;
    }
    void openAsync(const std::string&, std::string_view, std::function<void(bool)>) override {}
};

UtilityConfiguration configurationWithZoom(bool zoom) {
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    configuration.featureFlags.isMainWindowMaximizeButtonVisible = zoom;
    return configuration;
}

// Each action records its own name, so a test sees which slot a menu item ran.
UtilityShellActions recordingActions(std::vector<std::string>& ran) {
    const auto record = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    return {.openAbout = record("openAbout"),
            .performUpdate = [&ran](const UtilityShellCompletion&) { ran.push_back("performUpdate"); },
            .openUpdatePrompt = record("openUpdatePrompt"),
            .openFeedback = record("openFeedback"),
            .openContact = record("openContact"),
            .exitApplication = record("exitApplication")};
}

// A menu written as one line per item: the title, then "->" and what it targets, then the key.
std::vector<std::string> describe(const ApplicationMenu& menu) {
    static const char* const names[] = {"openAbout",    "checkForUpdates",    "openFeedback",
                                        "openHelpCenter", "openContact",      "exitApplication",
                                        "performMiniaturize:", "performZoom:", "arrangeInFront:"};
    std::vector<std::string> lines{menu.title + (menu.autoenablesItems ? " (auto-enabled)" : "")};
    for (const ApplicationMenuItem& item : menu.items) {
        if (item.isSeparator()) {
            lines.push_back("---");
            continue;
        }
        std::string line = item.title + " -> " + (item.targetsController ? "controller." : "focus.") +
                           names[static_cast<int>(*item.action)];
        if (item.keyEquivalent) line += " [Cmd-" + item.keyEquivalent->key + "]";
        if (!item.isEnabled) line += " (disabled)";
        lines.push_back(line);
    }
    return lines;
}

TEST(ApplicationMenuController, BuildsTheApplicationWindowAndHelpMenus) {
    const ApplicationMainMenu menu = ApplicationMenuController::makeMainMenu(configurationWithZoom(true));
    ASSERT_EQ(menu.menus.size(), 3u);
    EXPECT_EQ(describe(menu.menus[0]), (std::vector<std::string>{
                                           "LQBatchRename", "关于LQBatchRename -> controller.openAbout", "---",
                                           "检查更新 -> controller.checkForUpdates",
                                           "问题反馈 -> controller.openFeedback", "---",
                                           "退出 -> controller.exitApplication [Cmd-q]"}));
    EXPECT_EQ(describe(menu.menus[1]),
              (std::vector<std::string>{"窗口", "最小化 -> focus.performMiniaturize: [Cmd-m]",
                                        "最大化 -> focus.performZoom:", "---", "显示所有窗口 -> focus.arrangeInFront:"}));
    EXPECT_EQ(describe(menu.menus[2]),
              (std::vector<std::string>{"帮助", "帮助中心 -> controller.openHelpCenter",
                                        "问题反馈 -> controller.openFeedback", "联系我们 -> controller.openContact"}));
    EXPECT_EQ(menu.helpMenuIndex, 2u);
}

TEST(ApplicationMenuController, WithoutMaximisingTheWindowMenuHasNoZoom) {
    const ApplicationMainMenu menu = ApplicationMenuController::makeMainMenu(configurationWithZoom(false));
    EXPECT_EQ(describe(menu.menus.at(1)),
              (std::vector<std::string>{"窗口", "最小化 -> focus.performMiniaturize: [Cmd-m]", "---",
                                        "显示所有窗口 -> focus.arrangeInFront:"}));
}

TEST(ApplicationMenuController, ItemsDoNothingBeforeTheFirstInstallationAndRouteToTheActionsAfter) {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    auto presenter = std::make_shared<RecordingPresenter>();
    auto browser = std::make_shared<RecordingBrowser>();
    ApplicationMenuController controller(executor, presenter, browser);
    const Action all[] = {Action::openAbout,   Action::checkForUpdates, Action::openFeedback,
                          Action::openHelpCenter, Action::openContact, Action::exitApplication,
                          Action::performMiniaturize, Action::performZoom, Action::arrangeInFront};
    for (Action action : all) controller.perform(action);
    EXPECT_TRUE(browser->opened.empty());
    EXPECT_FALSE(controller.configuration());
    EXPECT_FALSE(controller.actions());

    std::vector<std::string> ran;
    controller.install(configurationWithZoom(true), recordingActions(ran));
    EXPECT_EQ(presenter->calls, (std::vector<std::string>{"clearServices", "setMainMenu"}));
    EXPECT_EQ(presenter->mainMenu, ApplicationMenuController::makeMainMenu(configurationWithZoom(true)));
    EXPECT_TRUE(controller.configuration());

    for (Action action : all) controller.perform(action);
    EXPECT_EQ(ran, (std::vector<std::string>{"openAbout", "openUpdatePrompt", "openFeedback", "openContact",
                                             "exitApplication"}));
    EXPECT_EQ(browser->opened, (std::vector<std::string>{"https://www.example.com/help menu.helpCenter"}));
}

TEST(ApplicationMenuController, ScheduledInstallationRepeatsUntilTheControllerIsGone) {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    auto presenter = std::make_shared<RecordingPresenter>();
    auto controller = std::make_unique<ApplicationMenuController>(executor, presenter, std::make_shared<RecordingBrowser>());
    const auto installs = [&presenter] { return presenter->calls.size() / 2; };

    controller->scheduleInstallation(configurationWithZoom(false), {});
    EXPECT_EQ(installs(), 1u);
    executor.advance(99ms);
    EXPECT_EQ(installs(), 1u);
    executor.advance(1ms);
    EXPECT_EQ(installs(), 2u);
    executor.advance(400ms);
    EXPECT_EQ(installs(), 3u);
    executor.advance(500ms);
    EXPECT_EQ(installs(), 4u);
    executor.advance(5s);
    EXPECT_EQ(installs(), 4u);

    controller->scheduleInstallation(configurationWithZoom(false), {});
    executor.advance(200ms);
    EXPECT_EQ(installs(), 6u);
    controller.reset();
    executor.advance(5s);
    EXPECT_EQ(installs(), 6u);
}

} // namespace
} // namespace Utility
