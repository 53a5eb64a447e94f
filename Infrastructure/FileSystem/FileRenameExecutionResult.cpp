#include "Infrastructure/FileSystem/FileRenameExecutionResult.h"

namespace LQBatchRename::Infrastructure {

std::optional<FileRenameFailure> failureFor(FileRenameEffectOutcome outcome) {
    switch (outcome) {
    case FileRenameEffectOutcome::succeeded: return std::nullopt;
    case FileRenameEffectOutcome::targetOccupied: return FileRenameFailure::targetOccupied;
    case FileRenameEffectOutcome::sourceIdentityChanged: return FileRenameFailure::sourceIdentityChanged;
    case FileRenameEffectOutcome::sourceIdentityUnverifiable: return FileRenameFailure::sourceIdentityUnverifiable;
    case FileRenameEffectOutcome::permissionDenied: return FileRenameFailure::permissionDenied;
    case FileRenameEffectOutcome::readOnlyVolume: return FileRenameFailure::readOnlyVolume;
    case FileRenameEffectOutcome::diskFull: return FileRenameFailure::diskFull;
    case FileRenameEffectOutcome::capabilityLimited: return FileRenameFailure::capabilityLimited;
    }
    return FileRenameFailure::ioFailure;
}

using ReasonCase = FileRenameRecoveryReason::Case;

FileRenameRecoveryReason FileRenameRecoveryReason::stagingCreationUncertain(FileRenameFailure failure) {
    return {ReasonCase::stagingCreationUncertain, failure};
}
FileRenameRecoveryReason FileRenameRecoveryReason::commitUncertain(FileRenameFailure failure) {
    return {ReasonCase::commitUncertain, failure};
}
FileRenameRecoveryReason FileRenameRecoveryReason::stagingReclaimFailed(FileRenameFailure failure) {
    return {ReasonCase::stagingReclaimFailed, failure};
}
FileRenameRecoveryReason FileRenameRecoveryReason::sourceRemovalFailed(FileRenameFailure failure) {
    return {ReasonCase::sourceRemovalFailed, failure};
}

FileRenameRecoveryReason FileRenameRecoveryReason::of(Case kind) {
    switch (kind) {
    case ReasonCase::stagingCreationUncertain:
    case ReasonCase::commitUncertain:
    case ReasonCase::stagingReclaimFailed:
    case ReasonCase::sourceRemovalFailed:
        // These four always say what the step reported; without it the step is unknown.
        return {kind, FileRenameFailure::ioFailure};
    default: return {kind, std::nullopt};
    }
}

std::string_view FileRenameRecoveryReason::code() const {
    switch (m_kind) {
    case ReasonCase::stagingCreationUncertain: return "staging-creation-uncertain";
    case ReasonCase::commitUncertain: return "commit-uncertain";
    case ReasonCase::stagingReclaimFailed: return "staging-reclaim-failed";
    case ReasonCase::sourceRemovalFailed: return "source-removal-failed";
    case ReasonCase::authorizationItemMismatch: return "authorization-item-mismatch";
    case ReasonCase::registeredStagingMissing: return "registered-staging-missing";
    case ReasonCase::stagingIdentityChanged: return "staging-identity-changed";
    case ReasonCase::stagingContentChanged: return "staging-content-changed";
    case ReasonCase::stagingVolumeChanged: return "staging-volume-changed";
    case ReasonCase::finalTargetMissing: return "final-target-missing";
    case ReasonCase::finalIdentityChanged: return "final-identity-changed";
    case ReasonCase::finalContentChanged: return "final-content-changed";
    case ReasonCase::finalVolumeChanged: return "final-volume-changed";
    case ReasonCase::registrationMismatch: return "registration-mismatch";
    }
    return "recovery-required";
}

FileRenameExecutionResult FileRenameExecutionResult::committed(StableFileIdentity finalIdentity) {
    FileRenameExecutionResult result(Case::committed);
    result.m_finalIdentity = std::move(finalIdentity);
    return result;
}

FileRenameExecutionResult FileRenameExecutionResult::failed(FileRenameFailure failure) {
    FileRenameExecutionResult result(Case::failed);
    result.m_failure = failure;
    return result;
}

FileRenameExecutionResult FileRenameExecutionResult::recoveryRequired(FileRenameRecoveryReason reason) {
    FileRenameExecutionResult result(Case::recoveryRequired);
    result.m_reason = reason;
    return result;
}

FileRenameExecutionResult FileRenameExecutionResult::ignoredUnregisteredResidue() {
    return FileRenameExecutionResult(Case::ignoredUnregisteredResidue);
}

std::string FileRenameExecutionResult::description() const {
    switch (m_kind) {
    case Case::committed: return "committed";
    case Case::failed: return "failed(" + std::string(BatchRenameCore::rawValue(*m_failure)) + ")";
    case Case::recoveryRequired: {
        std::string text = "recovery-required(" + std::string(m_reason->code());
        if (m_reason->failure()) text += ":" + std::string(BatchRenameCore::rawValue(*m_reason->failure()));
        return text + ")";
    }
    case Case::ignoredUnregisteredResidue: return "ignored-unregistered-residue";
    }
    return "unknown";
}

FileRenameStageResult FileRenameStageResult::staged(BatchRenameCore::JournalOwnedArtifactV1 artifact) {
    FileRenameStageResult result;
    result.m_artifact = std::move(artifact);
    return result;
}

FileRenameStageResult FileRenameStageResult::recoveryRequired(FileRenameRecoveryReason reason) {
    FileRenameStageResult result;
    result.m_reason = reason;
    return result;
}

} // namespace LQBatchRename::Infrastructure
