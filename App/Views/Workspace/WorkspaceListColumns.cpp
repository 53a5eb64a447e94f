/*
 * Computes where each column of the task list sits and what its header shows. resolvedWidth splits
 * the columns into fixed and flexible ones, and its empty result is what makes isFlexible,
 * leastWidth and layout treat a column as flexible. layout turns a kind and a width into slots,
 * which rowTextWidth and sectionAt then read for text wrapping and hit testing. No state is kept
 * here, so slots must be laid out again when the kind or the table width changes.
 */
#include "App/Views/Workspace/WorkspaceListColumns.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

using Column = WorkspaceListColumn;
using Kind = WorkspaceListKind;

namespace WorkspaceListColumns {

std::optional<int> resolvedWidth(WorkspaceListColumn column, WorkspaceListKind kind) {
    switch (column) {
    case Column::sort: return 48;
    case Column::createdAt:
    case Column::modifiedAt:
        if (kind == Kind::extract) return std::nullopt;
        return 158;
    case Column::status: return 112;
    case Column::operate: return 82;
    case Column::originalName:
    case Column::newName:
    case Column::fileName:
    case Column::filePath:
    case Column::path: return std::nullopt;
    }
    return std::nullopt;
}

bool isFlexible(WorkspaceListColumn column, WorkspaceListKind kind) { return !resolvedWidth(column, kind); }

int rowLeadingPadding(WorkspaceListColumn column) {
    switch (column) {
    case Column::sort:
    case Column::originalName:
    case Column::newName:
    case Column::fileName: return 0;
    default: return 14;
    }
}

int headerLeadingPadding(WorkspaceListKind kind) { return kind == Kind::create ? 10 : 14; }

namespace {
bool isNameColumn(Column column) {
    return column == Column::originalName || column == Column::newName || column == Column::fileName;
}
} // namespace

WorkspaceListTextInsets rowTextInsets(WorkspaceListColumn column, WorkspaceListKind kind) {
    if (!isNameColumn(column)) return {rowLeadingPadding(column), 0};
    if (kind == Kind::create) return {0, 10};
    const int trailingInset = static_cast<int>(WorkspaceTaskListLayout::filenameHoverTrailingInsetFor(kind));
    const int inset = nameFieldOuterInset + nameFieldContentInset;
    return {inset, trailingInset + inset};
}

int rowTextWidth(const WorkspaceListColumnSlot& slot, WorkspaceListKind kind) {
    const WorkspaceListTextInsets insets = rowTextInsets(slot.column, kind);
    // The floor of 1 covers columns narrower than their insets: a path column 10 px wide gives 10
    // - 14 = -4, hence 1.
    return std::max(slot.width - insets.leading - insets.trailing, 1);
}

std::optional<int> leastWidth(WorkspaceListColumn column, WorkspaceListKind kind) {
    // Dates fixed at 158 leave here, so leastTimeWidth applies only to the dates of extraction
    // lists.
    if (resolvedWidth(column, kind)) return std::nullopt;
    if (column == Column::createdAt || column == Column::modifiedAt) return leastTimeWidth;
    return leastFlexibleWidth;
}

int leastTableWidth(WorkspaceListKind kind) {
    int fixed = 2 * sideMargin;
    for (Column column : columns(kind)) fixed += resolvedWidth(column, kind).value_or(*leastWidth(column, kind));
    return fixed;
}

int tableWidth(WorkspaceListKind kind, int viewportWidth) { return std::max(viewportWidth, leastTableWidth(kind)); }

std::vector<WorkspaceListColumnSlot> layout(WorkspaceListKind kind, int tableWidth) {
    const std::vector<Column> kindColumns = columns(kind);
    int fixed = 0;
    int flexibleCount = 0;
    for (Column column : kindColumns) {
        if (const auto width = resolvedWidth(column, kind)) {
            fixed += *width;
        } else {
            ++flexibleCount;
        }
    }
    // When the fixed columns alone fill the table this is 0; the flexible columns then get width
    // 0, and the fixed ones may run past the table's edge.
    int available = std::max(std::max(tableWidth - 2 * sideMargin, 0) - fixed, 0);
    // A flexible column whose even share falls below its least width keeps its least width while
    // the table has room for it; the others share what is left.
    std::vector<bool> heldAtLeast(kindColumns.size(), false);
    // Holding a column changes the share of the rest, so each hold starts a new pass. With 160 px
    // for columns whose least widths are 48 and 100, the share is 80: the second is held at 100
    // and the first takes the remaining 60. With 90 px the first is held at 48, and the second,
    // which can't have 100, gets the last 42. Each hold lowers flexibleCount, so the loop ends.
    for (bool settled = false; !settled && flexibleCount > 0;) {
        settled = true;
        const int share = available / flexibleCount;
        for (std::size_t index = 0; index < kindColumns.size(); ++index) {
            const auto least = leastWidth(kindColumns[index], kind);
            if (!least || heldAtLeast[index] || share >= *least || available < *least) continue;
            heldAtLeast[index] = true;
            available -= *least;
            --flexibleCount;
            settled = false;
            break;
        }
    }
    const int unit = flexibleCount == 0 ? 0 : available / flexibleCount;
    // 101 px over two columns that are not held gives 51 and 50.
    int oddPixels = flexibleCount == 0 ? 0 : available % flexibleCount;

    std::vector<WorkspaceListColumnSlot> result;
    result.reserve(kindColumns.size());
    int x = sideMargin;
    for (std::size_t index = 0; index < kindColumns.size(); ++index) {
        const Column column = kindColumns[index];
        int width = 0;
        if (const auto fixedWidth = resolvedWidth(column, kind)) {
            width = *fixedWidth;
        } else if (heldAtLeast[index]) {
            width = *leastWidth(column, kind);
        } else {
            width = unit;
            if (oddPixels > 0) {
                ++width;
                --oddPixels;
            }
        }
        WorkspaceListColumnSlot slot;
        slot.column = column;
        slot.x = x;
        slot.width = width;
        // The side margins belong to the first and last sections, so an x inside them still finds
        // a column. A first column 48 px wide has x 20 and a section from 0 to 68, and the next
        // section starts at 68.
        slot.sectionX = index == 0 ? 0 : x;
        slot.sectionWidth = width + (index == 0 ? sideMargin : 0) + (index + 1 == kindColumns.size() ? sideMargin : 0);
        slot.rowLeadingPadding = rowLeadingPadding(column);
        slot.headerLeadingPadding = headerLeadingPadding(kind);
        result.push_back(slot);
        x += width;
    }
    return result;
}

std::optional<std::size_t> sectionAt(const std::vector<WorkspaceListColumnSlot>& laidOut, int x) {
    for (std::size_t index = 0; index < laidOut.size(); ++index) {
        const WorkspaceListColumnSlot& slot = laidOut[index];
        // The right edge is exclusive, so an x on a shared border belongs to the section on its
        // right.
        if (x >= slot.sectionX && x < slot.sectionX + slot.sectionWidth) return index;
    }
    return std::nullopt;
}

} // namespace WorkspaceListColumns

WorkspaceTableHeaderTitle workspaceTableHeaderTitle(WorkspaceListColumn column, WorkspaceFeature feature,
                                                    std::optional<WorkspaceListColumn> sortColumn,
                                                    WorkspaceListSortDirection sortDirection) {
    WorkspaceTableHeaderTitle result;
    result.column = column;
    result.title = title(column, feature);
    result.isSortable = allowsListNameSort(feature) && supportsListNameSort(column);
    // Titles that can't be sorted keep the defaults: inactive, with empty accessibility texts.
    if (!result.isSortable) return result;
    result.isActive = sortColumn == column;
    result.direction = result.isActive ? sortDirection : WorkspaceListSortDirection::descending;
    result.accessibilityValue = result.isActive ? accessibilityLabel(sortDirection) : std::string_view{"未排序"};
    result.accessibilityHint = "点击按名称切换升序或降序";
    return result;
}

} // namespace LQBatchRename
