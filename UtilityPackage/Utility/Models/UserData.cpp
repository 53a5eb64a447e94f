#include "UtilityPackage/Utility/Models/UserData.h"

#include "Packages/BatchRenameCore/OperationContracts/JSONObjectReader.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"

namespace Utility {

UserData UserData::fromJSON(const BatchRenameCore::JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    UserData user;
    user.userId = decodeFlexibleStringIfPresent(reader, "u_id");
    user.userName = decodeFlexibleStringIfPresent(reader, "u_name");
    user.headPortrait = decodeFlexibleStringIfPresent(reader, "head_portrait");
    user.loginMethod = decodeFlexibleStringIfPresent(reader, "login_method");
    return user;
}

} // namespace Utility
