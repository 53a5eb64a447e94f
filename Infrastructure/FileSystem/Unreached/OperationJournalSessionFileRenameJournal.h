#pragma once

#include "Infrastructure/FileSystem/FileRenameStaging.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

// The operation journal session as the file rename executor's staging journal: three forwarding
// calls, answers and errors unchanged.
class OperationJournalSessionFileRenameJournal final : public FileRenameJournalManaging {
public:
    // `session` must not be null.
    explicit OperationJournalSessionFileRenameJournal(std::shared_ptr<BatchRenameCore::OperationJournalSession> session);

    // registerOwnedArtifact(artifact, at: timestamp).
    void fileRenameRegisterStaging(const BatchRenameCore::JournalOwnedArtifactV1& artifact,
                                   std::int64_t timestamp) override;
    // authorizeCleanup(artifactID, evidence).
    BatchRenameCore::JournalCleanupAuthorizationV1 fileRenameAuthorizeStagingReclaim(
        const std::string& artifactID, const BatchRenameCore::JournalArtifactEvidenceV1& evidence) override;
    // recordArtifactReclaimed(authorization, at: timestamp).
    void fileRenameRecordStagingReclaimed(const BatchRenameCore::JournalCleanupAuthorizationV1& authorization,
                                          std::int64_t timestamp) override;

private:
    std::shared_ptr<BatchRenameCore::OperationJournalSession> m_session;
};

} // namespace LQBatchRename::Infrastructure
