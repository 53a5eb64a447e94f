#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"

#include "Packages/BatchRenameCore/OperationContracts/JSONObjectReader.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"

namespace Utility {

ClientUpdateInfo ClientUpdateInfo::fromJSON(const BatchRenameCore::JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    ClientUpdateInfo info;
    info.productName = decodeFlexibleStringIfPresent(reader, "ProName");
    info.onlineVersion = decodeFlexibleStringIfPresent(reader, "ProOLVer");
    info.isHighest = decodeFlexibleStringIfPresent(reader, "isHighest");
    return info;
}

} // namespace Utility
