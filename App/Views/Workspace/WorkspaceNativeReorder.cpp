/*
 * Keeps one process-wide flag for a running row drag and does the pixel arithmetic for the drag
 * threshold, the drag image and the drop line. The arithmetic functions neither read nor change
 * the flag.
 */
#include "App/Views/Workspace/WorkspaceNativeReorder.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {
bool reorderDragging = false;
} // namespace

bool WorkspaceNativeReorderHandle::isDragging() { return reorderDragging; }

void WorkspaceNativeReorderHandle::setDragging(bool dragging) { reorderDragging = dragging; }

bool WorkspaceNativeReorderHandle::passesDragThreshold(double dx, double dy) {
    return std::hypot(dx, dy) >= dragThreshold;
}

WorkspaceNativeReorderHandle::PreviewSize WorkspaceNativeReorderHandle::previewSize(std::optional<double> rowWidth,
                                                                                    double gripHeight,
                                                                                    double minimumRowHeight) {
    const double width = std::clamp(rowWidth.value_or(previewMinimumWidth), static_cast<double>(previewMinimumWidth),
                                    static_cast<double>(previewMaximumWidth));
    const double height = std::max(gripHeight, minimumRowHeight);
    // A NaN or infinite grip height makes the maximum unusable, so the row's least height takes
    // over, floored at 0.
    const double sane = std::isfinite(height) && height > 0 ? height : std::max(minimumRowHeight, 0.0);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(sane))};
}

WorkspaceDropIndicatorFrame WorkspaceDropIndicatorFrame::at(int boundaryY, int width) {
    // A boundary at 100 in a list 300 wide gives x 20, y 99, width 260; a list under 40 wide gets
    // width 0.
    return {inset, std::max(boundaryY - thickness / 2, 0), std::max(width - 2 * inset, 0), thickness};
}

} // namespace LQBatchRename
