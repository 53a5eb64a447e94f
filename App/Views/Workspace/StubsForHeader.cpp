// Stand-ins for the column layout until it is merged.
#include "App/Views/Workspace/WorkspaceListColumns.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename::WorkspaceListColumns {

// Divides a table's width among the columns of a list kind. tableWidth raises the viewport width
// to the kind's minimum, rounded up to whole pixels; layout gives fixed columns their widths,
// shares the rest among the others and places them from left to right inside the side margins.
int tableWidth(WorkspaceListKind kind, int viewportWidth) {
    return std::max(viewportWidth, static_cast<int>(std::ceil(minimumTableWidth(kind))));
}

std::vector<WorkspaceListColumnSlot> layout(WorkspaceListKind kind, int tableWidth) {
    const auto fixedWidth = [kind](WorkspaceListColumn column) -> std::optional<int> {
        switch (column) {
        case WorkspaceListColumn::sort: return 48;
        case WorkspaceListColumn::createdAt:
        // No value marks a flexible column, so the extract list stretches its dates where the
        // other kinds fix them.
        case WorkspaceListColumn::modifiedAt: return kind == WorkspaceListKind::extract ? std::nullopt : std::optional(158);
        case WorkspaceListColumn::status: return 112;
        case WorkspaceListColumn::operate: return 82;
        default: return std::nullopt;
        }
    };
    const auto kindColumns = columns(kind);
    int fixed = 0;
    int flexible = 0;
    for (auto column : kindColumns) {
        if (auto width = fixedWidth(column)) fixed += *width; else ++flexible;
    }
    const int available = std::max(std::max(tableWidth - 2 * sideMargin, 0) - fixed, 0);
    const int unit = flexible == 0 ? 0 : available / flexible;
    // The remainder goes out one pixel at a time from the left: 503 over three flexible columns
    // gives 168, 168 and 167.
    int odd = flexible == 0 ? 0 : available % flexible;
    std::vector<WorkspaceListColumnSlot> result;
    int x = sideMargin;
    for (std::size_t index = 0; index < kindColumns.size(); ++index) {
        int width = fixedWidth(kindColumns[index]).value_or(unit);
        if (!fixedWidth(kindColumns[index]) && odd > 0) {
            ++width;
            --odd;
        }
        WorkspaceListColumnSlot slot;
        slot.column = kindColumns[index];
        slot.x = x;
        slot.width = width;
        slot.sectionX = index == 0 ? 0 : x;
        // The first and last sections also take in the side margins, so sections meet without gaps
        // while x and width describe the column alone.
        slot.sectionWidth = width + (index == 0 ? sideMargin : 0) + (index + 1 == kindColumns.size() ? sideMargin : 0);
        result.push_back(slot);
        x += width;
    }
    return result;
}

} // namespace LQBatchRename::WorkspaceListColumns
