#pragma once

#include "Features/Creation/CreationContentBytesV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The values that every layer of batch creation exchanges: what to create, what was asked for,
// what was planned, and the stable codes with which one item fails. Plain immutable values.

namespace LQBatchRename {

// What one item creates. Raw values are exact and case-sensitive ("docx", never "DOCX").
enum class CreationOutputKindV1 { directory, wordDocument, excelWorkbook, powerPointPresentation, pdfDocument, textFile, other };

inline constexpr std::array kCreationOutputKindV1Raw{
    std::pair{CreationOutputKindV1::directory, std::string_view{"directory"}},
    std::pair{CreationOutputKindV1::wordDocument, std::string_view{"docx"}},
    std::pair{CreationOutputKindV1::excelWorkbook, std::string_view{"xlsx"}},
    std::pair{CreationOutputKindV1::powerPointPresentation, std::string_view{"pptx"}},
    std::pair{CreationOutputKindV1::pdfDocument, std::string_view{"pdf"}},
    std::pair{CreationOutputKindV1::textFile, std::string_view{"txt"}},
    std::pair{CreationOutputKindV1::other, std::string_view{"other"}},
};

// The lower-case extension (without the dot) a requested name of this kind must end in; absent
// for `directory` and `other` (an `other` name needs some extension, any will do).
std::optional<std::string_view> requiredFileExtension(CreationOutputKindV1 kind);
// True only for `pdfDocument` and `other`: they can only be made by copying a template.
bool requiresTemplate(CreationOutputKindV1 kind);

// What planning does when a requested name is already taken.
enum class CreationWritePolicyV1 { noOverwrite, automaticRename };

inline constexpr std::array kCreationWritePolicyV1Raw{
    std::pair{CreationWritePolicyV1::noOverwrite, std::string_view{"no-overwrite"}},
    std::pair{CreationWritePolicyV1::automaticRename, std::string_view{"automatic-rename"}},
};

// The stable code with which one creation item fails. The last five are set by planning as an
// item's preflight failure; the first ten come from execution.
enum class CreationFailureCodeV1 {
    journalAuthorizationInvalid,
    templateMissing,
    templateUnauthorized,
    templateDigestMismatch,
    conflict,
    permissionDenied,
    diskFull,
    targetGrantStale,
    idempotencyConflict,
    effectFailed,
    invalidName,
    invalidExtension,
    templateRequired,
    invalidTemplateReference,
    nameNormalizationFailed,
};

inline constexpr std::array kCreationFailureCodeV1Raw{
    std::pair{CreationFailureCodeV1::journalAuthorizationInvalid, std::string_view{"journal-authorization-invalid"}},
    std::pair{CreationFailureCodeV1::templateMissing, std::string_view{"template-missing"}},
    std::pair{CreationFailureCodeV1::templateUnauthorized, std::string_view{"template-unauthorized"}},
    std::pair{CreationFailureCodeV1::templateDigestMismatch, std::string_view{"template-digest-mismatch"}},
    std::pair{CreationFailureCodeV1::conflict, std::string_view{"conflict"}},
    std::pair{CreationFailureCodeV1::permissionDenied, std::string_view{"permission-denied"}},
    std::pair{CreationFailureCodeV1::diskFull, std::string_view{"disk-full"}},
    std::pair{CreationFailureCodeV1::targetGrantStale, std::string_view{"target-grant-stale"}},
    std::pair{CreationFailureCodeV1::idempotencyConflict, std::string_view{"idempotency-conflict"}},
    std::pair{CreationFailureCodeV1::effectFailed, std::string_view{"effect-failed"}},
    std::pair{CreationFailureCodeV1::invalidName, std::string_view{"invalid-name"}},
    std::pair{CreationFailureCodeV1::invalidExtension, std::string_view{"invalid-extension"}},
    std::pair{CreationFailureCodeV1::templateRequired, std::string_view{"template-required"}},
    std::pair{CreationFailureCodeV1::invalidTemplateReference, std::string_view{"invalid-template-reference"}},
    std::pair{CreationFailureCodeV1::nameNormalizationFailed, std::string_view{"name-normalization-failed"}},
};

// Bare JSON strings holding the raw value. Decoding an unlisted text (or a non-string) throws
// BatchRenameCore::DecodingError (dataCorrupted, or typeMismatch for a non-string).
BatchRenameCore::JSONValue toJSON(CreationOutputKindV1 kind);
BatchRenameCore::JSONValue toJSON(CreationWritePolicyV1 policy);
BatchRenameCore::JSONValue toJSON(CreationFailureCodeV1 code);
template <class E>
E creationEnumFromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});

// Names an authorized template file and pins its content.
struct CreationTemplateReferenceV1 {
    std::string referenceID;
    BatchRenameCore::DigestV1 expectedContentDigest;

    // {"expectedContentDigest": "<64 hex>", "referenceID": "..."}
    BatchRenameCore::JSONValue toJSON() const;
    // Unknown keys are ignored; a missing key or wrong type throws DecodingError, and so does a
    // digest that is not 64 lower-case hexadecimal characters (dataCorrupted).
    static CreationTemplateReferenceV1 fromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});

    friend bool operator==(const CreationTemplateReferenceV1&, const CreationTemplateReferenceV1&) = default;
};

// A loaded template. `bytes` is shared, never copied per item; equality compares the bytes too.
struct CreationTemplatePayloadV1 {
    std::string referenceID;
    BatchRenameCore::DigestV1 contentDigest;
    CreationContentBytesV1 bytes;

    friend bool operator==(const CreationTemplatePayloadV1&, const CreationTemplatePayloadV1&) = default;
};

// One item the user asked for.
struct CreationItemRequestV1 {
    std::string itemID;
    std::string targetGrantID;
    std::string requestedName;
    CreationOutputKindV1 kind = CreationOutputKindV1::directory;
    std::optional<CreationTemplateReferenceV1> templateReference;
    std::optional<std::string> destinationPath;

    // Keys as the field names; "templateReference" and "destinationPath" are left out when absent
    // (an empty destination path is written as "").
    BatchRenameCore::JSONValue toJSON() const;
    static CreationItemRequestV1 fromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});

    friend bool operator==(const CreationItemRequestV1&, const CreationItemRequestV1&) = default;
};

// A whole batch, in the order the items are planned and created.
struct CreationBatchRequestV1 {
    std::string requestID;
    std::vector<CreationItemRequestV1> items;

    // {"items": [...], "requestID": "..."}
    BatchRenameCore::JSONValue toJSON() const;
    static CreationBatchRequestV1 fromJSON(const BatchRenameCore::JSONValue& value, const std::string& path = {});

    friend bool operator==(const CreationBatchRequestV1&, const CreationBatchRequestV1&) = default;
};

// How the content of a planned item is produced: a copy of a template (which it carries), a
// folder, or an empty file. Not encoded.
struct CreationContentPolicyV1 {
    enum class Case { authorizedTemplate, directory, emptyFile };

    Case kind = Case::emptyFile;
    // Present exactly for `authorizedTemplate`.
    std::optional<CreationTemplateReferenceV1> templateReference;

    static CreationContentPolicyV1 authorizedTemplate(CreationTemplateReferenceV1 reference) {
        return {Case::authorizedTemplate, std::move(reference)};
    }
    static CreationContentPolicyV1 directory() { return {Case::directory, std::nullopt}; }
    static CreationContentPolicyV1 emptyFile() { return {Case::emptyFile, std::nullopt}; }

    friend bool operator==(const CreationContentPolicyV1&, const CreationContentPolicyV1&) = default;
};

// One planned item (fields in declaration order).
struct CreationPlanItemV1 {
    std::string itemID;
    // The request identifier, "#", the item identifier.
    std::string idempotencyKey;
    // Length-prefixed concatenation of the item's identifying fields.
    std::string operationFingerprint;
    std::string targetGrantID;
    std::string requestedName;
    // The requested name, or its numbered variant under automatic rename.
    std::string finalName;
    // The n of the chosen variant "(n)"; absent when the requested name is used.
    std::optional<std::int64_t> conflictOrdinal;
    CreationOutputKindV1 kind = CreationOutputKindV1::directory;
    CreationContentPolicyV1 contentPolicy;
    CreationWritePolicyV1 writePolicy = CreationWritePolicyV1::noOverwrite;
    std::optional<std::string> destinationPath;
    // Set when planning already knows the item cannot be created; execution rejects it with this.
    std::optional<CreationFailureCodeV1> preflightFailure;

    friend bool operator==(const CreationPlanItemV1&, const CreationPlanItemV1&) = default;
};

// The result of planning: one entry per requested item, in request order.
struct CreationPlanV1 {
    std::string requestID;
    std::vector<CreationPlanItemV1> items;

    friend bool operator==(const CreationPlanV1&, const CreationPlanV1&) = default;
};

// What one destination folder already holds, as seen before planning. `comparisonKey` turns a
// name into the key by which two names count as the same on that volume; it may throw (any
// exception) and must be safe to call from any thread. No equality (it holds a function).
struct CreationTargetSnapshotV1 {
    using ComparisonKey = std::function<std::string(std::string_view name)>;

    std::string targetGrantID;
    std::vector<std::string> occupiedNames;
    ComparisonKey comparisonKeyFunction;

    // Calls the stored function; its exception passes through. A snapshot without a function
    // keys every name as itself.
    std::string comparisonKey(std::string_view name) const {
        return comparisonKeyFunction ? comparisonKeyFunction(name) : std::string(name);
    }
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::CreationOutputKindV1> {
    static constexpr const auto& entries = LQBatchRename::kCreationOutputKindV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::CreationWritePolicyV1> {
    static constexpr const auto& entries = LQBatchRename::kCreationWritePolicyV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::CreationFailureCodeV1> {
    static constexpr const auto& entries = LQBatchRename::kCreationFailureCodeV1Raw;
};

namespace LQBatchRename {
extern template CreationOutputKindV1 creationEnumFromJSON<CreationOutputKindV1>(const BatchRenameCore::JSONValue&,
                                                                                const std::string&);
extern template CreationWritePolicyV1 creationEnumFromJSON<CreationWritePolicyV1>(const BatchRenameCore::JSONValue&,
                                                                                  const std::string&);
extern template CreationFailureCodeV1 creationEnumFromJSON<CreationFailureCodeV1>(const BatchRenameCore::JSONValue&,
                                                                                  const std::string&);
} // namespace LQBatchRename
