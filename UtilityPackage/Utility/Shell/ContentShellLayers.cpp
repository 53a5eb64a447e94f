/*
 * Turns the root view's requests into the ordered list of layers to draw, and computes the frames
 * of the home layout, the toast and centred layers. The layer list feeds
 * contentShellKeyboardOwner, whose result is in turn the second argument of
 * contentShellLayerTakesInput. The functions are pure: they read only their arguments and
 * constants, so there is no shared state, and calls with equal arguments give equal results.
 */
#include "UtilityPackage/Utility/Shell/ContentShellLayers.h"

#include <algorithm>

namespace Utility {

std::vector<ContentShellLayer> contentShellLayers(const ContentShellRequests& requests) {
    // The pushes run in ascending enum value, which keeps the list bottom first without a sort; a
    // new layer has to be pushed at the place its value gives it. With only a mask and a toast
    // requested the list is homeLayout 0, dimming 10, frameMask 11, toast 40.
    std::vector<ContentShellLayer> layers{ContentShellLayer::homeLayout};
    if (requests.isMaskVisible) layers.push_back(ContentShellLayer::dimming);
    layers.push_back(ContentShellLayer::frameMask);
    if (requests.hasModal) layers.push_back(ContentShellLayer::modal);
    if (requests.isAboutVisible) layers.push_back(ContentShellLayer::about);
    if (requests.isUpdatePromptVisible) layers.push_back(ContentShellLayer::updatePrompt);
    if (requests.hasWebView) {
        layers.push_back(ContentShellLayer::webClickShield);
        layers.push_back(ContentShellLayer::webOverlay);
    }
    if (requests.hasToast) layers.push_back(ContentShellLayer::toast);
    return layers;
}

ContentShellFrameMask contentShellFrameMask(const ContentShellRequests& requests) {
    return ContentShellFrameMask{requests.isHostOwnedChrome && requests.isMaskVisible, contentShellDimmingOpacity};
}

std::optional<ContentShellLayer> contentShellKeyboardOwner(const std::vector<ContentShellLayer>& layers) {
    std::optional<ContentShellLayer> owner;
    for (ContentShellLayer layer : layers) {
        switch (layer) {
        case ContentShellLayer::dimming:
        case ContentShellLayer::modal:
        case ContentShellLayer::about:
        case ContentShellLayer::updatePrompt:
        case ContentShellLayer::webOverlay:
            // Compares stacking values, not positions, so the answer does not depend on the list's
            // order: modal (20) and webOverlay (30) give webOverlay either way round.
            if (!owner || static_cast<int>(layer) > static_cast<int>(*owner)) owner = layer;
            break;
        case ContentShellLayer::homeLayout:
        case ContentShellLayer::frameMask:
        case ContentShellLayer::webClickShield:
        case ContentShellLayer::toast:
            break;
        }
    }
    return owner;
}

bool contentShellLayerTakesInput(ContentShellLayer layer, std::optional<ContentShellLayer> keyboardOwner) {
    // Without an owner nothing covers the home layout, so every layer takes input. With about (25)
    // as owner, modal (20) is shut off while webClickShield (29) passes.
    if (!keyboardOwner) return true;
    return static_cast<int>(layer) >= static_cast<int>(*keyboardOwner);
}

ShellRect contentShellCentredFrame(double windowWidth, double windowHeight, double width, double height) {
    // A layer larger than the window gets a negative origin and overhangs both sides equally: 490
    // wide in a 400 wide window starts at x = -45.
    return ShellRect{(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

ShellRect contentShellToastFrame(double windowWidth, double windowHeight, double toastWidth, double toastHeight) {
    return ShellRect{(windowWidth - toastWidth) / 2, windowHeight - contentShellToastBottomGap - toastHeight, toastWidth,
                     toastHeight};
}

HomeShellLayoutFrames homeShellLayoutFrames(const HomeShellLayoutInput& input) {
    const ShellInsets& safe = input.safeArea;
    const double left = std::max(0.0, safe.left);
    // Negative insets count as zero, and insets wider than the window leave a width of zero.
    const double width = std::max(0.0, input.windowWidth - left - std::max(0.0, safe.right));
    HomeShellLayoutFrames frames;
    if (input.isHostOwnedChrome) {
        const double top = std::max(0.0, safe.top);
        const double height = std::max(0.0, input.windowHeight - top - std::max(0.0, safe.bottom));
        frames.mainContent = ShellRect{left, top, width, height};
        return frames;
    }
    // The column ignores the top inset: the shell's title bar takes the platform's place.
    const double columnBottom = std::max(0.0, input.windowHeight - std::max(0.0, safe.bottom));
    // The title bar is served first and the bottom bar gets what remains: with 100 of height, a 60
    // title bar and a 50 bottom bar, the bottom bar is cut to 40 and the row to 0. columnBottom is
    // floored at zero because std::clamp needs an upper bound no lower than its lower one.
    const double titleHeight = std::clamp(input.titleBarHeight, 0.0, columnBottom);
    const double bottomHeight = std::clamp(input.bottomBarHeight, 0.0, columnBottom - titleHeight);
    const double rowTop = titleHeight;
    const double rowHeight = columnBottom - titleHeight - bottomHeight;
    // Capping the panel at the full width keeps the main content's width from going negative.
    const double panelWidth = std::clamp(input.slidePanelWidth, 0.0, width);
    frames.titleBar = ShellRect{left, 0, width, titleHeight};
    frames.slidePanel = ShellRect{left, rowTop, panelWidth, rowHeight};
    frames.mainContent = ShellRect{left + panelWidth, rowTop, width - panelWidth, rowHeight};
    frames.bottomBar = ShellRect{left, rowTop + rowHeight, width, bottomHeight};
    return frames;
}

} // namespace Utility
