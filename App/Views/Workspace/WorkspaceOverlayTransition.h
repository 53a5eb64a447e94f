#pragma once

#include <functional>

class QWidget;

namespace LQBatchRename {

// How an overlay of the task-list area appears and goes: an ease-out opacity change over
// `milliseconds` (0: at once).
struct WorkspaceOverlayTransitionTiming {
    int milliseconds = 0;

    friend bool operator==(const WorkspaceOverlayTransitionTiming&, const WorkspaceOverlayTransitionTiming&) = default;
};

// The toasts: 140 ms; the progress overlay: 160 ms; at once when the user wants reduced motion.
WorkspaceOverlayTransitionTiming workspaceToastTransition(bool reduceMotion);
WorkspaceOverlayTransitionTiming workspaceProgressOverlayTransition(bool reduceMotion);

// A widget that draws its own fade declares a `double` property of this name (0 transparent, 1
// opaque): the fades animate that property and set no opacity effect on it.
inline constexpr const char* kWorkspaceSelfFadeProperty = "fadeOpacity";

// Shows `widget` and fades it in from transparent.
void workspaceFadeIn(QWidget* widget, WorkspaceOverlayTransitionTiming timing);
// Fades `widget` out, then runs `finished` (at once when the timing is 0). The widget stays as it is
// while it fades; a fade-in started meanwhile cancels the fade-out and `finished` never runs.
void workspaceFadeOut(QWidget* widget, WorkspaceOverlayTransitionTiming timing, std::function<void()> finished);

} // namespace LQBatchRename
