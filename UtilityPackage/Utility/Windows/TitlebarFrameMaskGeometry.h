#pragma once

#include <optional>
#include <vector>

namespace Utility {

// The strip of a window that the window-frame mask covers: the title-bar area along the top edge
// of the window's frame. Every length is in device-independent pixels; every rectangle and every
// edge is in the frame's own coordinates, origin at its top-left corner, y growing downwards.

struct TitlebarRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double top() const { return y; }
    double bottom() const { return y + height; }

    friend bool operator==(const TitlebarRect&, const TitlebarRect&) = default;
};

// A title-bar accessory (a control the window puts into its title bar). One that is placed in the
// window counts with its bottom edge; one that is not counts with its own preferred height.
struct TitlebarAccessoryExtent {
    bool isInHierarchy = false;
    double bottom = 0;        // its bottom edge in the frame, when placed
    double fittingHeight = 0; // its preferred height, when not placed

    friend bool operator==(const TitlebarAccessoryExtent&, const TitlebarAccessoryExtent&) = default;
};

// What the window shows in its title bar: the bottom edge of each standard window button that is
// placed in the window (absent for a button the window lacks or has not placed) and its
// accessories in order.
struct TitlebarControls {
    std::optional<double> closeButtonBottom;
    std::optional<double> minimizeButtonBottom;
    std::optional<double> zoomButtonBottom;
    std::vector<TitlebarAccessoryExtent> accessories;

    friend bool operator==(const TitlebarControls&, const TitlebarControls&) = default;
};

namespace TitlebarFrameMaskGeometry {

inline constexpr double minimumStripHeight = 52;
inline constexpr double maximumStripHeight = 96;
// How far the strip reaches below the lowest standard window button.
inline constexpr double buttonMargin = 6;

// The title-bar height for a window that reports none: 52, or more when a standard window button
// reaches lower (its bottom plus 6) or an accessory does (its bottom, or its preferred height when
// it is not placed; no margin). `frameTop` is the top edge of the frame's bounds.
double inferredTitlebarHeight(double frameTop, const TitlebarControls& controls);

// The strip's height: the reported title-bar height when it is above 0, finite and at most 96,
// otherwise the inferred one; then at least 52, at most 96 and never taller than the frame
// (`frameHeight`, at least 0).
double stripHeight(double frameHeight, double reportedHeight, double inferredHeight);

// The strip to cover: the full width of `frameBounds`, from its top edge down by stripHeight().
// The reported height is the distance from the frame's top edge to `contentLayoutTop`, the top
// of the area the window leaves to its content.
TitlebarRect titlebarFrame(const TitlebarRect& frameBounds, double contentLayoutTop, const TitlebarControls& controls);

} // namespace TitlebarFrameMaskGeometry
} // namespace Utility
