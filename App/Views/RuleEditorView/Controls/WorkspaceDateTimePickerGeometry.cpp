/*
 * Computes where each part of the date-time panel lies and where its popup goes on the screen. The
 * functions are pure arithmetic on the header's constants, so drawing and hit testing agree as
 * long as both ask here. They do not check the indices they are given.
 */
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerGeometry.h"

#include "App/Workspace/WorkspaceListLayout.h"

#include <algorithm>

namespace LQBatchRename {

namespace WorkspaceDateTimePickerGeometry {

namespace {
constexpr double gridWidth = calendarWidth - 2 * sideInset;
// 256 / 7 is about 36.57, so column edges fall between pixels; rounding each width would leave the
// seven columns short of or beyond the pane.
constexpr double gridColumnWidth = gridWidth / 7;
constexpr double popoverGap = 8;
} // namespace

WorkspacePickerRect weekdayRect(int column) {
    return {sideInset + column * gridColumnWidth, weekdayTop, gridColumnWidth, cellHeight};
}

// Integer division gives the row: index 10 is column 3 of row 1, at x = 121.7 and y = 112. The
// sixth row ends at 262, within the pane's 278.
WorkspacePickerRect dayCellRect(int index) {
    return {sideInset + (index % 7) * gridColumnWidth, dayGridTop + (index / 7) * cellHeight, gridColumnWidth, cellHeight};
}

WorkspacePickerRect monthMenuRect() {
    return {sideInset, headerTop, WorkspaceDateTimePickerLayout::monthFieldWidth, headerHeight};
}

WorkspacePickerRect yearMenuRect() {
    return {sideInset + WorkspaceDateTimePickerLayout::monthFieldWidth + 8, headerTop,
            WorkspaceDateTimePickerLayout::yearFieldWidth, headerHeight};
}

// Three buttons of 24 end at the inset, so they start at 196, 220 and 244.
WorkspacePickerRect navigationButtonRect(int button) {
    constexpr double width = 24;
    constexpr double height = 32;
    const double first = calendarWidth - sideInset - 3 * width;
    return {first + button * width, headerTop + (headerHeight - height) / 2, width, height};
}

WorkspacePickerRect readoutRect() { return {calendarWidth + 1, 0, timeWidth, readoutHeight}; }

// The three columns take 187 of the 191 available, which leaves 2 on each side: they start at 295,
// 360 and 425. The 1 steps over the rule between the panes.
WorkspacePickerRect timeColumnRect(int column) {
    constexpr double columnsWidth = 3 * columnWidth + 2 * columnSpacing;
    const double left = calendarWidth + 1 + sideInset + (timeWidth - 2 * sideInset - columnsWidth) / 2;
    return {left + column * (columnWidth + columnSpacing), readoutHeight, columnWidth, columnHeight};
}

WorkspacePickerRect confirmButtonRect() {
    return {panelWidth - sideInset - footerButtonWidth, paneHeight + 1 + (footerHeight - footerButtonHeight) / 2,
            footerButtonWidth, footerButtonHeight};
}

WorkspacePickerRect cancelButtonRect() {
    auto rect = confirmButtonRect();
    rect.x -= footerButtonWidth + 10;
    return rect;
}

// The edge spacer is (222 - 30) / 2, so row 0 is centred at offset 0 and row n at 30 × n. Changing
// one of these sizes alone breaks that.
double timeColumnOffsetCentring(int index) {
    return columnEdgeSpacer + index * cellHeight + cellHeight / 2 - columnHeight / 2;
}

} // namespace WorkspaceDateTimePickerGeometry

WorkspacePickerRect workspaceDateTimePopoverRect(const WorkspacePickerRect& field, double width, double height,
                                                 const WorkspacePickerRect& visibleFrame) {
    constexpr double gap = WorkspaceDateTimePickerGeometry::popoverGap;
    WorkspacePickerRect popover{field.maxX() + gap, field.y + field.height / 2 - height / 2, width, height};
    const bool hasFrame = visibleFrame.width > 0 && visibleFrame.height > 0;
    if (!hasFrame) return popover;
    const double leftX = field.x - gap - width;
    // When neither side has room the popover stays on the right and may run past the frame, as x
    // is not limited.
    if (popover.maxX() > visibleFrame.maxX() && leftX >= visibleFrame.x) popover.x = leftX;
    // The maximum is applied last so that the top edge wins when the popover is taller than the
    // frame.
    popover.y = std::max(std::min(popover.y, visibleFrame.maxY() - height), visibleFrame.y);
    return popover;
}

} // namespace LQBatchRename
