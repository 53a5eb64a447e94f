#pragma once

#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// Why a rename failed with nothing left to recover; the raw value is the item's error code.
enum class FileRenameFailure {
    pathMissing,
    resourceBusy,
    ioFailure,
    sourceLocked,
    sourceAppendOnly,
    targetOccupied,
    sourceIdentityChanged,
    sourceIdentityUnverifiable,
    permissionDenied,
    readOnlyVolume,
    diskFull,
    capabilityLimited,
    nameNotValidUTF8, // a path that is not UTF-8, refused before anything was touched
};

inline constexpr std::array kFileRenameFailureRaw{
    std::pair{FileRenameFailure::pathMissing, std::string_view{"rename-path-missing"}},
    std::pair{FileRenameFailure::resourceBusy, std::string_view{"rename-resource-busy"}},
    std::pair{FileRenameFailure::ioFailure, std::string_view{"rename-io-failure"}},
    std::pair{FileRenameFailure::sourceLocked, std::string_view{"source-locked"}},
    std::pair{FileRenameFailure::sourceAppendOnly, std::string_view{"source-append-only"}},
    std::pair{FileRenameFailure::targetOccupied, std::string_view{"target-occupied"}},
    std::pair{FileRenameFailure::sourceIdentityChanged, std::string_view{"source-identity-changed"}},
    std::pair{FileRenameFailure::sourceIdentityUnverifiable, std::string_view{"source-identity-unverifiable"}},
    std::pair{FileRenameFailure::permissionDenied, std::string_view{"rename-permission-denied"}},
    std::pair{FileRenameFailure::readOnlyVolume, std::string_view{"rename-read-only-volume"}},
    std::pair{FileRenameFailure::diskFull, std::string_view{"disk-full"}},
    std::pair{FileRenameFailure::capabilityLimited, std::string_view{"capability-limited"}},
    std::pair{FileRenameFailure::nameNotValidUTF8, std::string_view{"name-not-valid-utf8"}},
};

// The answer of the staging effect's changing operations.
enum class FileRenameEffectOutcome {
    succeeded,
    targetOccupied,
    sourceIdentityChanged,
    sourceIdentityUnverifiable,
    permissionDenied,
    readOnlyVolume,
    diskFull,
    capabilityLimited,
};

// The failure of the same name; `succeeded` has none.
std::optional<FileRenameFailure> failureFor(FileRenameEffectOutcome outcome);

// Why the state on disk or in the journal may not be clean after a rename.
class FileRenameRecoveryReason {
public:
    enum class Case {
        stagingCreationUncertain, // carries a failure
        commitUncertain,          // carries a failure
        stagingReclaimFailed,     // carries a failure
        sourceRemovalFailed,      // carries a failure
        authorizationItemMismatch,
        registeredStagingMissing,
        stagingIdentityChanged,
        stagingContentChanged,
        stagingVolumeChanged,
        finalTargetMissing,
        finalIdentityChanged,
        finalContentChanged,
        finalVolumeChanged,
        registrationMismatch,
    };

    static FileRenameRecoveryReason stagingCreationUncertain(FileRenameFailure failure);
    static FileRenameRecoveryReason commitUncertain(FileRenameFailure failure);
    static FileRenameRecoveryReason stagingReclaimFailed(FileRenameFailure failure);
    static FileRenameRecoveryReason sourceRemovalFailed(FileRenameFailure failure);
    // One of the ten cases without a payload.
    static FileRenameRecoveryReason of(Case kind);

    Case kind() const { return m_kind; }
    const std::optional<FileRenameFailure>& failure() const { return m_failure; }
    // "staging-creation-uncertain", ..., "registration-mismatch"; the failure carried is not part
    // of it.
    std::string_view code() const;

    friend bool operator==(const FileRenameRecoveryReason&, const FileRenameRecoveryReason&) = default;

private:
    FileRenameRecoveryReason(Case kind, std::optional<FileRenameFailure> failure) : m_kind(kind), m_failure(failure) {}
    Case m_kind;
    std::optional<FileRenameFailure> m_failure;
};

// What one rename came to.
class FileRenameExecutionResult {
public:
    enum class Case {
        committed,                  // the file lies at the target; payload: the identity observed there
        failed,                     // nothing needs recovery; the source is where it was
        recoveryRequired,           // disk or journal may not be clean
        ignoredUnregisteredResidue, // recovery found no registration: nothing there is ours to touch
    };

    static FileRenameExecutionResult committed(StableFileIdentity finalIdentity);
    static FileRenameExecutionResult failed(FileRenameFailure failure);
    static FileRenameExecutionResult recoveryRequired(FileRenameRecoveryReason reason);
    static FileRenameExecutionResult ignoredUnregisteredResidue();

    Case kind() const { return m_kind; }
    const std::optional<StableFileIdentity>& finalIdentity() const { return m_finalIdentity; }
    const std::optional<FileRenameFailure>& failure() const { return m_failure; }
    const std::optional<FileRenameRecoveryReason>& reason() const { return m_reason; }

    // For logs and test output: "committed", "failed(target-occupied)",
    // "recovery-required(commit-uncertain:disk-full)", "ignored-unregistered-residue".
    std::string description() const;

    friend bool operator==(const FileRenameExecutionResult&, const FileRenameExecutionResult&) = default;

private:
    explicit FileRenameExecutionResult(Case kind) : m_kind(kind) {}
    Case m_kind;
    std::optional<StableFileIdentity> m_finalIdentity;
    std::optional<FileRenameFailure> m_failure;
    std::optional<FileRenameRecoveryReason> m_reason;
};

// The first half of a staged rename: the registered staging file, or why it cannot go on.
class FileRenameStageResult {
public:
    static FileRenameStageResult staged(BatchRenameCore::JournalOwnedArtifactV1 artifact);
    static FileRenameStageResult recoveryRequired(FileRenameRecoveryReason reason);

    const std::optional<BatchRenameCore::JournalOwnedArtifactV1>& stagedArtifact() const { return m_artifact; }
    const std::optional<FileRenameRecoveryReason>& reason() const { return m_reason; }

    friend bool operator==(const FileRenameStageResult&, const FileRenameStageResult&) = default;

private:
    FileRenameStageResult() = default;
    std::optional<BatchRenameCore::JournalOwnedArtifactV1> m_artifact;
    std::optional<FileRenameRecoveryReason> m_reason;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileRenameFailure> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileRenameFailureRaw;
};
