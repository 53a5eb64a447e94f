#pragma once

#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"

#include <optional>
#include <string>

namespace Utility {

// The service's update information for this installation, the payload of the update-set
// envelope. The members are read by the flexible text rule (FlexibleString.h); others are ignored.
//
// Least form: the product, the offered version and the "already the latest" flag. The download,
// signature and installation members, their alternative keys and the derived prompt come with a
// later change; the update service receives the envelope from the API client and judges it.
struct ClientUpdateInfo {
    std::optional<std::string> productName;   // "ProName"
    std::optional<std::string> onlineVersion; // "ProOLVer"
    std::optional<std::string> isHighest;     // "isHighest": "1" when nothing newer exists

    // Throws BatchRenameCore::DecodingError (typeMismatch) when the value is not an object.
    static ClientUpdateInfo fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const ClientUpdateInfo&, const ClientUpdateInfo&) = default;
};

} // namespace Utility
