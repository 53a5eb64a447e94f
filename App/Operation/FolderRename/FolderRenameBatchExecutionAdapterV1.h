#pragma once

#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace BatchRenameCore {
class OperationJournalDurableStore;
}

namespace LQBatchRename {

namespace Infrastructure {
class FileBookmarking;
class FileIdentityReading;
class FileSystemCalling;
class NoOverwriteFileSystemEffecting;
class FoundationOperationRecoveryEvidenceStoreV1;
class SecurityScopeAccessing;
class VolumeCapabilityProbing;
} // namespace Infrastructure

// The execution engine's item adapter for folder renames (operation key "rename-folder"). One plan
// item is one folder, executed from the prepared item the folder planner stored:
//   - the folder is looked for where its grant resolves, where the renames of folders committed
//     earlier in the request have moved it (its live path), and where it was planned; the first
//     place whose identity is the planned one is used;
//   - in place, the folder is renamed by a fresh folder rename executor under a journal of its
//     own (staging name, then new name); into a destination folder it is moved without replacing
//     anything, or copied and verified;
//   - relaunch evidence is written before any change when an evidence store is configured;
//   - the outcome is committed back into the prepared-item store, where the live paths of later
//     folders and the folder undo read it.
//
// Live paths. The committed renames of each request are kept in an index per request, built from
// the store when the request's first item arrives and extended by each commit, so a request of
// n folders costs about n lookups of the depth of a path, not n² path comparisons. The index is
// a cache of the store: a dropped entry (at most `cachedRequestLimit` requests are kept) is built
// again from the store. Beside it each request keeps its free-name search, so that many folders
// taking numbered variants of one name cost linear work; a dropped search starts again from "(1)"
// and answers the same.
//
// Failures of one folder are returned as `failed` results with a stable code. Thrown errors are
// the evidence store's (a failed write ends the batch, see persistRelaunchEvidence), the copy-mode
// tree digest's and, after a failed grant, the bookmark error of the re-authorisation. A move or
// copy that has landed is never reported retryable: a copy published at its target that fails a
// later check fails "recovery-required-<reason>", and its target and the identity read there are
// written back like a commit.
//
// A value; copies share the store, the index cache and the ports. The engine may call it for
// different requests from different threads at once.
class FolderRenameBatchExecutionAdapterV1 final : public BatchRenameCore::BatchExecutionItemAdaptingV1 {
public:
    // What the adapter reads the disk and the clock with. standard(calls): the Linux readers,
    // probes and bookmarks and the system clock over `calls`. The constructor fills a null port but
    // `calls` from standard(calls); `calls` is required.
    struct Environment {
        std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader;
        std::shared_ptr<const Infrastructure::VolumeCapabilityProbing> capabilityProbe;
        std::shared_ptr<const Infrastructure::FileBookmarking> bookmarks;
        std::shared_ptr<const Infrastructure::SecurityScopeAccessing> scopeAccessor;
        std::function<std::int64_t()> nowMilliseconds; // since 1970, truncated toward zero
        // Whether anything is at a path, for the target and the free-name search.
        std::function<bool(const std::string&)> itemExists;
        // The calls that resolve and digest the folders and rename or copy them; never null.
        Infrastructure::FileSystemCalling* calls;
        // The move of a folder into another folder, without replacing anything; never null (the
        // composition chooses it, over the same calls).
        std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> renameEffect;

        // Everything but `renameEffect`, which the caller chooses.
        static Environment standard(Infrastructure::FileSystemCalling& calls);
    };

    static constexpr std::size_t cachedRequestLimit = 16;

    FolderRenameBatchExecutionAdapterV1(
        std::shared_ptr<FolderRenamePreparedItemStoreV1> itemStore,
        std::shared_ptr<BatchRenameCore::OperationJournalDurableStore> journalStore,
        std::shared_ptr<Infrastructure::FoundationOperationRecoveryEvidenceStoreV1> recoveryEvidenceStore,
        Infrastructure::FileAccessCoordinator accessCoordinator, BatchRenameCore::RenameDiagnosticsV1 diagnostics,
        Environment environment);

    // The authorization is accepted and not used: an in-place folder is journaled by its own
    // executor's journal.
    BatchRenameCore::CoordinatorItemExecutionV1 execute(const BatchRenameCore::OperationRequestV1& request,
                                                        const BatchRenameCore::BatchPlanItemV1& item,
                                                        const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization) override;

    const std::shared_ptr<FolderRenamePreparedItemStoreV1>& itemStore() const { return m_itemStore; }

private:
    struct ItemRun;
    class RequestCache;

    std::shared_ptr<FolderRenamePreparedItemStoreV1> m_itemStore;
    std::shared_ptr<BatchRenameCore::OperationJournalDurableStore> m_journalStore;
    std::shared_ptr<Infrastructure::FoundationOperationRecoveryEvidenceStoreV1> m_recoveryEvidenceStore;
    Infrastructure::FileAccessCoordinator m_accessCoordinator;
    BatchRenameCore::RenameDiagnosticsV1 m_diagnostics;
    Environment m_environment;
    std::shared_ptr<RequestCache> m_cache;
};

} // namespace LQBatchRename
