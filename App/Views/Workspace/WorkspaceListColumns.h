#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceListLayout.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// One column of the task list laid out at a table width, in whole pixels from the table's left
// edge. The table's model columns are the kind's columns in order, so slot i is model column i.
struct WorkspaceListColumnSlot {
    WorkspaceListColumn column = WorkspaceListColumn::sort;
    // The header section (and the cells) of the column: the column plus the side margin before the
    // first column and after the last one.
    int sectionX = 0;
    int sectionWidth = 0;
    // The column itself, without the side margins.
    int x = 0;
    int width = 0;
    // Space before the text of a row cell and of the header title.
    int rowLeadingPadding = 0;
    int headerLeadingPadding = 0;

    // Where the column starts inside its section.
    int offsetInSection() const { return x - sectionX; }

    friend bool operator==(const WorkspaceListColumnSlot&, const WorkspaceListColumnSlot&) = default;
};

// The space a row cell keeps free before and after its text inside its column.
struct WorkspaceListTextInsets {
    int leading = 0;
    int trailing = 0;
    friend bool operator==(const WorkspaceListTextInsets&, const WorkspaceListTextInsets&) = default;
};

// The task list's column geometry, the one source of header section sizes, cell paint rects and
// row height measurement. Widths depend on the kind and the table width only, never on content.
namespace WorkspaceListColumns {

inline constexpr int sideMargin = 20;
inline constexpr int headerHeight = 40;
inline constexpr int headerFontPixelSize = 12;
inline constexpr int sortChevronPixelSize = 8;
inline constexpr int sortChevronSpacing = 4;

// The fixed width of a column in a list of `kind`: sort 48, status 112, operate 82, the two
// dates 158 except in extraction lists; none for the flexible columns.
std::optional<int> resolvedWidth(WorkspaceListColumn column, WorkspaceListKind kind);
bool isFlexible(WorkspaceListColumn column, WorkspaceListKind kind);
// 14 for the path, date, status and operate columns; 0 for sort and the name columns.
int rowLeadingPadding(WorkspaceListColumn column);
// 14 for every column, 10 in creation lists.
int headerLeadingPadding(WorkspaceListKind kind);

// A name column holds a name field: a box `nameFieldOuterInset` inside the column's leading edge
// whose trailing edge stays the kind's trailing inset (6 rename, 4 attributes, 2 extract) plus
// `nameFieldOuterInset` from the column's end, with `nameFieldContentInset` around its text.
inline constexpr int nameFieldOuterInset = 2;
inline constexpr int nameFieldContentInset = 8;
// Where a row cell's text lies in its column, for measuring, wrapping and painting alike: name
// columns start their text 10 px in and end it 16 (rename), 14 (attributes) or 12 (extract) px
// before the column's end; creation names keep 10 px after their text; other columns keep their
// leading padding before it.
WorkspaceListTextInsets rowTextInsets(WorkspaceListColumn column, WorkspaceListKind kind);
// The width a row cell's text wraps at: the column's width less its text insets, at least 1.
int rowTextWidth(const WorkspaceListColumnSlot& slot, WorkspaceListKind kind);

// The least width a flexible column shrinks to while the table fits its viewport.
inline constexpr int leastFlexibleWidth = 48;
// The least width of a flexible date column: its leading padding and a date ("2026-12-16") or a
// time ("16:33:52") whole on a line, so a cell breaks between them and never inside either.
inline constexpr int leastTimeWidth = 100;
// The least width of a flexible column of `kind` (leastTimeWidth for the dates, leastFlexibleWidth
// for the others); none for a fixed column.
std::optional<int> leastWidth(WorkspaceListColumn column, WorkspaceListKind kind);
// The least width at which every column of `kind` shows: the fixed columns, the flexible columns
// at their least width, and the side margins.
int leastTableWidth(WorkspaceListKind kind);
// The width the table is laid out at for a viewport `viewportWidth` wide: the viewport's width,
// the flexible columns shrinking to fit, and never below the least table width (a narrower
// viewport scrolls horizontally).
int tableWidth(WorkspaceListKind kind, int viewportWidth);

// The columns of `kind` laid out `tableWidth` wide: 20 px margins on both sides, the fixed
// widths, and what is left shared by the flexible columns (never below 0), the odd pixels going
// to the first ones; a column whose share is below its least width keeps that width and the others
// share the rest. While the table is wide enough, the sections exactly fill it.
std::vector<WorkspaceListColumnSlot> layout(WorkspaceListKind kind, int tableWidth);

// The index of the slot whose section holds `x` (table coordinates); none outside every section.
std::optional<std::size_t> sectionAt(const std::vector<WorkspaceListColumnSlot>& laidOut, int x);

} // namespace WorkspaceListColumns

// What the header shows for one column.
struct WorkspaceTableHeaderTitle {
    WorkspaceListColumn column = WorkspaceListColumn::sort;
    std::string_view title;
    // A click toggles the list's name sort on this column.
    bool isSortable = false;
    // The list is sorted by this column.
    bool isActive = false;
    // The chevron drawn for a sortable title: the list's direction when active, else descending.
    WorkspaceListSortDirection direction = WorkspaceListSortDirection::descending;
    // For assistive technology: "升序"/"降序" when active, "未排序" otherwise (sortable titles only).
    std::string_view accessibilityValue;
    std::string_view accessibilityHint; // "点击按名称切换升序或降序" for sortable titles

    friend bool operator==(const WorkspaceTableHeaderTitle&, const WorkspaceTableHeaderTitle&) = default;
};

// The header title of `column` for `feature`, with the list's current sort.
WorkspaceTableHeaderTitle workspaceTableHeaderTitle(WorkspaceListColumn column, WorkspaceFeature feature,
                                                    std::optional<WorkspaceListColumn> sortColumn,
                                                    WorkspaceListSortDirection sortDirection);

} // namespace LQBatchRename
