#pragma once

#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/FileURL.h"
#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// What a rename adapter makes durable about one item before the item's file-system effect, so
// that after a crash the relaunch evidence reader can tell whether the effect landed: the plan
// item, its two plan references, where it comes from and goes to, and the identity and content
// the source had when the plan was verified.
//
// Locations (`sourceURL`, `targetURL`) are absolute paths held in standardized form ("." and ".."
// removed, no repeated or trailing "/"). On disk they are file URLs ("file:///a/b%20c").
//
// Validity (checked by make(), validate() and fromJSON(), else invalidRecord): schema version 1;
// item ID and both references non-empty; both locations absolute paths; the expected identity
// carries a volume token and a resource or document token.
struct FoundationRelaunchEvidenceRecordV1 {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string itemID;
    std::string sourceReference;
    std::string finalTargetReference;
    std::string sourceURL;
    std::string targetURL;
    StableFileIdentity expectedIdentity;
    BatchRenameCore::DigestV1 expectedContentDigest;
    bool requiresContentDigest = true; // relaunch checks compare content digests
    bool sourcePreserved = false;      // the effect copies and the source stays

    // The only way to make one in code: applies the validity rule (invalidRecord) and stores both
    // locations standardized. The rename adapters pass the current schema version.
    static FoundationRelaunchEvidenceRecordV1 make(std::string itemID, std::string sourceReference,
                                              std::string finalTargetReference, std::string sourceURL,
                                              std::string targetURL, StableFileIdentity expectedIdentity,
                                              BatchRenameCore::DigestV1 expectedContentDigest,
                                              bool requiresContentDigest, bool sourcePreserved,
                                              std::int64_t schemaVersion = currentSchemaVersion);

    // Throws FoundationOperationRecoveryEvidenceErrorV1::invalidRecord when the rule is broken.
    void validate() const;

    // All ten keys, snake_case ("expected_content_digest", ..., "target_url"); the canonical
    // writer gives them in ascending order, compact, "/" unescaped.
    BatchRenameCore::JSONValue toJSON() const;
    // Keys in any order, unknown keys ignored; the first eight required, "requires_content_digest"
    // absent reads as true and "source_preserved" absent as false. JSON type errors are the JSON
    // reader's DecodingError (a malformed digest ProtocolContractError::invalidDigest); the
    // validity rule and a location that is not a file URL give invalidRecord. Locations come
    // back standardized.
    static FoundationRelaunchEvidenceRecordV1 fromJSON(const BatchRenameCore::JSONValue& json);

    // The bytes of one evidence file: the canonical JSON of toJSON(), no trailing newline.
    std::string encoded() const;
    // Parses and decodes the bytes of one evidence file (errors as fromJSON, plus the reader's).
    static FoundationRelaunchEvidenceRecordV1 decode(std::string_view bytes);

    friend bool operator==(const FoundationRelaunchEvidenceRecordV1&, const FoundationRelaunchEvidenceRecordV1&) = default;

private:
    FoundationRelaunchEvidenceRecordV1() : expectedContentDigest(std::string(64, '0')) {}
};

// File URLs as written in evidence files.
namespace EvidenceFileURL = BatchRenameCore::FileURL;

} // namespace LQBatchRename::Infrastructure
