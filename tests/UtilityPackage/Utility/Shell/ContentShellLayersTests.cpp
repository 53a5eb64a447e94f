/*
 * Pins the results of the functions that decide which layers the content shell stacks, whether its
 * frame mask shows, which layer owns the keyboard and where frames go. Inputs are plain request or
 * size values, so a test fills one and compares whole results. Layer lists run from bottom to top;
 * the keyboard owner is picked from such a list, and that owner then decides which layers take
 * input. The layout tests split a window into bars, panel and main content, with y growing
 * downwards from the top edge.
 */
#include "UtilityPackage/Utility/Shell/ContentShellLayers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace Utility {
namespace {

using L = ContentShellLayer;
using testing::ElementsAre;
using testing::ElementsAreArray;

TEST(ContentShellLayersTest, LayersFollowTheRequestsInStackingOrder) {
    // The home layout and the frame mask are in the list even with no request; whether the mask
    // shows is a separate answer, given by contentShellFrameMask.
    EXPECT_THAT(contentShellLayers({}), ElementsAre(L::homeLayout, L::frameMask));

    ContentShellRequests all;
    all.isMaskVisible = all.isAboutVisible = all.hasModal = all.hasWebView = all.isUpdatePromptVisible = all.hasToast = true;
    // Six requests give nine layers: the two permanent ones, and two for the web view, whose click
    // shield lies directly under its overlay.
    EXPECT_THAT(contentShellLayers(all), ElementsAre(L::homeLayout, L::dimming, L::frameMask, L::modal, L::about,
                                                     L::updatePrompt, L::webClickShield, L::webOverlay, L::toast));
    const auto layers = contentShellLayers(all);
    // The enumerators' numeric values must rise in stacking order, so a new layer has to be
    // declared at its place in the stack. The strict comparison also rules out duplicates.
    for (size_t i = 1; i < layers.size(); ++i) EXPECT_LT(static_cast<int>(layers[i - 1]), static_cast<int>(layers[i]));

    ContentShellRequests page;
    page.hasWebView = true;
    page.hasToast = true;
    EXPECT_THAT(contentShellLayers(page), ElementsAre(L::homeLayout, L::frameMask, L::webClickShield, L::webOverlay, L::toast));
}

TEST(ContentShellLayersTest, FrameMaskIsOnOnlyForTheHostsChromeUnderTheMask) {
    struct Case {
        bool hostOwned;
        bool mask;
        bool visible;
    };
    // These four cases are the whole truth table: only host-owned chrome together with a visible
    // mask turns the frame mask on. The opacity stays 0.35 even when it is off.
    for (const Case c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        ContentShellRequests requests;
        requests.isHostOwnedChrome = c.hostOwned;
        requests.isMaskVisible = c.mask;
        EXPECT_EQ(contentShellFrameMask(requests), (ContentShellFrameMask{c.visible, 0.35}))
            << "hostOwned " << c.hostOwned << " mask " << c.mask;
    }
}

TEST(ContentShellLayersTest, TopmostCoveringLayerOwnsTheKeyboardAndShutsOffWhatIsBelow) {
    struct Case {
        std::vector<L> layers;
        std::optional<L> owner;
    };
    // The frame mask and the toast never become owner: in the last case the toast is topmost, yet
    // the web overlay below it keeps the keyboard.
    const Case cases[] = {
        {{L::homeLayout, L::frameMask}, std::nullopt},
        {{L::homeLayout, L::frameMask, L::toast}, std::nullopt},
        {{L::homeLayout, L::dimming, L::frameMask}, L::dimming},
        {{L::homeLayout, L::dimming, L::frameMask, L::modal}, L::modal},
        {{L::homeLayout, L::frameMask, L::modal, L::about, L::updatePrompt}, L::updatePrompt},
        {{L::homeLayout, L::frameMask, L::about, L::webClickShield, L::webOverlay, L::toast}, L::webOverlay},
    };
    for (const Case& c : cases) EXPECT_EQ(contentShellKeyboardOwner(c.layers), c.owner);

    // Without an owner even the bottom layer takes input. With one, the layers below it are shut
    // off, while the owner itself and the toast above it still respond.
    EXPECT_TRUE(contentShellLayerTakesInput(L::homeLayout, std::nullopt));
    EXPECT_FALSE(contentShellLayerTakesInput(L::homeLayout, L::dimming));
    EXPECT_FALSE(contentShellLayerTakesInput(L::about, L::webOverlay));
    EXPECT_FALSE(contentShellLayerTakesInput(L::webClickShield, L::webOverlay));
    EXPECT_TRUE(contentShellLayerTakesInput(L::webOverlay, L::webOverlay));
    EXPECT_TRUE(contentShellLayerTakesInput(L::toast, L::webOverlay));
}

TEST(ContentShellLayersTest, ToastSitsFortyPointsAboveTheBottomAndCardsAreCentred) {
    // x is (800 - 200) / 2 = 300 and y is 600 - 40 - 40 = 520, the second 40 being the toast's own
    // height.
    EXPECT_EQ(contentShellToastFrame(800, 600, 200, 40), (ShellRect{300, 520, 200, 40}));
    // Halves are kept, not rounded: (101 - 50) / 2 = 25.5.
    EXPECT_EQ(contentShellToastFrame(101, 100, 50, 20), (ShellRect{25.5, 40, 50, 20}));
    EXPECT_EQ(contentShellCentredFrame(800, 600, 292, 194), (ShellRect{254, 203, 292, 194}));
}

TEST(HomeShellLayoutTest, FixedChromeStacksBarsAroundTheRowWithoutGaps) {
    HomeShellLayoutInput input;
    input.windowWidth = 1000;
    input.windowHeight = 700;
    input.safeArea = ShellInsets{28, 0, 0, 0};
    input.titleBarHeight = 52;
    input.bottomBarHeight = 36;
    input.slidePanelWidth = 200;
    const HomeShellLayoutFrames frames = homeShellLayoutFrames(input);
    // The title bar ignores the top inset and sits at the very top.
    EXPECT_EQ(frames.titleBar, (ShellRect{0, 0, 1000, 52}));
    // The row gets what the bars leave: 700 - 52 - 36 = 612, starting at y = 52 and ending at 664,
    // where the bottom bar begins.
    EXPECT_EQ(frames.slidePanel, (ShellRect{0, 52, 200, 612}));
    EXPECT_EQ(frames.mainContent, (ShellRect{200, 52, 800, 612}));
    EXPECT_EQ(frames.bottomBar, (ShellRect{0, 664, 1000, 36}));

    input.slidePanelWidth = 0;
    const HomeShellLayoutFrames noPanel = homeShellLayoutFrames(input);
    EXPECT_EQ(noPanel.mainContent, (ShellRect{0, 52, 1000, 612}));
    // A closed panel is still present with zero width; only host-owned chrome leaves the optional
    // empty.
    EXPECT_EQ(noPanel.slidePanel->width, 0);

    // Left, right and bottom keep their safe area.
    input.safeArea = ShellInsets{28, 10, 20, 30};
    const HomeShellLayoutFrames inset = homeShellLayoutFrames(input);
    // The insets are ordered top, left, bottom, right: the width is 1000 - 10 - 30 = 960, and the
    // bottom bar moves up to 700 - 20 - 36 = 644.
    EXPECT_EQ(inset.titleBar, (ShellRect{10, 0, 960, 52}));
    EXPECT_EQ(inset.bottomBar, (ShellRect{10, 644, 960, 36}));
}

TEST(HomeShellLayoutTest, HostChromeShowsTheMainContentAloneInsideTheSafeArea) {
    HomeShellLayoutInput input;
    input.isHostOwnedChrome = true;
    input.windowWidth = 1000;
    input.windowHeight = 700;
    input.safeArea = ShellInsets{28, 0, 0, 0};
    input.titleBarHeight = 52;
    input.bottomBarHeight = 36;
    input.slidePanelWidth = 200;
    const HomeShellLayoutFrames frames = homeShellLayoutFrames(input);
    EXPECT_EQ(frames.titleBar, std::nullopt);
    EXPECT_EQ(frames.slidePanel, std::nullopt);
    EXPECT_EQ(frames.bottomBar, std::nullopt);
    // The bar heights and panel width set above are ignored here, but the top inset now counts: y
    // = 28 and height 700 - 28 = 672.
    EXPECT_EQ(frames.mainContent, (ShellRect{0, 28, 1000, 672}));
}

TEST(HomeShellLayoutTest, TinyWindowNeverGivesNegativeSizes) {
    HomeShellLayoutInput input;
    input.windowWidth = 100;
    input.windowHeight = 60;
    input.titleBarHeight = 52;
    input.bottomBarHeight = 36;
    input.slidePanelWidth = 300;
    const HomeShellLayoutFrames frames = homeShellLayoutFrames(input);
    EXPECT_EQ(frames.titleBar, (ShellRect{0, 0, 100, 52}));
    // The title bar takes its full 52 first, so the bottom bar shrinks from 36 to the remaining 8
    // and the row between them gets height 0. The panel is likewise cut from 300 to the window's
    // 100, leaving no width for the main content.
    EXPECT_EQ(frames.bottomBar, (ShellRect{0, 52, 100, 8}));
    EXPECT_EQ(frames.slidePanel, (ShellRect{0, 52, 100, 0}));
    EXPECT_EQ(frames.mainContent, (ShellRect{100, 52, 0, 0}));
}

} // namespace
} // namespace Utility
