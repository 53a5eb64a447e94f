#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"
#include "UtilityPackage/Utility/Models/UserData.h"
#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Utility {

// The published properties of the runtime state, in declaration order.
enum class UtilityRuntimeStateProperty : std::uint8_t {
    appStartTime,
    sessionId,
    versionInfo,
    systemInfo,
    packageName,
    doLoadInfo,
    clientAdInfo,
    userData,
    userId,
    isDeviceLoginUser,
};

enum class UtilityRuntimeStateChangePhase : std::uint8_t { willChange, didChange };

// One notice of an assignment: `willChange` before the value is stored, `didChange` after.
struct UtilityRuntimeStateChange {
    UtilityRuntimeStateProperty property;
    UtilityRuntimeStateChangePhase phase;

    friend bool operator==(const UtilityRuntimeStateChange&, const UtilityRuntimeStateChange&) = default;
};

using UtilityRuntimeStateObserver = std::function<void(const UtilityRuntimeStateChange&)>;

// The launch and user facts as readers outside the launch and user-data code see them: read
// only, and observable. Used on the main executor only.
class UtilityRuntimeStateReadable {
public:
    using TimePoint = LQBatchRename::Clock::TimePoint;
    using SystemInfo = std::map<std::string, std::string, std::less<>>;

    virtual ~UtilityRuntimeStateReadable() = default;

    // The moment the launch sequence began; absent before.
    virtual const std::optional<TimePoint>& appStartTime() const = 0;
    // The launch session's identifier.
    virtual const std::string& sessionId() const = 0;
    // The version text by which the client service knows this build.
    virtual const std::string& versionInfo() const = 0;
    // The machine facts of this launch, the machine identifier under "serial_number" included.
    virtual const SystemInfo& systemInfo() const = 0;
    virtual const std::string& packageName() const = 0;
    // The product launch information answered by the client service.
    virtual const std::optional<DoLoadInfoData>& doLoadInfo() const = 0;
    // The ad strip's items in the order received.
    virtual const std::vector<UtilityClientAdInfo>& clientAdInfo() const = 0;
    // The current user's record.
    virtual const std::optional<UserData>& userData() const = 0;
    // The current user's identifier, exactly as recorded (not trimmed).
    virtual const std::string& userId() const = 0;
    // Whether the current user is the machine's device account rather than one who signed in.
    virtual bool isDeviceLoginUser() const = 0;

    // Registers an observer of every assignment; dropping the token disconnects it.
    [[nodiscard]] virtual UtilityObservationToken observe(UtilityRuntimeStateObserver observer) = 0;
};

} // namespace Utility
