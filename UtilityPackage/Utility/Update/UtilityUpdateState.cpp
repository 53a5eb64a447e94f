/*
 * Stores the update facts and announces each assignment to the observers. The setters, and through
 * them the recording operations, go through publish(), so a multi-property operation is a series
 * of separate notices, not one atomic change. An installation is claimed by
 * beginDirectUpdateExecution(), moves on through setProcessState(), and is closed by
 * recordDirectUpdateFinished(), which reads the final process state to choose its outcome.
 */
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

#include <utility>

namespace Utility {

using Property = UtilityUpdateStateProperty;
using Phase = UtilityUpdateStateChangePhase;
using ResultKind = UtilityUpdateCheckResult::Kind;

template <class T>
void UtilityUpdateState::publish(Property property, T& field, T value) {
    // Observers reading the state during this notice still get the old value.
    m_observers.notify({property, Phase::willChange});
    field = std::move(value);
    m_observers.notify({property, Phase::didChange});
}

UtilityObservationToken UtilityUpdateState::observe(UtilityUpdateStateObserver observer) {
    return m_observers.add(std::move(observer));
}

void UtilityUpdateState::setIsUpdateAvailable(bool value) {
    publish(Property::isUpdateAvailable, m_isUpdateAvailable, value);
}
void UtilityUpdateState::setLatestVersion(std::optional<std::string> value) {
    publish(Property::latestVersion, m_latestVersion, std::move(value));
}
void UtilityUpdateState::setUpdatePromptInfo(std::optional<UtilityUpdatePromptInfo> value) {
    publish(Property::updatePromptInfo, m_updatePromptInfo, std::move(value));
}
void UtilityUpdateState::setLastCheckFailed(bool value) { publish(Property::lastCheckFailed, m_lastCheckFailed, value); }
void UtilityUpdateState::setProcessState(UtilityUpdateProcessState value) {
    publish(Property::processState, m_processState, std::move(value));
}

void UtilityUpdateState::recordCheckResult(const UtilityUpdateCheckResult& result) {
    const bool available = result.kind() == ResultKind::updateAvailable;
    const auto& info = result.promptInfo();
    // An observer told of this change still reads the previous version and prompt, as those are
    // assigned next.
    setIsUpdateAvailable(available);
    setLatestVersion(info ? std::optional<std::string>(info->version) : std::nullopt);
    setUpdatePromptInfo(info);
    setLastCheckFailed(result.kind() == ResultKind::appStoreUnavailable || result.kind() == ResultKind::failed);
    setProcessState(UtilityUpdateProcessState::available());
}

bool UtilityUpdateState::beginDirectUpdateExecution() {
    // The preparing state set below is what makes a second claim fail, provided isInProgress()
    // covers it.
    if (!m_isUpdateAvailable || m_processState.isInProgress()) return false;
    setProcessState(UtilityUpdateProcessState::preparing());
    return true;
}

void UtilityUpdateState::recordDirectUpdateFinished() {
    // The failure must already be in processState when this is called; otherwise the run is
    // recorded as a success.
    if (m_processState.kind() == UtilityUpdateProcessState::Kind::failed) {
        // With this false, beginDirectUpdateExecution() refuses a retry until an update is
        // recorded as available again.
        setIsUpdateAvailable(false);
        setLastCheckFailed(true);
        return;
    }
    setIsUpdateAvailable(false);
    setLatestVersion(std::nullopt);
    setUpdatePromptInfo(std::nullopt);
    setLastCheckFailed(false);
    setProcessState(UtilityUpdateProcessState::available());
}

} // namespace Utility
