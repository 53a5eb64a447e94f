/*
 * Holds the flash's timing rules as plain functions of time. The steps say when to write, and the
 * opacity model turns the latest write into an eased value for whatever moment it is asked about.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchAttentionFlashTimeline.h"

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

// Compares for change, not for increase: 0 to 1 and 3 to 2 both start a flash, 2 to 0 does not.
bool workbenchAttentionFlashStarts(int previousToken, int newToken) {
    return newToken != previousToken && newToken >= 1;
}

const std::array<WorkbenchAttentionFlashStep, 4>& workbenchAttentionFlashSteps() {
    using std::chrono::milliseconds;
    // Each pulse: switch on, wait 140 ms, switch off, wait 100 ms.
    static const std::array<WorkbenchAttentionFlashStep, 4> steps{{
        {milliseconds(0), true},
        {milliseconds(140), false},
        {milliseconds(240), true},
        {milliseconds(380), false},
    }};
    return steps;
}

double workbenchAttentionFlashEase(double progress) {
    const double t = std::clamp(progress, 0.0, 1.0);
    // The symmetric cubic ease-in-out.
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

void WorkbenchAttentionFlashOpacity::write(Time now, bool highlighted) {
    // Must come first, as opacityAt() reads the old target and time. An off write 60 ms into a
    // fade from 0 to 1 starts from 0.5, without a jump.
    m_from = opacityAt(now);
    m_target = highlighted ? 1.0 : 0.0;
    m_writtenAt = now;
}

double WorkbenchAttentionFlashOpacity::opacityAt(Time now) const {
    if (m_from == m_target) return m_target;
    // The cast avoids integer division; progress beyond 1 is clamped by the easing.
    const double progress = static_cast<double>((now - m_writtenAt).count()) / kWorkbenchAttentionFlashFade.count();
    return m_from + (m_target - m_from) * workbenchAttentionFlashEase(progress);
}

bool WorkbenchAttentionFlashOpacity::isFading(Time now) const {
    return m_from != m_target && now - m_writtenAt < kWorkbenchAttentionFlashFade;
}

} // namespace LQBatchRename
