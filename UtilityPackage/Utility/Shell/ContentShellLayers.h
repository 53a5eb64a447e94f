#pragma once

#include "UtilityPackage/Utility/App/UtilityWebViewPresentation.h"

#include <functional>
#include <optional>
#include <vector>

namespace Utility {

// The layers of the main window's content, bottom first. The value is the stacking index: a layer
// with a higher index is drawn above and takes a click first.
enum class ContentShellLayer : int {
    homeLayout = 0,
    dimming = 10,
    frameMask = 11,
    modal = 20,
    about = 25,
    updatePrompt = 28,
    webClickShield = 29,
    webOverlay = 30,
    toast = 40,
};

// What the root view asks the content to show. Presence, not content, decides a layer: an empty
// toast text is still a toast.
struct ContentShellRequests {
    bool isMaskVisible = false;
    bool isAboutVisible = false;
    bool hasModal = false;
    bool hasWebView = false;
    bool isUpdatePromptVisible = false;
    bool hasToast = false;
    bool isHostOwnedChrome = false;

    friend bool operator==(const ContentShellRequests&, const ContentShellRequests&) = default;
};

// The opacity of the black dimming layer.
inline constexpr double contentShellDimmingOpacity = 0.35;
// The gap between the toast's lower edge and the bottom of the window.
inline constexpr double contentShellToastBottomGap = 40;

// Every layer the requests call for, bottom first. The home layout and the (possibly switched off)
// frame mask are always there; both web layers come and go together.
std::vector<ContentShellLayer> contentShellLayers(const ContentShellRequests& requests);

// The window-frame mask's settings: on only while the mask is up and the host draws the chrome.
struct ContentShellFrameMask {
    bool isVisible = false;
    double opacity = contentShellDimmingOpacity;

    friend bool operator==(const ContentShellFrameMask&, const ContentShellFrameMask&) = default;
};
ContentShellFrameMask contentShellFrameMask(const ContentShellRequests& requests);

// The topmost layer that covers the content and so owns the keyboard: the web page, the update
// prompt, the about panel, the modal dialog or the dimming layer, whichever is highest. None when
// only the home layout (and perhaps a toast) is up. The hit shield never owns the keyboard: the page
// above it does.
std::optional<ContentShellLayer> contentShellKeyboardOwner(const std::vector<ContentShellLayer>& layers);

// Whether `layer` takes input while `keyboardOwner` is up: everything below the owner is shut off
// (mouse and keyboard); the owner, the layers above it and the toast stay usable.
bool contentShellLayerTakesInput(ContentShellLayer layer, std::optional<ContentShellLayer> keyboardOwner);

// A rectangle in the window's coordinates (origin top-left, y down), in points.
struct ShellRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const ShellRect&, const ShellRect&) = default;
};

// A layer of its own size centred in the window.
ShellRect contentShellCentredFrame(double windowWidth, double windowHeight, double width, double height);
// The toast: horizontally centred, its lower edge 40 points above the bottom of the window.
ShellRect contentShellToastFrame(double windowWidth, double windowHeight, double toastWidth, double toastHeight);

// The window's safe area: the strips along each edge that the platform keeps for itself (the top
// one is its title bar).
struct ShellInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

// The input of the home layout: the window, its safe area, the bars' own heights and the slide
// panel's own width.
struct HomeShellLayoutInput {
    bool isHostOwnedChrome = false;
    double windowWidth = 0;
    double windowHeight = 0;
    ShellInsets safeArea{};
    double titleBarHeight = 0;
    double bottomBarHeight = 0;
    double slidePanelWidth = 0;
};

// Where the home layout puts its parts. With the shell's own chrome: the title bar at the very top
// (under the platform's title-bar strip), the bottom bar on the bottom of the safe area, and between
// them the slide panel then the main content side by side with no gap, sharing all the room the bars
// leave. With the host's chrome: the main content alone, filling the safe area, and no other part.
// No part is ever of negative size; a window too small for the bars squeezes the row to nothing.
struct HomeShellLayoutFrames {
    std::optional<ShellRect> titleBar;
    std::optional<ShellRect> slidePanel;
    ShellRect mainContent{};
    std::optional<ShellRect> bottomBar;

    friend bool operator==(const HomeShellLayoutFrames&, const HomeShellLayoutFrames&) = default;
};
HomeShellLayoutFrames homeShellLayoutFrames(const HomeShellLayoutInput& input);

// The web overlay's two-way hold on the root view's page: reading gives the root view's current
// page, or the page the overlay was built with once the root view has dropped it (so the overlay
// still has a page to read in the update that removes it); writing stores the page into the root
// view's state. Main thread only.
class ContentShellWebViewBinding {
public:
    using Read = std::function<std::optional<UtilityWebViewPresentation>()>;
    using Write = std::function<void(std::optional<UtilityWebViewPresentation>)>;

    ContentShellWebViewBinding(UtilityWebViewPresentation builtWith, Read read, Write write)
        : m_builtWith(std::move(builtWith)), m_read(std::move(read)), m_write(std::move(write)) {}

    UtilityWebViewPresentation get() const {
        if (m_read) {
            if (auto current = m_read()) return *current;
        }
        return m_builtWith;
    }
    void set(UtilityWebViewPresentation presentation) const {
        if (m_write) m_write(std::move(presentation));
    }

private:
    UtilityWebViewPresentation m_builtWith;
    Read m_read;
    Write m_write;
};

} // namespace Utility
