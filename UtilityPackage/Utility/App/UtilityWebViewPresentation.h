#pragma once

#include "Packages/Support/UUID.h"
#include "UtilityPackage/Utility/App/UtilitySize.h"

#include <optional>
#include <string>

namespace Utility {

// The look of the web overlay's close button.
enum class UtilityWebViewCloseButtonStyle { standard };

// How a web page is shown in the shell's web overlay. Equal member by member (doubles as numbers).
struct UtilityWebViewOptions {
    // Width and height the page asks for, in points; the page gets a preferred size only when
    // both are present.
    std::optional<double> preferredWidth{};
    std::optional<double> preferredHeight{};
    // Dim the shell behind the page while it is shown.
    bool showsMask = false;
    // A page's "resize" message may change the presentation's preferred size.
    bool allowsResizeFromPage = false;
    // The overlay draws a close button, in this style.
    bool showsCloseButton = false;
    UtilityWebViewCloseButtonStyle closeButtonStyle = UtilityWebViewCloseButtonStyle::standard;
    // Closing this page ends the application (read by the shell's close and exit actions).
    bool exitsApplicationOnClose = false;
    // Corner radius, in points, with which the overlay clips the page.
    double clipCornerRadius = 0;
    // The web inspector may attach to the page. The shell replaces it with its configuration's
    // switch when it shows the page.
    bool isInspectable = false;

    // Everything off, no preferred size, no corner radius.
    UtilityWebViewOptions() = default;
    // The named fields; `exitsApplicationOnClose` and `isInspectable` start false (callers set
    // them afterwards).
    UtilityWebViewOptions(std::optional<double> preferredWidth, std::optional<double> preferredHeight, bool showsMask,
                          bool allowsResizeFromPage, bool showsCloseButton, UtilityWebViewCloseButtonStyle closeButtonStyle,
                          double clipCornerRadius)
        : preferredWidth(preferredWidth), preferredHeight(preferredHeight), showsMask(showsMask),
          allowsResizeFromPage(allowsResizeFromPage), showsCloseButton(showsCloseButton), closeButtonStyle(closeButtonStyle),
          clipCornerRadius(clipCornerRadius) {}

    // The preferred width and height as a size when both are present; otherwise none.
    std::optional<UtilitySize> preferredSize() const;

    friend bool operator==(const UtilityWebViewOptions&, const UtilityWebViewOptions&) = default;
};

// One web page shown by the shell. Identified by `id`; equal only when every field (every option
// included) is equal, so a page that finished loading differs from the same page still loading.
struct UtilityWebViewPresentation {
    BatchRenameCore::UUID id{};
    // The page's absolute address.
    std::string url{};
    UtilityWebViewOptions options{};
    // The size the overlay gives the page once it has loaded; from the preferred dimensions,
    // replaced by the page's resize requests.
    std::optional<UtilitySize> preferredSize{};
    // False until the current page has finished loading.
    bool isPageLoaded = false;

    // A new presentation of `url`: a fresh random `id`, the options unchanged, the options'
    // preferred size, not loaded.
    static UtilityWebViewPresentation make(std::string url, UtilityWebViewOptions options);

    friend bool operator==(const UtilityWebViewPresentation&, const UtilityWebViewPresentation&) = default;
};

} // namespace Utility
