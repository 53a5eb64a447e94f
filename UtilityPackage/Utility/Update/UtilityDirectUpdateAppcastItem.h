#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Utility {

// The description of one package that the direct installer hands to the update engine (it becomes
// the one item of the local appcast).
struct UtilityDirectUpdateAppcastItem {
    UtilityURL downloadURL;
    std::string version;          // the package version
    std::string shortVersion;     // the version shown to the user
    std::string releaseNotes;
    std::string edSignature;      // trimmed
    std::string installationType; // "package", "application" or the service's own word
    std::int64_t fileSize = 0;    // bytes, at least 1
    std::optional<std::string> minimumSystemVersion;

    friend bool operator==(const UtilityDirectUpdateAppcastItem&, const UtilityDirectUpdateAppcastItem&) = default;
};

} // namespace Utility
