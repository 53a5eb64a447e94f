#pragma once

#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateStateReadable.h"

#include <optional>
#include <string>

namespace Utility {

// The shell's one record of what it knows about updates, owned by the shell's coordinator for the
// whole process. The service graph records every check result here and brackets each direct
// installation with beginDirectUpdateExecution() and recordDirectUpdateFinished(); while one
// runs it writes the states the event relay delivers through setProcessState().
//
// Main-executor only: every member is called, and every observer called back, on the main
// executor, so the state takes no lock. Every assignment, also of an equal value, tells the
// observers `willChange` before the value is stored and `didChange` after; an operation that
// assigns several properties does so in its documented order.
class UtilityUpdateState final : public UtilityUpdateStateReadable {
public:
    // No update, no version, no prompt, no failure, `available`.
    UtilityUpdateState() = default;
    UtilityUpdateState(const UtilityUpdateState&) = delete;
    UtilityUpdateState& operator=(const UtilityUpdateState&) = delete;

    bool isUpdateAvailable() const override { return m_isUpdateAvailable; }
    const std::optional<std::string>& latestVersion() const override { return m_latestVersion; }
    const std::optional<UtilityUpdatePromptInfo>& updatePromptInfo() const override { return m_updatePromptInfo; }
    bool lastCheckFailed() const override { return m_lastCheckFailed; }
    const UtilityUpdateProcessState& processState() const override { return m_processState; }

    [[nodiscard]] UtilityObservationToken observe(UtilityUpdateStateObserver observer) override;

    // Plain assignments, for the state's owner.
    void setIsUpdateAvailable(bool value);
    void setLatestVersion(std::optional<std::string> value);
    void setUpdatePromptInfo(std::optional<UtilityUpdatePromptInfo> value);
    void setLastCheckFailed(bool value);
    void setProcessState(UtilityUpdateProcessState value);

    // Assigns, in this order, isUpdateAvailable, latestVersion, updatePromptInfo, lastCheckFailed
    // from the result, then processState = available (a new result clears an installation display):
    // updateAvailable(info): true, info's version (absent without info), info, false;
    // appStoreRoute and noUpdateAvailable: false, absent, absent, false;
    // appStoreUnavailable and failed: false, absent, absent, true.
    void recordCheckResult(const UtilityUpdateCheckResult& result);

    // Claims the state for one direct installation. False, changing nothing, when no update is
    // available or an installation is in progress; otherwise processState = preparing and true.
    // A `failed` state with an update still available may therefore start again.
    [[nodiscard]] bool beginDirectUpdateExecution();

    // Records the end of a direct installation, whatever its outcome. After `failed(message)`:
    // isUpdateAvailable = false, lastCheckFailed = true, the rest stays (the failure stays shown).
    // After anything else: isUpdateAvailable = false, latestVersion and updatePromptInfo absent,
    // lastCheckFailed = false, processState = available, in that order.
    void recordDirectUpdateFinished();

private:
    template <class T>
    void publish(UtilityUpdateStateProperty property, T& field, T value);

    bool m_isUpdateAvailable = false;
    std::optional<std::string> m_latestVersion;
    std::optional<UtilityUpdatePromptInfo> m_updatePromptInfo;
    bool m_lastCheckFailed = false;
    UtilityUpdateProcessState m_processState;

    UtilityObserverList<UtilityUpdateStateChange> m_observers;
};

} // namespace Utility
