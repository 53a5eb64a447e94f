#pragma once

#include "Packages/Support/LQError.h"

#include <string>
#include <utility>

namespace Utility {

struct UtilityConfiguration;

// The first rule a configuration breaks: the dotted path of the offending key from the root of
// UtilityConfiguration ("appIdentity.bundleIdentifier") and one English sentence telling what to
// provide instead.
struct UtilityConfigurationValidationError : BatchRenameCore::LQError {
    std::string fieldPath;
    std::string recoverySuggestion;

    UtilityConfigurationValidationError(std::string fieldPath, std::string recoverySuggestion)
        : fieldPath(std::move(fieldPath)), recoverySuggestion(std::move(recoverySuggestion)) {}

    // "Invalid UtilityConfiguration value at <fieldPath>."
    std::string errorDescription() const;
    const char* what() const noexcept override { return "invalidConfigurationValue"; }

    friend bool operator==(const UtilityConfigurationValidationError&,
                           const UtilityConfigurationValidationError&) = default;
};

// Checks a whole configuration before the shell starts. Stateless; reads and never changes the value.
class UtilityConfigurationValidator {
public:
    // Returns when every rule holds; else throws UtilityConfigurationValidationError for the first
    // broken rule (appIdentity, apiEndpoints, signingKeys, distribution, shellBranding, storage).
    static void validate(const UtilityConfiguration& configuration);
};

} // namespace Utility
