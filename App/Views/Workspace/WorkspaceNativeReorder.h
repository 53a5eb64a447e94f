#pragma once

#include <optional>

namespace LQBatchRename {

// The row reorder drag of the task list: the class-wide flag that name fields, the file-import
// drop and the cursor rules read to stand aside while a row is dragged, and the grip's maths.
// Main thread only.
class WorkspaceNativeReorderHandle {
public:
    // True from the moment a row reorder drag session begins until it ends.
    static bool isDragging();
    // Set by the list that runs the session (and by tests); nobody else writes it.
    static void setDragging(bool dragging);

    // A press on the grip becomes a drag once the pointer has moved this far (Euclidean, px).
    static constexpr double dragThreshold = 3;
    static bool passesDragThreshold(double dx, double dy);

    // The grip's tooltip.
    static constexpr const char* toolTip = "拖动以调整顺序";

    // The drag image: as wide as the row (420 without one), clamped to [420, 734]; as tall as the
    // grip or the row's least height, whichever is larger, rounded up.
    static constexpr int previewMinimumWidth = 420;
    static constexpr int previewMaximumWidth = 734;
    // The name starts this far from the image's leading edge, and the pointer sits there.
    static constexpr int previewTextInset = 44;
    struct PreviewSize {
        int width = 0;
        int height = 0;
        friend bool operator==(const PreviewSize&, const PreviewSize&) = default;
    };
    static PreviewSize previewSize(std::optional<double> rowWidth, double gripHeight, double minimumRowHeight);
};

// The drop line of a reorder: a 2-px bar centred on a row boundary, inset 20 px left and right.
struct WorkspaceDropIndicatorFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WorkspaceDropIndicatorFrame&, const WorkspaceDropIndicatorFrame&) = default;

    static constexpr int inset = 20;
    static constexpr int thickness = 2;
    // The line on the boundary at `boundaryY` (viewport coordinates) of a list `width` wide.
    static WorkspaceDropIndicatorFrame at(int boundaryY, int width);
};

} // namespace LQBatchRename
