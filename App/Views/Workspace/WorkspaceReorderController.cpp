/*
 * Turns pointer positions during a row drag into a drop target, an insertion line and edge
 * scrolling. The list's geometry goes through classify, whose result pointerMoved and
 * pointerReleased take. beginDrag has to come first: without a dragged row no scrolling starts and
 * a release moves nothing. Scrolling is a chain of rounds on the executor, each posting the next,
 * and the number in m_loop lets a stop or a newer start make waiting rounds stale. Pointer moves
 * and rounds both change the target through setTarget, which tells the list about real changes.
 */
#include "App/Views/Workspace/WorkspaceReorderController.h"

#include "Infrastructure/Scheduling/MainExecutor.h"

#include <algorithm>

namespace LQBatchRename {

namespace WorkspaceReorderLayout {

WorkspaceReorderPointer classify(const WorkspaceReorderGeometry& g) {
    WorkspaceReorderPointer pointer;
    const double y = g.pointerY;
    const bool inside = y >= 0 && y < g.viewportHeight;
    if (inside && g.rowID) {
        const double bottom = g.rowTop + g.rowHeight;
        // The fraction counts up from the row's bottom: with rowTop 100, rowHeight 40 and the
        // pointer at 110 it is (140 - 110) / 40 = 0.75, the upper half. The floor of 1 avoids a
        // division by zero for a row without height.
        pointer.hit = WorkspaceReorderHit{*g.rowID, (bottom - y) / std::max(g.rowHeight, 1.0), y < edgeBand,
                                          g.viewportHeight - y < edgeBand};
    }
    pointer.autoScrollDown = g.overProcessingBar || y >= g.viewportHeight || g.viewportHeight - y < bottomScrollTrigger;
    // The top zone is tested first, so it wins where a short viewport makes the zones overlap: at
    // height 50 with a bottom zone of 40, y = 20 lies in both and gives top.
    if (y < topZoneHeight) {
        pointer.edgeArea = WorkspaceReorderEdgeArea::top;
    } else if (y >= g.viewportHeight - std::max(g.bottomZoneHeight, 0.0)) {
        pointer.edgeArea = WorkspaceReorderEdgeArea::bottom;
    }
    return pointer;
}

WorkspaceDropInsertionAnchor anchorFor(const WorkspaceReorderHit& hit) {
    return hit.fractionFromBottom > 0.5 ? WorkspaceDropInsertionAnchor::above(hit.rowID)
                                        : WorkspaceDropInsertionAnchor::below(hit.rowID);
}

} // namespace WorkspaceReorderLayout

// m_self holds this object's address and does not own the object. It goes away with the
// controller, and from then on the weak pointers in posted rounds fail to lock.
WorkspaceReorderController::WorkspaceReorderController(WorkspaceReorderList& list, MainExecutor& executor)
    : m_list(list), m_executor(executor), m_self(std::make_shared<WorkspaceReorderController*>(this)) {}

WorkspaceReorderController::~WorkspaceReorderController() = default;

// The dragged row is left out because a scroll round can walk the target onto it.
bool WorkspaceReorderController::isDropTarget(const std::string& rowID) const {
    return m_dropAnchor && m_dropAnchor->targetsRow(rowID) && m_draggedRowID != rowID;
}

void WorkspaceReorderController::beginDrag(const std::string& rowID) {
    m_draggedRowID = rowID;
    m_dropTargetID.reset();
    m_dropAnchor.reset();
    // The drag is recorded even when the list is busy; the busy state holds back just this notice.
    if (!m_list.isBusy()) m_list.reorderBegan(rowID);
    m_list.dragStateChanged();
}

void WorkspaceReorderController::setTarget(std::optional<std::string> target,
                                           std::optional<WorkspaceDropInsertionAnchor> anchor) {
    // Pointer moves repeat the same target many times; without this check each would notify the
    // list.
    if (m_dropTargetID == target && m_dropAnchor == anchor) return;
    m_dropTargetID = std::move(target);
    m_dropAnchor = std::move(anchor);
    m_list.dragStateChanged();
}

void WorkspaceReorderController::pointerMoved(const WorkspaceReorderPointer& pointer, const std::string& sourceID) {
    using Direction = WorkspaceAutoScrollDirection;
    if (!pointer.hit) {
        if (pointer.autoScrollDown) {
            setTarget(std::nullopt, WorkspaceDropInsertionAnchor::end());
            startAutoScroll(Direction::towardBottom);
        } else if (pointer.edgeArea == WorkspaceReorderEdgeArea::top) {
            startAutoScroll(Direction::towardTop);
        }
        // Off the rows, a loop that is already running is left to go on.
        return;
    }
    const WorkspaceReorderHit& hit = *pointer.hit;
    // Over the dragged row itself the previous target stays.
    if (hit.rowID != sourceID) setTarget(hit.rowID, WorkspaceReorderLayout::anchorFor(hit));
    if (pointer.autoScrollDown) {
        setTarget(std::nullopt, WorkspaceDropInsertionAnchor::end());
        startAutoScroll(Direction::towardBottom);
    } else if (hit.nearBottomEdge || pointer.edgeArea == WorkspaceReorderEdgeArea::bottom) {
        startAutoScroll(Direction::towardBottom);
    } else if (hit.nearTopEdge || pointer.edgeArea == WorkspaceReorderEdgeArea::top) {
        startAutoScroll(Direction::towardTop);
    } else {
        stopAutoScroll();
    }
}

std::optional<std::string> WorkspaceReorderController::beforeIDForRelease(const WorkspaceReorderHit& hit) const {
    // With rows A, B, C, a release at 0.75 on B gives B and one at 0.25 on B gives C. The lower
    // half of C gives no ID, which moveRow takes as the end.
    if (hit.fractionFromBottom > 0.5) return hit.rowID;
    const auto index = m_list.indexOfRow(hit.rowID);
    if (!index) return hit.rowID;
    if (*index + 1 < m_list.rowCount()) return m_list.rowID(*index + 1);
    return std::nullopt;
}

bool WorkspaceReorderController::moveDraggedRow(const std::optional<std::string>& before) {
    // Needs a drag in progress, as the optional is dereferenced unchecked; pointerReleased tests
    // it first.
    return m_list.moveRow(*m_draggedRowID, before);
}

bool WorkspaceReorderController::pointerReleased(const WorkspaceReorderPointer& pointer) {
    bool moved = false;
    // Released where nothing takes the drop: no edge zone, no row, not below the rows.
    const bool endedWithoutDrop = m_draggedRowID && !pointer.edgeArea && !pointer.hit && !pointer.autoScrollDown;
    if (m_draggedRowID) {
        // Edge zones come before the row hit, so a release at y = 10 puts the row first whichever
        // half of a row lies there.
        if (pointer.edgeArea == WorkspaceReorderEdgeArea::top) {
            std::optional<std::string> first;
            if (m_list.rowCount() > 0) first = m_list.rowID(0);
            if (first != m_draggedRowID) moved = moveDraggedRow(first);
        } else if (pointer.edgeArea == WorkspaceReorderEdgeArea::bottom) {
            moved = moveDraggedRow(std::nullopt);
        } else if (pointer.hit) {
            if (pointer.hit->rowID != *m_draggedRowID) moved = moveDraggedRow(beforeIDForRelease(*pointer.hit));
        } else if (pointer.autoScrollDown) {
            moved = moveDraggedRow(std::nullopt);
        }
    }
    stopAutoScroll();
    // Has to follow the move, which still reads m_draggedRowID.
    clearDragState();
    if (endedWithoutDrop) m_list.dragEndedWithoutDrop();
    return moved;
}

void WorkspaceReorderController::cancel() {
    stopAutoScroll();
    clearDragState();
}

// A running scroll loop is not stopped; with no target left, its next round starts again from the
// dragged row.
void WorkspaceReorderController::clearTarget() { setTarget(std::nullopt, std::nullopt); }

void WorkspaceReorderController::clearDragState() {
    if (!m_draggedRowID && !m_dropTargetID && !m_dropAnchor) return;
    m_draggedRowID.reset();
    m_dropTargetID.reset();
    m_dropAnchor.reset();
    m_list.dragStateChanged();
}

void WorkspaceReorderController::startAutoScroll(WorkspaceAutoScrollDirection direction) {
    // A running loop keeps its direction: a request for the other one has no effect until the loop
    // has ended or been stopped.
    if (!m_draggedRowID || m_autoScrollRunning) return;
    if (m_blockedDirection == direction) {
        // The list could not scroll further up: stay until the pointer leaves the edge. A block
        // toward the bottom clears: rows may have been added or the list grown meanwhile.
        if (direction == WorkspaceAutoScrollDirection::towardTop) return;
        m_blockedDirection.reset();
    }
    m_autoScrollRunning = true;
    const std::uint64_t loop = ++m_loop;
    std::weak_ptr<WorkspaceReorderController*> weak = m_self;
    m_executor.post([weak, direction, loop] {
        if (const auto self = weak.lock()) (*self)->runAutoScrollRound(direction, loop);
    });
}

void WorkspaceReorderController::stopAutoScroll() {
    // A posted round cannot be withdrawn, so the number moves on and the round finds itself stale
    // when it runs.
    ++m_loop;
    m_autoScrollRunning = false;
    m_blockedDirection.reset();
}

void WorkspaceReorderController::endLoop() { m_autoScrollRunning = false; }

void WorkspaceReorderController::runAutoScrollRound(WorkspaceAutoScrollDirection direction, std::uint64_t loop) {
    if (loop != m_loop) return; // stopped, or overtaken by a newer loop
    if (!m_draggedRowID) return endLoop();
    // Each round steps one row on from the target the last one left, or from the dragged row when
    // there is none.
    const std::string current = m_dropTargetID.value_or(*m_draggedRowID);
    const std::size_t count = m_list.rowCount();
    const auto index = m_list.indexOfRow(current);
    if (count == 0 || !index) return endLoop();

    const bool down = direction == WorkspaceAutoScrollDirection::towardBottom;
    const bool hasNeighbour = down ? *index + 1 < count : *index > 0;
    if (hasNeighbour) {
        std::string neighbour = m_list.rowID(down ? *index + 1 : *index - 1);
        setTarget(neighbour, WorkspaceDropInsertionAnchor::above(neighbour));
    } else if (down) {
        // Past the last row, the line goes to the end of the list and the target row stays. At the
        // first row going up, nothing changes.
        setTarget(m_dropTargetID, WorkspaceDropInsertionAnchor::end());
    }

    const bool moved = m_list.scrollBy(down ? WorkspaceReorderLayout::autoScrollStep
                                            : -WorkspaceReorderLayout::autoScrollStep);
    // A step of 28 every 120 ms is about 233 px per second. Without a scroll view the rounds go on
    // too, as the target can still walk through the rows.
    if (moved || !m_list.hasScrollView()) {
        std::weak_ptr<WorkspaceReorderController*> weak = m_self;
        m_executor.postAfter(WorkspaceReorderLayout::autoScrollPause, [weak, direction, loop] {
            if (const auto self = weak.lock()) (*self)->runAutoScrollRound(direction, loop);
        });
        return;
    }
    // Remembered so that further pointer moves at the top edge do not restart a loop that cannot
    // scroll; stopAutoScroll forgets it.
    m_blockedDirection = direction;
    endLoop();
}

} // namespace LQBatchRename
