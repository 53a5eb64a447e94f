/*
 * Works out the heights and the offset of a top-anchored document, and feeds list inputs to the
 * window driver for creation rows. The document functions are stateless; the stack remembers the
 * inputs it last attached and compares the next ones with them to decide whether the driver's
 * refresh is forced.
 */
#include "App/Views/Workspace/WorkspaceListDocumentContainers.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace WorkspaceTopAnchoredDocument {

namespace {
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }
} // namespace

double fillerHeight(double minHeight, double estimatedContentHeight) {
    minHeight = finiteOrZero(minHeight);
    // A NaN estimate fails the comparison and so counts as no estimate.
    const double filler = estimatedContentHeight >= 0 ? minHeight - finiteOrZero(estimatedContentHeight) : minHeight;
    return std::max(filler, 0.0);
}

std::optional<double> minimumHeight(double minHeight, double topSpacing) {
    if (!(minHeight > 0) || !std::isfinite(minHeight)) return std::nullopt;
    return minHeight + finiteOrZero(topSpacing);
}

double anchoredOffset(double offsetFromTop, double documentHeight, double viewportHeight) {
    // A document 500 high in a viewport of 300 has a range of 200, so an offset of 350 becomes
    // 200; a document shorter than its viewport gives 0.
    const double range = std::max(finiteOrZero(documentHeight) - finiteOrZero(viewportHeight), 0.0);
    return std::clamp(finiteOrZero(offsetFromTop), 0.0, range);
}

} // namespace WorkspaceTopAnchoredDocument

namespace {
constexpr double heightTolerance = 0.5;
double nonNegative(double value) { return value > 0 && std::isfinite(value) ? value : 0; }
} // namespace

WorkspaceCreationWindowedStack::WorkspaceCreationWindowedStack(MainExecutor& mainExecutor) : m_driver(mainExecutor) {}
WorkspaceCreationWindowedStack::~WorkspaceCreationWindowedStack() = default;

bool WorkspaceCreationWindowedStack::forcesRefresh(const Inputs& held, const Inputs& next) {
    if (next.rowCount != held.rowCount) return true;
    if (std::abs(next.rowHeight - held.rowHeight) > heightTolerance) return true;
    const bool dragEnded = held.isDragging && !next.isDragging;
    return dragEnded || std::abs(next.viewportHeight - held.viewportHeight) > heightTolerance;
}

bool WorkspaceCreationWindowedStack::attach(const Inputs& next, double documentOffsetFromTop) {
    // Compared before m_held is overwritten, as afterwards no change would show. Since m_held
    // follows each attach, row heights going 40, 40.4, 40.8 force nothing.
    const bool force = forcesRefresh(m_held, next);
    m_held = {next.rowCount, nonNegative(next.rowHeight), nonNegative(next.viewportHeight), next.isDragging};
    m_driver.setRowCount(m_held.rowCount);
    m_driver.setRowHeight(m_held.rowHeight);
    m_driver.setViewportHeight(m_held.viewportHeight);
    m_driver.setDragging(m_held.isDragging);
    m_driver.refresh(force, 0);
    m_driver.noteDocumentOffset(documentOffsetFromTop);
    return force;
}

} // namespace LQBatchRename
