#pragma once

#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Infrastructure/FileSystem/FileRenameExecutionResult.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename {

namespace Infrastructure {
class FileIdentityReading;
class FileSystemCalling;
class FileRenameExecutor;
class NoOverwriteFileSystemEffecting;
class FoundationOperationRecoveryEvidenceStoreV1;
class VolumeCapabilityProbing;
} // namespace Infrastructure

// The item adapter of the "rename-file" operation. For one plan item it finds the item prepared
// at preview, re-opens the source (and the destination folder, when the item has a grant for it)
// through the access coordinator, checks that the source is still the same file with the same
// content, decides the target under the item's conflict policy, makes the relaunch evidence
// durable, and only then acts: a rename in place through the file rename executor, a no-overwrite
// move, or a verified copy. Where the file ended up is written back into the prepared item for
// undo and redo.
//
// A failure of one item is data: state failed with a kebab-case code and the retry flag. A
// rename, move or copy that has taken effect is never reported as a plain failure, and never as
// retryable: when what happened after it cannot be verified (the identity at the target, a folder
// sync) the item fails with a "recovery-required-…" code, not retryable, and its target is
// written back all the same.
//
// Copies share the item store, the evidence store and the per-request caches (free-name search).
// The engine calls it for one item of a request at a time; different requests may run at once.
class FileRenameBatchExecutionAdapterV1 final : public BatchRenameCore::BatchExecutionItemAdaptingV1 {
public:
    // What the adapter reaches besides its named collaborators. Absent members but `calls` take
    // the Linux adapters and the system clock; `calls` is required.
    struct Environment {
        std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader;
        // Asked whether a target name that resolves to the source itself is the same name in
        // another case (a case-only rename on a volume that folds case).
        std::shared_ptr<const Infrastructure::VolumeCapabilityProbing> caseProbe;
        // Milliseconds since 1970 for the file rename executor.
        std::function<std::int64_t()> nowMilliseconds;
        // The calls that digest the source, look at the target and copy; never null.
        Infrastructure::FileSystemCalling* calls;
        // The move that renames each item without replacing anything; never null (the
        // composition chooses it, over the same calls).
        std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> renameEffect;
    };

    // `recoveryEvidenceStore` may be null: then no evidence is written.
    FileRenameBatchExecutionAdapterV1(
        std::shared_ptr<FileRenamePreparedItemStoreV1> itemStore,
        std::shared_ptr<Infrastructure::FoundationOperationRecoveryEvidenceStoreV1> recoveryEvidenceStore,
        Infrastructure::FileAccessCoordinator accessCoordinator, BatchRenameCore::RenameDiagnosticsV1 diagnostics,
        Environment environment);

    // Answers committed or failed. Throws what it cannot classify: errors of the bookmark
    // resolver, of a content digest, of reading the target folder's identity, of the evidence
    // store (the effect then does not run; a failed write ends the batch, see
    // persistRelaunchEvidence) and of the in-place executor.
    BatchRenameCore::CoordinatorItemExecutionV1
    execute(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanItemV1& item,
            const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization) override;

    // The kebab-case name of a recovery reason ("registration-mismatch", ...), without the
    // failure some reasons carry.
    static std::string recoveryCode(const Infrastructure::FileRenameRecoveryReason& reason);

private:
    struct Call;
    struct RequestCaches;

    BatchRenameCore::CoordinatorItemExecutionV1 executeAuthorized(Call& call,
                                                                  const Infrastructure::AuthorizedFileResource& source,
                                                                  const std::optional<std::string>& destinationURL) const;
    BatchRenameCore::CoordinatorItemExecutionV1 renameInPlace(Call& call,
                                                              const Infrastructure::AuthorizedFileResource& source,
                                                              const std::string& target,
                                                              const Infrastructure::StableFileIdentity& parent) const;
    BatchRenameCore::CoordinatorItemExecutionV1 moveToFolder(Call& call,
                                                             const Infrastructure::AuthorizedFileResource& source,
                                                             const std::string& target) const;
    BatchRenameCore::CoordinatorItemExecutionV1 copyToFolder(Call& call,
                                                             const Infrastructure::AuthorizedFileResource& source,
                                                             const std::string& target) const;
    // The effect has landed at `target`: committed when the identity there is the expected one,
    // else failed "recovery-required-<reasonCode>" without retry. The target is written back in
    // both cases.
    BatchRenameCore::CoordinatorItemExecutionV1
    settleLanded(Call& call, const std::string& sourceURL, const std::string& target,
                 std::optional<Infrastructure::StableFileIdentity> observed, const std::string& reasonCode,
                 bool sourcePreserved) const;
    bool isOwnNameInAnotherCase(const Infrastructure::AuthorizedFileResource& source,
                                const std::string& target) const;

    std::shared_ptr<FileRenamePreparedItemStoreV1> m_itemStore;
    std::shared_ptr<Infrastructure::FoundationOperationRecoveryEvidenceStoreV1> m_recoveryEvidenceStore;
    Infrastructure::FileAccessCoordinator m_accessCoordinator;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    Environment m_environment;
    std::shared_ptr<RequestCaches> m_caches;
    // The in-place executor over `renameEffect`, built once.
    std::shared_ptr<const Infrastructure::FileRenameExecutor> m_inPlaceExecutor;
};

} // namespace LQBatchRename
