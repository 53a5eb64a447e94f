#pragma once

#include "Packages/Support/JSONValue.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Utility {

// The service's answer to the update-set query of the direct edition: the newest release it
// offers this installation, under the service's own member names, plus the four facts a direct
// installation needs (signature, installation type, size, lowest system version). Only decoded,
// never encoded.
//
// Decoding is lenient (FlexibleString.h): a text member reads strings unchanged, integers and
// numbers as decimal text, booleans as "1"/"0"; null, arrays and objects read as absent. The
// installation facts may come under any of three keys, tried in order; the first that gives
// non-empty text wins. The size takes the first key whose value is a positive integer (a JSON
// integer, a number cut toward zero, or a string that is exactly a decimal integer). Keys are
// matched exactly, case included; other members are ignored.
struct ClientUpdateInfo {
    std::optional<std::string> productName;          // "ProName"
    std::optional<std::string> downloadURLString;    // "ProUrlDowndLoad" (the service's spelling)
    std::optional<std::string> installType;          // "ProInstallType"
    std::optional<std::string> appRun;               // "ProAppRun"
    std::optional<std::string> configFile;           // "ProConfigFile"
    std::optional<std::string> onlineVersion;        // "ProOLVer": the package version offered
    std::optional<std::string> onlineVersionDisplay; // "ProOLVerDot": the version shown to the user
    std::optional<std::string> updateMemo;           // "ProUpdateMemo": release notes
    std::optional<std::string> installMD5;           // "ProInstallMD5"
    std::optional<std::string> isHighest;            // "isHighest": exactly "1" when nothing newer exists
    std::optional<std::string> forceUpdate;          // "forceUpdate": exactly "1" when the update is mandatory
    // "BriscoEdSignature", "edSignature", "briscoEdSignature": the package's EdDSA signature.
    std::optional<std::string> briscoEdSignature;
    // "BriscoInstallationType", "installationType", "briscoInstallationType".
    std::optional<std::string> briscoInstallationType;
    // "BriscoFileSize", "fileSize", "briscoFileSize": the package size in bytes, at least 1.
    std::optional<std::int64_t> briscoFileSize;
    // "BriscoMinimumSystemVersion", "minimumSystemVersion", "briscoMinimumSystemVersion".
    std::optional<std::string> briscoMinimumSystemVersion;

    // Throws BatchRenameCore::DecodingError (typeMismatch) only when the value is not an object.
    static ClientUpdateInfo fromJSON(const BatchRenameCore::JSONValue& json);

    // `onlineVersionDisplay` when present and not empty, else `onlineVersion` when present and
    // not empty, else empty text. Nothing is trimmed.
    std::string displayVersion() const;

    // The package address: absent when `downloadURLString` is missing or blank after trimming,
    // does not parse as it stands (untrimmed), or has no scheme.
    std::optional<UtilityURL> downloadURL() const;

    // The explicit installation type when it is not blank (trimmed, then normalised: "pkg" and
    // "package" give "package"; "dmg", "zip", "app", "application" give "application", letter case
    // ignored; any other text stays as trimmed). Without one, derived from `downloadURL`: a path
    // extension "pkg" (any case) gives "package", any other or none "application"; no URL, absent.
    std::optional<std::string> resolvedInstallationType() const;

    // The names of the missing direct-installation facts, in this order: "downloadURL",
    // "edSignature" (blank or missing), "installationType", "fileSize" (missing or below 1).
    std::vector<std::string> missingDirectUpdateMetadataFields() const;

    // No direct-installation fact is missing.
    bool hasUsableDirectUpdateMetadata() const;

    friend bool operator==(const ClientUpdateInfo&, const ClientUpdateInfo&) = default;
};

} // namespace Utility
