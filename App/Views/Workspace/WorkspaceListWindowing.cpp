/*
 * Works out which slice of a list with uniform rows should be built for a scroll position, and
 * decides when the slice already published gives way to a new one. The free functions are plain
 * arithmetic on counts, heights and offsets; the driver feeds them its stored inputs and hands the
 * result to publish(), which reports it only when it differs. A new offset refreshes at once, or
 * during a live scroll restarts a delayed task that refreshes later. The driver's setters only
 * store values, so a refresh has to follow them.
 */
#include "App/Views/Workspace/WorkspaceListWindowing.h"

#include "Infrastructure/Scheduling/MainExecutor.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace WorkspaceListWindowing {

namespace {

using Index = long long;

Index clampIndex(Index value, Index low, Index high) { return std::min(std::max(value, low), high); }

// floor/ceil of a ratio as an index, saturating instead of overflowing.
Index toIndex(double value) {
    // The negated test also catches NaN, which becomes 0, since converting NaN to an integer is
    // undefined.
    if (!(value > 0)) return value < 0 ? static_cast<Index>(std::max(value, -1e15)) : 0;
    // The 1e15 cap leaves ample room in the index type for the sums and the factor 4 applied to it
    // later.
    return static_cast<Index>(std::min(value, 1e15));
}

} // namespace

std::pair<std::size_t, std::size_t> overscanRowCount(double viewportHeight, double rowHeight, double travel) {
    // A 600 high viewport with rows of 40 shows 15 rows, so the base is 60; a travel of 50 exceeds
    // one row and gives {60, 120}.
    const Index visible = toIndex(std::ceil(std::max(viewportHeight, 1.0) / std::max(rowHeight, 1.0)));
    const auto base = static_cast<std::size_t>(std::max<Index>(4 * std::max<Index>(visible, 1), 24));
    const double threshold = rowHeight > 1 ? rowHeight : 1;
    if (travel > threshold) return {base, 2 * base};
    if (travel < -threshold) return {2 * base, base};
    return {base, base};
}

std::optional<std::size_t> rowIndex(double documentYFromTop, double rowHeight, std::size_t rowCount) {
    if (rowCount == 0 || !(rowHeight > 0)) return std::nullopt;
    // With rows of 40, y = 95 gives row 2; a negative y ends at row 0 and one past the end at the
    // last row.
    const Index row = toIndex(std::floor(documentYFromTop / rowHeight));
    return static_cast<std::size_t>(clampIndex(row, 0, static_cast<Index>(rowCount) - 1));
}

Target targetWindow(std::size_t rowCount, double rowHeight, double viewportHeight, double documentOffsetFromTop,
                    double travel) {
    if (rowCount < 1 || !(rowHeight > 0)) return {};
    const auto n = static_cast<Index>(rowCount);
    const Index first = toIndex(std::floor(documentOffsetFromTop / rowHeight));
    const Index visibleCount = toIndex(std::ceil(std::max(viewportHeight, 1.0) / rowHeight));
    // The extra row covers an offset that cuts through a row: at offset 50 with a viewport of 80
    // and rows of 40, rows 1, 2 and 3 show, so the end is 4.
    const Index lastExclusive = first + visibleCount + 1;
    const auto [before, after] = overscanRowCount(viewportHeight, rowHeight, travel);
    // An offset past the last row gives an empty visible range at n, while the window still holds
    // the rows before it.
    const Index visibleStart = clampIndex(first, 0, n);
    const Index visibleEnd = std::min(std::max(lastExclusive, visibleStart), n);
    // Signed indices let this difference drop below zero before it is clamped; unsigned ones would
    // wrap to a huge start.
    const Index start = clampIndex(visibleStart - static_cast<Index>(before), 0, n);
    const Index end = std::min(std::max(visibleEnd + static_cast<Index>(after), start), n);
    Target target;
    target.window = {static_cast<std::size_t>(start), static_cast<std::size_t>(end), rowHeight * static_cast<double>(start),
                     rowHeight * static_cast<double>(n - end)};
    target.visibleStart = static_cast<std::size_t>(visibleStart);
    target.visibleEnd = static_cast<std::size_t>(visibleEnd);
    return target;
}

} // namespace WorkspaceListWindowing

namespace {

bool isEmpty(const WorkspaceListWindowing::Window& window) { return window.endIndex <= window.startIndex; }

} // namespace

WorkspaceListWindowDriver::WorkspaceListWindowDriver(MainExecutor& mainExecutor) : m_mainExecutor(mainExecutor) {}
WorkspaceListWindowDriver::~WorkspaceListWindowDriver() = default;

void WorkspaceListWindowDriver::refresh(bool force, double travel) {
    using WorkspaceListWindowing::Window;
    const std::size_t n = m_rowCount;
    const double h = m_rowHeight;
    const auto target = WorkspaceListWindowing::targetWindow(n, h, m_viewportHeight, m_documentOffsetFromTop, travel);
    const Window current = m_window;

    // Tested before `force`, so even a forced refresh cannot shrink the window during a drag. If
    // rows were removed and the window now reaches past the end, the normal path below replaces
    // it.
    if (m_isDragging && !isEmpty(current) && n >= current.endIndex) {
        // Rows never leave the window while a row is dragged: the dragged row and the drop
        // targets stay built. The window only grows toward where the list scrolled.
        if (isEmpty(target.window)) return;
        // Takes the union of both ranges: 100 to 200 with a target of 150 to 260 becomes 100 to
        // 260.
        const std::size_t start = std::min(std::min(target.window.startIndex, current.startIndex), n);
        const std::size_t end = std::min(std::max({target.window.endIndex, current.endIndex, start}), n);
        const double height = std::max(h, 0.0);
        publish({start, end, height * static_cast<double>(start), height * static_cast<double>(n - end)});
        return;
    }
    if (!force) {
        const bool visible = target.visibleEnd > target.visibleStart;
        // Keeping the window also keeps its spacer heights, so a caller that changed the row
        // height or count needs `force` to have them recomputed.
        if (n > 0 && current.endIndex <= n && !isEmpty(current) && current.startIndex < n && visible) {
            // The margin is only wanted on a side where rows lie beyond the window: at the top or
            // the bottom of the list the window cannot grow that way anyway.
            const bool topInside = current.startIndex == 0 || target.visibleStart >= current.startIndex + hysteresisRows;
            // With a window ending at 120 in a longer list, a visible end of 114 keeps it and 115
            // replaces it.
            const bool bottomInside = current.endIndex == n || target.visibleEnd + hysteresisRows <= current.endIndex;
            if (topInside && bottomInside && target.visibleStart >= current.startIndex &&
                target.visibleEnd <= current.endIndex) {
                return;
            }
        }
        if (n == 0 && current == Window{}) return;
    }
    publish(target.window);
}

void WorkspaceListWindowDriver::publish(const WorkspaceListWindowing::Window& window) {
    if (window == m_window) return;
    // Stored before the callback runs, so a callback that reads window() sees the new one.
    m_window = window;
    if (onWindowChanged) onWindowChanged(m_window);
}

void WorkspaceListWindowDriver::noteDocumentOffset(double offset) {
    const double old = m_documentOffsetFromTop;
    const double now = offset > 0 ? offset : 0;
    m_documentOffsetFromTop = now;
    if (m_isLiveScrolling) {
        scheduleSettledRefresh();
        return;
    }
    const auto [before, after] = WorkspaceListWindowing::overscanRowCount(m_viewportHeight, m_rowHeight, 0);
    // With equal overscan on both sides, a 600 high viewport and rows of 40 give 60 × 40 = 2400;
    // only a farther move forces a new window.
    const double jump = std::max(m_viewportHeight, m_rowHeight * static_cast<double>(std::max(before, after)));
    refresh(jump > 0 && std::abs(now - old) > jump, now - old);
}

void WorkspaceListWindowDriver::scheduleSettledRefresh() {
    // Earlier tasks stay posted but find a newer number and return, so only the last one flushes.
    const std::uint64_t generation = ++*m_settleGeneration;
    m_settlePending = true;
    std::weak_ptr<std::uint64_t> alive = m_settleGeneration;
    m_mainExecutor.postAfter(settleDelay, [this, alive, generation] {
        // The lock fails once the driver has released the counter, so the task returns before
        // touching `this`.
        const auto current = alive.lock();
        if (!current || *current != generation) return;
        flushSettledWindow();
    });
}

void WorkspaceListWindowDriver::flushSettledWindow() {
    // Makes a task still waiting stale, so a direct call is not followed by a second flush.
    ++*m_settleGeneration;
    m_settlePending = false;
    m_isLiveScrolling = false;
    refresh(true, 0);
}

} // namespace LQBatchRename
