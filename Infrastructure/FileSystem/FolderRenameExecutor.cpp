/*
 * Renames a batch of folders in two phases under a journal, after checking the whole batch first.
 * execute calls prepare, which opens the containing folders and fixes an order with parents before
 * children, then begins the journal and takes the items through the stage phase and after it the
 * final phase. A failure in prepare ends in rejectedResult; from the journal onwards a failure
 * ends in recoveryResult, with restoreStagedFolders called first when a step failed. How far each
 * item got is read back from the runtime items that prepare built.
 */
#include "Infrastructure/FileSystem/FolderRenameExecutor.h"

#include "Infrastructure/FileSystem/FolderRenameExecutorRun.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/VolumeNameNormalizing.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include <fcntl.h>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticItemIDV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using Code = FolderRenameFailureCode;
using ExecutionFailure = FolderRenameExecutor::ExecutionFailure;

namespace {

// Measured on the steady clock, so a change of the system time does not affect it. The fraction
// below a millisecond is dropped: 1.9 ms gives 1.
std::int64_t elapsedSince(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return std::max<std::int64_t>(0, ms.count());
}

// A path split into the folder that holds the last component and that component, without
// resolving anything: "/a/b/" gives "/a" and "b". The name is empty when there is none to rename.
struct SplitPath {
    std::string folder;
    std::string name;
};

SplitPath split(const std::string& path) { return {ProcessingPaths::parent(path), ProcessingPaths::lastComponent(path)}; }

// Prefers the resource token and falls back to the document token. The result can still be absent,
// which callers must test for, and it refers into `identity`, so that object has to outlive its
// use.
const std::optional<StableIdentityToken>& objectToken(const StableFileIdentity& identity) {
    return identity.resource ? identity.resource : identity.document;
}

// Maps an identity comparison onto the preparation's codes; absent when the two agree.
std::optional<Code> comparisonFailure(FileIdentityComparison comparison) {
    switch (comparison) {
    case FileIdentityComparison::same: return std::nullopt;
    case FileIdentityComparison::different: return Code::identityChanged;
    case FileIdentityComparison::unverifiable: return Code::identityUnverifiable;
    }
    // Reached by a value that none of the cases names; it counts as unverifiable so that it cannot
    // pass as a match.
    return Code::identityUnverifiable;
}

// what() indexes this array with the numeric value of the code, so the entries must stand in the
// order of the enumerators. The assertion below compares the number of entries only, and a swapped
// pair would still compile.
constexpr std::array kFailureCaseNames{
    "invalidName",       "duplicateItemID", "duplicateTarget",        "missingParent",
    "cyclicHierarchy",   "invalidObjectKind", "identityChanged",      "identityUnverifiable",
    "hierarchyChanged",  "readOnlyVolume",  "diskFull",               "capabilityLimited",
    "targetOccupied",    "permissionDenied", "crossVolumeUnsupported", "postIdentityChanged",
    "postIdentityUnverifiable", "journalFailure",
};
static_assert(kFailureCaseNames.size() == kFolderRenameFailureCodeRaw.size());

} // namespace

// The text is a string literal, so the returned pointer stays valid after the exception is gone.
const char* FolderRenameExecutor::ExecutionFailure::what() const noexcept {
    return kFailureCaseNames[static_cast<std::size_t>(code)];
}

FolderRenameExecutor::FolderRenameExecutor(std::shared_ptr<const FileIdentityReading> identityReader,
                                           std::shared_ptr<const VolumeCapabilityProbing> capabilityProbe,
                                           BatchRenameCore::RenameDiagnosticsV1 diagnostics, FileSystemCalling& calls)
    : m_identityReader(std::move(identityReader)),
      m_capabilityProbe(std::move(capabilityProbe)),
      m_diagnostics(std::move(diagnostics)),
      m_calls(&calls) {}

FolderRenameExecutor::~FolderRenameExecutor() = default;

// Lifts the stored time to at least `atLeast` and never lowers it. A failed exchange loads the
// newer value into `current`, and the loop tests again: with 100 stored and 250 asked for, another
// thread that stores 300 in between ends the loop and 300 stays.
void FolderRenameExecutor::raiseClock(std::int64_t atLeast) {
    std::int64_t current = m_timestampMilliseconds.load();
    while (current < atLeast && !m_timestampMilliseconds.compare_exchange_weak(current, atLeast)) {
    }
}

// --- the driver ------------------------------------------------------------------------------

FolderRenameBatchResult FolderRenameExecutor::execute(const std::vector<FolderRenameIntent>& intents,
                                                      const FolderRenameJournalContext& context,
                                                      std::shared_ptr<BatchRenameCore::OperationJournalDurableStore> store) {
    const Instant startedAt = std::chrono::steady_clock::now();
    // Done before the first nextTimestamp call, so the stored time has reached the creation time
    // of the context by the time the journal begins.
    raiseClock(context.createdAtMilliseconds);

    PreparedBatch batch;
    try {
        batch = prepare(intents);
    } catch (const ExecutionFailure& failure) {
        // No journal has been begun and no step has run, so the batch can be refused as a whole.
        emitPreflightFailure(failure, context.requestID, startedAt);
        return rejectedResult(intents, failure);
    } catch (...) {
        // Only the capability probe throws anything else; the batch is refused without blaming an item.
        const ExecutionFailure failure(Code::capabilityLimited, std::nullopt);
        emitPreflightFailure(failure, context.requestID, startedAt);
        return rejectedResult(intents, failure);
    }

    // Built before the journal is begun, so that a failed begin can still be reported with the
    // reference of the journal it concerns.
    const std::string journalRef = "journal:" + context.journalID.lowercaseString();
    std::shared_ptr<BatchRenameCore::OperationJournalSession> journal;
    try {
        // A missing store, an empty session and an exception out of begin all reach the same
        // handler and are reported as one journal failure that names no item.
        if (!store) throw ExecutionFailure(Code::journalFailure, std::nullopt);
        journal = BatchRenameCore::OperationJournalSession::begin(context.journalID, context.requestID,
                                                                   context.planDigest, context.entrypoint,
                                                                   nextTimestamp(), context.retentionPolicy, store);
        if (!journal) throw ExecutionFailure(Code::journalFailure, std::nullopt);
    } catch (...) {
        emitJournalFailure(context.requestID, startedAt);
        // No step has run yet, so this reports folders that already have their names as unchanged
        // and the others as not started.
        return recoveryResult(intents, batch.runtimes, ExecutionFailure(Code::journalFailure, std::nullopt), journalRef);
    }

    // Folders that already have their names are never journaled and never moved.
    std::vector<std::string> work;
    for (const std::string& itemID : batch.orderedItemIDs) {
        if (!batch.runtimes.at(itemID).isUnchanged) work.push_back(itemID);
    }

    // The run is given the full order, unchanged folders included, while the loops below visit
    // only those in `work`.
    Run run{context, *journal, batch.runtimes, batch.orderedItemIDs, batch.containingFolders};
    std::optional<ExecutionFailure> failure;
    std::string current;
    try {
        // The stage phase finishes for all the work before the final phase starts. For a swap, A
        // to B and B to A, the order is stage A, stage B, final A, final B, so neither folder is
        // sent to its final name while the other still waits to be staged.
        for (const RenamePhase phase : {RenamePhase::stage, RenamePhase::final}) {
            for (const std::string& itemID : work) {
                // Kept outside the try block so that the handler for unexpected exceptions can
                // name the item whose step was interrupted.
                current = itemID;
                executeStep(itemID, phase, run);
            }
        }
    } catch (const ExecutionFailure& stepFailure) {
        failure = stepFailure;
    } catch (...) {
        failure = ExecutionFailure(Code::journalFailure, current);
    }

    if (failure) {
        // Restoring comes before finish, while the journal is still open, and before
        // recoveryResult reads the state of the items.
        restoreStagedFolders(run);
        try {
            journal->finish(BatchRenameCore::JournalTerminalStateV1::recoveryRequired, nextTimestamp());
        } catch (...) {
            // The step's failure is what the caller is told; the journal stays as far as it got.
        }
        return recoveryResult(intents, batch.runtimes, *failure, journalRef);
    }

    try {
        journal->finish(BatchRenameCore::JournalTerminalStateV1::succeeded, nextTimestamp());
    } catch (...) {
        // Each step has returned without a failure here, yet the batch is not reported as
        // succeeded, because its journal could not be closed that way.
        emitJournalFailure(context.requestID, startedAt);
        return recoveryResult(intents, batch.runtimes, ExecutionFailure(Code::journalFailure, std::nullopt), journalRef);
    }

    FolderRenameBatchResult result{FolderRenameBatchState::succeeded, {}, journalRef};
    result.items.reserve(intents.size());
    // Results follow the order of the intents, not the order in which the folders were processed.
    for (const FolderRenameIntent& intent : intents) {
        const auto it = batch.runtimes.find(intent.itemID);
        FolderRenameItemResult item{intent.itemID, FolderRenameItemState::committed, intent.desiredName, std::nullopt};
        if (it != batch.runtimes.end()) {
            item.state = it->second.isUnchanged ? FolderRenameItemState::unchanged : FolderRenameItemState::committed;
            item.finalName = it->second.currentName;
        }
        result.items.push_back(std::move(item));
    }
    return result;
}

// --- validation ------------------------------------------------------------------------------

FolderRenameExecutor::PreparedBatch FolderRenameExecutor::prepare(const std::vector<FolderRenameIntent>& intents) const {
    // The passes build on each other, so their order matters. Pass 1 fills the maps that the later
    // ones read with at(), pass 2 makes sure that a parent id can be looked up before pass 3
    // follows it, and pass 3 yields the depths the final sort needs. The first failure found is
    // thrown, and the folders opened until then are closed as the maps go out of scope.
    PreparedBatch batch;
    std::set<std::string, std::less<>> seen;
    std::map<std::string, std::shared_ptr<const ContainingFolder>, std::less<>> foldersByPath;

    // The folder holding a name, opened once by its path and shared by every intent it holds. A
    // folder that may not be read is held with O_PATH: it can still be renamed in, not synced.
    const auto holdFolder = [&](const std::string& path) -> std::shared_ptr<const ContainingFolder> {
        if (const auto it = foldersByPath.find(path); it != foldersByPath.end()) return it->second;
        // O_NOFOLLOW refuses a symbolic link only as the last component of the path; links further
        // up are still followed.
        int fd = m_calls->openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0 && errno == EACCES) {
            fd = m_calls->openAt(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        }
        if (fd < 0) return nullptr;
        auto held = std::make_shared<ContainingFolder>(ContainingFolder{ScopedDescriptor(*m_calls, fd)});
        // The key is the text of the path, so one folder reached by two different texts is held
        // twice. Pass 5 goes by the identity of the folder and not by this map.
        foldersByPath.emplace(path, held);
        return held;
    };
    // The identity of a held folder itself, read through its descriptor.
    const auto folderIdentity = [&](const std::string& itemID) -> std::optional<StableFileIdentity> {
        // A failed read becomes an absent value, which both callers turn into identityUnverifiable
        // for their own item.
        try {
            return m_identityReader->identityAt(batch.containingFolders.at(itemID)->fd(), ".");
        } catch (...) {
            return std::nullopt;
        }
    };

    // Pass 1: each intent on its own.
    for (std::size_t index = 0; index < intents.size(); ++index) {
        const FolderRenameIntent& intent = intents[index];
        const auto fail = [&](Code code) { return ExecutionFailure(code, intent.itemID); };
        // An empty id gets the same code as a repeated one. Ids are the keys of the maps below, so
        // each must stand for exactly one intent.
        if (intent.itemID.empty() || seen.contains(intent.itemID)) throw fail(Code::duplicateItemID);
        seen.insert(intent.itemID);
        if (!isValidLeafName(intent.desiredName)) throw fail(Code::invalidName);
        // This tests the kind the intent expects, before anything is opened on disk for it.
        if (intent.expectedIdentity.kind != FileObjectKind::directory &&
            intent.expectedIdentity.kind != FileObjectKind::package)
            throw fail(Code::invalidObjectKind);

        const SplitPath location = split(intent.source.url);
        if (location.name.empty()) throw fail(Code::identityUnverifiable);
        std::shared_ptr<const ContainingFolder> folder = holdFolder(location.folder);
        if (!folder) throw fail(Code::identityUnverifiable);
        StableFileIdentity observed;
        try {
            // Read relative to the held descriptor, so the entry checked is the one in that very
            // folder, even if the path has come to lead elsewhere since it was opened.
            observed = m_identityReader->identityAt(folder->fd(), location.name);
        } catch (...) {
            throw fail(Code::identityUnverifiable);
        }
        if (auto code = comparisonFailure(intent.expectedIdentity.compare(observed, IdentityComparisonPolicy::sameResource)))
            throw fail(*code);
        // An intent carries an identity of its own and one inside its source. They must agree as
        // well, because the capabilities below are probed for the source.
        if (auto code = comparisonFailure(
                intent.expectedIdentity.compare(intent.source.identity, IdentityComparisonPolicy::sameResource)))
            throw fail(*code);

        const VolumeCapabilities capabilities = m_capabilityProbe->capabilities(intent.source);
        // An unknown state does not count as writable: an absent value gives capabilityLimited,
        // true gives readOnlyVolume, and only a definite false goes on.
        if (!capabilities.isReadOnly) throw fail(Code::capabilityLimited);
        if (*capabilities.isReadOnly) throw fail(Code::readOnlyVolume);
        if (capabilities.sameVolumeRename != CapabilityStatus::supported &&
            capabilities.sameVolumeRename != CapabilityStatus::conditional)
            throw fail(Code::capabilityLimited);
        // Both volume identities must be present and equal; one that is absent on either side is
        // not taken as agreement.
        if (!intent.expectedIdentity.volume || !capabilities.volumeIdentity ||
            *intent.expectedIdentity.volume != *capabilities.volumeIdentity)
            throw fail(Code::identityUnverifiable);

        RuntimeItem item{intent, static_cast<int>(index), location.name, observed, false, false, false};
        // Already named only when the name on disk is the desired name byte for byte. Linux file
        // systems keep a name as it was written, even where they match names under a normalised
        // form, so a name in another Unicode form is a different name to every reader of the
        // folder; the staging pass moves the folder to it on every volume.
        item.isUnchanged = location.name == intent.desiredName;
        batch.runtimes.emplace(intent.itemID, std::move(item));
        batch.containingFolders.emplace(intent.itemID, std::move(folder));
    }

    // Pass 2: every named parent is in the batch.
    for (const FolderRenameIntent& intent : intents) {
        if (intent.parentItemID && !batch.runtimes.contains(*intent.parentItemID))
            throw ExecutionFailure(Code::missingParent, intent.itemID);
    }

    // Pass 3: no parent chain comes back to where it started.
    std::map<std::string, int, std::less<>> depth;
    // Climbs from each intent until it meets a known depth or an item without a parent, then
    // numbers the collected chain from the top down. For C in B in A the chain is C, B, A, which
    // gives A 0, B 1 and C 2. A later D in C stops at C and gets 3.
    for (const FolderRenameIntent& intent : intents) {
        std::vector<std::string> chain;
        std::set<std::string, std::less<>> underEvaluation;
        std::string itemID = intent.itemID;
        int base = 0;
        while (true) {
            // An intent already numbered as part of an earlier chain stops here at once with an
            // empty chain, so its depth is not assigned again.
            if (const auto known = depth.find(itemID); known != depth.end()) {
                base = known->second + 1;
                break;
            }
            // The item blamed is the one where the chain closes, which need not be the intent the
            // climb began with: for A in B, B in C and C in B it is B.
            if (underEvaluation.contains(itemID)) throw ExecutionFailure(Code::cyclicHierarchy, itemID);
            underEvaluation.insert(itemID);
            chain.push_back(itemID);
            const std::optional<std::string>& parent = batch.runtimes.at(itemID).intent.parentItemID;
            if (!parent) break;
            itemID = *parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) depth[*it] = base++;
    }

    // Pass 4: a child lies, on disk, in the folder of the intent it names as its parent.
    for (const FolderRenameIntent& intent : intents) {
        if (!intent.parentItemID) continue;
        const std::optional<StableFileIdentity> container = folderIdentity(intent.itemID);
        if (!container) throw ExecutionFailure(Code::identityUnverifiable, intent.itemID);
        const auto parent = batch.runtimes.find(*intent.parentItemID);
        if (parent == batch.runtimes.end()) throw ExecutionFailure(Code::missingParent, intent.itemID);
        // The folder that holds the child must be the parent itself; a more distant ancestor does
        // not count. A child at /x/a/b that names the intent for /x/a passes only if the held
        // folder /x/a has the identity that intent expects.
        if (parent->second.intent.expectedIdentity.compare(*container, IdentityComparisonPolicy::sameResource) !=
            FileIdentityComparison::same)
            throw ExecutionFailure(Code::hierarchyChanged, intent.itemID);
    }

    // Pass 5: no two intents end with one name in one folder, as the volume compares names.
    std::set<std::string, std::less<>> targets;
    for (const FolderRenameIntent& intent : intents) {
        std::string nameKey = intent.desiredName;
        // A single intent cannot clash with another, so its name is used as it is, and a volume
        // whose names cannot be normalised does not fail it here.
        if (intents.size() != 1) {
            try {
                nameKey = FrozenVolumeNameNormalizer(m_capabilityProbe->capabilities(intent.source))
                              .comparisonKey(intent.desiredName);
            } catch (const VolumeNameNormalizationError&) {
                throw ExecutionFailure(Code::capabilityLimited, intent.itemID);
            }
        }
        // The prefixes keep the id of an intent and the token of a folder apart, even when their
        // texts happen to be equal.
        std::string parentKey;
        if (intent.parentItemID) {
            parentKey = "selected:" + *intent.parentItemID;
        } else {
            const std::optional<StableFileIdentity> container = folderIdentity(intent.itemID);
            if (!container || !objectToken(*container)) throw ExecutionFailure(Code::identityUnverifiable, intent.itemID);
            parentKey = "external:" + objectToken(*container)->rawValue();
        }
        // Intents are compared only with each other here. If "a" and "b" in one outside folder
        // both ask for "c", the second insert finds the key taken, and the later intent is the one
        // blamed.
        if (!targets.insert(parentKey + ":" + nameKey).second) throw ExecutionFailure(Code::duplicateTarget, intent.itemID);
    }

    for (const FolderRenameIntent& intent : intents) batch.orderedItemIDs.push_back(intent.itemID);
    // Each phase follows this order, parents before their children and equal depths as the intents
    // were given. Items X, Y and Z with depths 1, 0 and 1 are processed as Y, X, Z.
    std::stable_sort(batch.orderedItemIDs.begin(), batch.orderedItemIDs.end(),
                     [&](const std::string& a, const std::string& b) {
                         const int depthA = depth.at(a);
                         const int depthB = depth.at(b);
                         if (depthA != depthB) return depthA < depthB;
                         return batch.runtimes.at(a).originalIndex < batch.runtimes.at(b).originalIndex;
                     });
    return batch;
}

// --- diagnostics -----------------------------------------------------------------------------

void FolderRenameExecutor::emitPreflightFailure(const ExecutionFailure& failure, const BatchRenameCore::UUID& requestID,
                                                Instant startedAt) const {
    // Leaving first avoids building an event that nobody would receive.
    if (m_diagnostics.isDisabled()) return;
    RenameDiagnosticEventV1::Fields fields{.stage = RenameDiagnosticStageV1::folderRenameStageFailed};
    fields.requestID = requestID;
    // A failure that concerns the batch as a whole, such as a throwing capability probe, leaves
    // the item out of the event.
    if (failure.itemID) fields.itemID = RenameDiagnosticItemIDV1::fromStableID(*failure.itemID);
    fields.operation = RenameDiagnosticOperationV1::folderRename;
    fields.outcome = RenameDiagnosticOutcomeV1::rejected;
    fields.errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(BatchRenameCore::rawValue(failure.code));
    fields.elapsedMilliseconds = elapsedSince(startedAt);
    m_diagnostics.emit(RenameDiagnosticEventV1(std::move(fields)));
}

// Serves both a journal that could not be begun and one that could not be closed as succeeded.
// Neither case has an item to blame, so the event names none.
void FolderRenameExecutor::emitJournalFailure(const BatchRenameCore::UUID& requestID, Instant startedAt) const {
    if (m_diagnostics.isDisabled()) return;
    RenameDiagnosticEventV1::Fields fields{.stage = RenameDiagnosticStageV1::folderRenameCommitFailed};
    fields.requestID = requestID;
    fields.operation = RenameDiagnosticOperationV1::folderRename;
    fields.outcome = RenameDiagnosticOutcomeV1::recoveryRequired;
    fields.errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(BatchRenameCore::rawValue(Code::journalFailure));
    fields.elapsedMilliseconds = elapsedSince(startedAt);
    m_diagnostics.emit(RenameDiagnosticEventV1(std::move(fields)));
}

// --- results ---------------------------------------------------------------------------------

FolderRenameBatchResult FolderRenameExecutor::rejectedResult(const std::vector<FolderRenameIntent>& intents,
                                                             const ExecutionFailure& failure) {
    // There is no journal reference, because a batch is rejected before its journal is begun.
    FolderRenameBatchResult result{FolderRenameBatchState::rejected, {}, std::nullopt};
    result.items.reserve(intents.size());
    for (const FolderRenameIntent& intent : intents) {
        // Only the blamed id carries a code, and if it occurs twice in the batch both of its
        // entries do. The others are reported as not started even when they already have their
        // names, since a failed prepare leaves no runtime items to tell them apart.
        if (failure.itemID && *failure.itemID == intent.itemID) {
            result.items.push_back({intent.itemID, FolderRenameItemState::recoveryRequired, std::nullopt, failure.code});
        } else {
            result.items.push_back({intent.itemID, FolderRenameItemState::notStarted, std::nullopt, std::nullopt});
        }
    }
    return result;
}

FolderRenameBatchResult FolderRenameExecutor::recoveryResult(const std::vector<FolderRenameIntent>& intents,
                                                             const RuntimeItems& runtimes,
                                                             const ExecutionFailure& failure,
                                                             const std::string& journalRef) {
    FolderRenameBatchResult result{FolderRenameBatchState::recoveryRequired, {}, journalRef};
    result.items.reserve(intents.size());
    for (const FolderRenameIntent& intent : intents) {
        // The final name stays absent for each item of this result, committed ones included, so a
        // caller has to go by the state.
        FolderRenameItemResult item{intent.itemID, FolderRenameItemState::notStarted, std::nullopt, std::nullopt};
        const auto it = runtimes.find(intent.itemID);
        // The order of the tests decides when more than one holds. The blamed item is reported as
        // needing recovery whatever it had reached, and an item marked both staged and finalized
        // counts as committed.
        if (it == runtimes.end()) {
            // not started
        } else if (failure.itemID && *failure.itemID == intent.itemID) {
            item.state = FolderRenameItemState::recoveryRequired;
            item.failureCode = failure.code;
        } else if (it->second.isFinalized) {
            item.state = FolderRenameItemState::committed;
        } else if (it->second.isStaged) {
            item.state = FolderRenameItemState::staged;
        } else if (it->second.isUnchanged) {
            item.state = FolderRenameItemState::unchanged;
        }
        result.items.push_back(std::move(item));
    }
    return result;
}

} // namespace LQBatchRename::Infrastructure
