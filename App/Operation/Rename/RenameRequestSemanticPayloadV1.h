#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// One planned item as the payload digest of a rename request sees it.
// JSON: {"finalName", "itemID", "sourceIdentity"} (camelCase, unlike the request's own keys).
struct RenameRequestSemanticItemV1 {
    std::string itemID;
    std::string sourceIdentity; // renameIdentityText() of the planned identity
    std::string finalName;

    BatchRenameCore::JSONValue toJSON() const;
    // Reads the three keys (strings); other keys are ignored. DecodingError on a missing or
    // mistyped key.
    static RenameRequestSemanticItemV1 fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const RenameRequestSemanticItemV1&, const RenameRequestSemanticItemV1&) = default;
};

// What a rename request binds itself to: which items, by identity, get which final names, under
// which rule semantics and which operation spec. The rules themselves are not part of it, only
// their compatibility tag. JSON: {"items", "operation", "operationSpec" (left out when absent),
// "ruleCompatibility"}.
struct RenameRequestSemanticPayloadV1 {
    std::string operation;         // "rename-file" or "rename-folder"
    std::string ruleCompatibility; // RuleDomainCompatibility::version
    std::vector<RenameRequestSemanticItemV1> items; // in the order of the request's selectionGrantIDs
    std::optional<BatchRenameCore::JSONObject> operationSpec; // the command's, unchanged

    BatchRenameCore::JSONValue toJSON() const;
    // "operationSpec" may be missing or null (absent); other keys are ignored.
    static RenameRequestSemanticPayloadV1 fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const RenameRequestSemanticPayloadV1&, const RenameRequestSemanticPayloadV1&) = default;
};

// The payload digest both rename planners put into their requests: SHA-256 of the canonical JSON
// (sorted keys, unescaped "/", no white space) as 64 lower-case hex digits. Throws EncodingError
// for what JSON cannot carry (a non-finite number in the operation spec, text that is not UTF-8).
namespace RenameRequestPayloadDigestV1 {
BatchRenameCore::DigestV1 digest(const BatchRenameCore::JSONValue& value);
// The digest of payload.toJSON(), hashed as it is written: a long list's payload is never made
// into one document.
BatchRenameCore::DigestV1 digest(const RenameRequestSemanticPayloadV1& payload);
template <BatchRenameCore::JSONEncodable T>
BatchRenameCore::DigestV1 digest(const T& value) {
    return digest(BatchRenameCore::JSONValue(value.toJSON()));
}
} // namespace RenameRequestPayloadDigestV1

} // namespace LQBatchRename
