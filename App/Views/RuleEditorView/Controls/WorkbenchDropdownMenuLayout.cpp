/*
 * Computes the geometry of a dropdown's menu and answers hit tests and wheel steps for it, without
 * touching a widget. The layout function sizes a surface from the row count, places it beside,
 * below or above the field, then derives the panel and pointer from it. Row rectangles and hit
 * testing share the same metrics and spacing, so a caller must pass the layout's width and spacing
 * with the same compact flag to both. Only the wheel pager keeps state between calls.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchDropdownMenuLayout.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

// Stays at least 1, even for no options or a limit of 0; 8 options with a limit of 5 give 5.
int workbenchDropdownVisibleRowCount(int optionCount, std::optional<int> maxVisibleRows) {
    const int count = std::max(optionCount, 1);
    if (!maxVisibleRows) return count;
    return std::min(count, std::max(*maxVisibleRows, 1));
}

WorkbenchDropdownMenuLayout workbenchDropdownMenuLayout(const WorkbenchDropdownMenuRequest& request) {
    const bool asksCallout = request.placement == FormalWorkbenchDropdownPlacement::sideCallout;
    WorkbenchDropdownMenuLayout layout;
    // Spacing and pointer room follow the placement asked for, and stay so even when the callout
    // falls back to opening under the field.
    layout.rowSpacing = asksCallout ? 0 : 3;
    layout.pointerRoom = asksCallout ? 10 : 0;
    layout.visibleRowCount = workbenchDropdownVisibleRowCount(request.optionCount, request.maxVisibleRows);

    const int rows = layout.visibleRowCount;
    // Gaps lie only between rows, and the 10 is 5 px above and below them: five rows with spacing
    // 3 need 155 + 12 + 10 = 177.
    const double height = workbenchDropdownMenuRowHeight * rows + layout.rowSpacing * std::max(rows - 1, 0) + 10;
    const WorkbenchMenuRect& field = request.field;
    const WorkbenchMenuRect& frame = request.visibleFrame;
    const double width = std::max(field.width, request.menuWidth.value_or(field.width));

    double x = 0;
    double y = 0;
    if (asksCallout && frame.minX() <= field.minX() - width - 14) {
        x = field.minX() - width - 14;
        y = field.midY() - height / 2;
        // Into the visible frame: first the bottom edge, then the top edge, which wins on a short screen.
        y = std::min(y, frame.maxY() - height);
        y = std::max(y, frame.minY());
        layout.showsCalloutPointer = true;
    } else {
        x = field.minX();
        y = field.maxY() + 4;
        // Above the field when the menu would reach past the screen or the window below it.
        const bool roomBelow = y + height <= frame.maxY() && (request.bounds.height <= 0 || y + height <= request.bounds.maxY());
        if (!roomBelow) y = field.minY() - 4 - height;
        // A width of 0 means the edge is unknown. The window comes last, so its limit has the
        // final say. With x 700, width 200 and a right edge at 800, x becomes 600, but it is not
        // pushed past the left edge.
        for (const WorkbenchMenuRect* edge : {&frame, &request.bounds}) {
            if (edge->width <= 0) continue;
            if (x + width > edge->maxX()) x = std::max(edge->maxX() - width, edge->minX());
        }
    }
    layout.surface = {x, y, width, height};
    const double margin = workbenchDropdownPanelMargin;
    layout.panel = {x - margin, y - margin, layout.pointerRoom + width + 2 * margin, height + 2 * margin};
    // For a surface 200 × 100 the pointer starts at x 208, 1 px inside the surface's right edge at
    // 209, and spans y 50 to 68 around the middle at 59. Its tip at 219 ends 4 px short of the
    // field.
    layout.pointer = {margin + width - 1, margin + height / 2 - 9, 11, 18};
    return layout;
}

double workbenchDropdownMenuWidthFor(double titleWidth, bool compact) {
    const WorkbenchDropdownRowMetrics metrics = workbenchDropdownRowMetrics(compact);
    // The fixed parts add up to 58 regular and 36 compact, so a 100.5 px title needs 159 or 137.
    // Rounding up keeps a fraction of a pixel from eliding the title.
    return std::ceil(2 * metrics.menuPadding + 2 * metrics.horizontalPadding + metrics.checkMarkWidth +
                     metrics.labelSpacing + metrics.spacerMinimum + std::max(titleWidth, 0.0));
}

// Row height is not overridden, so compact and regular rows are equally high.
WorkbenchDropdownRowMetrics workbenchDropdownRowMetrics(bool compact) {
    if (!compact) return WorkbenchDropdownRowMetrics{};
    WorkbenchDropdownRowMetrics metrics;
    metrics.menuPadding = 3;
    metrics.labelSpacing = 4;
    metrics.checkMarkSize = 10;
    metrics.checkMarkWidth = 12;
    metrics.spacerMinimum = 2;
    metrics.horizontalPadding = 6;
    return metrics;
}

namespace {

// Rows sit in a column centred in a surface sized with 5 px of padding, so the first row starts
// 5 px down whatever the menu's own padding.
constexpr double firstRowTop = 5;

} // namespace

WorkbenchMenuRect workbenchDropdownMenuRowRect(int row, double surfaceWidth, double rowSpacing, bool compact) {
    const WorkbenchDropdownRowMetrics metrics = workbenchDropdownRowMetrics(compact);
    return {metrics.menuPadding, firstRowTop + row * (metrics.rowHeight + rowSpacing),
            std::max(0.0, surfaceWidth - 2 * metrics.menuPadding), metrics.rowHeight};
}

int workbenchDropdownMenuRowAt(double x, double y, double surfaceWidth, double rowSpacing, bool compact,
                               int rowCount) {
    if (rowCount <= 0) return -1;
    const WorkbenchDropdownRowMetrics metrics = workbenchDropdownRowMetrics(compact);
    const double pitch = metrics.rowHeight + rowSpacing;
    const double offset = y - firstRowTop;
    // Points in the top padding must be rejected here, before flooring turns them into row -1 or
    // lower.
    if (offset < 0) return -1;
    const int row = static_cast<int>(std::floor(offset / pitch));
    if (row >= rowCount) return -1;
    const WorkbenchMenuRect rect = workbenchDropdownMenuRowRect(row, surfaceWidth, rowSpacing, compact);
    // The division assigns the gap to the row above it, so the rectangle check is still needed:
    // with spacing 3, y 37 gives row 0, which ends at 36, and hits nothing. Right and bottom edges
    // are exclusive.
    if (x < rect.minX() || x >= rect.maxX() || y >= rect.maxY()) return -1;
    return row;
}

int WorkbenchDropdownWheelPager::page(double deltaY, Clock::TimePoint now) {
    // Steps ignored during the cooldown do not prolong it: after a page at 0 ms, a step at 100 ms
    // is dropped and one at 180 ms pages again.
    if (now < m_cooldownUntil) return 0;
    if (std::abs(deltaY) <= 2) return 0;
    m_cooldownUntil = now + std::chrono::duration_cast<Clock::TimePoint::duration>(cooldown);
    return deltaY > 0 ? -1 : 1;
}

} // namespace LQBatchRename
