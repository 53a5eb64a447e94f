/*
 * Answers drag events over the list by writing to a drag state the host owns and by calling back
 * into the host to scroll, move a row or end the drag. The row target and the end-of-list target
 * share one WorkspaceReorderDragState: a row claims the drop through dropTargetID, and the end
 * target places its anchor only while no row holds that claim. The scrolling strips keep no state
 * and turn the pointer position into begin, end or perform. Callbacks and the state pointer are
 * used without a test, so the host has to set them before events arrive.
 */
#include "App/Views/Workspace/WorkspaceListDropDelegates.h"

namespace LQBatchRename {

namespace WorkspaceReorderDrop {

// With no dragged row the answer is false before the payload is compared, so an empty payload
// cannot pass as a match. While "a" is dragged, a payload of "b" is refused.
bool accepts(const WorkspaceReorderDropOffer& offer, const std::optional<std::string>& draggedID, bool isBusy) {
    return !isBusy && offer.hasRowType && offer.fromThisList && draggedID && offer.payload == *draggedID;
}

} // namespace WorkspaceReorderDrop

// MARK: - Auto-scroll zone

bool WorkspaceAutoScrollDropZone::validate() const { return isActive(); }

void WorkspaceAutoScrollDropZone::entered() const {
    if (isActive()) begin();
}

bool WorkspaceAutoScrollDropZone::updated() const {
    if (!isActive()) return false;
    // With beginOnUpdate set, begin runs on each move and has to tolerate being repeated.
    if (beginOnUpdate) begin();
    return true;
}

void WorkspaceAutoScrollDropZone::exited() const { end(); }

bool WorkspaceAutoScrollDropZone::performDrop() const { return perform(); }

// MARK: - Out-of-bounds strips

std::optional<WorkspaceAutoScrollDirection> WorkspaceDragOutOfBoundsDropDelegate::direction(double y,
                                                                                           double viewportHeight,
                                                                                           double previewHeight) {
    // The preview is taken as centred on the pointer. With a viewport of 400 and a preview of 40,
    // y = 20 gives the top, y = 380 the bottom and y = 200 neither.
    const double half = previewHeight * 0.5;
    if (half >= 0) {
        if (y - half <= 0) return WorkspaceAutoScrollDirection::towardTop;
        if (viewportHeight <= y + half) return WorkspaceAutoScrollDirection::towardBottom;
        return std::nullopt;
    }
    // A preview height that is negative or not a number lands here, where the pointer alone has to
    // reach an edge.
    if (y <= 0) return WorkspaceAutoScrollDirection::towardTop;
    if (y >= viewportHeight) return WorkspaceAutoScrollDirection::towardBottom;
    return std::nullopt;
}

bool WorkspaceDragOutOfBoundsDropDelegate::gate(const WorkspaceDropLocation& location) const {
    return isActive() || location.offersRowID;
}

std::optional<WorkspaceAutoScrollDirection>
WorkspaceDragOutOfBoundsDropDelegate::directionAt(const WorkspaceDropLocation& location) const {
    // A forced direction makes position and heights irrelevant, so validate then depends on the
    // gate alone.
    if (forcedDirection) return forcedDirection;
    return direction(location.y, viewportHeight, previewHeight);
}

bool WorkspaceDragOutOfBoundsDropDelegate::validate(const WorkspaceDropLocation& location) const {
    return gate(location) && directionAt(location).has_value();
}

void WorkspaceDragOutOfBoundsDropDelegate::entered(const WorkspaceDropLocation& location) const {
    if (!gate(location)) return;
    if (const auto d = directionAt(location)) begin(*d);
}

bool WorkspaceDragOutOfBoundsDropDelegate::updated(const WorkspaceDropLocation& location) const {
    if (!gate(location)) return false;
    const auto d = directionAt(location);
    if (!d) return false;
    // Calling begin on each move lets the direction follow the pointer without a new enter event.
    begin(*d);
    return true;
}

void WorkspaceDragOutOfBoundsDropDelegate::exited() const { end(); }

bool WorkspaceDragOutOfBoundsDropDelegate::performDrop(const WorkspaceDropLocation& location) const {
    // Worked out afresh from the release point, not kept from an earlier move.
    const auto d = directionAt(location);
    return d ? perform(*d) : false;
}

// MARK: - Row

bool WorkspaceRowDropDelegate::isLowerHalf(double y, double rowHeight) {
    // The exact middle counts as the upper half: in a row 40 high, y = 20 is upper and y = 21 is
    // lower.
    return rowHeight < 0 ? y > 0 : y > rowHeight * 0.5;
}

bool WorkspaceRowDropDelegate::validate(const WorkspaceDropLocation& location) const {
    return state->draggedID.has_value() || location.offersRowID;
}

void WorkspaceRowDropDelegate::entered(const WorkspaceDropLocation&) const {
    // The dragged row is no target for itself, so entering it leaves the state and any scrolling
    // as they are.
    if (state->draggedID == targetID) return;
    stopAutoScroll();
    state->dropTargetID = targetID;
    // A provisional anchor; the next update picks the half from the pointer.
    state->dropAnchor = WorkspaceDropInsertionAnchor::above(targetID);
}

bool WorkspaceRowDropDelegate::updated(const WorkspaceDropLocation& location) const {
    if (state->draggedID == targetID) return false;
    state->dropTargetID = targetID;
    state->dropAnchor = isLowerHalf(location.y, targetRowHeight) ? WorkspaceDropInsertionAnchor::below(targetID)
                                                                 : WorkspaceDropInsertionAnchor::above(targetID);
    return true;
}

void WorkspaceRowDropDelegate::exited() const {
    // Another row may already have claimed the drop, and its claim must survive this late exit.
    if (state->dropTargetID != targetID) return;
    state->dropTargetID.reset();
    state->dropAnchor.reset();
}

bool WorkspaceRowDropDelegate::performDrop(const WorkspaceDropLocation& location) const {
    if (!state->draggedID) {
        // Even a drop with no dragged row ends the drag, so the host can clean up.
        finish();
        return false;
    }
    // Copied so the id stays valid if move or finish resets the state.
    const std::string dragged = *state->draggedID;
    std::optional<std::string> before;
    const auto& anchor = state->dropAnchor;
    if (anchor && anchor->kind == WorkspaceDropInsertionAnchor::Kind::below && anchor->rowID == targetID) {
        // For rows A, B, C, dropping A on the lower half of B moves it before C; on the lower half
        // of C there is no next row, which means the end.
        before = nextTargetID();
    } else if (anchor && anchor->kind == WorkspaceDropInsertionAnchor::Kind::above && anchor->rowID == targetID) {
        before = targetID;
    } else {
        // No anchor, the end, or one left over from another row: where the pointer is decides.
        before = isLowerHalf(location.y, targetRowHeight) ? nextTargetID() : std::optional<std::string>(targetID);
    }
    const bool result = move(dragged, before);
    finish();
    return result;
}

// MARK: - End of the list

bool WorkspaceListEndDropDelegate::gate(const WorkspaceDropLocation& location) const {
    return state->draggedID.has_value() || location.offersRowID;
}

bool WorkspaceListEndDropDelegate::validate(const WorkspaceDropLocation& location) const { return gate(location); }

void WorkspaceListEndDropDelegate::entered(const WorkspaceDropLocation& location) const {
    // A row that still holds the claim wins over the end of the list.
    if (!gate(location) || state->dropTargetID) return;
    state->dropTargetID.reset();
    state->dropAnchor = WorkspaceDropInsertionAnchor::end();
}

bool WorkspaceListEndDropDelegate::updated(const WorkspaceDropLocation& location) const {
    if (!gate(location)) return false;
    if (!state->dropTargetID) state->dropAnchor = WorkspaceDropInsertionAnchor::end();
    return true;
}

void WorkspaceListEndDropDelegate::exited() const {
    // Clears only the end anchor, so an anchor set by a row is kept.
    if (state->dropAnchor == WorkspaceDropInsertionAnchor::end()) state->dropAnchor.reset();
}

bool WorkspaceListEndDropDelegate::performDrop(const WorkspaceDropLocation&) const {
    if (!state->draggedID || state->dropTargetID) return false;
    const bool result = move(*state->draggedID, std::nullopt);
    finish();
    return result;
}

} // namespace LQBatchRename
