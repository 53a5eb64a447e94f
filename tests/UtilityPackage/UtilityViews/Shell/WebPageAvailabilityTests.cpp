/*
 * Checks when web pages may be started and what the shell's page layer does when none can be
 * shown. The first table feeds webPagesCanStart a user id and a map in place of the real
 * environment. The second builds the overlay through the default factories with an engine answer
 * or module path that has to be refused, and records the shell actions. A manual executor holds
 * posted work until runAll(), which separates what happens during the build from what happens on
 * the next turn.
 */
#include "UtilityPackage/UtilityViews/Shell/WebPageAvailability.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/UtilityViews/Shell/DefaultContentShellViewFactories.h"
#include "UtilityPackage/UtilityViews/WebPageModule/WebPageModuleLoader.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

struct AvailabilityCase {
    const char* name;
    // Passed in rather than asked of the system, so the root rows (0) work whoever runs the tests.
    uid_t user;
    std::map<std::string, std::string> environment;
    bool canStart;
};

class WebPagesCanStart : public ::testing::TestWithParam<AvailabilityCase> {};

TEST_P(WebPagesCanStart, OnlyAsRootWithTheSandboxOnIsTheEngineKeptFromStarting) {
    const AvailabilityCase& c = GetParam();
    // A name missing from the map comes back as nullopt, meaning unset; the real environment of
    // the test run isn't consulted.
    const auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = c.environment.find(std::string(name));
        if (found == c.environment.end()) return std::nullopt;
        return found->second;
    };
    EXPECT_EQ(webPagesCanStart(c.user, lookup), c.canStart);
}

// RootWithOtherFlags has --no-sandboxes, which begins with --no-sandbox yet must not count as
// switching the sandbox off: a plain substring search would answer true. The names become test
// name suffixes, so they have to be unique and free of spaces.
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

// The shell's page layer where no page can be shown: no page is made, and on the next turn the
// page closes and a toast says why. As root with the engine's sandbox on, the engine would end the
// process; without a loadable web-page module there is no engine.
struct RefusedPageCase {
    const char* name;
    bool engineCanStart;
    std::string module; // a file name in a scratch folder
    std::string moduleText; // written there when not empty
    std::string_view toast;
    // GoogleTest finds this when it prints the parameter; without it a failure would show the
    // struct as raw bytes.
    friend void PrintTo(const RefusedPageCase& c, std::ostream* out) { *out << c.name; }
};

class WebOverlayFactoryRefuses : public ::testing::TestWithParam<RefusedPageCase> {};

TEST_P(WebOverlayFactoryRefuses, ThePageClosesWithItsToastAndNoPageIsMade) {
    const RefusedPageCase& c = GetParam();
    LQBatchRename::Testing::qtTestApplication();
    LQBatchRename::TestSupport::TemporaryFolder folder;
    const std::string module = folder.path() + "/" + c.module;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the factory tries to load it.
    if (!c.moduleText.empty()) std::ofstream(module) << c.moduleText;
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor main{clock};
    ContentShellViewEnvironment environment;
    environment.mainExecutor = &main;
    environment.clock = &clock;
    environment.webPageModule = module;
    int asked = 0;
    environment.webPagesCanStart = [&] {
        ++asked;
        return c.engineCanStart;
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
    EXPECT_EQ(content.findChild<QWidget*>(QStringLiteral("utility.webView")), nullptr);
    EXPECT_TRUE(ran.empty()) << "nothing runs inside the view's own build";

    main.runAll();
    EXPECT_EQ(ran, (std::vector<std::string>{"closeWebView", "toast " + std::string(c.toast)}));
}

// EngineCannotStart names an absent module as well and still expects the root toast, so the engine
// check wins over the module check. A file that exists but isn't a library gets the same toast as
// a missing one.
INSTANTIATE_TEST_SUITE_P(
    Table, WebOverlayFactoryRefuses,
    ::testing::Values(RefusedPageCase{"EngineCannotStart", false, "absent.so", "", kWebPageUnavailableAsRootToast},
                      RefusedPageCase{"ModuleMissing", true, "absent.so", "", kWebPageModuleMissingToast},
                      RefusedPageCase{"ModuleNotALibrary", true, "broken.so", "not a library", kWebPageModuleMissingToast}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility
