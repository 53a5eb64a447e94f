#pragma once

#include "App/Views/Workspace/WorkspaceListDocumentGeometry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace LQBatchRename {

class MainExecutor;

// Which rows of a list of uniform rows to build around the visible ones: the visible rows plus an
// overscan that grows toward the direction of travel, and the spacers standing for the rest.
namespace WorkspaceListWindowing {

using Window = WorkspaceListWindow;

// The rows kept before (above) and after (below) the visible ones: a base of
// max(4 × visible rows, 24), doubled on the side the list travels to once it moves by more than
// one row.
std::pair<std::size_t, std::size_t> overscanRowCount(double viewportHeight, double rowHeight, double travel);

// The row under a document y measured from the top, clamped to the rows; none without rows or
// with a row height that is not > 0.
std::optional<std::size_t> rowIndex(double documentYFromTop, double rowHeight, std::size_t rowCount);

// The window around the rows visible at `documentOffsetFromTop`, and the visible range itself.
struct Target {
    Window window;
    std::size_t visibleStart = 0;
    std::size_t visibleEnd = 0;
};
Target targetWindow(std::size_t rowCount, double rowHeight, double viewportHeight, double documentOffsetFromTop,
                    double travel);

} // namespace WorkspaceListWindowing

// Owns the current window of a list and recomputes it when the offset, row count, row height,
// viewport or drag state change. The window stays while the visible rows lie 6 rows or more inside
// it, only widens during a row drag, and while the user scrolls live it is recomputed only once
// scrolling has been quiet for 80 ms (the settle timer runs on the main executor and does nothing
// once the driver is gone). `onWindowChanged` is called with each window published.
class WorkspaceListWindowDriver {
public:
    static constexpr std::size_t hysteresisRows = 6;
    static constexpr std::chrono::milliseconds settleDelay{80};

    explicit WorkspaceListWindowDriver(MainExecutor& mainExecutor);
    ~WorkspaceListWindowDriver();
    WorkspaceListWindowDriver(const WorkspaceListWindowDriver&) = delete;
    WorkspaceListWindowDriver& operator=(const WorkspaceListWindowDriver&) = delete;

    std::function<void(const WorkspaceListWindowing::Window&)> onWindowChanged;

    const WorkspaceListWindowing::Window& window() const { return m_window; }

    // Inputs the owner sets before refreshing. Heights below 0 count as 0.
    void setRowCount(std::size_t count) { m_rowCount = count; }
    void setRowHeight(double height) { m_rowHeight = height > 0 ? height : 0; }
    void setViewportHeight(double height) { m_viewportHeight = height > 0 ? height : 0; }
    void setDragging(bool dragging) { m_isDragging = dragging; }
    void setLiveScrolling(bool liveScrolling) { m_isLiveScrolling = liveScrolling; }
    std::size_t rowCount() const { return m_rowCount; }
    double rowHeight() const { return m_rowHeight; }
    double documentOffsetFromTop() const { return m_documentOffsetFromTop; }
    bool isLiveScrolling() const { return m_isLiveScrolling; }
    bool hasPendingSettle() const { return m_settlePending; }

    // Recomputes the window; `travel` is how far the offset just moved (positive: down the list).
    void refresh(bool force, double travel);
    // Records where the viewport's top lies in the document and refreshes; while scrolling live
    // it only restarts the settle timer. A jump farther than the overscan replaces the window.
    void noteDocumentOffset(double offset);
    void scheduleSettledRefresh();
    // Ends a live scroll (or fires the settle timer): forces a refresh.
    void flushSettledWindow();

private:
    void publish(const WorkspaceListWindowing::Window& window);

    MainExecutor& m_mainExecutor;
    WorkspaceListWindowing::Window m_window{};
    std::size_t m_rowCount = 0;
    double m_rowHeight = 40;
    double m_viewportHeight = 0;
    double m_documentOffsetFromTop = 0;
    bool m_isDragging = false;
    bool m_isLiveScrolling = false;
    bool m_settlePending = false;
    // Bumped by each scheduled settle: a timer that fires after a newer one was scheduled, or
    // after the driver is gone, does nothing.
    std::shared_ptr<std::uint64_t> m_settleGeneration = std::make_shared<std::uint64_t>(0);
};

} // namespace LQBatchRename
