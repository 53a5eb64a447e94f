#pragma once

#include "Infrastructure/Scheduling/Clock.h"

#include <optional>

namespace LQBatchRename {

// Where a workbench dropdown's menu opens: under the field (above it when there is no room below),
// or as a callout to the left of the field pointing at it (under the field when there is no room
// on the left).
enum class FormalWorkbenchDropdownPlacement { below, sideCallout };

// A rectangle in device-independent pixels, y growing downward (screen or widget coordinates).
struct WorkbenchMenuRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    double midY() const { return y + height / 2; }

    friend bool operator==(const WorkbenchMenuRect&, const WorkbenchMenuRect&) = default;
};

// What the menu's placement depends on.
struct WorkbenchDropdownMenuRequest {
    WorkbenchMenuRect field;        // the field on the screen
    WorkbenchMenuRect visibleFrame; // the available area of the field's screen (empty when unknown)
    WorkbenchMenuRect bounds;       // the field's window on the screen (empty when unknown)
    int optionCount = 0;
    std::optional<int> maxVisibleRows;
    std::optional<double> menuWidth; // never narrower than the field
    FormalWorkbenchDropdownPlacement placement = FormalWorkbenchDropdownPlacement::below;
};

// The menu's sizes and places. The panel holds the white surface 9 px inside its edges on every
// side, plus the pointer room at its right; the callout pointer (11 × 18, tip to the right) sits
// in panel coordinates, overlapping the surface's right edge by 1 px.
struct WorkbenchDropdownMenuLayout {
    double rowSpacing = 0;   // 0 for a side callout, 3 below (by the placement asked for)
    double pointerRoom = 0;  // 10 for a side callout, 0 below (by the placement asked for)
    int visibleRowCount = 1; // the rows the surface is sized for
    WorkbenchMenuRect surface; // on the screen
    WorkbenchMenuRect panel;   // on the screen
    bool showsCalloutPointer = false;
    WorkbenchMenuRect pointer; // inside the panel; meaningful only with showsCalloutPointer

    friend bool operator==(const WorkbenchDropdownMenuLayout&, const WorkbenchDropdownMenuLayout&) = default;
};

inline constexpr double workbenchDropdownFieldHeight = 34;
inline constexpr double workbenchDropdownDefaultFieldWidth = 168;
inline constexpr double workbenchDropdownMenuRowHeight = 31;
inline constexpr double workbenchDropdownPanelMargin = 9;

// max(optionCount, 1), limited to max(maxVisibleRows, 1) when that is given.
int workbenchDropdownVisibleRowCount(int optionCount, std::optional<int> maxVisibleRows);

// Places the menu: a side callout whose surface's right edge lies 14 px left of the field when
// the visible frame leaves room for it (centred on the field, then moved into the frame
// vertically); otherwise 4 px under the field, or 4 px above it when the surface would pass the
// frame's bottom, moved left as far as needed (not past their left edge) to stay inside the
// bounds and the visible frame: a menu wider than its field never sticks out past the window.
WorkbenchDropdownMenuLayout workbenchDropdownMenuLayout(const WorkbenchDropdownMenuRequest& request);

// The look of the menu's rows, regular or compact.
struct WorkbenchDropdownRowMetrics {
    double menuPadding = 5;       // around the rows
    double labelSpacing = 6;      // between check mark, title and spacer
    double checkMarkSize = 11;    // the check mark's glyph size
    double checkMarkWidth = 18;   // the check mark's column
    double spacerMinimum = 8;     // kept free after the title
    double horizontalPadding = 8; // inside the row
    double rowHeight = workbenchDropdownMenuRowHeight;

    friend bool operator==(const WorkbenchDropdownRowMetrics&, const WorkbenchDropdownRowMetrics&) = default;
};
WorkbenchDropdownRowMetrics workbenchDropdownRowMetrics(bool compact);
// The width a menu's surface needs for a title `titleWidth` wide to show whole in its rows: the
// menu padding, the row's padding, the check mark's column, the spacing and the free space after
// the title.
double workbenchDropdownMenuWidthFor(double titleWidth, bool compact);

// Row `row` of the menu, in surface coordinates: rows of 31 px from 5 px below the surface's top
// edge, `rowSpacing` apart, spanning the surface's width less the menu padding on both sides.
WorkbenchMenuRect workbenchDropdownMenuRowRect(int row, double surfaceWidth, double rowSpacing, bool compact);
// The row under a point of the surface, or -1 (padding and the gaps between rows hit no row).
int workbenchDropdownMenuRowAt(double x, double y, double surfaceWidth, double rowSpacing, bool compact, int rowCount);

// Paging an open menu by the wheel: a step of |deltaY| ≤ 2 is ignored and does not start a
// cooldown; any other step pages -1 (toward the top, deltaY > 0) or +1 and ignores further steps
// for 0.18 s. page() answers -1, +1, or 0 for an ignored step.
class WorkbenchDropdownWheelPager {
public:
    static constexpr std::chrono::milliseconds cooldown{180};

    int page(double deltaY, Clock::TimePoint now);
    void reset() { m_cooldownUntil = Clock::TimePoint::min(); }

private:
    Clock::TimePoint m_cooldownUntil = Clock::TimePoint::min();
};

} // namespace LQBatchRename
