#pragma once

#include "Infrastructure/FileSystem/FileRenameExecutionPlan.h"
#include "Infrastructure/FileSystem/FileRenameExecutionResult.h"
#include "Infrastructure/FileSystem/FileRenameStaging.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace LQBatchRename::Infrastructure {

// Carries out one planned file rename as the side effect of a journaled item, after the item's
// executing record is durable. Every uncertainty ends in `recoveryRequired` with the step's
// reason rather than in a guess; a staging file is reclaimed only under the journal's
// authorization, and its registration outlives every outcome except a recorded reclaim.
//
// Errors of the ports pass through unchanged only while nothing may have landed: the
// registration, the reclaim authorization before the commit, and the reclaim record after a
// refused cross-volume commit (the source untouched, the target not ours). From the creation of the
// staging file on, an error of a port becomes `recoveryRequired` with the reason of its step, so
// a move or copy that may have landed is never reported as a failure (which would invite a retry).
// An error of the atomic move becomes `recoveryRequired(commitUncertain(capabilityLimited))`.
// After a refused commit, an object at the target without this rename's ownership mark counts
// as "no final file": the target was taken, the commit did not land.
//
// Holds no mutable state; calls are independent and may run on any thread, as far as the ports
// allow it. Writes no log, emits no diagnostic event, retries nothing.
class FileRenameExecutor {
public:
    // None of the ports may be null.
    FileRenameExecutor(std::shared_ptr<const NoOverwriteFileSystemEffecting> atomicMove,
                       std::shared_ptr<FileRenameStagingEffecting> stagingEffect,
                       std::shared_ptr<FileRenameJournalManaging> journal);

    FileRenameExecutionResult execute(const FileRenameExecutionPlan& plan,
                                      const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization,
                                      std::int64_t timestamp) const;

    // The first half of a staged rename: registers, creates and verifies the staging file.
    FileRenameStageResult stage(const FileRenameExecutionPlan& plan,
                                const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization,
                                std::int64_t timestamp) const;

    // Resumes an interrupted staged rename from the registration the journal still holds.
    // Without one, whatever lies at the staging location is not ours and is left alone.
    FileRenameExecutionResult recover(const FileRenameExecutionPlan& plan,
                                      const std::optional<BatchRenameCore::JournalOwnedArtifactV1>& registeredArtifact,
                                      std::int64_t timestamp) const;

private:
    FileRenameExecutionResult executeAtomic(const FileRenameExecutionPlan& plan) const;
    FileRenameExecutionResult commitRegisteredStaging(const FileRenameExecutionPlan& plan,
                                                      const BatchRenameCore::JournalOwnedArtifactV1& registeredArtifact,
                                                      std::int64_t timestamp) const;
    static FileRenameStagingRequest stagingRequest(const FileRenameExecutionPlan& plan);
    static std::optional<FileRenameRecoveryReason> validate(const FileRenameArtifactSnapshot& snapshot,
                                                            const FileRenameExecutionPlan& plan, bool isFinal);

    std::shared_ptr<const NoOverwriteFileSystemEffecting> m_atomicMove;
    std::shared_ptr<FileRenameStagingEffecting> m_stagingEffect;
    std::shared_ptr<FileRenameJournalManaging> m_journal;
};

} // namespace LQBatchRename::Infrastructure
