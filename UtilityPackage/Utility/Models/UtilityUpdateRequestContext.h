#pragma once

#include <string>

namespace Utility {

// The request fields of one update check, all texts. The update service fills it; the request
// builder reads it to make the signed update-information query ("system", "u_id", "m_id",
// "package_name", "version_information").
//
// Least form: only the fields the request builder reads. The update service that fills it (with
// the system code and the defaults of a check made without a context) comes with a later change.
struct UtilityUpdateRequestContext {
    std::string system;      // sent as "system"
    std::string userId;      // sent as "u_id" after trimming, "0" when blank
    std::string machineID;   // sent as "m_id"
    std::string packageName; // sent as "package_name"
    std::string versionInfo; // sent as "version_information"; empty: the application's marketing version

    friend bool operator==(const UtilityUpdateRequestContext&, const UtilityUpdateRequestContext&) = default;
};

} // namespace Utility
