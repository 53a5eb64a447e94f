#include "UtilityPackage/Utility/Models/UserData.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"

#include <string_view>

namespace Utility {

namespace {

constexpr std::string_view kDeviceLoginMethod = "8";

void userDataPutIfPresent(BatchRenameCore::JSONObject& object, const char* key, const std::optional<std::string>& value) {
    if (value) object.emplace(key, *value);
}

} // namespace

std::optional<bool> UserData::serverIsDeviceLoginUser() const {
    if (!loginMethod) return std::nullopt;
    const std::string_view method = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*loginMethod);
    if (method.empty()) return std::nullopt;
    return method == kDeviceLoginMethod;
}

UserData UserData::fromJSON(const BatchRenameCore::JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    UserData user;
    user.userId = decodeFlexibleStringIfPresent(reader, "u_id");
    user.userName = decodeFlexibleStringIfPresent(reader, "u_name");
    user.headPortrait = decodeFlexibleStringIfPresent(reader, "head_portrait");
    user.loginMethod = decodeFlexibleStringIfPresent(reader, "login_method");
    return user;
}

BatchRenameCore::JSONValue UserData::toJSON() const {
    BatchRenameCore::JSONObject object;
    userDataPutIfPresent(object, "u_id", userId);
    userDataPutIfPresent(object, "u_name", userName);
    userDataPutIfPresent(object, "head_portrait", headPortrait);
    userDataPutIfPresent(object, "login_method", loginMethod);
    return object;
}

} // namespace Utility
