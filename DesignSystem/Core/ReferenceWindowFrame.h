#pragma once

#include <optional>

namespace LQBatchRename {

// Geometry of the main window in device-independent pixels, y growing downwards (screen
// coordinates of the desktop).
struct WindowSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The reference content size of the main window and its minimum, by what the workbench shows:
// home 960 × 677 (minimum the same), a feature 1280 × 768 (minimum 1024 × 768).
struct ReferenceWindowSize {
    WindowSize size;
    WindowSize minSize;
    friend bool operator==(const ReferenceWindowSize&, const ReferenceWindowSize&) = default;
};
ReferenceWindowSize referenceWindowSize(bool isHomeVisible);

// What one request to bring the window to a content size knows. Frame sizes include the window's
// decorations (the frame for a content size).
struct WindowFrameRequest {
    // The frame size for the requested content size.
    WindowSize targetFrameSize;
    WindowRect currentFrame;
    // The frame size for the content size requested last time, none before the first request.
    std::optional<WindowSize> lastRequestedFrameSize;
    // The visible area of the window's screen, none when the window is on no screen.
    std::optional<WindowRect> visibleFrame;
    bool animated = false;
};

// What to do: the minimum content size is always set by the caller; `frame` is the new frame when
// the window must move or resize, none when it already is at the target or was resized since the
// last request (it keeps the size it was given). `animated` when asked for (sizes compare with a
// tolerance of 0.5).
struct WindowFramePlan {
    std::optional<WindowRect> frame;
    bool animated = false;
    friend bool operator==(const WindowFramePlan&, const WindowFramePlan&) = default;
};

// The new frame keeps the horizontal centre and the top edge; on a screen it is clamped into the
// visible area; a window wider than that area ends flush with its right edge, a taller one flush
// with its top edge.
WindowFramePlan planWindowFrame(const WindowFrameRequest& request);

// The bookkeeping of the invisible installer that resizes the main window when the workbench
// switches between home and a feature. The first update and the first switch to a feature are
// never animated; an update that must wait for the window is dropped when a newer one came.
class ReferenceWindowFrameCoordinator {
public:
    struct Step {
        bool isHomeVisible = true;
        bool animated = false;
        int generation = 0;
        friend bool operator==(const Step&, const Step&) = default;
    };

    // The step for this update, none when `isHomeVisible` did not change.
    std::optional<Step> update(bool isHomeVisible);
    // Whether a queued step is still the newest.
    bool isCurrent(const Step& step) const { return step.generation == m_generation; }
    // After the step was applied to the window.
    void applied(const Step& step);

private:
    std::optional<bool> m_lastHomeVisible;
    int m_generation = 0;
    bool m_hasCompletedInitialWorkspaceLayout = false;
    bool m_hasShownWorkspace = false;
};

} // namespace LQBatchRename
