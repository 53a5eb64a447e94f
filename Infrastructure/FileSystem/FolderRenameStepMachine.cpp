// The folder rename executor's per-item step: one pass (staging or final) for one folder, the
// move back from a staging name after a failed batch, and the rules the step shares with the
// preparation.

#include "Infrastructure/FileSystem/FolderRenameExecutor.h"

#include "Infrastructure/FileSystem/FolderRenameExecutorRun.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Infrastructure/FileSystem/NoOverwriteMoveNames.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/RenameFailureContextV1.h"
#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JournalArtifactKindV1;
using BatchRenameCore::JournalItemDescriptorV1;
using BatchRenameCore::JournalOwnedArtifactV1;
using BatchRenameCore::JournalSideEffectAuthorizationV1;
using BatchRenameCore::RenameDiagnosticErrorCodeV1;
using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticItemIDV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using FolderRenameStepMachineCase = NoOverwriteMoveOutcome::Case;
using Code = FolderRenameFailureCode;
using ExecutionFailure = FolderRenameExecutor::ExecutionFailure;

namespace {

std::string folderRenameStepMachineRaw(Code code) { return std::string(BatchRenameCore::rawValue(code)); }

// Prefers the resource token and falls back to the document token. With neither present the
// returned optional is empty, so callers test it before use. The result refers into `identity`,
// which must outlive it.
const std::optional<StableIdentityToken>& folderRenameStepMachineObjectToken(const StableFileIdentity& identity) {
    return identity.resource ? identity.resource : identity.document;
}

// The journal texts of one folder in one pass (or in its move back).
struct JournalNames {
    // Differs for each pass of a folder, so staging, final move and move back are separate journal
    // items.
    std::string itemID;
    std::string sourceReference;
    std::string targetReference;
    // Carries no pass suffix and is therefore the same text in the folder's staging, final and
    // restore items.
    std::string finalTargetReference;
};

// Index 3 with suffix "stage" gives "folder-3-stage", "source-3-stage", "target-3-stage" and
// "final-3". The texts are built from the input position and hold neither paths nor folder names.
JournalNames journalNames(int originalIndex, std::string_view suffix) {
    const std::string n = std::to_string(originalIndex);
    const std::string tail = "-" + n + "-" + std::string(suffix);
    return {"folder" + tail, "source" + tail, "target" + tail, "final-" + n};
}

// The descriptor of a folder about to move; absent without the tokens the journal needs.
std::optional<JournalItemDescriptorV1> descriptorFor(const StableFileIdentity& snapshot, const JournalNames& names) {
    if (!snapshot.volume || !folderRenameStepMachineObjectToken(snapshot)) return std::nullopt;
    return JournalItemDescriptorV1{names.itemID,          snapshot.volume->rawValue(), folderRenameStepMachineObjectToken(snapshot)->rawValue(),
                                   names.sourceReference, names.targetReference,       names.finalTargetReference};
}

// Which attribute of the folder entry `name` of `folderFD` makes the kernel refuse to rename it
// whoever asks: immutable or append-only (each cleared a different way); none otherwise.
std::optional<FolderRenameStepMachineCase> lockOfFolder(FileSystemCalling& calls, int folderFD, const std::string& name) {
    // O_NOFOLLOW and O_DIRECTORY keep the query on a real folder: a symbolic link or a file under
    // this name makes the open fail. Any failure here means no answer, and the caller then goes by
    // the rename's own error.
    const int fd = calls.openAt(folderFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    ScopedDescriptor guard(calls, fd);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return std::nullopt;
    // Immutable is tested first, so a folder with both attributes is reported as sourceLocked.
    if ((flags & FS_IMMUTABLE_FL) != 0) return FolderRenameStepMachineCase::sourceLocked;
    if ((flags & FS_APPEND_FL) != 0) return FolderRenameStepMachineCase::sourceAppendOnly;
    return std::nullopt;
}

} // namespace

// --- shared rules ----------------------------------------------------------------------------

bool FolderRenameExecutor::isValidLeafName(std::string_view name) { return BatchRenameCore::isWritableName(name); }

// The name follows from the journal ID and the input position alone, so restoreStagedFolders can
// rebuild it and compare it with a folder's current name instead of storing it.
std::string FolderRenameExecutor::stagingName(const BatchRenameCore::UUID& journalID, int originalIndex) {
    return ".lqbr-stage-" + journalID.lowercaseString() + "-" + std::to_string(originalIndex);
}

std::string FolderRenameExecutor::currentURL(const std::string& itemID, const RuntimeItems& runtimes) {
    // Walk up to the first item without a parent in the batch, then build the path down again.
    // The preparation has refused cycles; the bound keeps a broken map from looping.
    std::vector<const RuntimeItem*> chain;
    std::string id = itemID;
    while (true) {
        const auto it = runtimes.find(id);
        // With two runtime items that name each other as parent, the chain reaches three entries
        // and the next round throws. The failure names the ID at which the walk stopped, which may
        // be an ancestor of the item asked for.
        if (it == runtimes.end() || chain.size() > runtimes.size()) throw ExecutionFailure(Code::capabilityLimited, id);
        chain.push_back(&it->second);
        if (!it->second.intent.parentItemID) break;
        id = *it->second.intent.parentItemID;
    }
    // Only the topmost item's source path is used, and only for its containing folder. Source
    // paths further down may contain an ancestor's old name. If the top was opened as /a/Old and
    // is now called New, its child X yields /a/New/X.
    std::string url = ProcessingPaths::parent(chain.back()->intent.source.url);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) url = ProcessingPaths::appending(url, (*it)->currentName);
    return url;
}

std::string FolderRenameExecutor::diagnosticErrorCode(const NoOverwriteMoveOutcome& outcome) {
    return outcome.kind() == FolderRenameStepMachineCase::moved ? std::string("none") : outcome.code();
}

std::optional<FolderRenameFailureCode> FolderRenameExecutor::failureCode(const NoOverwriteMoveOutcome& outcome) {
    return namesOf(outcome.kind()).folderRenameFailure;
}

// --- the move --------------------------------------------------------------------------------

// Renames `from` to `to` inside the held folder, never replacing anything, and reads what landed
// there. The identity of `from` has been checked on the same descriptor just before.
NoOverwriteMoveOutcome FolderRenameExecutor::move(int folderFD, const std::string& from, const std::string& to) const {
    // Both names are resolved in the same held folder, so the move cannot leave it. With
    // RENAME_NOREPLACE the kernel itself refuses an existing target, which leaves no gap between a
    // check and the rename.
    if (m_calls->renameAt2(folderFD, from.c_str(), folderFD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // Saved at once, because the calls made by lockOfFolder can overwrite errno.
        const int error = errno;
        // These errors can come from ordinary permissions as well as from an inode attribute. The
        // attributes are looked up to tell the cases apart; without a finding the plain error is
        // translated.
        if (error == EPERM || error == EACCES) {
            if (const std::optional<FolderRenameStepMachineCase> lock = lockOfFolder(*m_calls, folderFD, from))
                return NoOverwriteMoveOutcome::failure(*lock);
        }
        return LinuxNoOverwriteFileSystemEffect::outcome(error);
    }
    // The move has landed: from here on nothing reports it as not done.
    syncFolder(folderFD);
    try {
        return NoOverwriteMoveOutcome::moved(m_identityReader->identityAt(folderFD, to));
    } catch (...) {
        // This outcome is a failure that still counts as landed: the rename succeeded and only the
        // reading after it did not. Callers must therefore update the folder's current name before
        // they treat it as failed.
        return NoOverwriteMoveOutcome::failure(FolderRenameStepMachineCase::postIdentityUnverifiable);
    }
}

void FolderRenameExecutor::syncFolder(int folderFD) const {
    // Best effort: a folder held with O_PATH cannot be synced, and a failed sync does not undo
    // the rename the caller goes on to journal.
    (void)m_calls->fsync(folderFD);
}

// --- the step --------------------------------------------------------------------------------

namespace {

// The checks before a move: the folder is still itself under its current name in the held
// folder, and that held folder is still the parent intent's folder.
std::optional<Code> verifyBeforeMove(const FileIdentityReading& reader, const FolderRenameExecutor::RuntimeItem& item,
                                     const FolderRenameExecutor::RuntimeItems& runtimes, int folderFD) {
    StableFileIdentity observed;
    try {
        observed = reader.identityAt(folderFD, item.currentName);
    } catch (...) {
        return Code::identityUnverifiable;
    }
    // A folder proven to be another one and a folder that cannot be compared both stop the move,
    // but under different codes.
    switch (item.expectedSnapshot.compare(observed, IdentityComparisonPolicy::sameResource)) {
    case FileIdentityComparison::same: break;
    case FileIdentityComparison::different: return Code::identityChanged;
    case FileIdentityComparison::unverifiable: return Code::identityUnverifiable;
    }
    // Without a parent in the batch there is no recorded identity to hold the containing folder
    // against, so the folder's own identity decides.
    if (!item.intent.parentItemID) return std::nullopt;
    const auto parent = runtimes.find(*item.intent.parentItemID);
    if (parent == runtimes.end()) return std::nullopt;
    try {
        // The path is discarded; the call is made because it throws when the chain of ancestors is
        // broken.
        FolderRenameExecutor::currentURL(parent->first, runtimes);
    } catch (const ExecutionFailure& failure) {
        return failure.code;
    }
    StableFileIdentity container;
    try {
        // "." relative to the held descriptor is the held folder itself, whatever it is called by
        // now. A parent renamed earlier in the batch thus still matches its snapshot, which
        // executeStep refreshes after each verified move.
        container = reader.identityAt(folderFD, ".");
    } catch (...) {
        return Code::identityUnverifiable;
    }
    if (parent->second.expectedSnapshot.compare(container, IdentityComparisonPolicy::sameResource) !=
        FileIdentityComparison::same)
        return Code::hierarchyChanged;
    return std::nullopt;
}

} // namespace

// Takes one folder through one pass in a fixed order: register the staging artifact (staging pass
// only), prepare, authorize, verify, move, update the runtime item, commit. Each failure leaves as
// an ExecutionFailure. Up to the authorization it is raised through `raise`, which emits a
// diagnostic; once an authorization exists, failed checks and moves go through `failItem`, which
// also marks the journal item failed.
void FolderRenameExecutor::executeStep(const std::string& itemID, RenamePhase phase, Run& run) {
    const Instant start = std::chrono::steady_clock::now();
    const bool staging = phase == RenamePhase::stage;
    const auto emit = [&](RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome,
                          std::optional<std::string> code) {
        if (m_diagnostics.isDisabled()) return;
        RenameDiagnosticEventV1::Fields fields{.stage = stage};
        fields.requestID = run.context.requestID;
        fields.itemID = RenameDiagnosticItemIDV1::fromStableID(itemID);
        fields.operation = RenameDiagnosticOperationV1::folderRename;
        fields.outcome = outcome;
        if (code) fields.errorCode = RenameDiagnosticErrorCodeV1::fromStableCode(*code);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        fields.elapsedMilliseconds = std::max<std::int64_t>(0, ms.count());
        m_diagnostics.emit(RenameDiagnosticEventV1(std::move(fields)));
    };
    const auto failed = [&](const std::string& code) {
        emit(staging ? RenameDiagnosticStageV1::folderRenameStageFailed : RenameDiagnosticStageV1::folderRenameCommitFailed,
             RenameDiagnosticOutcomeV1::failed, code);
    };
    // Returns the failure instead of throwing it, so that each call site reads `throw raise(...)`
    // and visibly ends the step there.
    const auto raise = [&](Code code) -> ExecutionFailure {
        failed(folderRenameStepMachineRaw(code));
        return ExecutionFailure(code, itemID);
    };

    const auto found = run.runtimes.find(itemID);
    if (found == run.runtimes.end()) throw raise(Code::capabilityLimited);
    try {
        // Called for its check of the parent chain; the move itself works on the held descriptor
        // and needs no path.
        currentURL(itemID, run.runtimes);
    } catch (const ExecutionFailure& failure) {
        failed(folderRenameStepMachineRaw(failure.code));
        throw;
    }
    const int folder = run.containingFolder(itemID);
    if (folder < 0) throw raise(Code::capabilityLimited);
    // A working copy: changes to it reach the shared map only through insert_or_assign, so a step
    // that throws before the move leaves the map as it was.
    RuntimeItem item = found->second;
    const JournalNames names = journalNames(item.originalIndex, staging ? "stage" : "final");
    // When siblings A and B swap names, item 0 goes from A to the staging name ending in "-0" and,
    // in the final pass, from there to B. That name is free by then because item 1 has moved to
    // the name ending in "-1".
    const std::string targetName = staging ? stagingName(run.context.journalID, item.originalIndex) : item.intent.desiredName;

    // The staging folder is the journal's before the folder takes its name.
    if (staging) {
        const auto& captured = folderRenameStepMachineObjectToken(item.expectedSnapshot);
        // The artifact is registered with the folder's identity token, so a folder without one
        // cannot be staged.
        if (!captured) throw raise(Code::identityUnverifiable);
        std::optional<JournalOwnedArtifactV1> artifact;
        try {
            artifact = JournalOwnedArtifactV1::make(
                run.context.journalID, "stage-" + run.context.journalID.lowercaseString() + "-" +
                                           std::to_string(item.originalIndex),
                targetName, JournalArtifactKindV1::outputDirectory, captured->rawValue(), std::nullopt);
        } catch (...) {
            throw raise(Code::journalFailure);
        }
        try {
            // The timestamp is taken before the call is entered, so the clock moves on even when
            // the journal throws, and the next record gets a new time.
            run.journal.registerOwnedArtifact(*artifact, nextTimestamp());
        } catch (...) {
            throw raise(Code::journalFailure);
        }
    }

    const std::optional<JournalItemDescriptorV1> descriptor = descriptorFor(item.expectedSnapshot, names);
    if (!descriptor) throw raise(Code::identityUnverifiable);
    try {
        run.journal.prepare(*descriptor, nextTimestamp());
    } catch (...) {
        throw raise(Code::journalFailure);
    }
    std::optional<JournalSideEffectAuthorizationV1> authorization;
    try {
        // The authorization is kept for the rest of the step, since both markFailed and
        // markCommitted have to present it.
        authorization = run.journal.authorizeSideEffect(names.itemID, nextTimestamp());
    } catch (...) {
        throw raise(Code::journalFailure);
    }
    // The decided failure is raised whatever the journal answers to it.
    const auto failItem = [&](Code code, const std::string& diagnosticCode) -> ExecutionFailure {
        // The two codes may differ: the diagnostic event gets the more detailed code of the move
        // outcome, while the journal and the raised failure carry the batch's failure code.
        failed(diagnosticCode);
        try {
            run.journal.markFailed(*authorization, folderRenameStepMachineRaw(code), nextTimestamp());
        } catch (...) {
        }
        return ExecutionFailure(code, itemID);
    };

    // Checked after the journal calls, so that as little time as possible lies between the check
    // and the move. The item is already authorized at this point, which is why a mismatch has to
    // be journaled as failed.
    if (const std::optional<Code> code = verifyBeforeMove(*m_identityReader, item, run.runtimes, folder))
        throw failItem(*code, folderRenameStepMachineRaw(*code));

    emit(staging ? RenameDiagnosticStageV1::folderRenameStageStarted : RenameDiagnosticStageV1::folderRenameCommitStarted,
         RenameDiagnosticOutcomeV1::started, std::nullopt);
    std::optional<NoOverwriteMoveOutcome> outcome;
    try {
        outcome = move(folder, item.currentName, targetName);
    } catch (...) {
        throw failItem(Code::capabilityLimited, folderRenameStepMachineRaw(Code::capabilityLimited));
    }

    if (outcome->landed()) {
        // Wherever the check after it went, the folder now has the target name: write it back.
        if (outcome->kind() == FolderRenameStepMachineCase::moved) {
            // A landed move whose identity could not be read gets no completed event here; it is
            // reported as failed further down.
            emit(staging ? RenameDiagnosticStageV1::folderRenameStageCompleted
                         : RenameDiagnosticStageV1::folderRenameCommitCompleted,
                 RenameDiagnosticOutcomeV1::succeeded, std::nullopt);
        }
        item.currentName = targetName;
        // Set before the identity is compared, so that a folder whose check fails below is still
        // found by restoreStagedFolders under its staging name.
        if (staging) item.isStaged = true;
        run.runtimes.insert_or_assign(itemID, item);
    } else {
        try {
            // Nothing landed, so the map still holds the old name and this is the path the folder
            // has now. The intended target differs from it in the last component.
            const std::string source = currentURL(itemID, run.runtimes);
            RenameFailureContextV1::record(source, ProcessingPaths::appending(ProcessingPaths::parent(source), targetName), run.context.requestID, itemID,
                                           "renameat2-noreplace", diagnosticErrorCode(*outcome), std::nullopt,
                                           "in-place", false);
        } catch (...) {
            // A log line never changes what the step decided.
        }
    }
    if (outcome->kind() != FolderRenameStepMachineCase::moved) {
        // The dereference relies on the test above it, because failureCode is empty for `moved`.
        throw failItem(*failureCode(*outcome), diagnosticErrorCode(*outcome));
    }

    const StableFileIdentity& landed = *outcome->movedIdentity();
    // The check before the move and the rename are separate system calls, so another folder could
    // have taken the name in between. Comparing what landed with the snapshot from before the move
    // reveals that.
    switch (item.expectedSnapshot.compare(landed, IdentityComparisonPolicy::sameResource)) {
    case FileIdentityComparison::same: break;
    case FileIdentityComparison::different:
        throw failItem(Code::postIdentityChanged, folderRenameStepMachineRaw(Code::postIdentityChanged));
    case FileIdentityComparison::unverifiable:
        throw failItem(Code::postIdentityUnverifiable, folderRenameStepMachineRaw(Code::postIdentityUnverifiable));
    }

    // The identity just read becomes the baseline for this folder's next move, and for the
    // container check of its children in the batch.
    item.expectedSnapshot = landed;
    if (!staging) {
        item.isFinalized = true;
        item.isStaged = false;
    }
    // Written before the commit is journaled, so the map describes the folder correctly even if
    // the journal call fails.
    run.runtimes.insert_or_assign(itemID, item);
    const auto& finalIdentity = folderRenameStepMachineObjectToken(landed);
    // From here on a failure concerns the record and not the folder, which has been moved and
    // verified. It is raised without marking the item failed.
    if (!finalIdentity) throw raise(Code::journalFailure);
    try {
        run.journal.markCommitted(*authorization, finalIdentity->rawValue(), nextTimestamp());
    } catch (...) {
        throw raise(Code::journalFailure);
    }
}

// --- moving back from a staging name ---------------------------------------------------------

void FolderRenameExecutor::restoreStagedFolders(Run& run) {
    // Deepest first, as undo goes; the held folders make the order matter little.
    for (auto it = run.orderedItemIDs.rbegin(); it != run.orderedItemIDs.rend(); ++it) {
        const auto found = run.runtimes.find(*it);
        if (found == run.runtimes.end()) continue;
        const RuntimeItem& item = found->second;
        // The name test is needed besides the flags. A final move that landed but failed its
        // identity check leaves isStaged set and isFinalized unset, although the folder already
        // carries its new name; it must not be moved back.
        if (item.isStaged && !item.isFinalized &&
            item.currentName == stagingName(run.context.journalID, item.originalIndex)) {
            restore(*it, run);
        }
    }
}

// Moves one folder back with the same sequence as executeStep, but returns on failure instead of
// throwing, so one folder that cannot be restored does not keep the others from being tried.
void FolderRenameExecutor::restore(const std::string& itemID, Run& run) {
    RuntimeItem item = run.runtimes.at(itemID);
    const int folder = run.containingFolder(itemID);
    // The old name comes from the source path, since currentName holds the staging name by now:
    // /data/Old gives "Old".
    const std::string originalName = ProcessingPaths::lastComponent(item.intent.source.url);
    const std::optional<JournalItemDescriptorV1> descriptor =
        descriptorFor(item.expectedSnapshot, journalNames(item.originalIndex, "restore"));
    // Leaves before anything is journaled or moved when there is no held folder, no identity token
    // or no old name to return to.
    if (folder < 0 || !descriptor || originalName.empty()) return;

    // Journal first, as for every move: without a durable authorization the folder stays where
    // the journal already knows it to be.
    std::optional<JournalSideEffectAuthorizationV1> authorization;
    try {
        // Both calls share one handler: if either throws there is no authorization, so there is
        // nothing to mark as failed and the move is not attempted.
        run.journal.prepare(*descriptor, nextTimestamp());
        authorization = run.journal.authorizeSideEffect(descriptor->itemID, nextTimestamp());
    } catch (...) {
        return;
    }
    const auto markFailed = [&](Code code) {
        try {
            run.journal.markFailed(*authorization, folderRenameStepMachineRaw(code), nextTimestamp());
        } catch (...) {
        }
    };

    // The staged folder is checked again because time has passed since it was moved; if something
    // else now has the staging name, it is left alone.
    if (const std::optional<Code> code = verifyBeforeMove(*m_identityReader, item, run.runtimes, folder)) {
        markFailed(*code);
        return;
    }
    // If the old name has been taken meanwhile, the move is refused, the folder keeps its staging
    // name and the item is journaled as failed.
    const NoOverwriteMoveOutcome outcome = move(folder, item.currentName, originalName);
    // Recorded before the outcome is judged, so a folder that is back under its old name is known
    // as such even when the checks below fail.
    if (outcome.landed()) {
        item.currentName = originalName;
        item.isStaged = false;
        run.runtimes.insert_or_assign(itemID, item);
    }
    if (outcome.kind() != FolderRenameStepMachineCase::moved) {
        markFailed(*failureCode(outcome));
        return;
    }
    const StableFileIdentity& landed = *outcome.movedIdentity();
    if (const FileIdentityComparison comparison =
            item.expectedSnapshot.compare(landed, IdentityComparisonPolicy::sameResource);
        comparison != FileIdentityComparison::same) {
        markFailed(comparison == FileIdentityComparison::different ? Code::postIdentityChanged
                                                                   : Code::postIdentityUnverifiable);
        return;
    }
    item.expectedSnapshot = landed;
    run.runtimes.insert_or_assign(itemID, item);
    // A commit needs an identity token; without one the item is closed as failed, although the
    // folder is already back.
    if (!folderRenameStepMachineObjectToken(landed)) {
        markFailed(Code::journalFailure);
        return;
    }
    try {
        // An exception here is swallowed: the folder has its old name and the map says so, whether
        // or not the commit was recorded.
        run.journal.markCommitted(*authorization, folderRenameStepMachineObjectToken(landed)->rawValue(), nextTimestamp());
    } catch (...) {
    }
}

} // namespace LQBatchRename::Infrastructure
