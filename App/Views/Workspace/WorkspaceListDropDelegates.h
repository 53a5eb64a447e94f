#pragma once

#include "App/Views/Workspace/WorkspaceListDragTypes.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The drag of a row reorder, as a drop target sees it: only the list's private type, only from
// the list that started the drag, never while the list is busy. A plain-text drag that happens
// to spell a row id is not a reorder.
struct WorkspaceReorderDropOffer {
    bool hasRowType = false;       // carries kWorkspaceReorderRowMimeType
    std::string payload;           // the row id it carries under that type
    bool fromThisList = false;     // started by the list that receives it
    friend bool operator==(const WorkspaceReorderDropOffer&, const WorkspaceReorderDropOffer&) = default;
};

namespace WorkspaceReorderDrop {
// The one drag type of a row reorder.
inline constexpr std::string_view rowIDType = kWorkspaceReorderRowMimeType;
// Whether the list takes this drag as the reorder of `draggedID`.
bool accepts(const WorkspaceReorderDropOffer& offer, const std::optional<std::string>& draggedID, bool isBusy);
} // namespace WorkspaceReorderDrop

// What a drop target is told about the drag under the pointer: the pointer's y in the target's
// own coordinates (growing downward) and whether the drag offers a row of this list.
struct WorkspaceDropLocation {
    double y = 0;
    bool offersRowID = false;
};

// The host's drag state of one row reorder.
struct WorkspaceReorderDragState {
    std::optional<std::string> draggedID;
    std::optional<std::string> dropTargetID;
    std::optional<WorkspaceDropInsertionAnchor> dropAnchor;
    friend bool operator==(const WorkspaceReorderDragState&, const WorkspaceReorderDragState&) = default;
};

// A strip on fixed parts of the list chrome that scrolls the list while a row is held over it.
struct WorkspaceAutoScrollDropZone {
    std::function<bool()> isActive;
    std::function<void()> begin;
    std::function<void()> end;
    bool beginOnUpdate = false;
    std::function<bool()> perform;

    bool validate() const;
    void entered() const;
    // True for the move proposal, false for none.
    bool updated() const;
    void exited() const;
    bool performDrop() const;
};

// A strip at one edge of the viewport that scrolls the list while the dragged row's preview
// touches or crosses that edge.
struct WorkspaceDragOutOfBoundsDropDelegate {
    std::function<bool()> isActive;
    double viewportHeight = 0;
    double previewHeight = 0;
    std::function<void(WorkspaceAutoScrollDirection)> begin;
    std::function<void()> end;
    std::function<bool(WorkspaceAutoScrollDirection)> perform;
    std::optional<WorkspaceAutoScrollDirection> forcedDirection;

    // The preview's extent around `y` touching the top edge scrolls up, the bottom edge down; the
    // top wins when both hold.
    static std::optional<WorkspaceAutoScrollDirection> direction(double y, double viewportHeight, double previewHeight);

    bool validate(const WorkspaceDropLocation& location) const;
    void entered(const WorkspaceDropLocation& location) const;
    bool updated(const WorkspaceDropLocation& location) const;
    void exited() const;
    bool performDrop(const WorkspaceDropLocation& location) const;

private:
    bool gate(const WorkspaceDropLocation& location) const;
    std::optional<WorkspaceAutoScrollDirection> directionAt(const WorkspaceDropLocation& location) const;
};

// The drop target of one row: above it in its upper half, below it in its lower half.
struct WorkspaceRowDropDelegate {
    std::string targetID;
    double targetRowHeight = 0;
    WorkspaceReorderDragState* state = nullptr;
    // The row after `targetID` (none for the last row).
    std::function<std::optional<std::string>()> nextTargetID;
    // Moves the dragged row before the given row (to the end with none); the drop's answer.
    std::function<bool(const std::string&, const std::optional<std::string>&)> move;
    std::function<void()> stopAutoScroll;
    std::function<void()> finish;

    // y > half the row's height (y > 0 for a negative height).
    static bool isLowerHalf(double y, double rowHeight);

    bool validate(const WorkspaceDropLocation& location) const;
    void entered(const WorkspaceDropLocation& location) const;
    bool updated(const WorkspaceDropLocation& location) const;
    void exited() const;
    bool performDrop(const WorkspaceDropLocation& location) const;
};

// The drop target after the last row (and on the processing controls): the end of the list,
// unless a row still claims the drop.
struct WorkspaceListEndDropDelegate {
    WorkspaceReorderDragState* state = nullptr;
    std::function<bool(const std::string&, const std::optional<std::string>&)> move;
    std::function<void()> finish;

    bool validate(const WorkspaceDropLocation& location) const;
    void entered(const WorkspaceDropLocation& location) const;
    bool updated(const WorkspaceDropLocation& location) const;
    void exited() const;
    bool performDrop(const WorkspaceDropLocation& location) const;

private:
    bool gate(const WorkspaceDropLocation& location) const;
};

} // namespace LQBatchRename
