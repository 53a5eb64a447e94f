#pragma once

#include <string>

namespace Utility {

// What the update prompt shows about one offered update.
struct UtilityUpdatePromptInfo {
    std::string version;      // the offered version as shown to the user
    std::string memo;         // release notes
    std::string fileSizeText; // the package size as display text; empty when unknown
    bool isMandatory = false; // the update must be installed

    friend bool operator==(const UtilityUpdatePromptInfo&, const UtilityUpdatePromptInfo&) = default;
};

} // namespace Utility
