#pragma once

#include "Infrastructure/Documents/Contracts/DocumentContractEnums.h"
#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <string>

namespace LQBatchRename::Infrastructure {

// The outcome of writing one document: which persisted file it is, whether the output journal
// owns it, the digest of the encoded bytes and whether reading it back confirmed them.
struct DocumentResult {
    static constexpr std::int64_t schemaVersionCurrent = 1;

    std::int64_t schemaVersion = schemaVersionCurrent;
    std::string outputIdentity;
    bool isJournalOwned = false;
    std::string contentDigest; // SHA-256, 64 lower-case hexadecimal digits
    DocumentOpenability openability = DocumentOpenability::notChecked;

    BatchRenameCore::JSONValue toJSON() const;
    static DocumentResult fromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});
    friend bool operator==(const DocumentResult&, const DocumentResult&) = default;
};

} // namespace LQBatchRename::Infrastructure
