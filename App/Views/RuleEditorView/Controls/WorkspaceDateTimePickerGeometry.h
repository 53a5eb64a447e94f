#pragma once

namespace LQBatchRename {

// A rectangle in device-independent pixels, y growing downward.
struct WorkspacePickerRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    friend bool operator==(const WorkspacePickerRect&, const WorkspacePickerRect&) = default;
};

// The date-time panel's layout, in panel coordinates: a calendar pane 280 wide and a time pane 215
// wide side by side over 278, a 1-px rule between them and under them, and a 47-high footer.
namespace WorkspaceDateTimePickerGeometry {
inline constexpr double panelWidth = 496;
inline constexpr double panelHeight = 326;
inline constexpr double calendarWidth = 280;
inline constexpr double timeWidth = 215;
inline constexpr double paneHeight = 278;
inline constexpr double footerHeight = 47;
inline constexpr double headerTop = 10;
inline constexpr double headerHeight = 34;
inline constexpr double sideInset = 12;
inline constexpr double weekdayTop = headerTop + headerHeight + 8;
inline constexpr double cellHeight = 30;
inline constexpr double dayGridTop = weekdayTop + cellHeight;
inline constexpr double readoutHeight = 56;
inline constexpr double columnWidth = 57;
inline constexpr double columnHeight = 222;
inline constexpr double columnSpacing = 8;
inline constexpr double columnEdgeSpacer = 96;
inline constexpr double footerButtonWidth = 52;
inline constexpr double footerButtonHeight = 24;

// Column `column` (0 = Sunday) of the weekday header, and the cell of day `index` (0...41) of the
// grid: seven equal columns across the calendar pane less 12 on each side, rows of 30.
WorkspacePickerRect weekdayRect(int column);
WorkspacePickerRect dayCellRect(int index);
// The month menu, the year menu and the three header buttons (left, circle, right), on one row
// 34 high, 10 from the top.
WorkspacePickerRect monthMenuRect();
WorkspacePickerRect yearMenuRect();
WorkspacePickerRect navigationButtonRect(int button);
WorkspacePickerRect readoutRect();
// Hour, minute and second columns, centred in the time pane less 12 on each side.
WorkspacePickerRect timeColumnRect(int column);
WorkspacePickerRect cancelButtonRect();
WorkspacePickerRect confirmButtonRect();
// How far a time column scrolls to centre the row of `index` (rows of 30 between spacers of 96).
double timeColumnOffsetCentring(int index);
} // namespace WorkspaceDateTimePickerGeometry

// Where the picker's popover goes beside its field (both on the screen): to the field's right,
// 8 px from its trailing edge and centred on it vertically; to its left when the right side of
// `visibleFrame` has no room for it and the left does; then moved into `visibleFrame` vertically
// (top edge kept visible when the popover is taller). An empty frame moves nothing.
WorkspacePickerRect workspaceDateTimePopoverRect(const WorkspacePickerRect& field, double width, double height,
                                                 const WorkspacePickerRect& visibleFrame);

} // namespace LQBatchRename
