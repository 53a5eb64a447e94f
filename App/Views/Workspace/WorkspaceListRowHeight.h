#pragma once

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"
#include "App/Views/Workspace/WorkspaceTaskListFaceRules.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceListLayout.h"

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {

class WorkspaceFileRow;

// The height of one task-list row: as tall as its tallest wrapped column, at most five lines of
// text, never below the kind's least row height. Heights are cached by the row's content, its
// kind, the quantised table width and the font key (50,000 rows), and are computed at that
// quantised width, so a cached height is the height of the width asked for.
class WorkspaceListRowHeight {
public:
    static constexpr std::size_t countLimit = 50'000;

    // One column of a row as measured: its width and the padding before its text.
    struct Slot {
        WorkspaceListColumn column = WorkspaceListColumn::sort;
        double width = 0;
        double leadingPadding = 0;
        friend bool operator==(const Slot&, const Slot&) = default;
    };

    // The columns of `kind` at `tableWidth` (rounded to a whole pixel), as WorkspaceListColumns lays
    // them out for the header and the cells.
    static std::vector<Slot> columnSlots(WorkspaceListKind kind, double tableWidth);

    // The text a column shows for a row in a list of `kind` (empty for columns without text).
    static std::string measuredText(const WorkspaceFileRow& row, WorkspaceListKind kind, WorkspaceListColumn column);

    explicit WorkspaceListRowHeight(WorkspaceCharacterWrap& wrap = WorkspaceCharacterWrap::shared());
    ~WorkspaceListRowHeight();
    WorkspaceListRowHeight(const WorkspaceListRowHeight&) = delete;
    WorkspaceListRowHeight& operator=(const WorkspaceListRowHeight&) = delete;

    // The height of `row` in a list of `kind` laid out `tableWidth` wide, in whole pixels.
    double height(const WorkspaceFileRow& row, WorkspaceListKind kind, double tableWidth,
                  const WorkspaceMeasuringFont& font);

    // The same height measured afresh, without the cache: for callers that keep heights of their
    // own (the table's height store).
    double measuredHeight(const WorkspaceFileRow& row, WorkspaceListKind kind, double tableWidth,
                          const WorkspaceMeasuringFont& font);

    std::size_t cachedRowCount() const;

private:
    double compute(const WorkspaceFileRow& row, WorkspaceListKind kind, long widthBucket,
                   const WorkspaceMeasuringFont& font, const std::string* createdAt, const std::string* modifiedAt);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Where a cell label draws its text inside `bounds`: a text `textHeight` tall that is shorter than
// the bounds is centred vertically (its top rounded down to a whole pixel); a taller text, or a
// height that is not a positive number, keeps the bounds.
WorkspaceRect workspaceVerticallyCentredTextRect(const WorkspaceRect& bounds, double textHeight);

} // namespace LQBatchRename
