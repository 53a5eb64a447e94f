#pragma once

// Where the parts of one task-list cell go. No Qt: the row delegate paints and hit-tests with these.
// Rectangles are in the table's coordinates (y grows downward); `cell` is the rectangle of one
// column of one row, as wide as the column's header section.

#include "App/Views/Workspace/WorkspaceRowAffordanceGeometry.h"
#include "App/Workspace/WorkspaceFeature.h"

namespace LQBatchRename::WorkspaceFileRowCellLayout {

// The inset of a name's text inside its field (left, right, top and bottom).
inline constexpr double nameFieldInset = 8;
// The hover chrome of a name field: corner radius and border width (the border is always drawn,
// transparent when the chrome is hidden, so the text never moves).
inline constexpr double nameFieldCornerRadius = 4;
inline constexpr double nameFieldBorderWidth = 1.5;
inline constexpr double badgeSize = 10;

// The space a name field leaves after itself: 6 rename, 4 attributes, 2 extract, 0 create.
double namePadding(WorkspaceListKind kind);
// The height of a name field whose text is `textHeight` tall in a row `rowHeight` tall: the text
// (at most rowHeight − 23) plus the two insets, kept within 1 … rowHeight − 4.
double nameFieldHeight(double textHeight, double rowHeight);
// The original or new name's field: 2 in from the column's start, the column less the kind's
// padding and 4 wide, centred vertically (top rounded down).
WorkspaceRowRect nameFieldRect(const WorkspaceRowRect& cell, WorkspaceListKind kind, double textHeight);
// The width a field wraps its text at: the field less its two insets, at least 1.
double wrapWidth(const WorkspaceRowRect& field, double inset);
// The text inside a field: inset on all sides, `textHeight` tall (at most the inner height) and
// centred vertically in the inner rectangle (top rounded down).
WorkspaceRowRect textRect(const WorkspaceRowRect& field, double inset, double textHeight);
// The manual-name badge: 10 × 10 in the upper right corner of the new name's field, 3 in from
// its top and right edges; never left of the field, and never below it (a field less than 13
// tall holds the badge on its bottom edge).
WorkspaceRowRect badgeRect(const WorkspaceRowRect& nameField);

// The path (8 from top and bottom) and time (5 from top and bottom) texts: 14 in from the column's
// start, the rest of the column wide.
WorkspaceRowRect pathFieldRect(const WorkspaceRowRect& cell);
WorkspaceRowRect timeFieldRect(const WorkspaceRowRect& cell);

// Creation rows show one-line labels `lineHeight` tall, centred vertically, the column wide.
WorkspaceRowRect creationLabelRect(const WorkspaceRowRect& cell, double lineHeight);

} // namespace LQBatchRename::WorkspaceFileRowCellLayout
