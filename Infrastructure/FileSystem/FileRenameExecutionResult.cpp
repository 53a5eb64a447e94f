/*
 * Builds the values that tell how a rename ended and turns them into text for codes and logs. An
 * effect outcome first passes through `failureFor`, where an empty result means success. A failure
 * then travels alone in a `failed` result, or inside a recovery reason that names the step it came
 * from. The factories set the kind together with its payload and leave the other optionals empty,
 * so a reader looks at the kind, or at the optional itself, before dereferencing.
 */
#include "Infrastructure/FileSystem/FileRenameExecutionResult.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace LQBatchRename::Infrastructure {

// Callers test the returned optional directly: engaged means the step did not succeed. The switch
// has no `default`, so a compiler that warns about unhandled enumerators can point here when one
// is added.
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
    // Reached only by a value outside the enumerators. It counts as a failure, because an empty
    // result would tell the caller that the step succeeded.
    return FileRenameFailure::ioFailure;
}

using ReasonCase = FileRenameRecoveryReason::Case;

// This factory and the next three keep the failure the step reported, so a log can show both the
// step and its cause.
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

// Gives each kind a consistent payload even if a caller passes one that needs a failure:
// `of(commitUncertain)` equals `commitUncertain(ioFailure)`. For the kinds under `default` the
// failure stays empty, and `description()` then prints no colon part.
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

namespace {

// The array size is deduced from the rows, so a new reason needs a new row here and no count to
// adjust.
constexpr std::array kFileRenameRecoveryReasonCodes{
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::stagingCreationUncertain, "staging-creation-uncertain"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::commitUncertain, "commit-uncertain"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::stagingReclaimFailed, "staging-reclaim-failed"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::sourceRemovalFailed, "source-removal-failed"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::authorizationItemMismatch, "authorization-item-mismatch"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::registeredStagingMissing, "registered-staging-missing"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::stagingIdentityChanged, "staging-identity-changed"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::stagingContentChanged, "staging-content-changed"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::stagingVolumeChanged, "staging-volume-changed"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::finalTargetMissing, "final-target-missing"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::finalIdentityChanged, "final-identity-changed"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::finalContentChanged, "final-content-changed"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::finalVolumeChanged, "final-volume-changed"},
    BatchRenameCore::CaseText{FileRenameRecoveryReason::Case::registrationMismatch, "registration-mismatch"},
};
// Evaluated at compile time, so a table that does not pass the check stops the build instead of
// giving a wrong code at run time.
static_assert(BatchRenameCore::hasEachCaseOnce(kFileRenameRecoveryReasonCodes));

} // namespace

// Looks up the kind alone: `commitUncertain(diskFull)` and `commitUncertain(ioFailure)` share the
// code "commit-uncertain", although `==` tells them apart.
std::string_view FileRenameRecoveryReason::code() const {
    return BatchRenameCore::caseText(kFileRenameRecoveryReasonCodes, m_kind, "recovery-required");
}

// The private constructor sets only the kind; each factory adds its own payload. That pairing is
// what lets `description()` dereference without checking.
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

// Dereferences `m_failure` and `m_reason` by kind alone, relying on the factories having filled
// them. `sourceRemovalFailed(permissionDenied)` gives
// "recovery-required(source-removal-failed:rename-permission-denied)", while
// `of(finalTargetMissing)` gives "recovery-required(final-target-missing)".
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

// Exactly one of artifact and reason is set by the two factories, so a caller that finds no reason
// may dereference the artifact, as `execute` does.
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
