#pragma once

#include <functional>

namespace Utility {

// The shell's table of actions, filled by the coordinator and by the root shell view and run on
// the main thread. An empty slot does nothing. `performUpdate` starts the update and reports
// nothing to its caller.
struct UtilityShellActions {
    std::function<void()> openAbout;
    std::function<void()> openUpdatePrompt;
    std::function<void()> openFeedback;
    std::function<void()> openContact;
    std::function<void()> exitApplication;
    std::function<void()> performUpdate;
};

// Runs `action` when the slot is filled.
inline void runShellAction(const std::function<void()>& action) {
    if (action) action();
}

} // namespace Utility
