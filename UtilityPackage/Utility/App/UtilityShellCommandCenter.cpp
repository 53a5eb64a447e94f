#include "UtilityPackage/Utility/App/UtilityShellCommandCenter.h"

#include <functional>
#include <string>
#include <utility>

namespace Utility {

using LQBatchRename::Infrastructure::NotificationBroadcasting;
using LQBatchRename::Infrastructure::NotificationObservation;

UtilityShellCommandCenter::UtilityShellCommandCenter(LQBatchRename::MainExecutor& mainExecutor,
                                                     std::shared_ptr<NotificationBroadcasting> notificationCenter)
    : m_mainExecutor(&mainExecutor), m_notificationCenter(std::move(notificationCenter)) {}

void UtilityShellCommandCenter::post(std::string_view name) const {
    m_mainExecutor->post([centre = m_notificationCenter, name = std::string(name)] { centre->post(name); });
}

std::vector<NotificationObservation> observeShellCommands(const std::shared_ptr<NotificationBroadcasting>& notificationCenter,
                                                          UtilityShellActions actions) {
    const std::pair<std::string_view, std::function<void()>> routes[] = {
        {utilityOpenAboutCommand, actions.openAbout},
        {utilityOpenFeedbackCommand, actions.openFeedback},
        {utilityOpenContactCommand, actions.openContact},
        {utilityOpenUpdatePromptCommand, actions.openUpdatePrompt},
        {utilityExitApplicationCommand, actions.exitApplication},
    };
    std::vector<NotificationObservation> observations;
    for (const auto& route : routes) {
        // The route by name: clang 14 cannot capture a structured binding in a lambda.
        const std::function<void()>& action = route.second;
        observations.emplace_back(notificationCenter, std::string(route.first), [action] { if (action) action(); });
    }
    return observations;
}

} // namespace Utility
