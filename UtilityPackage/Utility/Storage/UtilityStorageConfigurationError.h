#pragma once

#include "Packages/Support/LQError.h"

#include <string>

namespace Utility {

// Why storage settings or a storage path were refused. The error carries no message text of its
// own: whoever reports it shows the case and its payload (what() gives "case(payload)").
struct UtilityStorageConfigurationError : BatchRenameCore::LQError {
    enum class Case {
        emptyValue,                // `name`: the key path of the empty setting
        invalidAppGroupIdentifier, // `name`: the identifier as configured
        incompatibleStorageMode,   // `storageMode`, `distribution`: the refused pairing
        missingBaseDirectory,      // `name`: the path-provider field that is absent
        invalidBaseDirectory,      // `name`: the setting or field that is not a file URL
    };

    static UtilityStorageConfigurationError emptyValue(std::string keyPath);
    static UtilityStorageConfigurationError invalidAppGroupIdentifier(std::string identifier);
    static UtilityStorageConfigurationError incompatibleStorageMode(std::string storageMode, std::string distribution);
    static UtilityStorageConfigurationError missingBaseDirectory(std::string fieldName);
    static UtilityStorageConfigurationError invalidBaseDirectory(std::string fieldName);

    Case kind = Case::emptyValue;
    std::string name;
    std::string storageMode;
    std::string distribution;

    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const UtilityStorageConfigurationError& a, const UtilityStorageConfigurationError& b) {
        return a.kind == b.kind && a.name == b.name && a.storageMode == b.storageMode &&
               a.distribution == b.distribution;
    }

private:
    UtilityStorageConfigurationError(Case kind, std::string name, std::string storageMode, std::string distribution);
    std::string m_description;
};

} // namespace Utility
