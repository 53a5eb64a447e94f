#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"

#include <memory>
#include <string_view>
#include <vector>

namespace Utility {

// The shell commands: notifications without payload from menus, tray, coordinator and service
// graph to the root shell view, which runs the action of the same name.
inline constexpr std::string_view utilityOpenAboutCommand = "utility.openAboutCommand";
inline constexpr std::string_view utilityOpenFeedbackCommand = "utility.openFeedbackCommand";
inline constexpr std::string_view utilityOpenContactCommand = "utility.openContactCommand";
inline constexpr std::string_view utilityOpenUpdatePromptCommand = "utility.openUpdatePromptCommand";
inline constexpr std::string_view utilityExitApplicationCommand = "utility.exitApplicationCommand";

// Posts shell commands. A posting is always deferred to the next turn of the main executor, also
// when the caller is on the main thread, so observers never run inside the poster's call.
class UtilityShellCommandCenter {
public:
    // The executor and the notification centre must outlive the postings under way.
    UtilityShellCommandCenter(LQBatchRename::MainExecutor& mainExecutor,
                              std::shared_ptr<LQBatchRename::Infrastructure::NotificationBroadcasting> notificationCenter);

    void post(std::string_view name) const;

    const std::shared_ptr<LQBatchRename::Infrastructure::NotificationBroadcasting>& notificationCenter() const {
        return m_notificationCenter;
    }

private:
    LQBatchRename::MainExecutor* m_mainExecutor;
    std::shared_ptr<LQBatchRename::Infrastructure::NotificationBroadcasting> m_notificationCenter;
};

// The root shell view's side: observes the five commands and runs the action of the same name
// from `actions` (the exit command runs `exitApplication`). Dropping the observations stops it.
[[nodiscard]] std::vector<LQBatchRename::Infrastructure::NotificationObservation> observeShellCommands(
    const std::shared_ptr<LQBatchRename::Infrastructure::NotificationBroadcasting>& notificationCenter,
    UtilityShellActions actions);

} // namespace Utility
