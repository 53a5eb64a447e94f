#pragma once

// The attention flash's timeline, Qt-free: which token changes start a flash, the two pulses a flash
// runs, and how the outline's opacity moves between the values the pulses write.

#include <array>
#include <chrono>

namespace LQBatchRename {

// A token change starts a flash when it rises to 1 or more; the value the token had when the view
// was first shown never does.
bool workbenchAttentionFlashStarts(int previousToken, int newToken);

// One write of a flash: at `at` after the trigger, the outline is switched on or off (fading over
// the fade time). Two pulses: on at 0, off at 140 ms, on at 240 ms, off at 380 ms; the flash ends
// 100 ms after the last write.
struct WorkbenchAttentionFlashStep {
    std::chrono::milliseconds at;
    bool highlighted;
    friend bool operator==(const WorkbenchAttentionFlashStep&, const WorkbenchAttentionFlashStep&) = default;
};
inline constexpr std::chrono::milliseconds kWorkbenchAttentionFlashFade{120};
inline constexpr std::chrono::milliseconds kWorkbenchAttentionFlashLength{480};
const std::array<WorkbenchAttentionFlashStep, 4>& workbenchAttentionFlashSteps();

// Ease-in-out progress of a fade (0 … 1 in, 0 … 1 out).
double workbenchAttentionFlashEase(double progress);

// The outline's opacity: every write starts a fade from the opacity shown at that moment to the
// written value (1 or 0); overlapping flashes write the same value, so the last write wins.
class WorkbenchAttentionFlashOpacity {
public:
    using Time = std::chrono::milliseconds;

    void write(Time now, bool highlighted);
    double opacityAt(Time now) const;
    bool isHighlighted() const { return m_target > 0.5; }
    // Whether a fade is still under way at `now` (the view needs further frames).
    bool isFading(Time now) const;

private:
    double m_from = 0;
    double m_target = 0;
    Time m_writtenAt{0};
};

} // namespace LQBatchRename
