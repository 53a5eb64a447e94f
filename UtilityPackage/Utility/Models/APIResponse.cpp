#include "UtilityPackage/Utility/Models/APIResponse.h"

namespace Utility {

std::optional<std::string> readAPIResponseStatusText(const BatchRenameCore::JSONObjectReader& reader,
                                                     APIResponseCodingKeys key) {
    return reader.optionalString(BatchRenameCore::rawValue(key));
}

} // namespace Utility
