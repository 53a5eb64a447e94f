#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"

#include "Packages/BatchRenameCore/OperationContracts/JSONObjectReader.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"

namespace Utility {

UtilityClientAdInfo UtilityClientAdInfo::fromJSON(const BatchRenameCore::JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    UtilityClientAdInfo item;
    item.goodsName = decodeFlexibleStringIfPresent(reader, "goods_name").value_or("");
    item.url = decodeFlexibleStringIfPresent(reader, "url").value_or("");
    item.name = decodeFlexibleStringIfPresent(reader, "name").value_or("");
    return item;
}

} // namespace Utility
