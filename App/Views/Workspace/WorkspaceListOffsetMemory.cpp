/*
 * Tracks the list's scroll offset and hands out generation numbers that let delayed restore and
 * pin attempts notice they have been superseded.
 */
#include "App/Views/Workspace/WorkspaceListOffsetMemory.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

std::uint64_t WorkspaceListOffsetMemory::beginRestore(double offset) {
    const std::uint64_t generation = ++m_restoreGeneration;
    // A new restore also outdates earlier pins, which would otherwise pull the list back to the
    // top.
    ++m_pinGeneration;
    const double target = std::max(offset, 0.0);
    m_pendingRestoreOffset = target;
    m_isRestoringOffset = true;
    // An offset of 100 becomes 96; a remembered 90 stays, being only 6 away. The pending target
    // keeps the exact 100.
    const double quantised = std::floor(target / offsetQuantum) * offsetQuantum;
    if (std::abs(m_documentOffsetFromTop - quantised) >= offsetQuantum) m_documentOffsetFromTop = quantised;
    return generation;
}

std::uint64_t WorkspaceListOffsetMemory::beginPin() { return ++m_pinGeneration; }

std::optional<double> WorkspaceListOffsetMemory::restoreTarget(double maximumOffset) const {
    if (!m_isRestoringOffset || !m_pendingRestoreOffset) return std::nullopt;
    if (*m_pendingRestoreOffset > maximumOffset) return std::nullopt;
    return *m_pendingRestoreOffset;
}

void WorkspaceListOffsetMemory::finishRestore() {
    m_isRestoringOffset = false;
    m_pendingRestoreOffset.reset();
}

std::optional<double> WorkspaceListOffsetMemory::scrollTarget(double offset, double delta, double documentHeight,
                                                              double clipHeight) {
    const double maximum = std::max(documentHeight - clipHeight, 0.0);
    // With a maximum of 400, moving 50 from 390 stops at 400, and a further move down gives none.
    double target = offset + delta;
    if (target <= 0) target = 0;
    target = std::min(target, maximum);
    if (target == offset) return std::nullopt;
    return target;
}

} // namespace LQBatchRename
