#pragma once

#include "Packages/Support/LQError.h"

#include <string>
#include <vector>

namespace Utility {

// The update service's own failures. Equal when the case and the payload are equal. what() is
// the case name; errorDescription() the English text shown and logged.
struct UtilityUpdateServiceError : BatchRenameCore::LQError {
    enum class Case {
        missingBriscoMetadata, // fields: the names of the missing direct-installation facts
        clientUpdateSetFailed, // message: the failure of the update-set query
    };

    Case kind = Case::clientUpdateSetFailed;
    std::vector<std::string> fields; // missingBriscoMetadata only
    std::string message;             // clientUpdateSetFailed only

    static UtilityUpdateServiceError missingBriscoMetadata(std::vector<std::string> fields);
    static UtilityUpdateServiceError clientUpdateSetFailed(std::string message);

    const char* what() const noexcept override;
    // "Missing Brisco metadata: " + the names joined with ", " + "." (all four names when the list
    // is empty); the message itself.
    std::string errorDescription() const;

    friend bool operator==(const UtilityUpdateServiceError& a, const UtilityUpdateServiceError& b) noexcept;
};

} // namespace Utility
