#pragma once

#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The product's launch information for this machine, the payload of the launch-information
// envelope. Every member is read strictly as optional text: absent or null gives nothing, any
// other JSON type fails the decoding.
//
// "LoadUrl" packs the service's settings for this product as "key:value" pieces separated by
// ";" ("ad:1;logpost:1"); `loadUrlItems` unpacks them.
struct DoLoadInfoData {
    std::optional<std::string> olVersion;  // "OlVersion": the latest released version
    std::optional<std::string> version;    // "Version"
    std::optional<std::string> updateMemo; // "UpdateMemo"
    std::optional<std::string> loadUrlRaw; // "LoadUrl": the packed settings

    // The packed settings: pieces split at ";" (empty pieces dropped), each split at its first
    // colon that follows a non-empty key (leading colons skipped); the value is the rest of the
    // piece and may hold further colons. A piece without a non-empty key and a non-empty value
    // gives nothing; a later piece replaces an earlier one with the same key. Nothing is trimmed.
    std::map<std::string, std::string, std::less<>> loadUrlItems() const;

    // The setting under `key` read as a decimal integer after trimming: absent when the key is
    // missing, the value blank, not a decimal integer or negative.
    std::optional<std::int64_t> nonnegativeLoadUrlInteger(std::string_view key) const;

    // True exactly when the "ad" setting, trimmed, is "1": the launch asks for ad items.
    bool isClientAdEnabled() const;

    // Throws BatchRenameCore::DecodingError (typeMismatch) for a value that is not an object or
    // a member that is neither a string nor null.
    static DoLoadInfoData fromJSON(const BatchRenameCore::JSONValue& json);
    // An object with each present member under its key; absent members are left out.
    BatchRenameCore::JSONValue toJSON() const;

    friend bool operator==(const DoLoadInfoData&, const DoLoadInfoData&) = default;
};

} // namespace Utility
