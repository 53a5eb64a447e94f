#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"

#include "Packages/Support/TextTrimming.h"

#include <string_view>
#include <utility>

namespace Utility {

using Property = UtilityRuntimeStateProperty;
using Phase = UtilityRuntimeStateChangePhase;

template <class T>
void UtilityRuntimeState::publish(Property property, T& field, T value) {
    m_observers.notify({property, Phase::willChange});
    field = std::move(value);
    m_observers.notify({property, Phase::didChange});
}

UtilityObservationToken UtilityRuntimeState::observe(UtilityRuntimeStateObserver observer) {
    return m_observers.add(std::move(observer));
}

void UtilityRuntimeState::setAppStartTime(std::optional<TimePoint> value) {
    publish(Property::appStartTime, m_appStartTime, std::move(value));
}
void UtilityRuntimeState::setSessionId(std::string value) { publish(Property::sessionId, m_sessionId, std::move(value)); }
void UtilityRuntimeState::setVersionInfo(std::string value) {
    publish(Property::versionInfo, m_versionInfo, std::move(value));
}
void UtilityRuntimeState::setSystemInfo(SystemInfo value) {
    publish(Property::systemInfo, m_systemInfo, std::move(value));
}
void UtilityRuntimeState::setPackageName(std::string value) {
    publish(Property::packageName, m_packageName, std::move(value));
}
void UtilityRuntimeState::setDoLoadInfo(std::optional<DoLoadInfoData> value) {
    publish(Property::doLoadInfo, m_doLoadInfo, std::move(value));
}
void UtilityRuntimeState::setClientAdInfo(std::vector<UtilityClientAdInfo> value) {
    publish(Property::clientAdInfo, m_clientAdInfo, std::move(value));
}
void UtilityRuntimeState::setUserData(std::optional<UserData> value) {
    publish(Property::userData, m_userData, std::move(value));
}
void UtilityRuntimeState::setUserId(std::string value) { publish(Property::userId, m_userId, std::move(value)); }
void UtilityRuntimeState::setIsDeviceLoginUser(bool value) {
    publish(Property::isDeviceLoginUser, m_isDeviceLoginUser, value);
}

void UtilityRuntimeState::recordUserData(std::optional<UserData> userData) {
    setUserData(std::move(userData));
    if (!m_userData) return;
    // Read what the record says before assigning: an observer may assign the state in between.
    const std::optional<std::string> recordedUserId = m_userData->userId;
    const std::optional<bool> serverFlag = m_userData->serverIsDeviceLoginUser();
    if (recordedUserId) setUserId(*recordedUserId);
    if (serverFlag) setIsDeviceLoginUser(*serverFlag);
}

void UtilityRuntimeState::recordUserId(std::string userId, bool isDeviceLoginUser) {
    const std::string trimmed(LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(userId));
    setUserId(std::move(userId));
    if (trimmed.empty()) {
        setIsDeviceLoginUser(isDeviceLoginUser);
        return;
    }
    const std::string_view recorded = m_userData && m_userData->userId
                                          ? LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*m_userData->userId)
                                          : std::string_view{};
    if (!recorded.empty() && recorded != trimmed) {
        // The stored record belongs to somebody else.
        setIsDeviceLoginUser(isDeviceLoginUser);
        return;
    }
    const std::optional<bool> serverFlag = m_userData ? m_userData->serverIsDeviceLoginUser() : std::nullopt;
    setIsDeviceLoginUser(serverFlag.value_or(isDeviceLoginUser));
}

void UtilityRuntimeState::clearUserData() {
    setUserData(std::nullopt);
    setUserId(std::string());
    setIsDeviceLoginUser(true);
}

} // namespace Utility
