#pragma once

#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"
#include "UtilityPackage/Utility/Models/UserData.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Utility {

// The facts of the current launch, kept in memory only and never written to disk. Everything
// starts empty.
struct StartupRuntimeMemory {
    std::string deviceUserId;
    std::string loginUserId;
    std::string token;
    std::int64_t appStartTime = 0; // milliseconds since 1970
    std::string sessionId;
    std::string machineId;
    std::map<std::string, std::string> systemInfo;
    std::string versionInfo;
    std::string version;
    std::string channel;
    std::string packageName;
    std::optional<DoLoadInfoData> doLoadInfo;
    std::optional<UserData> userInfo;
    std::optional<UserData> deviceUserInfo;
};

} // namespace Utility
