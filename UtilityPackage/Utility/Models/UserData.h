#pragma once

#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"

#include <optional>
#include <string>

namespace Utility {

// The signed-in user's record, read from the whole body of the user-data answer (no envelope).
// Each member is read by the flexible text rule (FlexibleString.h); other members are ignored.
//
// Least form: the members as received. The derived device-login flag and the encoded form come
// with a later change; the API client returns the value unchanged.
struct UserData {
    std::optional<std::string> userId;       // "u_id"
    std::optional<std::string> userName;     // "u_name"
    std::optional<std::string> headPortrait; // "head_portrait"
    std::optional<std::string> loginMethod;  // "login_method"

    // Throws BatchRenameCore::DecodingError (typeMismatch) when the value is not an object.
    static UserData fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const UserData&, const UserData&) = default;
};

} // namespace Utility
