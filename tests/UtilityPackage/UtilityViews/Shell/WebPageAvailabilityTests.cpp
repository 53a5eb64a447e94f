#include "UtilityPackage/UtilityViews/Shell/WebPageAvailability.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/UtilityViews/Shell/DefaultContentShellViewFactories.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QWebEngineView>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

struct AvailabilityCase {
    const char* name;
    uid_t user;
    std::map<std::string, std::string> environment;
    bool canStart;
};

class WebPagesCanStart : public ::testing::TestWithParam<AvailabilityCase> {};

TEST_P(WebPagesCanStart, OnlyAsRootWithTheSandboxOnIsTheEngineKeptFromStarting) {
    const AvailabilityCase& c = GetParam();
    const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = c.environment.find(std::string(name));
        if (found == c.environment.end()) return std::nullopt;
        return found->second;
    };
    EXPECT_EQ(webPagesCanStart(c.user, lookup), c.canStart);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WebPagesCanStart,
    ::testing::Values(
        AvailabilityCase{"User", 1000, {}, true},
        AvailabilityCase{"UserWithSandboxOff", 1000, {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}, true},
        AvailabilityCase{"Root", 0, {}, false},
        AvailabilityCase{"RootWithEmptySwitch", 0, {{"QTWEBENGINE_DISABLE_SANDBOX", ""}}, false},
        AvailabilityCase{"RootWithSandboxOff", 0, {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}, true},
        AvailabilityCase{"RootWithNoSandboxFlag", 0, {{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox"}}, true},
        AvailabilityCase{"RootWithOtherFlags", 0, {{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandboxes --disable-gpu"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The shell's page layer where the engine cannot start: no page is made (the engine would end the
// process), and on the next turn the page closes and the toast says why.
TEST(WebOverlayFactory, WhereTheEngineCannotStartThePageClosesWithAToastAndNoEngineView) {
    LQBatchRename::Testing::qtTestApplication();
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor main{clock};
    ContentShellViewEnvironment environment;
    environment.mainExecutor = &main;
    environment.clock = &clock;
    int asked = 0;
    environment.webPagesCanStart = [&] {
        ++asked;
        return false;
    };
    const ContentShellViewFactories factories = defaultContentShellViewFactories(environment);

    std::vector<std::string> ran;
    ContentShellInputs inputs;
    inputs.configuration = std::make_shared<const UtilityConfiguration>(TestSupport::validDirectConfiguration());
    inputs.context.actions.closeWebView = [&] { ran.push_back("closeWebView"); };
    inputs.context.actions.showToast = [&](const std::string& text) { ran.push_back("toast " + text); };
    inputs.webView = UtilityWebViewPresentation::make("https://example.com/a", UtilityWebViewOptions{});

    const auto plain = [](const UtilityShellContext&, QWidget* parent) { return new QWidget(parent); };
    ContentShellView content(factories, plain, plain);
    content.resize(800, 600);
    EXPECT_EQ(factories.webOverlay.make(inputs, &content), nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(content.findChildren<QWebEngineView*>().isEmpty());
    EXPECT_TRUE(ran.empty()) << "nothing runs inside the view's own build";

    main.runAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"closeWebView", "toast " + std::string(kWebPageUnavailableAsRootToast)}));
}

} // namespace
} // namespace Utility
