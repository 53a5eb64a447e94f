#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceRowStatus.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

class WorkspaceFileRow;

// The file table's decisions as plain functions over row ids and flags.
namespace WorkspaceFileTablePolicy {

// How a new row list reaches the table, given the ids it shows and the new ids.
struct RowListChange {
    enum class Kind : std::uint8_t {
        same,     // the same ids in the same order: contents only
        inserted, // `count` rows inserted at `first` (new indexes), the others in order
        removed,  // `count` rows removed from `first` (old indexes), the others in order
        moved,    // the one row at old index `first` now sits at new index `destination`
        reset,    // anything else
    };
    Kind kind = Kind::reset;
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t destination = 0;
    friend bool operator==(const RowListChange&, const RowListChange&) = default;
};
RowListChange classify(const std::vector<std::string>& shown, const std::vector<std::string>& next);
RowListChange classify(const std::vector<std::string_view>& shown, const std::vector<std::string_view>& next);

// A reorder drop onto the table: the row id the drag carries (the private row type only), whether
// the workbench is busy, the listed ids and the row the drop lands in front of (at or past the
// end: after the last row). Nothing when the drop is refused.
struct ReorderDrop {
    std::string sourceID;
    std::optional<std::string> targetID; // none: after the last row
    friend bool operator==(const ReorderDrop&, const ReorderDrop&) = default;
};
std::optional<ReorderDrop> reorderDrop(const std::optional<std::string>& draggedID, bool isBusy,
                                       const std::vector<std::string>& ids, int proposedRow);
std::optional<ReorderDrop> reorderDrop(const std::optional<std::string>& draggedID, bool isBusy,
                                       const std::vector<std::string_view>& ids, int proposedRow);
// The row the drop line is drawn above: the proposed row clamped to [0, count].
int indicatorRow(int proposedRow, std::size_t count);

// A row's reveal and remove buttons.
struct RowButtons {
    bool revealVisible = false;
    bool revealEnabled = false;
    bool removeEnabled = false;
    friend bool operator==(const RowButtons&, const RowButtons&) = default;
};
// Reveal always shows, except in creation lists where it shows once the item was created; both
// buttons are off while busy and while the row runs (creation: reveal only for a created item).
RowButtons rowButtons(const WorkspaceRowStatus& status, WorkspaceListKind kind, bool isBusy);

// Names are edited in place in rename lists while the workbench is idle and the row is not running.
bool isNameEditable(WorkspaceListKind kind, const WorkspaceRowStatus& status, bool isBusy);

// The creation list's one row height: the first row's measured height, or the least height of the
// creation kind without rows; never below 1.
double creationRowHeight(std::optional<double> firstRowHeight, double minimumRowHeight);

} // namespace WorkspaceFileTablePolicy

} // namespace LQBatchRename
