/*
 * Computes where the parts of a list row lie and whether a press on the row still counts. The
 * layout functions are pure: they take a cell or column rectangle and return rectangles in the
 * same coordinates, with sizes kept from going negative in cells that are too small. The press
 * tracker is the one part with state, and its methods report changes of the pressed flag, so a
 * caller can repaint on true alone.
 */
#include "App/Views/Workspace/WorkspaceRowAffordanceGeometry.h"

#include "App/Workspace/WorkspaceListLayout.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace WorkspaceGripDots {

// The block is one pitch plus a dot wide (4.5 + 2.5 = 7) and three pitches plus a dot high (13.5 +
// 2.5 = 16). In a 20 × 40 grip at 0, 0 the first dot is at 6.5, 12 and the last at 11, 25.5.
std::array<WorkspaceRowRect, 8> dotRects(const WorkspaceRowRect& grip) {
    const double originX = grip.x + (grip.width - blockWidth) / 2;
    const double originY = grip.y + (grip.height - blockHeight) / 2;
    std::array<WorkspaceRowRect, 8> dots{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 2; ++column) {
            dots[static_cast<std::size_t>(row * 2 + column)] = {originX + column * dotPitch, originY + row * dotPitch,
                                                                 dotDiameter, dotDiameter};
        }
    }
    return dots;
}

} // namespace WorkspaceGripDots

namespace WorkspaceFilenameHoverField {

WorkspaceFilenameHoverLayout layout(const WorkspaceRowRect& cell, bool showsChrome, double trailingInset,
                                    double maxTextHeight) {
    const double outer = showsChrome ? WorkspaceTaskListLayout::filenameHoverOuterInset : 0;
    const double leading = showsChrome ? outer : 10;
    const double trailing = showsChrome ? outer + std::max(trailingInset, 0.0) : 0;
    WorkspaceRowRect box{cell.x + leading, cell.y + outer, std::max(cell.width - leading - trailing, 0.0),
                         std::max(cell.height - 2 * outer, 0.0)};

    const double inner = showsChrome ? WorkspaceTaskListLayout::filenameHoverContentInset : 0;
    const double contentWidth = std::max(box.width - 2 * inner, 0.0);
    const double available = std::max(box.height - 2 * inner, 0.0);
    // `available` is floored at 0 above because clamp needs its lower bound not to exceed the
    // upper one. Without chrome, a cell 40 high with a text cap of 16 gets its content 12 below
    // the top.
    const double contentHeight = std::clamp(maxTextHeight, 0.0, available);
    const WorkspaceRowRect content{box.x + inner, box.y + inner + (available - contentHeight) / 2, contentWidth,
                                   contentHeight};
    return {box, content};
}

WorkspaceFilenameHoverLayout layout(const WorkspaceRowRect& cell, WorkspaceListKind kind, double rowHeight) {
    return layout(cell, WorkspaceTaskListLayout::showsFilenameHoverChrome(kind),
                  WorkspaceTaskListLayout::filenameHoverTrailingInsetFor(kind),
                  WorkspaceTaskListLayout::filenameHoverMaxTextHeight(rowHeight));
}

} // namespace WorkspaceFilenameHoverField

namespace WorkspaceRowButtons {

// The squares span 14 to 46 and 50 to 82 from the column's left, so the 4 px between them belong
// to neither button.
WorkspaceRowRect rect(WorkspaceRowButtonKind kind, const WorkspaceRowRect& operateColumn) {
    const double leading = kind == WorkspaceRowButtonKind::reveal ? revealLeading : removeLeading;
    return {operateColumn.x + leading, operateColumn.y + (operateColumn.height - side) / 2, side, side};
}

// Tests the same squares that rect returns, so a change of position there moves the hit area too.
std::optional<WorkspaceRowButtonKind> hit(const WorkspaceRowRect& operateColumn, double px, double py) {
    for (const auto kind : {WorkspaceRowButtonKind::reveal, WorkspaceRowButtonKind::remove}) {
        if (rect(kind, operateColumn).contains(px, py)) return kind;
    }
    return std::nullopt;
}

} // namespace WorkspaceRowButtons

namespace WorkspaceStatusLabelGeometry {

WorkspaceStatusLabelLayout layout(const WorkspaceRowRect& statusColumn, bool hasIcon) {
    constexpr double iconLeading = 20;
    constexpr double textTrailing = 110;
    constexpr double verticalInset = 5;
    WorkspaceStatusLabelLayout result;
    if (hasIcon) {
        result.icon = WorkspaceRowRect{statusColumn.x + iconLeading, statusColumn.y + (statusColumn.height - iconSide) / 2,
                                       iconSide, iconSide};
    }
    // With an icon the text starts at 20 + 14 + 4 = 38 and is 72 wide, without one at 20 and 90
    // wide, whatever the column's width. Heights of 11 or less leave a text height of 1.
    const double textX = statusColumn.x + iconLeading + (hasIcon ? iconSide + 4 : 0);
    result.text = {textX, statusColumn.y + verticalInset, std::max(statusColumn.x + textTrailing - textX, 1.0),
                   std::max(statusColumn.height - 2 * verticalInset, 1.0)};
    return result;
}

} // namespace WorkspaceStatusLabelGeometry

bool WorkspaceRowPressTracker::press(double x, double y) {
    if (!m_isEnabled) return false;
    m_isTracking = true;
    m_startX = x;
    m_startY = y;
    // A second press without a release moves the start point but reports no change.
    const bool changed = !m_isPressed;
    m_isPressed = true;
    return changed;
}

bool WorkspaceRowPressTracker::move(double x, double y) {
    if (!m_isTracking || !m_isPressed) return false;
    // Straight-line distance: a drift of 4, 4 is about 5.7 and keeps the press, 5, 4 is about 6.4
    // and ends it. Exactly 6 still counts as pressed.
    if (std::hypot(x - m_startX, y - m_startY) <= maximumDistance) return false;
    // A press that drifted away stays off until the next press.
    m_isPressed = false;
    return true;
}

bool WorkspaceRowPressTracker::release() {
    m_isTracking = false;
    const bool changed = m_isPressed;
    m_isPressed = false;
    return changed;
}

bool WorkspaceRowPressTracker::setEnabled(bool isEnabled) {
    m_isEnabled = isEnabled;
    // Enabling does not touch the pressed flag, so there is no change to report.
    if (isEnabled) return false;
    return release();
}

} // namespace LQBatchRename
