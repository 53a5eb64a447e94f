/*
 * Fills the staging ports of the rename executor with answers that do nothing. The effect half
 * reports a limited capability or finds no artifact, and the journal half throws, so a staged plan
 * can neither change the disk nor leave a journal record through them. Neither class holds state,
 * so the calls may come in any order.
 */
#include "App/Operation/FileRename/FailClosedFileRenameStagingV1.h"

#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionErrorV1.h"

namespace LQBatchRename {

using Infrastructure::FileRenameArtifactSnapshot;
using Infrastructure::FileRenameEffectOutcome;

namespace {
// Being noreturn lets the journal method that must return an authorization end in this call
// without a return statement.
[[noreturn]] void refuse() {
    throw BatchRenameCore::BatchExecutionErrorV1::unsupportedOperation(
        FailClosedFileRenameStagingJournalV1::refusedOperation);
}
} // namespace

FileRenameEffectOutcome FailClosedFileRenameStagingEffectV1::createStaging(const Infrastructure::FileRenameStagingRequest&) {
    return FileRenameEffectOutcome::capabilityLimited;
}

// Finding nothing agrees with createStaging, which never makes an artifact that could be found.
std::optional<FileRenameArtifactSnapshot>
FailClosedFileRenameStagingEffectV1::inspectStaging(const Infrastructure::FileRenameStagingRequest&) {
    return std::nullopt;
}

FileRenameEffectOutcome
FailClosedFileRenameStagingEffectV1::commitStagingNoOverwrite(const Infrastructure::FileRenameStagingCommitRequest&) {
    return FileRenameEffectOutcome::capabilityLimited;
}

std::optional<FileRenameArtifactSnapshot>
FailClosedFileRenameStagingEffectV1::inspectFinal(const Infrastructure::FileRenameStagingCommitRequest&) {
    return std::nullopt;
}

FileRenameEffectOutcome
FailClosedFileRenameStagingEffectV1::reclaimStaging(const Infrastructure::FileRenameStagingRequest&,
                                                    const BatchRenameCore::JournalCleanupAuthorizationV1&) {
    return FileRenameEffectOutcome::capabilityLimited;
}

// Answers without looking at the request, so the source stays where it is.
FileRenameEffectOutcome
FailClosedFileRenameStagingEffectV1::removeSource(const Infrastructure::FileRenameSourceRemovalRequest&) {
    return FileRenameEffectOutcome::capabilityLimited;
}

void FailClosedFileRenameStagingJournalV1::fileRenameRegisterStaging(const BatchRenameCore::JournalOwnedArtifactV1&,
                                                                     std::int64_t) {
    refuse();
}

BatchRenameCore::JournalCleanupAuthorizationV1
FailClosedFileRenameStagingJournalV1::fileRenameAuthorizeStagingReclaim(const std::string&,
                                                                        const BatchRenameCore::JournalArtifactEvidenceV1&) {
    refuse();
}

void FailClosedFileRenameStagingJournalV1::fileRenameRecordStagingReclaimed(
    const BatchRenameCore::JournalCleanupAuthorizationV1&, std::int64_t) {
    refuse();
}

} // namespace LQBatchRename
