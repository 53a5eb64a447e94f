#pragma once

#include "App/Views/Workspace/WorkspaceListDragTypes.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename {

class MainExecutor;

// The row under the pointer during a reorder drag.
struct WorkspaceReorderHit {
    std::string rowID;
    // Where the pointer lies in the row, measured from its bottom edge: 0 at the bottom, 1 at the top.
    double fractionFromBottom = 0;
    // Within the edge band (40 px) of the top or the bottom of the list's visible area.
    bool nearTopEdge = false;
    bool nearBottomEdge = false;
    friend bool operator==(const WorkspaceReorderHit&, const WorkspaceReorderHit&) = default;
};

// The drop areas that move the dragged row to one end of the list whatever lies under them: the
// top zone inside the list's top edge and the band just above the list, the bottom zone inside its
// bottom edge and the band just below it.
enum class WorkspaceReorderEdgeArea : std::uint8_t { top, bottom };

// What lies under the pointer, as the list's geometry gives it.
struct WorkspaceReorderPointer {
    std::optional<WorkspaceReorderHit> hit;
    // Held over the processing bar, below the list's visible area or close above its bottom edge.
    bool autoScrollDown = false;
    std::optional<WorkspaceReorderEdgeArea> edgeArea;
    friend bool operator==(const WorkspaceReorderPointer&, const WorkspaceReorderPointer&) = default;
};

// The list's geometry around one pointer position, in the list viewport's coordinates (y grows
// downward, 0 at the viewport's top edge).
struct WorkspaceReorderGeometry {
    double pointerY = 0;
    double viewportHeight = 0;
    // The row under the pointer (none over empty space or outside the viewport).
    std::optional<std::string> rowID;
    double rowTop = 0;
    double rowHeight = 0;
    // Height of the dragged row's preview (the bands beyond the edges are this high) and of the
    // bottom zone (the last row's height).
    double previewHeight = 0;
    double bottomZoneHeight = 0;
    // The pointer lies over the processing bar and the feature is a rename feature.
    bool overProcessingBar = false;
};

namespace WorkspaceReorderLayout {
inline constexpr double autoScrollStep = 28;
inline constexpr std::chrono::milliseconds autoScrollPause{120};
inline constexpr double edgeBand = 40;
inline constexpr double topZoneHeight = 34;
// A pointer less than this far above the list's bottom edge scrolls it down.
inline constexpr double bottomScrollTrigger = 28;

WorkspaceReorderPointer classify(const WorkspaceReorderGeometry& geometry);
// `above` the row when the pointer is in its upper half, `below` otherwise.
WorkspaceDropInsertionAnchor anchorFor(const WorkspaceReorderHit& hit);
} // namespace WorkspaceReorderLayout

// The list the reorder controller works on.
class WorkspaceReorderList {
public:
    virtual ~WorkspaceReorderList() = default;
    virtual std::size_t rowCount() const = 0;
    virtual std::string rowID(std::size_t index) const = 0;
    virtual std::optional<std::size_t> indexOfRow(const std::string& id) const = 0;
    virtual bool isBusy() const = 0;
    // A drag of the row began while the list is idle.
    virtual void reorderBegan(const std::string& id) = 0;
    // Moves the row before the row `before` (to the end with none); false when refused.
    virtual bool moveRow(const std::string& id, const std::optional<std::string>& before) = 0;
    virtual bool hasScrollView() const = 0;
    // Scrolls by `delta` (positive toward the bottom); false when the list did not move.
    virtual bool scrollBy(double delta) = 0;
    // The drag state changed (the insertion line moves).
    virtual void dragStateChanged() = 0;
    // A drag was released where no drop target lies (the drag state is already cleared).
    virtual void dragEndedWithoutDrop() {}
};

// Drag state of a row reorder and its edge auto-scroll loop. Main thread only; the loop's rounds
// run on the executor and do nothing once the controller is gone or the loop was stopped.
class WorkspaceReorderController {
public:
    WorkspaceReorderController(WorkspaceReorderList& list, MainExecutor& executor);
    ~WorkspaceReorderController();
    WorkspaceReorderController(const WorkspaceReorderController&) = delete;
    WorkspaceReorderController& operator=(const WorkspaceReorderController&) = delete;

    const std::optional<std::string>& draggedRowID() const { return m_draggedRowID; }
    const std::optional<std::string>& dropTargetID() const { return m_dropTargetID; }
    const std::optional<WorkspaceDropInsertionAnchor>& dropAnchor() const { return m_dropAnchor; }
    bool isAutoScrolling() const { return m_autoScrollRunning; }
    std::optional<WorkspaceAutoScrollDirection> autoScrollBlockedDirection() const { return m_blockedDirection; }
    // Whether the row shows the insertion line of a drop on it.
    bool isDropTarget(const std::string& rowID) const;

    void beginDrag(const std::string& rowID);
    void pointerMoved(const WorkspaceReorderPointer& pointer, const std::string& sourceID);
    // Moves the dragged row where the pointer was released; stops auto-scroll and clears the drag.
    // The move's result (false when nothing moved).
    bool pointerReleased(const WorkspaceReorderPointer& pointer);
    // Stops auto-scroll and clears the drag state without a move.
    void cancel();
    // Forgets the row under the pointer and the insertion line, keeping the drag (the pointer left
    // the list).
    void clearTarget();

    void startAutoScroll(WorkspaceAutoScrollDirection direction);
    void stopAutoScroll();

private:
    void runAutoScrollRound(WorkspaceAutoScrollDirection direction, std::uint64_t loop);
    void endLoop();
    bool moveDraggedRow(const std::optional<std::string>& before);
    std::optional<std::string> beforeIDForRelease(const WorkspaceReorderHit& hit) const;
    void setTarget(std::optional<std::string> target, std::optional<WorkspaceDropInsertionAnchor> anchor);
    void clearDragState();

    WorkspaceReorderList& m_list;
    MainExecutor& m_executor;
    std::optional<std::string> m_draggedRowID;
    std::optional<std::string> m_dropTargetID;
    std::optional<WorkspaceDropInsertionAnchor> m_dropAnchor;
    std::optional<WorkspaceAutoScrollDirection> m_blockedDirection;
    bool m_autoScrollRunning = false;
    std::uint64_t m_loop = 0;
    // Rounds on the executor hold this weakly and do nothing once it is gone.
    std::shared_ptr<WorkspaceReorderController*> m_self;
};

} // namespace LQBatchRename
