#include "App/Operation/FolderRename/FolderRenameBatchExecutionAdapterV1.h"

#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "App/Operation/Rename/FileProcessingConflictResolutionV1.h"
#include "App/Operation/FolderRename/FolderRenameLivePathV1.h"
#include "App/Operation/Rename/RelaunchEvidenceWritingV1.h"
#include "App/Operation/Rename/RenameIdentityTextV1.h"
#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FolderRenameExecutor.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Infrastructure/FileSystem/NoOverwriteMoveNames.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/VerifiedFileTransferV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"

#include <chrono>
#include <cassert>
#include <list>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::CoordinatorItemExecutionV1;
using BatchRenameCore::UUID;
using Item = FolderRenamePreparedItemStoreV1::Item;
using FolderRenameLivePathV1::RelocationIndex;

namespace {

CoordinatorItemExecutionV1 folderRenameBatchExecutionAdapterFailed(std::string code, bool retryEligible) {
    return CoordinatorItemExecutionV1::failed(std::move(code), retryEligible);
}

// The shared path forms, under the names the item run uses.
using ProcessingPaths::lastComponent;
constexpr auto parentPath = &ProcessingPaths::parent;
constexpr auto joined = &ProcessingPaths::appending;

std::string accessErrorCode(const FileAccessError& error) { return std::string(error.itemFailureCode()); }

// The code of a move into the destination folder that did not report `moved`: its transfer code.
std::string moveOutcomeCode(const NoOverwriteMoveOutcome& outcome) {
    return codeIn(outcome, &NoOverwriteMoveNames::transferCode);
}

std::int64_t systemNowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::string> stringField(const BatchRenameCore::BatchPlanItemV1& item, const std::string& key) {
    const std::optional<std::string_view> text = item.stringField(key);
    if (!text) return std::nullopt;
    return std::string(*text);
}

} // namespace

FolderRenameBatchExecutionAdapterV1::Environment FolderRenameBatchExecutionAdapterV1::Environment::standard(
    FileSystemCalling& calls) {
    auto reader = std::make_shared<LinuxFileIdentityReader>();
    return {reader,
            std::make_shared<LinuxVolumeCapabilityProbe>(),
            std::make_shared<LinuxFileBookmarks>(reader),
            std::make_shared<LinuxSecurityScopeAccessor>(),
            systemNowMilliseconds,
            FileProcessingConflictResolutionV1::existenceCheck(calls),
            &calls,
            nullptr};
}

// The relocation index of each recent request, least recently used first out.
class FolderRenameBatchExecutionAdapterV1::RequestCache {
public:
    // The canonical path rewritten through the request's committed renames. Builds the request's
    // index from the store when it is not cached.
    std::string relocatingCanonical(const UUID& requestID, const FolderRenamePreparedItemStoreV1& store,
                                    const std::string& canonicalPath, std::string_view excluding,
                                    FileSystemCalling& calls) {
        {
            std::scoped_lock lock(m_mutex);
            if (const auto found = m_entries.find(requestID); found != m_entries.end()) {
                touch(found->second);
                return found->second.index.relocatingCanonical(canonicalPath, excluding);
            }
        }
        // Built outside the lock: reading the store and resolving paths are calls out.
        RelocationIndex index = RelocationIndex::of(store.items(requestID), calls);
        std::scoped_lock lock(m_mutex);
        auto [entry, inserted] = m_entries.try_emplace(requestID);
        if (inserted) {
            entry->second.index = std::move(index);
            m_order.push_front(requestID);
            entry->second.position = m_order.begin();
            evict();
        } else {
            touch(entry->second);
        }
        return entry->second.index.relocatingCanonical(canonicalPath, excluding);
    }

    // The request's free-name search: the cached one, or a fresh one when the request is not
    // cached (it answers the same, only slower).
    std::shared_ptr<FileProcessingConflictResolutionV1::FreeNameSearch>
    search(const UUID& requestID, const FileProcessingConflictResolutionV1::ExistenceCheck& exists) {
        std::scoped_lock lock(m_mutex);
        const auto found = m_entries.find(requestID);
        if (found == m_entries.end()) return std::make_shared<FileProcessingConflictResolutionV1::FreeNameSearch>(exists);
        if (!found->second.search) {
            found->second.search = std::make_shared<FileProcessingConflictResolutionV1::FreeNameSearch>(exists);
        }
        return found->second.search;
    }

    // A commit of the request's item: extends a cached index (an uncached one is built from the
    // store, which already holds the commit, when next asked).
    void recordCommit(const UUID& requestID, const std::string& itemID, std::string oldPath, std::string newPath) {
        std::scoped_lock lock(m_mutex);
        if (const auto found = m_entries.find(requestID); found != m_entries.end()) {
            found->second.index.recordCanonical(itemID, std::move(oldPath), std::move(newPath));
        }
    }

    // Drops the request's index (it is built again from the store when next asked).
    void forget(const UUID& requestID) {
        std::scoped_lock lock(m_mutex);
        const auto found = m_entries.find(requestID);
        if (found == m_entries.end()) return;
        m_order.erase(found->second.position);
        m_entries.erase(found);
    }

private:
    struct Entry {
        RelocationIndex index;
        std::shared_ptr<FileProcessingConflictResolutionV1::FreeNameSearch> search;
        std::list<UUID>::iterator position;
    };
    void touch(Entry& entry) { m_order.splice(m_order.begin(), m_order, entry.position); }
    void evict() {
        while (m_order.size() > cachedRequestLimit) {
            m_entries.erase(m_order.back());
            m_order.pop_back();
        }
    }

    std::mutex m_mutex;
    std::unordered_map<UUID, Entry> m_entries;
    std::list<UUID> m_order;
};

// The state of one execute() call.
struct FolderRenameBatchExecutionAdapterV1::ItemRun {
    const FolderRenameBatchExecutionAdapterV1& adapter;
    const BatchRenameCore::OperationRequestV1& request;
    const BatchRenameCore::BatchPlanItemV1& item;
    Item prepared;
    std::string liveSourceURL;
    std::string liveTargetURL;
    std::shared_ptr<FileProcessingConflictResolutionV1::FreeNameSearch> search;

    const FileIdentityReading& reader() const { return *adapter.m_environment.identityReader; }

    FileAccessCoordinator::DiagnosticLabels labels(std::string itemID) const {
        return {request.requestID(), std::move(itemID), BatchRenameCore::RenameDiagnosticOperationV1::folderRename};
    }

    std::string relocating(const std::string& path) const {
        return adapter.m_cache->relocatingCanonical(request.requestID(), *adapter.m_itemStore,
                                                    CanonicalFileURLV1::resolve(path, *adapter.m_environment.calls), item.itemID(),
                                                    *adapter.m_environment.calls);
    }

    // Writes where the folder went into the store and into the request's relocation index.
    void commit(const std::string& liveSource, const std::string& target, const StableFileIdentity& identity) const {
        const bool stored = adapter.m_itemStore->commit(
            request.requestID(), item.itemID(),
            FolderRenamePreparedItemStoreV1::Commit{liveSource, target, identity, prepared.expectedContentDigest});
        if (!stored) return;
        // The folder has moved: a path that cannot be resolved now fails no item. The cached
        // index is dropped instead, and built again from the store (which holds the commit) when
        // the next item asks, before that item changes anything.
        FileSystemCalling& calls = *adapter.m_environment.calls;
        try {
            adapter.m_cache->recordCommit(request.requestID(), item.itemID(), CanonicalFileURLV1::resolve(prepared.sourceURL, calls),
                                          CanonicalFileURLV1::resolve(target, calls));
        } catch (const std::system_error&) {
            adapter.m_cache->forget(request.requestID());
        }
    }

    CoordinatorItemExecutionV1 runWithSource(const std::optional<std::string>& destinationURL, bool* runEntered) const {
        return adapter.m_accessCoordinator.withAccess(prepared.grant, labels(item.itemID()),
                                                      [&](const AuthorizedFileResource& resource) {
                                                          if (runEntered) *runEntered = true;
                                                          return run(resource, destinationURL);
                                                      });
    }

    CoordinatorItemExecutionV1 reauthorizationFallback() const {
        const std::optional<std::string> live = FolderRenameLivePathV1::directoryIfPresent(liveSourceURL, *adapter.m_environment.calls);
        if (live && CanonicalFileURLV1::resolve(*live, *adapter.m_environment.calls) != CanonicalFileURLV1::resolve(prepared.sourceURL, *adapter.m_environment.calls)) {
            StableFileIdentity identity;
            try {
                identity = reader().identity(*live);
            } catch (...) {
                return folderRenameBatchExecutionAdapterFailed("source-identity-changed", false);
            }
            if (prepared.expectedIdentity.compare(identity, IdentityComparisonPolicy::sameResource) !=
                FileIdentityComparison::same) {
                return folderRenameBatchExecutionAdapterFailed("source-identity-changed", false);
            }
            const FileAccessGrant grant = freshGrant(*live, identity);
            return adapter.m_accessCoordinator.withAccess(
                grant, labels(item.itemID()), [&](const AuthorizedFileResource& resource) { return run(resource, std::nullopt); });
        }
        if (!FolderRenameLivePathV1::directoryIfPresent(prepared.sourceURL, *adapter.m_environment.calls)) return folderRenameBatchExecutionAdapterFailed("missing-parent", false);
        return folderRenameBatchExecutionAdapterFailed("source-identity-changed", false);
    }

    // A new grant on the folder at `live`: a security-scoped bookmark made inside its access
    // scope, else an ordinary one.
    FileAccessGrant freshGrant(const std::string& live, const StableFileIdentity& identity) const {
        const auto& scope = adapter.m_environment.scopeAccessor;
        const bool started = scope && scope->startAccessing(live);
        std::string data;
        FileAccessGrantKind kind = FileAccessGrantKind::securityScopedBookmark;
        try {
            try {
                data = adapter.m_environment.bookmarks->bookmarkData(live, BookmarkCreationOption::securityScope);
            } catch (...) {
                kind = FileAccessGrantKind::ordinaryBookmark;
                data = adapter.m_environment.bookmarks->bookmarkData(live, BookmarkCreationOption::none);
            }
        } catch (...) {
            if (started) scope->stopAccessing(live);
            throw;
        }
        if (started) scope->stopAccessing(live);
        return FileAccessGrant(UUID::random(), kind, std::move(data), identity);
    }

    // The item inside the source grant: the folder found by its identity, its target decided
    // against the name conflict, relaunch evidence written, then the change the mode asks for.
    CoordinatorItemExecutionV1 run(const AuthorizedFileResource& resource, const std::optional<std::string>& destinationURL) const {
        bool anyExists = false;
        const std::optional<AuthorizedFileResource> found = locate(resource, anyExists);
        if (!found) return folderRenameBatchExecutionAdapterFailed(anyExists ? "source-identity-changed" : "missing-parent", false);
        const AuthorizedFileResource& located = *found;
        const std::string& locatedURL = located.url;
        const StableFileIdentity& locatedIdentity = located.identity;

        const FileProcessingModeV1 mode = prepared.processingMode;
        if (mode == FileProcessingModeV1::copyToFolder &&
            LinuxDirectoryContentDigestV1::digest(locatedURL, *adapter.m_environment.calls) != prepared.expectedContentDigest) {
            return folderRenameBatchExecutionAdapterFailed("source-content-changed", false);
        }

        // The target and the name conflict.
        std::string target = plannedTarget(locatedURL, destinationURL);
        const auto decision = FileProcessingConflictResolutionV1::decide(
            locatedURL, CanonicalFileURLV1::resolve(target, *adapter.m_environment.calls), true, prepared.processingConflictPolicy, search.get(),
            adapter.m_environment.itemExists, *adapter.m_environment.calls);
        using Kind = FileProcessingConflictResolutionV1::Decision::Kind;
        if (decision.kind == Kind::occupied || decision.kind == Kind::noFreeName) return folderRenameBatchExecutionAdapterFailed("target-occupied", true);
        if (decision.kind == Kind::noOp) {
            const std::string token = renameIdentityText(locatedIdentity);
            if (token.empty()) return folderRenameBatchExecutionAdapterFailed("final-identity-unverifiable", false);
            commit(locatedURL, locatedURL, locatedIdentity);
            return CoordinatorItemExecutionV1::committed(token, lastComponent(locatedURL), false, false);
        }
        target = decision.url;

        if (std::optional<CoordinatorItemExecutionV1> refused = persistEvidence(locatedURL, target)) return *refused;

        switch (mode) {
        case FileProcessingModeV1::inPlace: return renameInPlace(located, target);
        case FileProcessingModeV1::moveToFolder: return moveIntoFolder(located, target);
        case FileProcessingModeV1::copyToFolder: return copyIntoFolder(located, target);
        }
        return folderRenameBatchExecutionAdapterFailed("filesystem-effect-failed", false);
    }

    // The folder found by its identity: the first of the granted location, the live location and
    // the planned one that is a folder with the prepared identity. `anyExists` tells whether any
    // of them was a folder at all.
    std::optional<AuthorizedFileResource> locate(const AuthorizedFileResource& resource, bool& anyExists) const {
        for (const std::string* candidate : {&resource.url, &liveSourceURL, &prepared.sourceURL}) {
            const std::string canonical = CanonicalFileURLV1::resolve(*candidate, *adapter.m_environment.calls);
            if (!FolderRenameLivePathV1::directoryIfPresent(canonical, *adapter.m_environment.calls)) continue;
            anyExists = true;
            try {
                StableFileIdentity identity = reader().identity(canonical);
                if (prepared.expectedIdentity.compare(identity, IdentityComparisonPolicy::sameResource) ==
                    FileIdentityComparison::same) {
                    return AuthorizedFileResource{resource.grantID, canonical, std::move(identity)};
                }
            } catch (...) {
                // An unreadable candidate is not the folder; the next one is tried.
            }
        }
        return std::nullopt;
    }

    // The planned target: the new name beside the folder in place, else inside the destination
    // the grant opened, else the live planned target.
    std::string plannedTarget(const std::string& locatedURL, const std::optional<std::string>& destinationURL) const {
        if (prepared.processingMode == FileProcessingModeV1::inPlace) {
            return joined(parentPath(locatedURL), lastComponent(prepared.targetURL));
        }
        if (destinationURL) return joined(CanonicalFileURLV1::resolve(*destinationURL, *adapter.m_environment.calls), lastComponent(prepared.targetURL));
        return liveTargetURL;
    }

    // Relaunch evidence, written before any change when the adapter keeps it; the item's failure
    // when the plan item lacks the references it needs.
    std::optional<CoordinatorItemExecutionV1> persistEvidence(const std::string& locatedURL, const std::string& target) const {
        if (!adapter.m_recoveryEvidenceStore) return std::nullopt;
        const auto sourceReference = stringField(item, "source_reference");
        const auto finalTargetReference = stringField(item, "final_target_reference");
        if (!sourceReference || !finalTargetReference) return folderRenameBatchExecutionAdapterFailed("recovery-evidence-reference-missing", false);
        const bool copies = prepared.processingMode == FileProcessingModeV1::copyToFolder;
        persistRelaunchEvidence(*adapter.m_recoveryEvidenceStore, FoundationRelaunchEvidenceRecordV1::make(
            item.itemID(), *sourceReference, *finalTargetReference, locatedURL, target, prepared.expectedIdentity,
            prepared.expectedContentDigest, copies, copies));
        return std::nullopt;
    }

    CoordinatorItemExecutionV1 renameInPlace(const AuthorizedFileResource& located, const std::string& target) const {
        FolderRenameExecutor executor(adapter.m_environment.identityReader, adapter.m_environment.capabilityProbe,
                                      adapter.m_diagnostics, *adapter.m_environment.calls);
        const FolderRenameIntent intent{item.itemID(), located, prepared.expectedIdentity, lastComponent(target), std::nullopt};
        FolderRenameJournalContext context{UUID::random(),
                                           request.requestID(),
                                           request.payloadDigest(),
                                           request.entrypoint(),
                                           adapter.m_environment.nowMilliseconds(),
                                           BatchRenameCore::JournalRetentionPolicyV1(86'400'000, 604'800'000)};
        // Where later renames of the request put the target, resolved before the folder moves: a
        // failure to resolve then leaves everything as it was.
        const std::string relocatedTarget = relocating(target);
        const FolderRenameBatchResult result = executor.execute({intent}, context, adapter.m_journalStore);
        // Whatever the outcome, the folder may have left its name: the search must not rely on it.
        search->released(located.url);
        const FolderRenameItemResult* first = result.items.empty() ? nullptr : &result.items.front();

        switch (result.state) {
        case FolderRenameBatchState::succeeded: {
            const std::string token = renameIdentityText(prepared.expectedIdentity);
            if (token.empty()) return folderRenameBatchExecutionAdapterFailed("final-identity-unverifiable", false);
            const std::string finalURL =
                FolderRenameLivePathV1::directoryIfPresent(relocatedTarget, *adapter.m_environment.calls).value_or(target);
            commit(located.url, finalURL, prepared.expectedIdentity);
            std::string finalName = first && first->finalName ? *first->finalName : lastComponent(finalURL);
            return CoordinatorItemExecutionV1::committed(token, std::move(finalName), true, false);
        }
        case FolderRenameBatchState::rejected:
            return folderRenameBatchExecutionAdapterFailed(first && first->failureCode ? std::string(BatchRenameCore::rawValue(*first->failureCode))
                                                      : "folder-rename-rejected",
                          false);
        case FolderRenameBatchState::recoveryRequired:
            break;
        }
        // The batch stopped after its journal began. When the folder nevertheless carries its new
        // name, that is written back, so later folders of the request are looked for below it.
        writeBackIfLanded(located.url, target);
        return folderRenameBatchExecutionAdapterFailed("recovery-required-" + (first && first->failureCode
                                                  ? std::string(BatchRenameCore::rawValue(*first->failureCode))
                                                  : std::string("journal-failure")),
                      false);
    }

    // The folder is at `target` when the identity read there is the planned one.
    void writeBackIfLanded(const std::string& liveSource, const std::string& target) const {
        try {
            const StableFileIdentity there = reader().identity(target);
            if (prepared.expectedIdentity.compare(there, IdentityComparisonPolicy::sameResource) ==
                FileIdentityComparison::same) {
                commit(liveSource, target, there);
            }
        } catch (...) {
            // Nothing readable at the target: the folder did not land there.
        }
    }

    CoordinatorItemExecutionV1 moveIntoFolder(const AuthorizedFileResource& located, const std::string& target) const {
        NoOverwriteMoveOutcome outcome = NoOverwriteMoveOutcome::failure(NoOverwriteMoveOutcome::Case::capabilityLimited);
        try {
            outcome = adapter.m_environment.renameEffect->move(NoOverwriteMoveRequest{located, target, prepared.expectedIdentity, ConflictPolicy::noOverwrite,
                                                         request.requestID(), item.itemID(),
                                                         BatchRenameCore::RenameDiagnosticOperationV1::folderRename});
        } catch (const std::exception& error) {
            return folderRenameBatchExecutionAdapterFailed(FileTransferFailureCodeV1::code(error), true);
        }
        if (outcome.landed()) search->released(located.url);
        if (outcome.kind() != NoOverwriteMoveOutcome::Case::moved) {
            if (outcome.landed()) {
                // Moved, but not proven at the target: never retried, and later folders follow it.
                writeBackIfLanded(located.url, target);
                return folderRenameBatchExecutionAdapterFailed(moveOutcomeCode(outcome), false);
            }
            return folderRenameBatchExecutionAdapterFailed(moveOutcomeCode(outcome), true);
        }
        StableFileIdentity identity;
        try {
            identity = reader().identity(target);
        } catch (...) {
            // The move has landed; the identity it read at the target stands.
            identity = *outcome.movedIdentity();
        }
        const std::string token = renameIdentityText(identity);
        if (token.empty()) return folderRenameBatchExecutionAdapterFailed("final-identity-unverifiable", false);
        commit(located.url, target, identity);
        return CoordinatorItemExecutionV1::committed(token, lastComponent(target), true, false);
    }

    CoordinatorItemExecutionV1 copyIntoFolder(const AuthorizedFileResource& located, const std::string& target) const {
        const VerifiedFileTransferV1 transfer(adapter.m_environment.identityReader, *adapter.m_environment.calls);
        FileTransferProgressV1 progress;
        std::optional<StableFileIdentity> published;
        try {
            published = transfer.copy(located.url, target, prepared.expectedIdentity, prepared.expectedContentDigest, true,
                                      request.requestID(), item.itemID(), &progress);
        } catch (const std::exception& error) {
            if (!progress.published) return folderRenameBatchExecutionAdapterFailed(FileTransferFailureCodeV1::code(error), true);
            // The copy lies at the target; what failed after the publication decides the code.
            std::string reason = "commit-uncertain";
            if (progress.stage == "verify-final-volume") reason = "final-volume-changed";
            if (progress.stage == "verify-final-content") reason = "final-content-changed";
            return settlePublishedCopy(located.url, target, progress.publishedIdentity, reason);
        }
        const std::string token = renameIdentityText(*published);
        if (token.empty()) return settlePublishedCopy(located.url, target, published, "final-identity-unverifiable");
        commit(located.url, target, *published);
        return CoordinatorItemExecutionV1::committed(token, lastComponent(target), true, false);
    }

    // A copy published at `target` that could not be proven there: never retried (it would only
    // meet its own copy), failed "recovery-required-<reason>", and the target is written back with
    // the identity read there, so that a guarded undo can find and check the copy. Without an
    // identity nothing is written back: an undo could not tell the copy from anything else.
    CoordinatorItemExecutionV1 settlePublishedCopy(const std::string& liveSource, const std::string& target,
                                                   std::optional<StableFileIdentity> observed,
                                                   const std::string& reason) const {
        if (!observed) {
            try {
                observed = reader().identity(target);
            } catch (...) {
            }
        }
        if (observed && !renameIdentityText(*observed).empty()) commit(liveSource, target, *observed);
        return folderRenameBatchExecutionAdapterFailed("recovery-required-" + reason, false);
    }
};

FolderRenameBatchExecutionAdapterV1::FolderRenameBatchExecutionAdapterV1(
    std::shared_ptr<FolderRenamePreparedItemStoreV1> itemStore,
    std::shared_ptr<BatchRenameCore::OperationJournalDurableStore> journalStore,
    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> recoveryEvidenceStore, FileAccessCoordinator accessCoordinator,
    BatchRenameCore::RenameDiagnosticsV1 diagnostics, Environment environment)
    : m_itemStore(std::move(itemStore)), m_journalStore(std::move(journalStore)),
      m_recoveryEvidenceStore(std::move(recoveryEvidenceStore)), m_accessCoordinator(std::move(accessCoordinator)),
      m_diagnostics(std::move(diagnostics)), m_environment(std::move(environment)),
      m_cache(std::make_shared<RequestCache>()) {
    assert(m_environment.calls && m_environment.renameEffect);
    const Environment standard = Environment::standard(*m_environment.calls);
    if (!m_environment.identityReader) m_environment.identityReader = standard.identityReader;
    if (!m_environment.capabilityProbe) m_environment.capabilityProbe = standard.capabilityProbe;
    if (!m_environment.bookmarks) m_environment.bookmarks = standard.bookmarks;
    if (!m_environment.nowMilliseconds) m_environment.nowMilliseconds = standard.nowMilliseconds;
    if (!m_environment.itemExists) m_environment.itemExists = FileProcessingConflictResolutionV1::existenceCheck(*m_environment.calls);
}

CoordinatorItemExecutionV1 FolderRenameBatchExecutionAdapterV1::execute(const BatchRenameCore::OperationRequestV1& request,
                                                                        const BatchRenameCore::BatchPlanItemV1& item,
                                                                        const BatchRenameCore::JournalSideEffectAuthorizationV1&) {
    // An item the planner did not find eligible never runs, whatever was prepared for it.
    if (auto refusal = RenamePlanningSupport::executionRefusal(item)) return folderRenameBatchExecutionAdapterFailed(std::move(*refusal), false);
    std::optional<Item> prepared = m_itemStore->item(request.requestID(), item.itemID());
    if (!prepared) return folderRenameBatchExecutionAdapterFailed("preview-state-missing", false);

    ItemRun run{*this, request, item, std::move(*prepared), {}, {}, {}};
    run.liveSourceURL = run.relocating(run.prepared.sourceURL);
    run.liveTargetURL = run.relocating(run.prepared.targetURL);
    run.search = m_cache->search(request.requestID(), m_environment.itemExists);

    if (run.prepared.destinationGrant) {
        try {
            return m_accessCoordinator.withAccess(*run.prepared.destinationGrant, run.labels("processing-destination"),
                                                  [&](const AuthorizedFileResource& destination) {
                                                      return run.runWithSource(CanonicalFileURLV1::resolve(destination.url, *m_environment.calls),
                                                                               nullptr);
                                                  });
        } catch (const FileAccessError& error) {
            return folderRenameBatchExecutionAdapterFailed(accessErrorCode(error), true);
        }
    }

    // Without a destination grant, a folder grant that cannot be opened (its folder moved with a
    // renamed parent, say) is made again from the live location. An error of the item's own run
    // (evidence, digest) is not an access failure and reaches the engine as it is.
    bool runEntered = false;
    try {
        return run.runWithSource(std::nullopt, &runEntered);
    } catch (...) {
        if (runEntered) throw;
    }
    return run.reauthorizationFallback();
}

} // namespace LQBatchRename
