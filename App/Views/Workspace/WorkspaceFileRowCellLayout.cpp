/*
 * Computes where the parts of a file row's cells go, as plain arithmetic on rectangles without any
 * stored state. The name field is placed in its cell first; the text and the badge are then placed
 * from that field's rectangle. Lower bounds keep sizes usable when a cell is very small.
 */
#include "App/Views/Workspace/WorkspaceFileRowCellLayout.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename::WorkspaceFileRowCellLayout {

namespace {
// Rounding down keeps the offset whole: a height of 20 in a cell of 41 starts 10 below its top.
double centredTop(const WorkspaceRowRect& cell, double height) { return cell.y + std::floor((cell.height - height) / 2); }
} // namespace

double namePadding(WorkspaceListKind kind) {
    switch (kind) {
    case WorkspaceListKind::rename: return 6;
    case WorkspaceListKind::attributes: return 4;
    case WorkspaceListKind::extract: return 2;
    case WorkspaceListKind::create: return 0;
    }
    return 0;
}

// Long text is capped before the insets are added: in a row of 40 at most 17 of it counts, and the
// field never exceeds 36.
double nameFieldHeight(double textHeight, double rowHeight) {
    const double text = std::min(textHeight, rowHeight - 23);
    return std::min(std::max(text + 2 * nameFieldInset, 1.0), std::max(rowHeight - 4, 1.0));
}

// The padding comes off the right side only: a rename cell 200 wide gives a field 200 - 6 - 4 =
// 190 wide, starting 2 in.
WorkspaceRowRect nameFieldRect(const WorkspaceRowRect& cell, WorkspaceListKind kind, double textHeight) {
    const double height = nameFieldHeight(textHeight, cell.height);
    return {cell.x + 2, centredTop(cell, height), std::max(cell.width - namePadding(kind) - 4, 1.0), height};
}

// Must stay equal to the width textRect gives, or text measured here would wrap differently when
// drawn.
double wrapWidth(const WorkspaceRowRect& field, double inset) { return std::max(field.width - 2 * inset, 1.0); }

WorkspaceRowRect textRect(const WorkspaceRowRect& field, double inset, double textHeight) {
    const WorkspaceRowRect inner{field.x + inset, field.y + inset, std::max(field.width - 2 * inset, 1.0),
                              std::max(field.height - 2 * inset, 1.0)};
    const double height = std::min(std::max(textHeight, 0.0), inner.height);
    return {inner.x, centredTop(inner, height), inner.width, height};
}

WorkspaceRowRect badgeRect(const WorkspaceRowRect& nameField) {
    const double right = nameField.x + nameField.width;
    // In a field narrower than 13 the badge stays at the field's left edge.
    return {std::max(nameField.x, right - 13), nameField.y + std::min(nameField.height, 13.0) - badgeSize, badgeSize,
            badgeSize};
}

WorkspaceRowRect pathFieldRect(const WorkspaceRowRect& cell) {
    return {cell.x + 14, cell.y + 8, std::max(cell.width - 14, 1.0), std::max(cell.height - 16, 1.0)};
}

WorkspaceRowRect timeFieldRect(const WorkspaceRowRect& cell) {
    return {cell.x + 14, cell.y + 5, std::max(cell.width - 14, 1.0), std::max(cell.height - 10, 1.0)};
}

WorkspaceRowRect creationLabelRect(const WorkspaceRowRect& cell, double lineHeight) {
    // Not rounded, unlike centredTop, so the top may fall on a half.
    return {cell.x, cell.y + (cell.height - lineHeight) / 2, std::max(cell.width, 0.0), lineHeight};
}

} // namespace LQBatchRename::WorkspaceFileRowCellLayout
