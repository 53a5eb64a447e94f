#pragma once

#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"

#include <optional>
#include <string>

namespace Utility {

// The product's launch information for this machine, the payload of the launch-information
// envelope. Every member is read strictly as optional text: absent or null gives nothing, any
// other JSON type fails the decoding.
//
// Least form: the four members as received. The packed "LoadUrl" settings, their readers and the
// encoded form come with a later change; the API client returns the value unchanged.
struct DoLoadInfoData {
    std::optional<std::string> olVersion;  // "OlVersion"
    std::optional<std::string> version;    // "Version"
    std::optional<std::string> updateMemo; // "UpdateMemo"
    std::optional<std::string> loadUrlRaw; // "LoadUrl"

    // Throws BatchRenameCore::DecodingError (typeMismatch) for a value that is not an object or
    // a member that is neither a string nor null.
    static DoLoadInfoData fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const DoLoadInfoData&, const DoLoadInfoData&) = default;
};

} // namespace Utility
