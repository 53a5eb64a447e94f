#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateStateReadable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Utility {

class StartupConfigStore;

// The root shell view's rules for the update prompt it opens by itself at start: once per view,
// when the update state offers an update, unless the user put an optional update off less than
// seven days ago ("近期不再提醒", recorded in the start-up store as "last_tip_update_time").
// The open-update-prompt action shows the prompt regardless; these rules do not apply to it.
//
// Main-executor only.
class UtilityShellStartupUpdatePrompt {
public:
    // How long putting an optional update off keeps the start-up prompt away.
    static constexpr std::int64_t kSuppressionSeconds = 604800;

    // No prompt information: false. A mandatory update, or no store: true. Otherwise by the stored
    // time t: t <= 0 gives true; else d = now - t in seconds: a clock set back (d < 0) gives true,
    // otherwise whether d is at least seven days.
    static bool shouldOpenStartupUpdatePrompt(const std::optional<UtilityUpdatePromptInfo>& prompt,
                                              StartupConfigStore* store, const LQBatchRename::Clock& clock);

    // `updateState` and `store` (may be null) must outlive this object; `present` opens the prompt.
    UtilityShellStartupUpdatePrompt(UtilityUpdateStateReadable& updateState, StartupConfigStore* store,
                                    const LQBatchRename::Clock& clock, LQBatchRename::MainExecutor& mainExecutor,
                                    std::function<void()> present);
    ~UtilityShellStartupUpdatePrompt();
    UtilityShellStartupUpdatePrompt(const UtilityShellStartupUpdatePrompt&) = delete;
    UtilityShellStartupUpdatePrompt& operator=(const UtilityShellStartupUpdatePrompt&) = delete;

    // The view came on screen: considers the prompt now, and after every later change of the update
    // state once that change has been applied. Acts at most once: the first time the state offers
    // an update with prompt information it is done, and presents the prompt when the rules above
    // allow it.
    void start();
    bool isDone() const;

private:
    struct Shared;
    static void consider(Shared& shared);

    std::shared_ptr<Shared> m_shared;
    UtilityObservationToken m_stateObservation;
};

} // namespace Utility
