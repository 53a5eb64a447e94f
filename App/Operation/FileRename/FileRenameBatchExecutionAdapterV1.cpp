/*
 * Carries out one planned rename, move or copy. execute looks up the prepared item, opens the
 * destination folder if there is one and then the source, and passes both to executeAuthorized,
 * which checks the source again, settles the name and writes recovery evidence before one of three
 * mode methods changes the disk. Results that landed but still need proof meet in settleLanded,
 * which commits the item or reports that recovery is required. Items of one request share a
 * free-name search, and final locations go back to the item store.
 */
#include "App/Operation/FileRename/FileRenameBatchExecutionAdapterV1.h"

#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "App/Operation/FileRename/FailClosedFileRenameStagingV1.h"
#include "App/Operation/Rename/FileProcessingConflictResolutionV1.h"
#include "App/Operation/Rename/RelaunchEvidenceWritingV1.h"
#include "App/Operation/Rename/RenameIdentityTextV1.h"
#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileRenameExecutor.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"
#include "Infrastructure/FileSystem/LinuxVolumeCapabilityProbe.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/VerifiedFileTransferV1.h"
#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <cassert>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::CoordinatorItemExecutionV1;
using BatchRenameCore::DigestV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::UUID;
namespace Paths = ProcessingPaths;
namespace Conflicts = FileProcessingConflictResolutionV1;
using PreparedItem = FileRenamePreparedItemStoreV1::Item;

namespace {

// Destination access is reported under this fixed label, because the item's own ID already labels
// the access to its source.
constexpr const char* kDestinationItemID = "processing-destination";
// With 64 searches kept, the 65th distinct request drops the one that was added first.
constexpr std::size_t kCachedRequests = 64;

CoordinatorItemExecutionV1 failed(std::string code, bool retry = false) {
    return CoordinatorItemExecutionV1::failed(std::move(code), retry);
}

// Marks failures after which the state on disk is unproven: "commit-uncertain" becomes
// "recovery-required-commit-uncertain".
std::string recoveryRequired(std::string_view reasonCode) { return "recovery-required-" + std::string(reasonCode); }

// Folders and packages are digested and copied as trees, like the planner digested them.
bool isTree(const StableFileIdentity& identity) {
    // One test picks both the digest and the copy method, so the two agree on what counts as a
    // tree.
    return identity.kind == FileObjectKind::directory || identity.kind == FileObjectKind::package;
}

// Any answer other than same counts as a mismatch, so an undecided comparison never passes for
// proof.
bool sameResource(const StableFileIdentity& expected, const StableFileIdentity& observed) {
    return expected.compare(observed, IdentityComparisonPolicy::sameResource) == FileIdentityComparison::same;
}

std::int64_t systemMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The free-name search of each request, so that many items colliding on one name cost linear
// work. Only the most recent requests are kept; a request whose search was dropped gets a fresh
// one, which answers the same, only slower.
struct FileRenameBatchExecutionAdapterV1::RequestCaches {
    // Guards the map and the queue together; every request ID in one must also be in the other, or
    // eviction would miss entries.
    std::mutex mutex;
    std::map<UUID, std::shared_ptr<Conflicts::FreeNameSearch>> searches;
    // Oldest insertion first. A lookup does not move a request back, so eviction follows age and
    // not last use.
    std::deque<UUID> order;

    // On a hit the stored search is returned and exists is ignored; the check given by the
    // request's first item stays in use. The lock covers only this lookup, not the searching done
    // later with the result.
    std::shared_ptr<Conflicts::FreeNameSearch> search(const UUID& requestID, const Conflicts::ExistenceCheck& exists) {
        std::scoped_lock lock(mutex);
        auto found = searches.find(requestID);
        if (found != searches.end()) return found->second;
        // Evicts before inserting, so the limit is never exceeded, even briefly.
        if (order.size() >= kCachedRequests) {
            searches.erase(order.front());
            order.pop_front();
        }
        order.push_back(requestID);
        return searches.emplace(requestID, std::make_shared<Conflicts::FreeNameSearch>(exists)).first->second;
    }
};

// Everything one item's execution carries from step to step.
struct FileRenameBatchExecutionAdapterV1::Call {
    UUID requestID;
    std::string itemID;
    PreparedItem prepared;
    // This and the authorization are references to the arguments of execute, so a Call must not
    // outlive that call.
    const BatchRenameCore::BatchPlanItemV1& planItem; // holds the item's source and final target references
    const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization;
    // Shared ownership keeps the search alive for this item even if its request is evicted from
    // the cache meanwhile.
    std::shared_ptr<Conflicts::FreeNameSearch> search;
};

FileRenameBatchExecutionAdapterV1::FileRenameBatchExecutionAdapterV1(
    std::shared_ptr<FileRenamePreparedItemStoreV1> itemStore,
    std::shared_ptr<FoundationOperationRecoveryEvidenceStoreV1> recoveryEvidenceStore,
    FileAccessCoordinator accessCoordinator, BatchRenameCore::RenameDiagnosticsV1 diagnostics, Environment environment)
    : m_itemStore(std::move(itemStore)),
      m_recoveryEvidenceStore(std::move(recoveryEvidenceStore)),
      m_accessCoordinator(std::move(accessCoordinator)),
      m_diagnostics(std::move(diagnostics)),
      m_environment(std::move(environment)),
      m_caches(std::make_shared<RequestCaches>()) {
    // The reader, the case probe and the clock may be left empty and get the Linux or system
    // default here.
    if (!m_environment.identityReader) m_environment.identityReader = std::make_shared<LinuxFileIdentityReader>();
    if (!m_environment.caseProbe) m_environment.caseProbe = std::make_shared<LinuxVolumeCapabilityProbe>();
    if (!m_environment.nowMilliseconds) m_environment.nowMilliseconds = systemMilliseconds;
    // These two have no default, so the caller must supply both.
    assert(m_environment.calls && m_environment.renameEffect);
    // Only the direct rename effect is real. The staging ports refuse, so a staged plan handed to
    // this executor cannot write through them.
    m_inPlaceExecutor = std::make_shared<const FileRenameExecutor>(
        m_environment.renameEffect, std::make_shared<FailClosedFileRenameStagingEffectV1>(),
        std::make_shared<FailClosedFileRenameStagingJournalV1>());
}

// Returns the bare code; the caller adds the recovery prefix when it builds the failure.
std::string FileRenameBatchExecutionAdapterV1::recoveryCode(const FileRenameRecoveryReason& reason) {
    return std::string(reason.code());
}

// Access errors become retryable item failures and a vanished source gets its own code. Every
// other standard exception leaves this method, so a caller must expect both a failed result and a
// throw.
CoordinatorItemExecutionV1
FileRenameBatchExecutionAdapterV1::execute(const BatchRenameCore::OperationRequestV1& request,
                                           const BatchRenameCore::BatchPlanItemV1& item,
                                           const BatchRenameCore::JournalSideEffectAuthorizationV1& authorization) {
    // An item the planner did not find eligible never runs, whatever was prepared for it.
    if (auto refusal = RenamePlanningSupport::executionRefusal(item)) return failed(std::move(*refusal));
    // Taken by value, so the item works on its own copy for the rest of the run.
    std::optional<PreparedItem> prepared = m_itemStore->item(request.requestID(), item.itemID());
    if (!prepared) return failed("preview-state-missing");

    Call call{request.requestID(), item.itemID(), std::move(*prepared), item, authorization,
              m_caches->search(request.requestID(), Conflicts::existenceCheck(*m_environment.calls))};
    const FileAccessCoordinator::DiagnosticLabels sourceLabels{call.requestID, call.itemID,
                                                               RenameDiagnosticOperationV1::fileRename};
    try {
        // Without a destination grant a single access is enough, and executeAuthorized derives the
        // folder from the source or the planned target.
        if (!call.prepared.destinationGrant) {
            return m_accessCoordinator.withAccess(call.prepared.grant, sourceLabels,
                                                  [&](const AuthorizedFileResource& source) {
                                                      return executeAuthorized(call, source, std::nullopt);
                                                  });
        }
        // The destination folder is opened first and stays open until the source's access ends.
        const FileAccessCoordinator::DiagnosticLabels destinationLabels{call.requestID, std::string(kDestinationItemID),
                                                                        RenameDiagnosticOperationV1::fileRename};
        return m_accessCoordinator.withAccess(
            *call.prepared.destinationGrant, destinationLabels, [&](const AuthorizedFileResource& destination) {
                // Resolved while the folder is held open, so the target path is built on the
                // folder's real location and not on a path through a symbolic link.
                const std::string destinationURL = CanonicalFileURLV1::resolve(destination.url, *m_environment.calls);
                return m_accessCoordinator.withAccess(call.prepared.grant, sourceLabels,
                                                      [&](const AuthorizedFileResource& source) {
                                                          return executeAuthorized(call, source, destinationURL);
                                                      });
            });
    } catch (const FileAccessError& error) {
        return failed(std::string(error.itemFailureCode()), true);
    } catch (const std::exception& error) {
        // A source that another program moved away while the item ran (its grant no longer
        // resolves, or it vanished while read) is named as such; any other error goes on to the engine.
        const auto code = BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error);
        // Both signs are needed. An ENOENT raised for some other path, while the source still
        // exists, must not be reported as a missing source.
        if (code && (*code == ENOENT || *code == ENOTDIR) &&
            !Conflicts::existenceCheck(*m_environment.calls)(call.prepared.sourceURL)) {
            return failed("source-missing", true);
        }
        throw;
    }
}

// The order of the steps matters: identity and content are checked first, then the name is
// settled, then the parent folder is checked, then evidence is written, and only then does a mode
// method touch the disk. Every return before the evidence leaves the file system as it was.
CoordinatorItemExecutionV1
FileRenameBatchExecutionAdapterV1::executeAuthorized(Call& call, const AuthorizedFileResource& source,
                                                     const std::optional<std::string>& destinationURL) const {
    const PreparedItem& prepared = call.prepared;
    const FileIdentityReading& reader = *m_environment.identityReader;

    // The source must still be the planned file, with the planned content.
    if (!sameResource(prepared.expectedSourceIdentity, source.identity)) return failed("source-identity-changed");
    FileSystemCalling& calls = *m_environment.calls;
    const Conflicts::ExistenceCheck exists = Conflicts::existenceCheck(calls);
    // Reads the whole source, which is why the cheaper identity check comes first. The method must
    // match the one behind the planned digest, or an unchanged source would look changed.
    const DigestV1 digest = isTree(prepared.expectedSourceIdentity) ? LinuxDirectoryContentDigestV1::digest(source.url, calls)
                                                                    : LinuxFileContentDigestV1::digest(source.url, calls);
    if (digest != prepared.expectedContentDigest) return failed("source-content-changed");

    // The target: the planned name in the folder the mode names.
    std::string folder;
    // In place, the folder is the one the source is in now, and only the last component of the
    // planned target is used. A source opened at /a/x.txt with the planned target /b/y.txt gives
    // /a/y.txt.
    if (prepared.processingMode == FileProcessingModeV1::inPlace) {
        folder = Paths::parent(source.url);
    } else {
        // A destination opened in this run wins over the planned folder, so a folder that moved
        // since the plan is followed to its current path.
        folder = destinationURL ? *destinationURL : Paths::parent(prepared.targetURL);
    }
    const std::string desired = Paths::appending(folder, Paths::lastComponent(prepared.targetURL));

    Conflicts::Decision decision;
    // Canonical paths are compared, so a source reached through a symbolic link to the same place
    // still counts as already there. This must precede the conflict decision, which would
    // otherwise find the name taken by the source itself.
    if (CanonicalFileURLV1::resolve(source.url, calls) == CanonicalFileURLV1::resolve(desired, calls)) {
        decision = Conflicts::Decision::noOp();
    } else if (prepared.processingMode == FileProcessingModeV1::inPlace && exists(desired) &&
               isOwnNameInAnotherCase(source, desired)) {
        // The name is taken by the source itself: a case-only rename, not a conflict.
        decision = Conflicts::Decision::proceed(desired);
    } else {
        // The shared search is passed in, so later items of the request can profit from names
        // already probed.
        decision = Conflicts::decide(source.url, desired, prepared.expectedSourceIdentity.kind == FileObjectKind::directory,
                                     prepared.processingConflictPolicy, call.search.get(), exists, calls);
    }

    switch (decision.kind) {
    case Conflicts::Decision::Kind::occupied:
    case Conflicts::Decision::Kind::noFreeName: return failed("target-occupied", true);
    case Conflicts::Decision::Kind::noOp: {
        // Already there: nothing on disk changes and no evidence is written.
        std::string text = renameIdentityText(source.identity);
        // The planned identity stands in when the live one gives no text. An item is never
        // committed with an empty identity text.
        if (text.empty()) text = renameIdentityText(prepared.expectedSourceIdentity);
        if (text.empty()) return failed(recoveryRequired("final-identity-unverifiable"));
        // Recorded although nothing changed, so the store has a final location for this item as
        // well.
        m_itemStore->recordOutcome(call.requestID, call.itemID, source.url, source.identity);
        return CoordinatorItemExecutionV1::committed(std::move(text), Paths::lastComponent(source.url), false, false);
    }
    case Conflicts::Decision::Kind::proceed: break;
    }
    // From here on use target and not desired, since the conflict policy may have settled on
    // another name.
    const std::string target = decision.url;

    const std::string parentPath = Paths::parent(target);
    // Checked before the identity read below, so a missing folder gets its own code instead of an
    // exception.
    if (!exists(parentPath)) return failed("target-parent-missing");
    const StableFileIdentity parent = reader.identity(parentPath);
    // An unknown volume counts as changed. The transfer was planned for one particular volume, so
    // it must not go ahead on another.
    if (!parent.volume || *parent.volume != prepared.targetVolumeIdentity) return failed("target-volume-changed");

    // Without a store the item runs and writes no evidence.
    if (m_recoveryEvidenceStore) {
        // The references the plan gave the item; a plan without them has no evidence to name.
        const std::optional<std::string_view> sourceReference = call.planItem.stringField("source_reference");
        const std::optional<std::string_view> finalTargetReference = call.planItem.stringField("final_target_reference");
        if (!sourceReference || !finalTargetReference) return failed("preview-state-missing");
        // Durable before anything on disk changes; an error stops the item here.
        const auto record = FoundationRelaunchEvidenceRecordV1::make(
            call.itemID, std::string(*sourceReference), std::string(*finalTargetReference), source.url, target,
            prepared.expectedSourceIdentity, prepared.expectedContentDigest, true,
            prepared.processingMode == FileProcessingModeV1::copyToFolder);
        // Placed after the last check, so refused items leave no record, and before the first
        // change, so an interrupted item can be found again.
        persistRelaunchEvidence(*m_recoveryEvidenceStore, record);
    }

    switch (prepared.processingMode) {
    case FileProcessingModeV1::inPlace: return renameInPlace(call, source, target, parent);
    case FileProcessingModeV1::moveToFolder: return moveToFolder(call, source, target);
    case FileProcessingModeV1::copyToFolder: return copyToFolder(call, source, target);
    }
    // Reached only for a mode value outside the three cases above.
    return failed("capability-limited");
}

// Runs the executor and turns its result into an item result. When the executor cannot tell
// whether an atomic rename happened, this method looks at both names and decides from what it
// finds.
CoordinatorItemExecutionV1 FileRenameBatchExecutionAdapterV1::renameInPlace(Call& call,
                                                                            const AuthorizedFileResource& source,
                                                                            const std::string& target,
                                                                            const StableFileIdentity& parent) const {
    const PreparedItem& prepared = call.prepared;
    // The transfer mode follows what execution found, not what the preview saw: a file that was
    // already at its name then is not any more, so "no-op" would report a rename that never
    // happened. The staged modes stay as planned (and are refused by the placeholders).
    FileRenameTransferMode mode = prepared.transferMode;
    if (mode == FileRenameTransferMode::noOp) {
        // Both volumes must be known and equal. If either is unknown the mode becomes
        // cross-volume, which is not carried out here, so doubt ends in a refusal and not in a
        // rename.
        mode = source.identity.volume && parent.volume && *source.identity.volume == *parent.volume
                   ? FileRenameTransferMode::sameVolumeAtomic
                   : FileRenameTransferMode::crossVolumeCopyVerifyCommit;
    }
    // Carries no staging description, even when the mode is a staged one.
    const FileRenameExecutionPlan plan{
        .itemID = call.itemID,
        .requestID = call.requestID,
        .source = source,
        .targetURL = target,
        .expectedSourceIdentity = prepared.expectedSourceIdentity,
        .targetVolumeIdentity = prepared.targetVolumeIdentity,
        .expectedContentDigest = prepared.expectedContentDigest,
        .transferMode = mode,
        .staging = std::nullopt,
    };
    const FileRenameExecutionResult result = m_inPlaceExecutor->execute(plan, call.authorization, m_environment.nowMilliseconds());

    using Kind = FileRenameExecutionResult::Case;
    switch (result.kind()) {
    case Kind::committed:
        // A committed result still passes through settleLanded, which compares the identity once
        // more before the item counts as done.
        return settleLanded(call, source.url, target, *result.finalIdentity(), "final-identity-unverifiable", false);
    case Kind::failed: {
        const FileRenameFailure failure = *result.failure();
        // An occupied name or a missing permission can be cleared from outside, so only these two
        // are offered for another try.
        const bool retry = failure == FileRenameFailure::targetOccupied || failure == FileRenameFailure::permissionDenied;
        return failed(std::string(BatchRenameCore::rawValue(failure)), retry);
    }
    case Kind::recoveryRequired: {
        const FileRenameRecoveryReason& reason = *result.reason();
        const std::string code = recoveryCode(reason);
        // Only an atomic rename has just two possible end states, so only then can the two names
        // settle what happened. Other modes go straight to recovery.
        const bool atomic = mode == FileRenameTransferMode::sameVolumeAtomic;
        // No identity is passed on, so settleLanded reads the target afresh and may still commit
        // if that read proves the file.
        if (atomic && reason.kind() == FileRenameRecoveryReason::Case::finalIdentityChanged) {
            // The atomic move landed; only the identity at the target was not the expected one.
            return settleLanded(call, source.url, target, std::nullopt, code, false);
        }
        if (atomic) {
            // Whether the move happened is not known: the names decide.
            std::optional<StableFileIdentity> atTarget;
            // Stays false unless shown otherwise, so a source that cannot be judged counts as
            // still there.
            bool sourceGone = false;
            try {
                atTarget = m_environment.identityReader->identity(target);
            } catch (const std::exception&) {
            }
            try {
                // A different file at the old name also means that the planned one has left it.
                sourceGone = !sameResource(prepared.expectedSourceIdentity,
                                           m_environment.identityReader->identity(source.url));
            } catch (const std::exception&) {
                // The identity could not be read. Only a name that no longer exists proves the
                // source gone; one that exists but is unreadable does not.
                sourceGone = !Conflicts::existenceCheck(*m_environment.calls)(source.url);
            }
            // Both halves are required. If the file answers at the target and also at the source,
            // as with two hard links, neither this test nor the next one holds and the item ends
            // in recovery.
            if (atTarget && sameResource(prepared.expectedSourceIdentity, *atTarget) && sourceGone) {
                return settleLanded(call, source.url, target, atTarget, code, false);
            }
            // The exact opposite of the case above. It is limited to an uncertain commit, because
            // other recovery reasons do not fit a move that never started.
            if (reason.kind() == FileRenameRecoveryReason::Case::commitUncertain && !sourceGone &&
                !(atTarget && sameResource(prepared.expectedSourceIdentity, *atTarget))) {
                // The file is still the one at its old name and nothing of it at the new one:
                // the move did not happen (the effect failed before it).
                return failed(std::string(BatchRenameCore::rawValue(FileRenameFailure::ioFailure)), false);
            }
        }
        return failed(recoveryRequired(code));
    }
    case Kind::ignoredUnregisteredResidue: return failed("unregistered-residue-ignored");
    }
    // Reached only for a result kind outside the cases above.
    return failed(recoveryRequired("commit-uncertain"));
}

// Separates three outcomes: nothing moved, which may be retried; moved, which is checked at the
// target; and landed with a doubt, which keeps the code of that doubt.
CoordinatorItemExecutionV1 FileRenameBatchExecutionAdapterV1::moveToFolder(Call& call,
                                                                           const AuthorizedFileResource& source,
                                                                           const std::string& target) const {
    std::optional<NoOverwriteMoveOutcome> outcome;
    try {
        outcome = m_environment.renameEffect->move(NoOverwriteMoveRequest{
            .source = source,
            .targetURL = target,
            .expectedSourceIdentity = call.prepared.expectedSourceIdentity,
            .policy = ConflictPolicy::noOverwrite,
            .requestID = call.requestID,
            .itemID = call.itemID,
            .operation = RenameDiagnosticOperationV1::fileRename,
        });
    } catch (const std::exception& error) {
        // Thrown only before anything moved (the source's identity could not be read).
        return failed(FileTransferFailureCodeV1::code(error), true);
    }
    // Nothing has to be settled when the move did not land, so no location is recorded and the old
    // name is not released.
    if (!outcome->landed()) return failed(FileTransferFailureCodeV1::code(FileTransferEffectErrorV1(*outcome)), true);

    if (outcome->kind() == NoOverwriteMoveOutcome::Case::moved) {
        std::optional<StableFileIdentity> observed;
        try {
            // Read again after the move, so the proof rests on what is at the target now.
            observed = m_environment.identityReader->identity(target);
        } catch (const std::exception&) {
            // The move's own check at the target stands in for the read that failed.
            observed = outcome->movedIdentity();
        }
        return settleLanded(call, source.url, target, observed, "final-identity-unverifiable", false);
    }
    const std::string code = FileTransferFailureCodeV1::code(FileTransferEffectErrorV1(*outcome));
    // The empty identity makes settleLanded read the target itself. The code is used only if that
    // read does not prove the move.
    return settleLanded(call, source.url, target, std::nullopt, code, false);
}

// The source stays in place, so the new file has an identity of its own and is proven by the
// transfer's checks instead of by comparison with the source.
CoordinatorItemExecutionV1 FileRenameBatchExecutionAdapterV1::copyToFolder(Call& call,
                                                                           const AuthorizedFileResource& source,
                                                                           const std::string& target) const {
    const PreparedItem& prepared = call.prepared;
    const VerifiedFileTransferV1 transfer(m_environment.identityReader, *m_environment.calls);
    // Lives outside the try block so that the handler can still see how far the copy got.
    FileTransferProgressV1 progress;
    std::optional<StableFileIdentity> published;
    try {
        published = transfer.copy(source.url, target, prepared.expectedSourceIdentity, prepared.expectedContentDigest,
                                  isTree(prepared.expectedSourceIdentity), call.requestID, call.itemID, &progress);
    } catch (const std::exception& error) {
        // Before publication nothing lies at the target name, so the copy may simply be tried
        // again. Afterwards a retry would meet its own earlier copy.
        if (!progress.published) return failed(FileTransferFailureCodeV1::code(error), true);
        // The copy lies at the target; what failed after the publication decides the code.
        std::string reason = "commit-uncertain";
        // For example, a failure at this stage ends as "recovery-required-final-volume-changed"; a
        // stage not named here keeps "commit-uncertain".
        if (progress.stage == "verify-final-volume") reason = "final-volume-changed";
        if (progress.stage == "verify-final-content") reason = "final-content-changed";
        return settleLanded(call, source.url, target, progress.publishedIdentity, reason, true);
    }
    std::string text = renameIdentityText(*published);
    // With the source preserved settleLanded never commits, so a copy without identity text is
    // recorded and reported for recovery.
    if (text.empty()) return settleLanded(call, source.url, target, published, "final-identity-unverifiable", true);
    m_itemStore->recordOutcome(call.requestID, call.itemID, target, *published);
    return CoordinatorItemExecutionV1::committed(std::move(text), Paths::lastComponent(target), true, false);
}

// Common end for items whose change reached the target. It commits only a move or rename whose
// target is proven to be the planned file; everything else is recorded and reported as needing
// recovery, without a retry.
CoordinatorItemExecutionV1 FileRenameBatchExecutionAdapterV1::settleLanded(
    Call& call, const std::string& sourceURL, const std::string& target,
    std::optional<StableFileIdentity> observed, const std::string& reasonCode, bool sourcePreserved) const {
    const StableFileIdentity& expected = call.prepared.expectedSourceIdentity;
    // A move or rename frees the old name, so the shared search must learn that it is available
    // again. A copy leaves it taken.
    if (!sourcePreserved) call.search->released(sourceURL);
    // A second chance to read the target. If it fails too, observed stays empty and the item
    // counts as unproven.
    if (!observed) {
        try {
            observed = m_environment.identityReader->identity(target);
        } catch (const std::exception&) {
        }
    }
    const std::string text = observed ? renameIdentityText(*observed) : std::string();
    // A copy is excluded because it is a different resource from the source and could never match
    // the expected identity.
    if (!sourcePreserved && observed && !text.empty() && sameResource(expected, *observed)) {
        m_itemStore->recordOutcome(call.requestID, call.itemID, target, *observed);
        return CoordinatorItemExecutionV1::committed(text, Paths::lastComponent(target), true, false);
    }
    // Unproven. The target is written back with an identity that a guarded undo can only match
    // when the moved file is really there: the file's own for a move or rename, the copy's as read
    // for a copy (nothing, when it could not be read).
    if (!sourcePreserved) {
        // If something else is observed at the target, the expected identity is stored and not the
        // stranger's, so an undo cannot take the stranger for the moved file.
        m_itemStore->recordOutcome(call.requestID, call.itemID, target,
                                   observed && sameResource(expected, *observed) ? *observed : expected);
    } else if (observed) {
        m_itemStore->recordOutcome(call.requestID, call.itemID, target, *observed);
    }
    return failed(recoveryRequired(reasonCode));
}

// Tells a change of letter case from a real conflict, as when Photo.jpg becomes photo.jpg and the
// new name already finds the old file. The folder, the resource and the volume's case rule must
// all agree.
bool FileRenameBatchExecutionAdapterV1::isOwnNameInAnotherCase(const AuthorizedFileResource& source,
                                                               const std::string& target) const {
    if (Paths::parent(source.url) != Paths::parent(target)) return false;
    try {
        const StableFileIdentity atTarget = m_environment.identityReader->identity(target);
        if (!sameResource(source.identity, atTarget)) return false;
        // Needed because on a case-sensitive volume two names that reach one file are separate
        // hard links, and the second name really is taken.
        return m_environment.caseProbe->capabilities(source).isCaseSensitive == false;
    } catch (const std::exception&) {
        return false; // unproven: the name counts as taken
    }
}

} // namespace LQBatchRename
