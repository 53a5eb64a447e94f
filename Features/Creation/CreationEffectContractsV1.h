#pragma once

#include "Features/Creation/CreationContentBytesV1.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

// What the creation executor hands to the file-system effect and what comes back, and the two
// ports the executor calls: the effect and the template loader.

namespace LQBatchRename {

// What the executor asks the effect to do for one item (fields in declaration order).
struct CreationEffectRequestV1 {
    // Absent when the caller gave none.
    std::optional<BatchRenameCore::UUID> requestID;
    std::string itemID;
    std::string idempotencyKey;
    std::string operationFingerprint;
    std::string targetGrantID;
    std::string requestedName;
    std::string finalName;
    CreationOutputKindV1 kind = CreationOutputKindV1::directory;
    // Absent for a folder; present and empty for an empty file; the template's bytes (shared,
    // not copied) for a file made from a template. contentBytes->sha256Hex() is computed once
    // per template buffer however many items share it.
    std::optional<CreationContentBytesV1> contentBytes;
    CreationWritePolicyV1 writePolicy = CreationWritePolicyV1::noOverwrite;
    std::optional<std::string> destinationPath;
    // Passed through unchanged, for the record; the effect does not read it.
    BatchRenameCore::JournalSideEffectAuthorizationV1 journalAuthorization;

    friend bool operator==(const CreationEffectRequestV1&, const CreationEffectRequestV1&) = default;
};

// Whether the effect made the item now or returned what it had made before under the same
// idempotency key.
enum class CreationEffectDispositionV1 { created, replayed };

inline constexpr std::array kCreationEffectDispositionV1Raw{
    std::pair{CreationEffectDispositionV1::created, std::string_view{"created"}},
    std::pair{CreationEffectDispositionV1::replayed, std::string_view{"replayed"}},
};

// What the effect reports for a created or replayed item; passed on by the executor unchanged.
struct CreatedArtifactV1 {
    // The created folder's or file's identity token text.
    std::string outputIdentity;
    // The name actually used on disk.
    std::string finalName;
    CreationOutputKindV1 kind = CreationOutputKindV1::directory;
    // 64 lower-case hex of the content; absent for folders.
    std::optional<std::string> contentDigest;
    CreationEffectDispositionV1 disposition = CreationEffectDispositionV1::created;

    friend bool operator==(const CreatedArtifactV1&, const CreatedArtifactV1&) = default;
};

// The errors an effect or a template loader throws. what() is the case name ("conflict",
// "permissionDenied", ...). The case order matters: the executor maps it onto failure codes.
struct CreationEffectErrorV1 : BatchRenameCore::LQError {
    enum class Case { conflict, permissionDenied, diskFull, targetGrantStale, idempotencyConflict, rejected };

    Case kind = Case::rejected;

    CreationEffectErrorV1() = default;
    explicit CreationEffectErrorV1(Case k) : kind(k) {}

    static CreationEffectErrorV1 conflict() { return CreationEffectErrorV1(Case::conflict); }
    static CreationEffectErrorV1 permissionDenied() { return CreationEffectErrorV1(Case::permissionDenied); }
    static CreationEffectErrorV1 diskFull() { return CreationEffectErrorV1(Case::diskFull); }
    static CreationEffectErrorV1 targetGrantStale() { return CreationEffectErrorV1(Case::targetGrantStale); }
    static CreationEffectErrorV1 idempotencyConflict() { return CreationEffectErrorV1(Case::idempotencyConflict); }
    static CreationEffectErrorV1 rejected() { return CreationEffectErrorV1(Case::rejected); }

    const char* what() const noexcept override;
    // conflict -> conflict, permissionDenied -> permissionDenied, diskFull -> diskFull,
    // targetGrantStale -> targetGrantStale, idempotencyConflict -> idempotencyConflict,
    // rejected -> effectFailed.
    CreationFailureCodeV1 failureCode() const noexcept;

    friend bool operator==(const CreationEffectErrorV1& a, const CreationEffectErrorV1& b) { return a.kind == b.kind; }
};

// Port: the file-system side of creation. Creates one folder or file, never overwriting, and
// answers the artifact; throws CreationEffectErrorV1 (mapped case by case) or any other error
// (a plain effect failure). Called from the engine's worker threads; implementations guard
// their own state.
class CreationEffectingV1 {
public:
    virtual ~CreationEffectingV1() = default;
    virtual CreatedArtifactV1 perform(const CreationEffectRequestV1& request) = 0;
};

// Port: obtains the bytes of an authorized template. Whatever it throws, the executor reports
// "template-missing"; it verifies the returned payload itself.
class AuthorizedTemplateLoadingV1 {
public:
    virtual ~AuthorizedTemplateLoadingV1() = default;
    virtual CreationTemplatePayloadV1 loadAuthorizedTemplate(const CreationTemplateReferenceV1& reference) = 0;
};

// The outcome of one item: the artifact, or the code it failed with.
struct CreationItemExecutionStateV1 {
    std::variant<CreatedArtifactV1, CreationFailureCodeV1> value;

    static CreationItemExecutionStateV1 succeeded(CreatedArtifactV1 artifact) { return {std::move(artifact)}; }
    static CreationItemExecutionStateV1 failed(CreationFailureCodeV1 code) { return {code}; }

    bool isSucceeded() const { return value.index() == 0; }
    bool isFailed() const { return value.index() == 1; }
    // Null when failed.
    const CreatedArtifactV1* artifact() const { return std::get_if<CreatedArtifactV1>(&value); }
    // Absent when succeeded.
    std::optional<CreationFailureCodeV1> failureCode() const {
        if (const auto* code = std::get_if<CreationFailureCodeV1>(&value)) return *code;
        return std::nullopt;
    }

    friend bool operator==(const CreationItemExecutionStateV1&, const CreationItemExecutionStateV1&) = default;
};

struct CreationItemExecutionResultV1 {
    // Always the plan item's identifier.
    std::string itemID;
    CreationItemExecutionStateV1 state;

    friend bool operator==(const CreationItemExecutionResultV1&, const CreationItemExecutionResultV1&) = default;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::CreationEffectDispositionV1> {
    static constexpr const auto& entries = LQBatchRename::kCreationEffectDispositionV1Raw;
};
