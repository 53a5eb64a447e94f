/*
 * Works out where the main window should go when its content switches, without touching the window
 * itself. A coordinator step says whether to animate and carries a generation number, and
 * planWindowFrame() does the geometry. applied() must follow once a step has taken effect, since
 * later animation depends on it.
 */
#include "DesignSystem/Core/ReferenceWindowFrame.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {
namespace {

constexpr double kTolerance = 0.5;

bool sameSize(WindowSize a, double width, double height) {
    return std::abs(a.width - width) <= kTolerance && std::abs(a.height - height) <= kTolerance;
}

} // namespace

ReferenceWindowSize referenceWindowSize(bool isHomeVisible) {
    if (isHomeVisible) return {{960, 677}, {960, 677}};
    return {{1280, 768}, {1024, 768}};
}

WindowFramePlan planWindowFrame(const WindowFrameRequest& request) {
    const WindowRect& current = request.currentFrame;
    const WindowSize target = request.targetFrameSize;
    const bool atTarget = sameSize(target, current.width, current.height);
    const bool untouched = !request.lastRequestedFrameSize ||
                           sameSize(*request.lastRequestedFrameSize, current.width, current.height);
    // A window resized (or maximised) since the last request keeps the size and place it was given.
    if (atTarget || !untouched) return {};

    // Same centre, new width: x 100 and width 1280 have their centre at 740, so a target width of
    // 960 starts at 260.
    WindowRect frame{current.x + current.width * 0.5 - target.width * 0.5, current.y, target.width, target.height};
    if (request.visibleFrame) {
        const WindowRect& visible = *request.visibleFrame;
        // A window larger than the visible area ends flush with its right edge and its top edge.
        frame.x = std::min(std::max(frame.x, visible.x), visible.x + visible.width - frame.width);
        frame.y = std::max(std::min(frame.y, visible.y + visible.height - frame.height), visible.y);
    }
    return {frame, request.animated};
}

std::optional<ReferenceWindowFrameCoordinator::Step> ReferenceWindowFrameCoordinator::update(bool isHomeVisible) {
    if (m_lastHomeVisible && *m_lastHomeVisible == isHomeVisible) return std::nullopt;
    // Must be read before the next line stores the new state, otherwise the very first update
    // would look like a later one.
    const bool animated = m_hasCompletedInitialWorkspaceLayout && m_hasShownWorkspace && m_lastHomeVisible.has_value();
    m_lastHomeVisible = isHomeVisible;
    ++m_generation;
    return Step{isHomeVisible, animated, m_generation};
}

void ReferenceWindowFrameCoordinator::applied(const Step& step) {
    // Both flags are set here and not in update(), so a workspace step dropped before it was
    // applied does not count as shown.
    m_hasCompletedInitialWorkspaceLayout = true;
    if (!step.isHomeVisible) m_hasShownWorkspace = true;
}

} // namespace LQBatchRename
