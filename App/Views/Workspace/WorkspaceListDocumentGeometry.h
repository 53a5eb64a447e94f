#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// The sizes of the task list's document, computed from the rows' heights. Pure arithmetic: the
// view passes the heights it laid out and its viewport and clip sizes.
struct WorkspaceListRowHeights {
    std::size_t count = 0;
    // The height of row `index` laid out at `tableWidth`.
    std::function<double(std::size_t index, double tableWidth)> height;
    // The least row height of the list's kind (used when there are no rows).
    double minimumRowHeight = 0;
    // The width the vertical scroll bar takes from the rows when it is deducted (0 when it overlays).
    double scrollerWidth = 0;
    bool deductsScroller = false;
    // Creation lists treat every row as the first one's height.
    bool isCreation = false;
};

// The rows built for the document and the spacers that stand for those left out.
struct WorkspaceListWindow {
    std::size_t startIndex = 0;
    std::size_t endIndex = 0; // one past the last row built
    double topSpacer = 0;
    double bottomSpacer = 0;
    friend bool operator==(const WorkspaceListWindow&, const WorkspaceListWindow&) = default;
};

namespace WorkspaceListDocumentGeometry {

// The extra scroll range below the last row is the largest rename row plus this much.
inline constexpr double overflowTailPadding = 110;

double listRowsHeight(const WorkspaceListRowHeights& rows, double tableWidth);
double estimatedListRowHeight(const WorkspaceListRowHeights& rows, double tableWidth);
double bottomAutoScrollTriggerHeight(const WorkspaceListRowHeights& rows, double tableWidth);
// `draggedIndex` is the index of the dragged row, when one is dragged and still listed.
double draggedPreviewHeight(const WorkspaceListRowHeights& rows, double tableWidth,
                            std::optional<std::size_t> draggedIndex);

// Whether rows `rowsHeight` high fit a viewport `viewportHeight` high (a height that is negative
// or not a number fits).
bool listFits(double rowsHeight, double viewportHeight);
// The document height the scroll view is told to expect; `maximumRenameRowHeight` is the largest
// row height of the rename kind.
double expectedListDocumentHeight(double rowsHeight, double viewportHeight, double clipHeight,
                                  double maximumRenameRowHeight);
// The extra space after the last row: none while the list fits, else the largest rename row plus
// 110 plus what the clip view adds over the viewport.
double overflowTailHeight(double rowsHeight, double viewportHeight, double clipHeight,
                          double maximumRenameRowHeight);

// Every row is built, with no spacers.
WorkspaceListWindow visibleListWindow(std::size_t rowCount);
// The [start, end) range of the rows a window covers; empty when the window does not lie within
// the rows.
std::pair<std::size_t, std::size_t> rowsInVisibleWindow(const WorkspaceListWindow& window, std::size_t rowCount);

// The id of the row after the row `id`; none when it is the last row or not listed.
std::optional<std::string> nextRowID(const std::vector<std::string>& rowIDs, const std::string& id);

} // namespace WorkspaceListDocumentGeometry
} // namespace LQBatchRename
