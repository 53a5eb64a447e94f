#pragma once

#include "Packages/Support/JSONValue.h"

#include <optional>
#include <string>

namespace Utility {

// The signed-in user's record, read from the whole body of the user-data answer (no envelope).
// Each member is read by the flexible text rule (FlexibleString.h); other members are ignored.
struct UserData {
    std::optional<std::string> userId;       // "u_id"
    std::optional<std::string> userName;     // "u_name"
    std::optional<std::string> headPortrait; // "head_portrait"
    std::optional<std::string> loginMethod;  // "login_method"

    // Whether the service counts this user as the machine's device account: absent when the login
    // method is missing or blank after trimming white space and line breaks, otherwise true exactly
    // when the trimmed login method is "8".
    std::optional<bool> serverIsDeviceLoginUser() const;

    // Throws BatchRenameCore::DecodingError (typeMismatch) when the value is not an object; a
    // missing member never fails.
    static UserData fromJSON(const BatchRenameCore::JSONValue& json);
    // An object with each present member under its key; absent members are left out.
    BatchRenameCore::JSONValue toJSON() const;

    friend bool operator==(const UserData&, const UserData&) = default;
};

} // namespace Utility
