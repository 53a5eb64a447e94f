#pragma once

#include "Packages/Support/LQError.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// The name under which the update engine's public key is configured; the first half of the
// configuration path named in the missing-key message, and a marker of an unfilled key template.
inline constexpr std::string_view kBriscoPublicEDKeyPropertyName = "BriscoPublicEDKey";

// The one error of direct distribution: the feed's metadata checks, the public-key checks and the
// update cycle. Two errors are equal when they have the same case and equal payloads (lists element
// by element, an absent scheme equals only an absent scheme). what() is the case name;
// errorDescription() is the English sentence a user sees.
struct BriscoUpdateAdapterError : BatchRenameCore::LQError {
    enum class Case {
        missingBriscoMetadata,             // missingFields: the names of the missing fields, in check order
        unsupportedInstallationType,       // installationType: exactly as received
        unsupportedURLScheme,              // field and scheme (lower-cased; absent when the URL has none)
        missingBriscoPublicKey,            // none
        unresolvedPlaceholderPublicKey,    // none
        privateSigningKeyMaterialRejected, // none
        localAppcastUnavailable,           // none
        updateCycleAlreadyInProgress,      // none
    };

    Case kind = Case::localAppcastUnavailable;
    std::vector<std::string> missingFields; // missingBriscoMetadata only
    std::string installationType;           // unsupportedInstallationType only
    std::string field;                      // unsupportedURLScheme only
    std::optional<std::string> scheme;      // unsupportedURLScheme only

    static BriscoUpdateAdapterError missingBriscoMetadata(std::vector<std::string> missingFields);
    static BriscoUpdateAdapterError unsupportedInstallationType(std::string installationType);
    static BriscoUpdateAdapterError unsupportedURLScheme(std::string field, std::optional<std::string> scheme);
    static BriscoUpdateAdapterError missingBriscoPublicKey();
    static BriscoUpdateAdapterError unresolvedPlaceholderPublicKey();
    static BriscoUpdateAdapterError privateSigningKeyMaterialRejected();
    static BriscoUpdateAdapterError localAppcastUnavailable();
    static BriscoUpdateAdapterError updateCycleAlreadyInProgress();

    const char* what() const noexcept override;
    // "Missing Brisco metadata: downloadURL, fileSize." (the four field names when the list is
    // empty); "Unsupported Brisco installationType: <value>. Use application or package.";
    // "Unsupported Brisco URL scheme for <field>: <scheme or (nil)>. Use http or https.";
    // "Missing Brisco public key. Configure BriscoPublicEDKey/publicEDKey in the host app for direct
    // distribution."; "Brisco public key is an unresolved placeholder."; "Brisco private signing
    // key material is not allowed in Package or client configuration."; "Unable to create local
    // Brisco appcast.xml."; "A Brisco update cycle is already in progress."
    std::string errorDescription() const;

    friend bool operator==(const BriscoUpdateAdapterError& a, const BriscoUpdateAdapterError& b) noexcept;
};

} // namespace Utility
