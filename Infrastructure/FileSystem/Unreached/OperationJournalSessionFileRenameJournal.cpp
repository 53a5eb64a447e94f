/*
 * Hands staging-file bookkeeping to a shared operation journal session and keeps nothing besides
 * that pointer. Recording a reclaim takes a cleanup authorization, the type the authorize call
 * returns, so authorizing comes first.
 */
#include "Infrastructure/FileSystem/Unreached/OperationJournalSessionFileRenameJournal.h"

#include <cassert>
#include <utility>

namespace LQBatchRename::Infrastructure {

OperationJournalSessionFileRenameJournal::OperationJournalSessionFileRenameJournal(
    std::shared_ptr<BatchRenameCore::OperationJournalSession> session)
    : m_session(std::move(session)) {
    // Tests the member because `session` has already been moved from. With NDEBUG defined nothing
    // is checked, so callers must keep the non-null rule themselves.
    assert(m_session);
}

void OperationJournalSessionFileRenameJournal::fileRenameRegisterStaging(
    const BatchRenameCore::JournalOwnedArtifactV1& artifact, std::int64_t timestamp) {
    m_session->registerOwnedArtifact(artifact, timestamp);
}

BatchRenameCore::JournalCleanupAuthorizationV1 OperationJournalSessionFileRenameJournal::fileRenameAuthorizeStagingReclaim(
    const std::string& artifactID, const BatchRenameCore::JournalArtifactEvidenceV1& evidence) {
    return m_session->authorizeCleanup(artifactID, evidence);
}

void OperationJournalSessionFileRenameJournal::fileRenameRecordStagingReclaimed(
    const BatchRenameCore::JournalCleanupAuthorizationV1& authorization, std::int64_t timestamp) {
    m_session->recordArtifactReclaimed(authorization, timestamp);
}

} // namespace LQBatchRename::Infrastructure
