#pragma once

#include "UtilityPackage/Utility/Runtime/UtilityRuntimeStateReadable.h"

#include <optional>
#include <string>
#include <vector>

namespace Utility {

// The shell's one store of launch and user facts, owned by the shell's coordinator for the whole
// process. The launch sequence assigns the launch facts once per launch; the user-data refresh
// rewrites the user part through recordUserData, recordUserId and clearUserData.
//
// Main-executor only: every member is called, and every observer called back, on the main
// executor, so the state takes no lock. Every assignment, also of an equal value, tells the
// observers `willChange` before the value is stored and `didChange` after; an operation that
// assigns several properties does so in its documented order.
class UtilityRuntimeState final : public UtilityRuntimeStateReadable {
public:
    // No launch facts, no user, no launch information, no ads; `isDeviceLoginUser` true.
    UtilityRuntimeState() = default;
    UtilityRuntimeState(const UtilityRuntimeState&) = delete;
    UtilityRuntimeState& operator=(const UtilityRuntimeState&) = delete;

    const std::optional<TimePoint>& appStartTime() const override { return m_appStartTime; }
    const std::string& sessionId() const override { return m_sessionId; }
    const std::string& versionInfo() const override { return m_versionInfo; }
    const SystemInfo& systemInfo() const override { return m_systemInfo; }
    const std::string& packageName() const override { return m_packageName; }
    const std::optional<DoLoadInfoData>& doLoadInfo() const override { return m_doLoadInfo; }
    const std::vector<UtilityClientAdInfo>& clientAdInfo() const override { return m_clientAdInfo; }
    const std::optional<UserData>& userData() const override { return m_userData; }
    const std::string& userId() const override { return m_userId; }
    bool isDeviceLoginUser() const override { return m_isDeviceLoginUser; }

    [[nodiscard]] UtilityObservationToken observe(UtilityRuntimeStateObserver observer) override;

    // Plain assignments.
    void setAppStartTime(std::optional<TimePoint> value);
    void setSessionId(std::string value);
    void setVersionInfo(std::string value);
    void setSystemInfo(SystemInfo value);
    void setPackageName(std::string value);
    void setDoLoadInfo(std::optional<DoLoadInfoData> value);
    void setClientAdInfo(std::vector<UtilityClientAdInfo> value);
    void setUserData(std::optional<UserData> value);
    void setUserId(std::string value);
    void setIsDeviceLoginUser(bool value);

    // Stores the record (also when absent). A present record then gives its "u_id", when it has
    // one (an empty one too), as `userId`, and its device-login flag, when it has one, as
    // `isDeviceLoginUser`; what the record does not say keeps its value.
    void recordUserData(std::optional<UserData> userData);

    // Stores `userId` untrimmed, with the caller's view of whether that user is the device
    // account; the stored record overrules the flag when it has one and belongs to the same user
    // (or names no user) and the identifier is not blank.
    void recordUserId(std::string userId, bool isDeviceLoginUser);

    // Forgets the user: `userData` absent, `userId` empty, `isDeviceLoginUser` true, in that
    // order. The launch facts stay.
    void clearUserData();

private:
    template <class T>
    void publish(UtilityRuntimeStateProperty property, T& field, T value);

    std::optional<TimePoint> m_appStartTime;
    std::string m_sessionId;
    std::string m_versionInfo;
    SystemInfo m_systemInfo;
    std::string m_packageName;
    std::optional<DoLoadInfoData> m_doLoadInfo;
    std::vector<UtilityClientAdInfo> m_clientAdInfo;
    std::optional<UserData> m_userData;
    std::string m_userId;
    bool m_isDeviceLoginUser = true;

    UtilityObserverList<UtilityRuntimeStateChange> m_observers;
};

} // namespace Utility
