#pragma once

#include "Features/Attributes/Domain/AttributeTimestamps.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// Which kind of object a request targets: the file features or the folder features.
enum class AttributeRequestedScope { file, folder };

inline constexpr std::array kAttributeRequestedScopeRaw{
    std::pair{AttributeRequestedScope::file, std::string_view{"file"}},
    std::pair{AttributeRequestedScope::folder, std::string_view{"folder"}},
};

// file matches `file`; folder matches `directory` and `package`. Symbolic links, `other` and
// `unknown` match neither.
bool attributeScopeMatches(AttributeRequestedScope scope, Infrastructure::FileObjectKind kind);

// What the executor is told about the request (not encoded).
struct AttributeExecutionContext {
    BatchRenameCore::UUID requestID;
    AttributeRequestedScope requestedScope = AttributeRequestedScope::file;
    std::optional<BatchRenameCore::UUID> attemptID; // carried for callers
    std::string entrypoint = "gui";                  // raw entrypoint value, carried for callers

    friend bool operator==(const AttributeExecutionContext&, const AttributeExecutionContext&) = default;
};

// One reading of an item (not encoded).
struct AttributeObservedState {
    Infrastructure::StableFileIdentity identity;
    AttributeMetadataSnapshot metadata;

    friend bool operator==(const AttributeObservedState&, const AttributeObservedState&) = default;
};

// The metadata reader's error. Its platform form is the domain below with the case's position as
// code (permissionDenied 0, staleSource 1, unavailable 2); `posixErrno` is the errno of the failed
// status call when there was one.
struct AttributeMetadataReadError : BatchRenameCore::LQError {
    static constexpr std::string_view domain = "LQBatchRenameDMG.AttributeMetadataReadError";

    enum class Case { permissionDenied, staleSource, unavailable };
    Case kind = Case::unavailable;
    std::optional<std::int32_t> posixErrno;

    explicit AttributeMetadataReadError(Case k, std::optional<std::int32_t> errnoValue = std::nullopt)
        : kind(k), posixErrno(errnoValue) {}

    std::int64_t code() const { return static_cast<std::int64_t>(kind); }
    const char* what() const noexcept override;

    friend bool operator==(const AttributeMetadataReadError& a, const AttributeMetadataReadError& b) {
        return a.kind == b.kind && a.posixErrno == b.posixErrno;
    }
};

// The timestamp writer's error for a value or object refused before the disk is touched. Platform
// form: the domain below with the case's position as code.
struct AttributeTimestampWriteError : BatchRenameCore::LQError {
    static constexpr std::string_view domain = "LQBatchRenameDMG.AttributeTimestampWriteError";

    enum class Case { permissionDenied, unsupported, staleSource, failed };
    Case kind = Case::failed;

    explicit AttributeTimestampWriteError(Case k) : kind(k) {}

    std::int64_t code() const { return static_cast<std::int64_t>(kind); }
    const char* what() const noexcept override;

    friend bool operator==(const AttributeTimestampWriteError& a, const AttributeTimestampWriteError& b) {
        return a.kind == b.kind;
    }
};

// The writer's error for a failed system call: the classification plus the system's own account
// of the failure (on Linux the POSIX domain, AttributeOperationLog::posixErrorDomain, with the
// errno and its label).
struct AttributeClassifiedWriteError : BatchRenameCore::LQError {
    AttributeTimestampWriteError::Case mapped = AttributeTimestampWriteError::Case::failed;
    std::string systemDomain;
    std::int64_t systemCode = 0;
    std::string systemLabel;

    AttributeClassifiedWriteError(AttributeTimestampWriteError::Case m, std::string domain, std::int64_t code,
                                  std::string label)
        : mapped(m), systemDomain(std::move(domain)), systemCode(code), systemLabel(std::move(label)) {}

    const char* what() const noexcept override; // the case name of `mapped`

    friend bool operator==(const AttributeClassifiedWriteError& a, const AttributeClassifiedWriteError& b) {
        return a.mapped == b.mapped && a.systemDomain == b.systemDomain && a.systemCode == b.systemCode &&
               a.systemLabel == b.systemLabel;
    }
};

// How one requested timestamp change ended. success and conditionalSuccess are the successes.
enum class AttributeFieldOutcome {
    success,
    conditionalSuccess,
    unsupported,
    unknownCapability,
    permissionDenied,
    staleSource,
    stalePlan,
    verificationFailed,
    metadataChanged,
    effectFailed,
    invalidPlan,
};

inline constexpr std::array kAttributeFieldOutcomeRaw{
    std::pair{AttributeFieldOutcome::success, std::string_view{"success"}},
    std::pair{AttributeFieldOutcome::conditionalSuccess, std::string_view{"conditional-success"}},
    std::pair{AttributeFieldOutcome::unsupported, std::string_view{"unsupported"}},
    std::pair{AttributeFieldOutcome::unknownCapability, std::string_view{"unknown-capability"}},
    std::pair{AttributeFieldOutcome::permissionDenied, std::string_view{"permission-denied"}},
    std::pair{AttributeFieldOutcome::staleSource, std::string_view{"stale-source"}},
    std::pair{AttributeFieldOutcome::stalePlan, std::string_view{"stale-plan"}},
    std::pair{AttributeFieldOutcome::verificationFailed, std::string_view{"verification-failed"}},
    std::pair{AttributeFieldOutcome::metadataChanged, std::string_view{"metadata-changed"}},
    std::pair{AttributeFieldOutcome::effectFailed, std::string_view{"effect-failed"}},
    std::pair{AttributeFieldOutcome::invalidPlan, std::string_view{"invalid-plan"}},
};

inline bool isSuccessful(AttributeFieldOutcome outcome) {
    return outcome == AttributeFieldOutcome::success || outcome == AttributeFieldOutcome::conditionalSuccess;
}

// The stages at which a field ends, and the prefixes of the family's failure codes.
namespace AttributeExecutionStage {
inline constexpr std::string_view preflight = "preflight";
inline constexpr std::string_view authorize = "authorize";
inline constexpr std::string_view capability = "capability";
inline constexpr std::string_view snapshot = "snapshot";
inline constexpr std::string_view write = "write";
inline constexpr std::string_view verify = "verify";
inline constexpr std::string_view undo = "undo";
} // namespace AttributeExecutionStage

// "attribute." + stage + "." + outcome, e.g. "attribute.write.permission-denied"; an absent stage
// stands for "write".
std::string attributeFailureCode(const std::optional<std::string>& stage, AttributeFieldOutcome outcome);
std::string attributeFailureCode(std::string_view stage, AttributeFieldOutcome outcome);
// The prefix of a partially applied item's code, put in front of the complete failure code of its
// first failing field: "attribute.partial.attribute.write.stale-source".
inline constexpr std::string_view attributePartialCodePrefix = "attribute.partial.";

// The result of one requested change. The three system fields are all present or all absent in
// the executor's results. JSON: absent optionals left out; a missing key or null reads as absent.
struct AttributeFieldResult {
    AttributeTimestampKind kind = AttributeTimestampKind::modification;
    AttributeFieldOutcome outcome = AttributeFieldOutcome::invalidPlan;
    std::optional<std::string> systemDomain;
    std::optional<std::int64_t> systemCode;
    std::optional<std::string> systemLabel;
    std::optional<std::string> stage;

    // attributeFailureCode(stage, outcome).
    std::string failureCode() const { return attributeFailureCode(stage, outcome); }

    BatchRenameCore::JSONValue toJSON() const;
    static AttributeFieldResult fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeFieldResult&, const AttributeFieldResult&) = default;
};

enum class AttributeItemResultState { succeeded, partial, failed };

inline constexpr std::array kAttributeItemResultStateRaw{
    std::pair{AttributeItemResultState::succeeded, std::string_view{"succeeded"}},
    std::pair{AttributeItemResultState::partial, std::string_view{"partial"}},
    std::pair{AttributeItemResultState::failed, std::string_view{"failed"}},
};

// succeeded when every field succeeded (also with no fields), failed when none did, else partial.
AttributeItemResultState attributeItemState(const std::vector<AttributeFieldResult>& fields);

struct AttributeItemResult {
    std::string itemID;
    AttributeItemResultState state = AttributeItemResultState::failed;
    std::vector<AttributeFieldResult> fields; // one per mutation, in the plan item's order

    // The first unsuccessful field, in order; null when all succeeded.
    const AttributeFieldResult* firstFailedField() const;

    BatchRenameCore::JSONValue toJSON() const;
    static AttributeItemResult fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeItemResult&, const AttributeItemResult&) = default;
};

enum class AttributeBatchResultState { succeeded, partial, failed, rejected };

inline constexpr std::array kAttributeBatchResultStateRaw{
    std::pair{AttributeBatchResultState::succeeded, std::string_view{"succeeded"}},
    std::pair{AttributeBatchResultState::partial, std::string_view{"partial"}},
    std::pair{AttributeBatchResultState::failed, std::string_view{"failed"}},
    std::pair{AttributeBatchResultState::rejected, std::string_view{"rejected"}},
};

// For a plan that passed validation: succeeded when every item succeeded (also with no items),
// failed when every item failed, else partial. `rejected` is never derived.
AttributeBatchResultState attributeBatchState(const std::vector<AttributeItemResult>& items);

struct AttributeBatchResult {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    BatchRenameCore::UUID requestID;
    BatchRenameCore::DigestV1 planDigest = BatchRenameCore::DigestV1(std::string(64, '0'));
    AttributeBatchResultState state = AttributeBatchResultState::rejected;
    std::vector<AttributeItemResult> items; // in plan order

    BatchRenameCore::JSONValue toJSON() const;
    // Takes the values as read: the schema version is not checked, the state not recomputed.
    static AttributeBatchResult fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AttributeBatchResult&, const AttributeBatchResult&) = default;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AttributeRequestedScope> {
    static constexpr const auto& entries = LQBatchRename::kAttributeRequestedScopeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AttributeFieldOutcome> {
    static constexpr const auto& entries = LQBatchRename::kAttributeFieldOutcomeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AttributeItemResultState> {
    static constexpr const auto& entries = LQBatchRename::kAttributeItemResultStateRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AttributeBatchResultState> {
    static constexpr const auto& entries = LQBatchRename::kAttributeBatchResultStateRaw;
};
