/*
 * Derives the list document's height and overflow tail from row heights supplied by a callback,
 * and answers small questions about row ranges and neighbours. listRowsHeight gives the total that
 * listFits, expectedListDocumentHeight and overflowTailHeight take as rowsHeight, and the last two
 * need the same viewport and clip heights to agree. No state is kept between calls, so a result
 * holds only for the rows and width passed in.
 */
#include "App/Views/Workspace/WorkspaceListDocumentGeometry.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename::WorkspaceListDocumentGeometry {

namespace {

double rowWidth(const WorkspaceListRowHeights& rows, double tableWidth) {
    return rows.deductsScroller ? std::max(tableWidth - rows.scrollerWidth, 1.0) : tableWidth;
}

// A height that is not ≥ 0 (negative or not a number).
bool isNotNonNegative(double value) { return !(value >= 0); }

} // namespace

double listRowsHeight(const WorkspaceListRowHeights& rows, double tableWidth) {
    if (rows.isCreation) {
        // Only row 0 is measured, so the cost doesn't grow with the count; an empty list gives
        // minimumRowHeight * 0 = 0.
        return std::max(estimatedListRowHeight(rows, tableWidth), 0.0) * static_cast<double>(rows.count);
    }
    const double width = rowWidth(rows, tableWidth);
    double total = 0;
    for (std::size_t index = 0; index < rows.count; ++index) total += rows.height(index, width);
    return total;
}

double estimatedListRowHeight(const WorkspaceListRowHeights& rows, double tableWidth) {
    if (rows.count == 0) return rows.minimumRowHeight;
    return rows.height(0, tableWidth);
}

double bottomAutoScrollTriggerHeight(const WorkspaceListRowHeights& rows, double tableWidth) {
    // Also keeps count - 1 below from wrapping round to a huge index.
    if (rows.count == 0) return rows.minimumRowHeight;
    return rows.height(rows.count - 1, rowWidth(rows, tableWidth));
}

double draggedPreviewHeight(const WorkspaceListRowHeights& rows, double tableWidth,
                            std::optional<std::size_t> draggedIndex) {
    // An index past the end falls back to the least height instead of reaching the callback.
    if (!draggedIndex || *draggedIndex >= rows.count) return rows.minimumRowHeight;
    return rows.height(*draggedIndex, rowWidth(rows, tableWidth));
}

bool listFits(double rowsHeight, double viewportHeight) {
    if (isNotNonNegative(rowsHeight)) return true;
    if (viewportHeight >= 0) return viewportHeight >= rowsHeight;
    // With a negative or NaN viewport height, only rows of no height fit.
    return rowsHeight <= 0;
}

double expectedListDocumentHeight(double rowsHeight, double viewportHeight, double clipHeight,
                                  double maximumRenameRowHeight) {
    const double fallback = std::max(std::max(viewportHeight, 0.0), std::max(clipHeight, 0.0));
    if (isNotNonNegative(rowsHeight)) return fallback;
    double document = 0;
    if (viewportHeight >= 0) {
        if (rowsHeight <= viewportHeight) return fallback;
        document = rowsHeight + std::max(clipHeight - viewportHeight, 0.0);
    } else {
        if (rowsHeight <= 0) return fallback;
        document = rowsHeight + (clipHeight >= 0 ? clipHeight : 0.0);
    }
    // With rows 500, viewport 300, clip 320 and a largest rename row of 60, this is 500 + 20 + 170
    // = 690: the rows plus the 190 that overflowTailHeight returns.
    return document + std::max(maximumRenameRowHeight + overflowTailPadding, 0.0);
}

double overflowTailHeight(double rowsHeight, double viewportHeight, double clipHeight,
                          double maximumRenameRowHeight) {
    if (listFits(rowsHeight, viewportHeight)) return 0;
    const double extra = viewportHeight >= 0 ? std::max(clipHeight - viewportHeight, 0.0) : std::max(clipHeight, 0.0);
    return maximumRenameRowHeight + overflowTailPadding + extra;
}

WorkspaceListWindow visibleListWindow(std::size_t rowCount) { return {0, rowCount, 0, 0}; }

std::pair<std::size_t, std::size_t> rowsInVisibleWindow(const WorkspaceListWindow& window, std::size_t rowCount) {
    // A window reaching past the rows is rejected whole, not clipped: 5 to 12 over 10 rows gives
    // an empty range.
    if (window.startIndex >= window.endIndex || window.startIndex >= rowCount || window.endIndex > rowCount) {
        return {0, 0};
    }
    return {window.startIndex, window.endIndex};
}

std::optional<std::string> nextRowID(const std::vector<std::string>& rowIDs, const std::string& id) {
    // With duplicate ids the first match counts.
    const auto found = std::find(rowIDs.begin(), rowIDs.end(), id);
    if (found == rowIDs.end() || std::next(found) == rowIDs.end()) return std::nullopt;
    return *std::next(found);
}

} // namespace LQBatchRename::WorkspaceListDocumentGeometry
