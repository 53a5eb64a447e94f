#include "UtilityPackage/Utility/Tray/TrayManager.h"

#include "TrayFakes.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

using namespace TrayTesting;
using Lines = std::vector<std::string>;

struct TrayFixture {
    TrayFixture() { configuration.apiEndpoints.supportURL = "https://www.example.com/help"; }

    // A manager over the fakes; the hooks write to the event log like the service graph's would act.
    std::shared_ptr<TrayManager> make(UtilityTrayPresentation presentation = UtilityTrayPresentation::systemMenu({})) {
        UtilityTrayHooks hooks;
        hooks.menuItemContextProvider = [this] {
            ++contextsMade;
            UtilityTrayMenuItemContext context;
            context.showMessage = [this](const std::string& text) { events.add("showMessage " + text); };
            context.openContact = [this] { events.add("openContact"); };
            context.openExternalURL = [this](const std::string& url) { events.add("openExternalURL " + url); };
            return context;
        };
        hooks.openHome = [this] { events.add("openHome"); };
        hooks.exitApplication = [this] { events.add("exitApplication"); };
        return TrayManager::make(configuration, std::move(presentation), std::move(hooks),
                                 TrayManager::Services{statusBar, application, browser, &main});
    }

    // A custom panel whose builder names each content it makes "content 1", "content 2", ...
    UtilityTrayPresentation panel(UtilitySize size = {320, 240}) {
        UtilityTrayCustomPresentation custom;
        custom.contentSize = size;
        custom.makeViewController = [this](const UtilityTrayCustomPresentationContext& context) -> UtilityTrayPanelHandle {
            lastPanelContext = context;
            return std::make_unique<LabelledPanelContent>("content " + std::to_string(++contentsMade));
        };
        return UtilityTrayPresentation::customPanel(std::move(custom));
    }

    static UtilityShellContext shellContext(std::string versionText) {
        UtilityShellContext context;
        context.versionText = std::move(versionText);
        return context;
    }

    FakeStatusItem& item() { return *statusBar->item; }

    Events events;
    LQBatchRename::Fakes::ManualMainExecutor main;
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    std::shared_ptr<FakeStatusBar> statusBar = std::make_shared<FakeStatusBar>(events);
    std::shared_ptr<FakeActivation> application = std::make_shared<FakeActivation>(events);
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>(events);
    int contextsMade = 0;
    int contentsMade = 0;
    std::optional<UtilityTrayCustomPresentationContext> lastPanelContext;
};

// The menu as lines: "---" for a separator, a key equivalent after "^", "(disabled)" for an entry
// that cannot be picked.
Lines describe(const TrayMenu& menu) {
    Lines lines;
    for (const TrayMenuEntry& entry : menu) {
        if (entry.kind == TrayMenuEntry::Kind::separator) {
            lines.push_back(entry.isEnabled || entry.action ? "--- (active)" : "---");
            continue;
        }
        std::string line = entry.title;
        if (!entry.keyEquivalent.empty()) line += " ^" + entry.keyEquivalent;
        if (!entry.isEnabled || !entry.action) line += " (disabled)";
        lines.push_back(line);
    }
    return lines;
}

UtilityTrayMenuItem hostItem(std::string title, Events& events) {
    return UtilityTrayMenuItem{title, [&events, title](const UtilityTrayMenuItemContext& context) {
                                   events.add("host " + title);
                                   context.showMessage("from " + title);
                               }};
}

struct MenuCase {
    const char* name;
    std::vector<std::string> hostTitles;
    Lines expected;
};
void PrintTo(const MenuCase& row, std::ostream* out) { *out << row.name; }

class TrayMenuLayout : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuLayout, ShellEntriesAroundTheHostEntriesEveryEntryEnabled) {
    TrayFixture fx;
    std::vector<UtilityTrayMenuItem> items;
    for (const std::string& title : GetParam().hostTitles) items.push_back(hostItem(title, fx.events));
    const auto tray = fx.make(UtilityTrayPresentation::systemMenu(items));
    tray->setup();
    ASSERT_TRUE(fx.item().menu);
    EXPECT_EQ(describe(*fx.item().menu), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuLayout,
    ::testing::Values(MenuCase{"NoHostEntries", {}, {"打开主窗口", "---", "帮助中心", "---", "退出 ^q"}},
                      MenuCase{"TwoHostEntriesInTheirOrder",
                               {"批量重命名", "使用教程"},
                               {"打开主窗口", "---", "批量重命名", "使用教程", "---", "帮助中心", "---", "退出 ^q"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What picking each entry does, and nothing more: the window is touched only by "打开主窗口".
struct PickCase {
    const char* name;
    std::string title;
    Lines expected;
};
void PrintTo(const PickCase& row, std::ostream* out) { *out << row.name; }

class TrayMenuPick : public ::testing::TestWithParam<PickCase> {};

TEST_P(TrayMenuPick, RoutesToItsHook) {
    TrayFixture fx;
    const auto tray = fx.make(UtilityTrayPresentation::systemMenu({hostItem("使用教程", fx.events)}));
    tray->setup();
    fx.events.take();
    ASSERT_TRUE(fx.item().pick(GetParam().title));
    EXPECT_EQ(fx.events.take(), GetParam().expected);
    fx.main.runAll();
    EXPECT_EQ(fx.events.take(), Lines{}) << "a pick acts at once and leaves nothing queued";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuPick,
    ::testing::Values(PickCase{"OpenMainWindowActivatesThenOpensHome", "打开主窗口", {"activate", "openHome"}},
                      PickCase{"HelpCenterOpensTheSupportPageOnly",
                               "帮助中心",
                               {"browser https://www.example.com/help tray.helpCenter"}},
                      PickCase{"QuitStartsTheExitFlow", "退出", {"exitApplication"}},
                      PickCase{"HostEntryGetsAContext", "使用教程", {"host 使用教程", "showMessage from 使用教程"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrayMenu, EachHostPickGetsAFreshContextAndAnEmptySupportAddressOpensNothing) {
    TrayFixture fx;
    fx.configuration.apiEndpoints.supportURL.clear();
    const auto tray = fx.make(UtilityTrayPresentation::systemMenu({hostItem("使用教程", fx.events)}));
    tray->setup();
    EXPECT_EQ(fx.contextsMade, 0) << "no context before a pick";
    fx.item().pick("使用教程");
    fx.item().pick("使用教程");
    EXPECT_EQ(fx.contextsMade, 2);
    fx.events.take();
    fx.item().pick("帮助中心");
    EXPECT_EQ(fx.events.take(), Lines{});
}

TEST(TrayMenu, PrimaryClickOpensTheHomeWindowSecondaryLeavesItToTheMenu) {
    TrayFixture fx;
    const auto tray = fx.make();
    tray->setup();
    fx.events.take();
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), (Lines{"activate", "openHome"}));
    fx.item().click(UtilityStatusItemClick::secondary);
    EXPECT_EQ(fx.events.take(), Lines{});
}

TEST(TrayMenu, EntriesKeptPastTheManagerDoNothing) {
    TrayFixture fx;
    auto tray = fx.make(UtilityTrayPresentation::systemMenu({hostItem("使用教程", fx.events)}));
    tray->setup();
    const TrayMenu kept = *fx.item().menu;
    const auto click = fx.item().clickHandler;
    tray.reset();
    fx.events.take();
    for (const TrayMenuEntry& entry : kept) {
        if (entry.action) entry.action();
    }
    click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), Lines{});
    EXPECT_EQ(fx.contextsMade, 0);
}

// Showing and hiding the icon.

TEST(TrayIcon, SetupShowsOneIdentifiedIconAndInstallsThePresentationOnce) {
    TrayFixture fx;
    const auto tray = fx.make();
    EXPECT_FALSE(tray->isIconShown());
    EXPECT_FALSE(tray->activeMode());
    tray->setup();
    tray->setup();
    EXPECT_EQ(fx.statusBar->itemsMade, 1);
    EXPECT_EQ(fx.item().identifier, "utility.tray.statusItem");
    EXPECT_EQ(fx.events.take(), (Lines{"item.made", "image TrayIcon light 18", "menu.set"}));
    EXPECT_EQ(tray->activeMode(), UtilityTrayPresentationMode::systemMenu);
    EXPECT_TRUE(tray->isIconVisible());
}

TEST(TrayIcon, CountsAsVisibleOnlyWhileShownAndAHostRuns) {
    TrayFixture fx;
    fx.statusBar->hostRunning = false;
    const auto tray = fx.make();
    tray->setup();
    EXPECT_TRUE(tray->isIconShown());
    EXPECT_FALSE(tray->isIconVisible());
    fx.statusBar->hostRunning = true;
    EXPECT_TRUE(tray->isIconVisible());
    tray->setVisible(false);
    EXPECT_FALSE(tray->isIconVisible());
}

TEST(TrayIcon, HidingRemovesTheIconAndShowingAgainInstallsThePresentationStoredThen) {
    TrayFixture fx;
    const auto tray = fx.make();
    tray->setup();
    fx.events.take();

    tray->setVisible(false);
    EXPECT_EQ(fx.events.take(), (Lines{"menu.removed", "item.removed"}));
    EXPECT_FALSE(tray->isIconShown());
    EXPECT_FALSE(tray->activeMode());
    tray->setVisible(false);
    EXPECT_EQ(fx.events.take(), Lines{});

    // A presentation set while hidden changes nothing visible until the icon is back.
    tray->updatePresentation(fx.panel({200, 100}));
    EXPECT_EQ(fx.events.take(), Lines{});
    EXPECT_FALSE(tray->activeMode());

    tray->setVisible(true);
    EXPECT_EQ(fx.statusBar->itemsMade, 2);
    EXPECT_EQ(fx.events.take(), (Lines{"item.made", "image TrayIcon light 18", "menu.removed", "panel.made"}));
    EXPECT_EQ(tray->activeMode(), UtilityTrayPresentationMode::customPanel);
    ASSERT_NE(fx.item().panel, nullptr);
    EXPECT_EQ(fx.item().panel->size, (UtilitySize{200, 100}));
}

// Which image the icon shows: the tray icon, else the logo, else the symbol "app"; a source that
// does not resolve falls to "app", not to the logo.
struct IconCase {
    const char* name;
    std::optional<ImageSource> trayIcon;
    std::optional<ImageSource> logo;
    Lines expected;
};
void PrintTo(const IconCase& row, std::ostream* out) { *out << row.name; }

class TrayIconSource : public ::testing::TestWithParam<IconCase> {};

TEST_P(TrayIconSource, DrawsTheFirstConfiguredSourceOrTheAppSymbol) {
    TrayFixture fx;
    fx.configuration.shellBranding.trayIcon = GetParam().trayIcon;
    fx.configuration.shellBranding.logo = GetParam().logo;
    const auto tray = fx.make();
    tray->setup();
    Lines images;
    for (const std::string& event : fx.events.take()) {
        if (event.rfind("image", 0) == 0) images.push_back(event);
    }
    EXPECT_EQ(images, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayIconSource,
    ::testing::Values(
        IconCase{"TrayIcon", ImageSource::fileURL("file:///icons/tray.svg"), ImageSource::fileURL("file:///icons/logo.svg"),
                 {"image file:///icons/tray.svg light 18"}},
        IconCase{"LogoWithoutTrayIcon", std::nullopt, ImageSource::systemSymbolName("folder"),
                 {"image folder light 18"}},
        IconCase{"NeitherGivesTheAppSymbol", std::nullopt, std::nullopt, {"image app light 18"}},
        IconCase{"UnresolvedTrayIconGivesTheAppSymbolNotTheLogo", ImageSource::fileURL("file:///missing.svg"),
                 ImageSource::fileURL("file:///icons/logo.svg"),
                 {"image refused file:///missing.svg light 18", "image app light 18"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrayIcon, RedrawsForTheNewAppearanceOnALaterTurnWhileTheManagerLives) {
    TrayFixture fx;
    auto tray = fx.make();
    tray->setup();
    fx.events.take();

    fx.item().turn(UtilityStatusBarAppearance::dark);
    EXPECT_EQ(fx.events.take(), Lines{}) << "not inside the change notification";
    fx.main.runAll();
    EXPECT_EQ(fx.events.take(), Lines{"image TrayIcon dark 18"});
    EXPECT_EQ(fx.item().identifier, "utility.tray.statusItem");

    // A change whose redraw is still queued when the manager goes does nothing.
    fx.item().turn(UtilityStatusBarAppearance::light);
    tray.reset();
    fx.events.take();
    fx.main.runAll();
    EXPECT_EQ(fx.events.take(), Lines{});

}

TEST(TrayIcon, AnIconWithoutAButtonStillGetsItsPresentationButNoImageAndNoPanel) {
    TrayFixture fx;
    fx.statusBar->itemsHaveButtons = false;
    const auto tray = fx.make(fx.panel());
    tray->updateShellContext(TrayFixture::shellContext("V1.2.0"));
    tray->setup();
    EXPECT_EQ(fx.events.take(), (Lines{"item.made", "menu.removed", "panel.made"}));
    EXPECT_TRUE(fx.item().identifier.empty());
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), Lines{});
    EXPECT_EQ(fx.contentsMade, 0);
}

// Switching presentations and the custom panel.

TEST(TrayPresentation, SwitchingTearsTheOldOneDownAndInstallsTheNewAtOnce) {
    TrayFixture fx;
    const auto tray = fx.make();
    tray->updateShellContext(TrayFixture::shellContext("V1.2.0"));
    tray->setup();
    fx.events.take();

    tray->updatePresentation(fx.panel());
    EXPECT_EQ(fx.events.take(), (Lines{"menu.removed", "menu.removed", "panel.made"}));
    EXPECT_EQ(tray->activeMode(), UtilityTrayPresentationMode::customPanel);
    EXPECT_FALSE(fx.item().menu);
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), (Lines{"panel.content content 1", "panel.show"}));

    tray->updatePresentation(UtilityTrayPresentation::systemMenu({}));
    EXPECT_EQ(fx.events.take(), (Lines{"panel.close", "panel.destroyed", "menu.removed", "menu.set"}));
    EXPECT_EQ(tray->activeMode(), UtilityTrayPresentationMode::systemMenu);
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), (Lines{"activate", "openHome"})) << "the click no longer reaches the panel";
}

TEST(TrayCustomPanel, EitherClickTogglesItsContentIsMadeOncePerInstallation) {
    TrayFixture fx;
    const auto tray = fx.make(fx.panel({320, 240}));
    tray->updateShellContext(TrayFixture::shellContext("V1.2.0"));
    tray->setup();
    fx.events.take();

    fx.item().click(UtilityStatusItemClick::primary);
    fx.item().click(UtilityStatusItemClick::secondary);
    fx.item().click(UtilityStatusItemClick::secondary);
    EXPECT_EQ(fx.events.take(), (Lines{"panel.content content 1", "panel.show", "panel.close", "panel.show"}));
    EXPECT_EQ(fx.contentsMade, 1);
    ASSERT_TRUE(fx.lastPanelContext);
    EXPECT_EQ(fx.lastPanelContext->shellContext.versionText, "V1.2.0");

    // A new installation makes a new content.
    tray->updatePresentation(fx.panel({320, 240}));
    fx.events.take();
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), (Lines{"panel.content content 2", "panel.show"}));
}

TEST(TrayCustomPanel, DismissClosesAnOpenPanelAndIsHarmlessWhenClosedOrWhenTheManagerIsGone) {
    TrayFixture fx;
    auto tray = fx.make(fx.panel());
    tray->updateShellContext(TrayFixture::shellContext("V1.2.0"));
    tray->setup();
    fx.item().click(UtilityStatusItemClick::primary);
    ASSERT_TRUE(fx.lastPanelContext);
    const UtilityTrayCustomPresentationContext context = *fx.lastPanelContext;
    fx.events.take();

    context.dismiss();
    EXPECT_EQ(fx.events.take(), Lines{"panel.close"});
    context.dismiss();
    EXPECT_EQ(fx.events.take(), Lines{});

    tray.reset();
    fx.events.take();
    context.dismiss();
    EXPECT_EQ(fx.events.take(), Lines{});
}

TEST(TrayCustomPanel, OpensNothingWithoutAShellContextOrWithoutContent) {
    TrayFixture fx;
    const auto tray = fx.make(fx.panel());
    tray->setup();
    fx.events.take();
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), Lines{});
    EXPECT_EQ(fx.contentsMade, 0);

    // A builder that hands back nothing, or content of another toolkit, shows nothing.
    UtilityTrayCustomPresentation empty;
    empty.contentSize = {100, 100};
    empty.makeViewController = [](const UtilityTrayCustomPresentationContext&) { return UtilityTrayPanelHandle{}; };
    tray->updateShellContext(TrayFixture::shellContext("V1.2.0"));
    tray->updatePresentation(UtilityTrayPresentation::customPanel(empty));
    fx.events.take();
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), Lines{});

    struct Foreign final : UtilityTrayPanelContent {};
    UtilityTrayCustomPresentation foreign;
    foreign.makeViewController = [](const UtilityTrayCustomPresentationContext&) -> UtilityTrayPanelHandle {
        return std::make_unique<Foreign>();
    };
    tray->updatePresentation(UtilityTrayPresentation::customPanel(foreign));
    fx.events.take();
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), Lines{});
}

TEST(TrayCustomPanel, ABuilderThatHidesTheIconLeavesNothingOpen) {
    TrayFixture fx;
    std::shared_ptr<TrayManager> tray;
    UtilityTrayCustomPresentation custom;
    custom.contentSize = {100, 100};
    custom.makeViewController = [&](const UtilityTrayCustomPresentationContext&) -> UtilityTrayPanelHandle {
        tray->setVisible(false);
        return std::make_unique<LabelledPanelContent>("late");
    };
    tray = fx.make(UtilityTrayPresentation::customPanel(custom));
    tray->updateShellContext(TrayFixture::shellContext("V1.2.0"));
    tray->setup();
    fx.events.take();
    fx.item().click(UtilityStatusItemClick::primary);
    EXPECT_EQ(fx.events.take(), (Lines{"panel.destroyed", "menu.removed", "item.removed"}));
    EXPECT_FALSE(tray->isIconShown());
}

} // namespace
} // namespace Utility
