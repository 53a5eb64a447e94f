#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"

#include "Packages/BatchRenameCore/OperationContracts/JSONObjectReader.h"

namespace Utility {

DoLoadInfoData DoLoadInfoData::fromJSON(const BatchRenameCore::JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    DoLoadInfoData info;
    info.olVersion = reader.optionalString("OlVersion");
    info.version = reader.optionalString("Version");
    info.updateMemo = reader.optionalString("UpdateMemo");
    info.loadUrlRaw = reader.optionalString("LoadUrl");
    return info;
}

} // namespace Utility
