/*
 * Runs a planned rename as a no-op, as one atomic move, or in two staged halves. The first half
 * registers the staging file in the journal, creates it and verifies it. The second half inspects
 * it again, obtains the reclaim authorization, commits, checks the target, reclaims and records,
 * and for a cross-volume copy removes the source last. `recover` enters the second half directly
 * from a saved registration. The order matters: each step leaves enough on disk or in the journal
 * to explain an interruption after it.
 */
#include "Infrastructure/FileSystem/FileRenameExecutor.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/NoOverwriteMoveNames.h"
#include "Packages/Support/UnicodeText.h"

#include <cassert>
#include <exception>
#include <utility>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JournalOwnedArtifactV1;
using BatchRenameCore::JournalSideEffectAuthorizationV1;
using Mode = FileRenameTransferMode;
using Reason = FileRenameRecoveryReason;
using ReasonCase = FileRenameRecoveryReason::Case;
using Result = FileRenameExecutionResult;

namespace {

// The modes that need a staging descriptor in the plan; `stage` turns down the others.
bool isStagedMode(Mode mode) { return mode == Mode::sameVolumeStaged || mode == Mode::crossVolumeCopyVerifyCommit; }

// The staging path is checked only if the plan has one, since an atomic plan can do without it.
bool pathsAreUTF8(const FileRenameExecutionPlan& plan) {
    using BatchRenameCore::UnicodeText::isValidUTF8;
    return isValidUTF8(plan.source.url) && isValidUTF8(plan.targetURL) &&
           (!plan.staging || isValidUTF8(plan.staging->url));
}

// Meant for kinds without a payload; a kind that needs a failure would get `ioFailure` from
// `Reason::of`.
Result recovery(ReasonCase kind) { return Result::recoveryRequired(Reason::of(kind)); }

} // namespace

FileRenameExecutor::FileRenameExecutor(std::shared_ptr<const NoOverwriteFileSystemEffecting> atomicMove,
                                       std::shared_ptr<FileRenameStagingEffecting> stagingEffect,
                                       std::shared_ptr<FileRenameJournalManaging> journal)
    : m_atomicMove(std::move(atomicMove)), m_stagingEffect(std::move(stagingEffect)), m_journal(std::move(journal)) {
    // The methods dereference the ports without checking again, and this assertion runs only in
    // builds without NDEBUG, so the caller has to supply all three.
    assert(m_atomicMove && m_stagingEffect && m_journal);
}

FileRenameExecutionResult FileRenameExecutor::execute(const FileRenameExecutionPlan& plan,
                                                      const JournalSideEffectAuthorizationV1& authorization,
                                                      std::int64_t timestamp) const {
    // Comes first, so even a no-op needs an authorization for its own item.
    if (authorization.itemID != plan.itemID) return recovery(ReasonCase::authorizationItemMismatch);
    // Reports the identity the plan expected, without looking at the disk. The path check comes
    // later, so it does not apply to a no-op.
    if (plan.transferMode == Mode::noOp) return Result::committed(plan.expectedSourceIdentity);
    // Refused before any port is called: nothing is registered, nothing is touched.
    if (!pathsAreUTF8(plan)) return Result::failed(FileRenameFailure::nameNotValidUTF8);

    // This path uses neither the journal's staging calls nor the staging effect.
    if (plan.transferMode == Mode::sameVolumeAtomic) return executeAtomic(plan);

    // A mode that is not staged, or a plan without a descriptor, comes back from `stage` as
    // `registrationMismatch`. An error thrown by the registration leaves `execute` unchanged.
    const FileRenameStageResult staged = stage(plan, authorization, timestamp);
    if (staged.reason()) return Result::recoveryRequired(*staged.reason());
    return commitRegisteredStaging(plan, *staged.stagedArtifact(), timestamp);
}

// Maps the move's outcome from certain to uncertain: moved, landed with a doubt, refused with a
// known cause, and finally unknown. Only the refusals become `failed`.
FileRenameExecutionResult FileRenameExecutor::executeAtomic(const FileRenameExecutionPlan& plan) const {
    const NoOverwriteMoveRequest request{
        .source = plan.source,
        .targetURL = plan.targetURL,
        .expectedSourceIdentity = plan.expectedSourceIdentity,
        .policy = ConflictPolicy::noOverwrite,
        .requestID = plan.requestID,
        .itemID = plan.itemID,
        .operation = BatchRenameCore::RenameDiagnosticOperationV1::fileRename,
    };
    // Declared outside the `try` so that it outlives it; it is always engaged afterwards, because
    // the handler returns.
    std::optional<NoOverwriteMoveOutcome> moved;
    try {
        moved = m_atomicMove->move(request);
    } catch (const std::exception&) {
        // Whether the rename happened is not known: never a failure that invites a retry.
        return Result::recoveryRequired(Reason::commitUncertain(FileRenameFailure::capabilityLimited));
    }

    using Case = NoOverwriteMoveOutcome::Case;
    if (moved->kind() == Case::moved) return Result::committed(*moved->movedIdentity());
    // Must stay ahead of the failure branches: an outcome that landed without being a plain
    // `moved` would otherwise be reported as a failure while the file is already at the target.
    if (moved->landed()) return recovery(ReasonCase::finalIdentityChanged);
    // The code text is matched against the raw values of `FileRenameFailure`: "source-locked"
    // becomes `sourceLocked`, and a text with no match becomes `ioFailure`.
    if (moved->kind() == Case::operationFailed)
        return Result::failed(
            BatchRenameCore::fromRawValue<FileRenameFailure>(moved->code()).value_or(FileRenameFailure::ioFailure));
    if (const auto failure = namesOf(moved->kind()).fileRenameFailure) return Result::failed(*failure);
    // An outcome this build does not know: it may have landed.
    return Result::recoveryRequired(Reason::commitUncertain(FileRenameFailure::capabilityLimited));
}

// Dereferences `plan.staging`, so callers check it first. The request depends on the plan alone,
// so `recover` addresses the same staging file as the interrupted run did.
FileRenameStagingRequest FileRenameExecutor::stagingRequest(const FileRenameExecutionPlan& plan) {
    return FileRenameStagingRequest{
        .itemID = plan.itemID,
        .source = plan.source,
        .expectedSourceIdentity = plan.expectedSourceIdentity,
        .staging = *plan.staging,
        .expectedContentDigest = plan.expectedContentDigest,
        .origin = plan.transferMode == Mode::sameVolumeStaged ? FileRenameStagingOrigin::atomicMove
                                                              : FileRenameStagingOrigin::copy,
    };
}

FileRenameStageResult FileRenameExecutor::stage(const FileRenameExecutionPlan& plan,
                                                const JournalSideEffectAuthorizationV1& authorization,
                                                std::int64_t timestamp) const {
    // Repeated from `execute` because `stage` is public and can be called on its own.
    if (authorization.itemID != plan.itemID)
        return FileRenameStageResult::recoveryRequired(Reason::of(ReasonCase::authorizationItemMismatch));
    if (!plan.staging || !isStagedMode(plan.transferMode))
        return FileRenameStageResult::recoveryRequired(Reason::of(ReasonCase::registrationMismatch));
    // Thrown because a stage result can hold only an artifact or a recovery reason, and nothing
    // here needs recovery. Through `execute` this is not reached, as the same check has passed
    // there.
    if (!pathsAreUTF8(plan)) throw FileNameEncodingError{};

    const FileRenameStagingDescriptor& staging = *plan.staging;
    // Validation errors of the artifact and errors of the registration pass on: nothing exists yet.
    const JournalOwnedArtifactV1 artifact = JournalOwnedArtifactV1::make(
        authorization.journalID, staging.artifactID, staging.relativePath,
        BatchRenameCore::JournalArtifactKindV1::stagingFile, staging.ownershipIdentity, plan.expectedContentDigest);
    // Must precede the creation. If the process stops in between, the journal names a file that
    // may not exist, which `recover` can detect; the other way round, a file would exist that
    // `recover` ignores as unregistered.
    m_journal->fileRenameRegisterStaging(artifact, timestamp);

    const FileRenameStagingRequest request = stagingRequest(plan);
    // This starting value is not read: the call below either replaces it or leaves the function.
    FileRenameEffectOutcome created = FileRenameEffectOutcome::capabilityLimited;
    try {
        created = m_stagingEffect->createStaging(request);
    } catch (const std::exception&) {
        return FileRenameStageResult::recoveryRequired(Reason::stagingCreationUncertain(FileRenameFailure::ioFailure));
    }
    // Even a definite answer such as `diskFull` is uncertain here, since part of a copy may exist.
    // The registration therefore stays and the result reads
    // "recovery-required(staging-creation-uncertain:disk-full)".
    if (const auto failure = failureFor(created))
        return FileRenameStageResult::recoveryRequired(Reason::stagingCreationUncertain(*failure));

    std::optional<FileRenameArtifactSnapshot> snapshot;
    try {
        snapshot = m_stagingEffect->inspectStaging(request);
    } catch (const std::exception&) {
        // The staging file exists (for a same-volume plan it holds the source) but cannot be
        // proven to be ours.
        return FileRenameStageResult::recoveryRequired(Reason::of(ReasonCase::stagingIdentityChanged));
    }
    // Creation reported success, yet nothing lies at the staging location.
    if (!snapshot) return FileRenameStageResult::recoveryRequired(Reason::of(ReasonCase::registeredStagingMissing));
    if (const auto reason = validate(*snapshot, plan, false)) return FileRenameStageResult::recoveryRequired(*reason);
    return FileRenameStageResult::staged(artifact);
}

// Returns nothing when the snapshot matches the plan, otherwise the first mismatch in the order
// ownership, content, volume. A file with a foreign mark and a different digest is thus reported
// as an identity change. `isFinal` only selects which family of reasons is used.
std::optional<FileRenameRecoveryReason> FileRenameExecutor::validate(const FileRenameArtifactSnapshot& snapshot,
                                                                     const FileRenameExecutionPlan& plan, bool isFinal) {
    if (!plan.staging || snapshot.ownershipIdentity != plan.staging->ownershipIdentity)
        return Reason::of(isFinal ? ReasonCase::finalIdentityChanged : ReasonCase::stagingIdentityChanged);
    if (snapshot.contentDigest != plan.expectedContentDigest)
        return Reason::of(isFinal ? ReasonCase::finalContentChanged : ReasonCase::stagingContentChanged);
    const StableFileIdentity& identity = snapshot.fileIdentity;
    // Both the staging and the final file must be on the target volume, also when the source is on
    // another one. An unknown volume or missing stable evidence counts as a volume change too,
    // because neither proves the file's place.
    if (identity.volume && *identity.volume == plan.targetVolumeIdentity && identity.hasStableResourceEvidence())
        return std::nullopt;
    return Reason::of(isFinal ? ReasonCase::finalVolumeChanged : ReasonCase::stagingVolumeChanged);
}

// The second half of a staged rename, shared by `execute` and `recover`. It relies on the disk as
// inspected now, not on what an earlier step reported.
FileRenameExecutionResult FileRenameExecutor::commitRegisteredStaging(const FileRenameExecutionPlan& plan,
                                                                      const JournalOwnedArtifactV1& registeredArtifact,
                                                                      std::int64_t timestamp) const {
    // Also guards the dereferences of `plan.staging` below and in `stagingRequest`.
    if (!plan.staging || registeredArtifact.artifactID != plan.staging->artifactID)
        return recovery(ReasonCase::registrationMismatch);
    const FileRenameStagingDescriptor& staging = *plan.staging;
    const FileRenameStagingRequest request = stagingRequest(plan);
    // Decides two things below: whether a refused commit can end as a clean failure, and whether a
    // source is left to remove.
    const bool crossVolume = plan.transferMode == Mode::crossVolumeCopyVerifyCommit;

    std::optional<FileRenameArtifactSnapshot> stagingSnapshot;
    try {
        // Inspected again although `stage` did so, because `recover` arrives without that step and
        // the journal needs current evidence for its authorization.
        stagingSnapshot = m_stagingEffect->inspectStaging(request);
    } catch (const std::exception&) {
        return recovery(ReasonCase::stagingIdentityChanged);
    }
    // Ends before the target is inspected, so a `recover` after a commit that already moved the
    // staging file also gets this reason.
    if (!stagingSnapshot) return recovery(ReasonCase::registeredStagingMissing);
    if (const auto reason = validate(*stagingSnapshot, plan, false)) return Result::recoveryRequired(*reason);

    // Asked before anything is committed; a refusal passes on and leaves the verified staging
    // file in place and registered.
    const BatchRenameCore::JournalCleanupAuthorizationV1 authorization = m_journal->fileRenameAuthorizeStagingReclaim(
        staging.artifactID, BatchRenameCore::JournalArtifactEvidenceV1{
                                .currentIdentity = stagingSnapshot->ownershipIdentity,
                                .currentContentDigest = stagingSnapshot->contentDigest,
                                .isDirectoryEmpty = std::nullopt,
                            });

    const FileRenameStagingCommitRequest commitRequest{
        .itemID = plan.itemID,
        .staging = staging,
        .targetURL = plan.targetURL,
        .expectedContentDigest = plan.expectedContentDigest,
        .targetVolumeIdentity = plan.targetVolumeIdentity,
    };
    // A commit that throws may or may not have landed; the inspection of the target decides.
    FileRenameEffectOutcome committed = FileRenameEffectOutcome::capabilityLimited;
    // Empty after the commit means that it reported success.
    std::optional<FileRenameFailure> commitFailure;
    try {
        committed = m_stagingEffect->commitStagingNoOverwrite(commitRequest);
        commitFailure = failureFor(committed);
    } catch (const std::exception&) {
        commitFailure = FileRenameFailure::ioFailure;
    }

    std::optional<FileRenameArtifactSnapshot> finalSnapshot;
    try {
        // Runs after a refused or throwing commit as well. If the inspection itself throws, the
        // commit's own failure is the better reason, when there is one.
        finalSnapshot = m_stagingEffect->inspectFinal(commitRequest);
    } catch (const std::exception&) {
        if (commitFailure) return Result::recoveryRequired(Reason::commitUncertain(*commitFailure));
        return recovery(ReasonCase::finalIdentityChanged);
    }

    // Empty means reclaimed. A staging location already emptied by the commit fits too, since
    // success only promises that nothing remains there.
    const auto reclaim = [&]() -> std::optional<FileRenameFailure> {
        try {
            return failureFor(m_stagingEffect->reclaimStaging(request, authorization));
        } catch (const std::exception&) {
            return FileRenameFailure::ioFailure;
        }
    };

    // After a refused commit, an object at the target that does not carry this rename's mark is
    // someone else's: it shows that the target was taken, not that the commit landed.
    const bool oursAtTarget =
        finalSnapshot && plan.staging && finalSnapshot->ownershipIdentity == plan.staging->ownershipIdentity;
    // If the commit threw but the target carries our mark, it did land and the normal path
    // continues, possibly to `committed`. If a foreign file caused `targetOccupied`, this branch
    // is taken.
    if (commitFailure && !oursAtTarget) {
        // On the same volume the source was moved into the staging file, so reclaiming it would
        // delete the user's file. It stays in place and registered.
        if (!crossVolume) return Result::recoveryRequired(Reason::commitUncertain(*commitFailure));
        // Nothing landed and the source was never touched: give the copy back and fail cleanly.
        if (const auto reclaimFailure = reclaim())
            return Result::recoveryRequired(Reason::stagingReclaimFailed(*reclaimFailure));
        // Recorded only after the reclaim succeeded, so the journal does not drop the registration
        // of a file that still exists.
        m_journal->fileRenameRecordStagingReclaimed(authorization, timestamp);
        return Result::failed(*commitFailure);
    }
    // From here on the file lies at the target, or something does: no outcome below is a failure.
    if (!finalSnapshot) return recovery(ReasonCase::finalTargetMissing);
    // Also catches a commit that reported success while the target carries another mark. Returning
    // here skips the reclaim, so the registration is kept.
    if (const auto reason = validate(*finalSnapshot, plan, true)) return Result::recoveryRequired(*reason);

    if (const auto reclaimFailure = reclaim())
        return Result::recoveryRequired(Reason::stagingReclaimFailed(*reclaimFailure));
    // Unlike the record after a refused commit, an error here must not escape: the file has
    // landed, and a caller could take the exception for a failed rename.
    try {
        m_journal->fileRenameRecordStagingReclaimed(authorization, timestamp);
    } catch (const std::exception&) {
        // The staging file is gone on disk but still registered; the final file is in place.
        return Result::recoveryRequired(Reason::stagingReclaimFailed(FileRenameFailure::ioFailure));
    }

    // The last step, so the source is deleted only once the copy at the target is verified. If
    // removal fails, the verified copy remains and the result is `recoveryRequired`, although the
    // staging reclaim is already recorded.
    if (crossVolume) {
        std::optional<FileRenameFailure> removalFailure;
        try {
            removalFailure = failureFor(m_stagingEffect->removeSource(FileRenameSourceRemovalRequest{
                .source = plan.source, .expectedSourceIdentity = plan.expectedSourceIdentity}));
        } catch (const std::exception&) {
            removalFailure = FileRenameFailure::ioFailure;
        }
        if (removalFailure) return Result::recoveryRequired(Reason::sourceRemovalFailed(*removalFailure));
    }
    // The identity comes from the target inspection, not from the plan: after a cross-volume copy
    // the target is a different file object from the source.
    return Result::committed(finalSnapshot->fileIdentity);
}

FileRenameExecutionResult FileRenameExecutor::recover(const FileRenameExecutionPlan& plan,
                                                      const std::optional<JournalOwnedArtifactV1>& registeredArtifact,
                                                      std::int64_t timestamp) const {
    if (!registeredArtifact) return Result::ignoredUnregisteredResidue();
    const JournalOwnedArtifactV1& artifact = *registeredArtifact;
    // Compares more than the commit half, which looks only at the artifact ID: path, ownership
    // mark and digest must match the plan too. A registration without a digest is a mismatch, and
    // testing that first keeps the dereference valid.
    if (!plan.staging || artifact.artifactID != plan.staging->artifactID ||
        artifact.relativePath != plan.staging->relativePath ||
        artifact.capturedIdentity != plan.staging->ownershipIdentity || !artifact.expectedContentDigest ||
        *artifact.expectedContentDigest != plan.expectedContentDigest)
        return recovery(ReasonCase::registrationMismatch);
    // Nothing is created anew. A copy cut short by the interruption fails the digest comparison in
    // `validate` and ends as `stagingContentChanged`, provided its mark matches.
    return commitRegisteredStaging(plan, artifact, timestamp);
}

} // namespace LQBatchRename::Infrastructure
