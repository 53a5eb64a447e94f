/*
 * Runs a planned batch of moves or copies item by item, keeps what is needed to undo it, and
 * undoes it on request. execute() has the journal accept the batch first, then sends items through
 * executeItem(), which checks identities, settles the target name, makes the change and returns an
 * ItemOutcome or throws. Expected failures travel as EffectError, which carries state, code and
 * journal event together; other exceptions become recovery-required results. Undo entries are held
 * in memory in m_undoItems by batch ID, under m_mutex, and undo() takes them out and runs
 * undoItem() from last to first.
 */
#include "Infrastructure/FileSystem/Unreached/FileProcessingExecutorV1.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/LinuxNoOverwriteFileSystemEffect.h"
#include "Infrastructure/FileSystem/NoOverwriteMoveNames.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/FileSystem/VerifiedCopyRemovalV1.h"
#include "Infrastructure/FileSystem/VerifiedFileTransferV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::DigestV1;
using BatchRenameCore::UUID;
using Event = FileProcessingJournalEventV1;
using State = FileProcessingItemStateV1;

namespace {

// The failure of one item's effect: the item's state, its error code and the journal event.
struct EffectError {
    State state;
    std::string code;
    Event event;

    static EffectError failed(State state, std::string code, Event event) { return {state, std::move(code), event}; }
    static EffectError recoveryRequired(std::string code) {
        return {State::recoveryRequired, std::move(code), Event::recoveryRequired};
    }
};

// An error that is not an effect error, read by its errno where it has one. A copy refused for
// what its source holds is a plain failure; the copy's other kinds, and every other kind, need
// recovery.
EffectError mapPlatformError(const std::exception& error) {
    if (const auto* copyError = dynamic_cast<const FileTransferCopyErrorV1*>(&error);
        copyError != nullptr && copyError->kind == FileTransferCopyErrorV1::Case::sourceHoldsSpecialFile) {
        // Refused before anything was written: nothing needs recovery.
        return EffectError::failed(State::failed, copyError->code(), Event::failed);
    }
    // An LQError is not read by errno; it goes straight to the recovery result at the end.
    if (dynamic_cast<const BatchRenameCore::LQError*>(&error) == nullptr) {
        if (auto number = BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error)) {
            switch (*number) {
            case EACCES:
            case EPERM: return EffectError::failed(State::permission, "rename-permission-denied", Event::permission);
            case EROFS: return EffectError::failed(State::permission, "rename-read-only-volume", Event::permission);
            case ENOENT: return EffectError::failed(State::failed, "rename-path-missing", Event::failed);
            case ENOSPC:
            case EDQUOT: return EffectError::failed(State::failed, "insufficient-space", Event::failed);
            case EEXIST: return EffectError::failed(State::conflict, "target-occupied", Event::conflict);
            default: break;
            }
        }
    }
    // With no errno, or one outside the table, it is unknown how far the effect got, so the item
    // is not reported as a plain failure.
    return EffectError::recoveryRequired("filesystem-effect-failed");
}

// Anything but `moved` as the item's failure.
EffectError effectErrorForMove(const NoOverwriteMoveOutcome& outcome) {
    // State, code and event all come from the one table entry for the outcome's kind, so they
    // cannot disagree.
    const NoOverwriteMoveNames& names = namesOf(outcome.kind());
    return EffectError::failed(names.processingState, codeIn(outcome, &NoOverwriteMoveNames::processingCode),
                               names.processingEvent);
}

// A copy that already lies under its target name needs recovery, whatever failed after it.
EffectError effectErrorForPublishedCopy(const std::string& stage) {
    if (stage == "verify-final-content") return EffectError::recoveryRequired("final-content-unverifiable");
    if (stage == "verify-final-volume") return EffectError::recoveryRequired("final-identity-unverifiable");
    return EffectError::recoveryRequired("filesystem-effect-failed");
}

// A package is a folder on disk, so it is digested and copied as one.
bool isDirectoryKind(FileObjectKind kind) { return kind == FileObjectKind::directory || kind == FileObjectKind::package; }

// Stem and extension as a file name is split for display: the extension follows the last "."
// unless that dot opens or ends the name.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    // "photo.tar.gz" splits into "photo.tar" and "gz"; ".profile" and "name." stay whole with an
    // empty extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Callers pass errno as an argument, so it is read before building the exception can change it.
[[noreturn]] void fileProcessingExecutorThrowErrno(int number, const char* operation) {
    throw std::system_error(number, std::system_category(), operation);
}

} // namespace

// What a finished item hands back to execute(): its result, the event to record, and an undo
// entry, which is empty when no file was touched.
struct FileProcessingExecutorV1::ItemOutcome {
    FileProcessingItemResultV1 result;
    Event event;
    std::optional<UndoItem> undo;
};

FileProcessingExecutorV1::FileProcessingExecutorV1(std::shared_ptr<const FileIdentityReading> identityReader,
                                                   std::shared_ptr<FileProcessingJournalV1> journal,
                                                   std::shared_ptr<const NoOverwriteFileSystemEffecting> mover,
                                                   FileSystemCalling& calls)
    : m_identityReader(std::move(identityReader)), m_journal(std::move(journal)), m_mover(std::move(mover)),
      m_calls(&calls) {
    // Builds the default mover from the members, not the parameters, since identityReader has
    // already been moved from. The calls object is held by pointer and must outlive the executor.
    if (!m_mover) {
        m_mover = std::make_shared<LinuxNoOverwriteFileSystemEffect>(*m_calls, m_identityReader,
                                                                     BatchRenameCore::RenameDiagnosticsV1::disabled());
    }
}

// Looks at the name itself and does not follow a symbolic link, so a dangling link counts as
// occupying its name.
bool FileProcessingExecutorV1::existsAt(const std::string& path) {
    struct stat st {};
    if (m_calls->statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // Only these two errors prove that the name is free. Others, such as EACCES, throw, because
    // taking them for "free" would let an item go ahead on a guess.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    fileProcessingExecutorThrowErrno(errno, "fstatat");
}

DigestV1 FileProcessingExecutorV1::contentDigest(const std::string& path, bool isDirectory) {
    return isDirectory ? LinuxDirectoryContentDigestV1::digest(path, *m_calls)
                       : LinuxFileContentDigestV1::digest(path, *m_calls);
}

// Carries out one item and returns only once the change has landed and been read back, or when
// there was nothing to do. Failures it can name are thrown as EffectError; errors from the
// identity reader pass through to the catch-all in execute(), which reports them as
// "unknown-effect-failure".
FileProcessingExecutorV1::ItemOutcome FileProcessingExecutorV1::executeItem(const FileProcessingPlanV1& plan,
                                                                            const FileProcessingPlannedItemV1& item) {
    const StableFileIdentity& planned = item.source.identity;
    const bool isDirectory = isDirectoryKind(planned.kind);
    const std::string& sourcePath = item.source.url;

    // The source and the destination must still be what was planned. Reader errors leave as they are.
    const StableFileIdentity current = m_identityReader->identity(sourcePath);
    // Anything but same stops the item, so an identity that cannot be verified is refused just
    // like a different one.
    if (planned.compare(current, IdentityComparisonPolicy::sameResource) != FileIdentityComparison::same) {
        throw EffectError::failed(State::failed, "source-identity-changed", Event::failed);
    }
    if (plan.destination) {
        const StableFileIdentity destination = m_identityReader->identity(plan.destination->resource.url);
        // The kind is tested on its own because compare() ignores kinds when either side is
        // unknown.
        if (plan.destination->resource.identity.compare(destination, IdentityComparisonPolicy::sameResource) !=
                FileIdentityComparison::same ||
            destination.kind != FileObjectKind::directory) {
            throw EffectError::recoveryRequired("destination-identity-changed");
        }
    }

    std::string target = item.targetURL;
    // Compared in standardized form, so two spellings of one path match. Without this case the
    // source would be found at its own target and reported as a conflict.
    const bool targetIsSource = ProcessingPaths::standardized(target) == ProcessingPaths::standardized(sourcePath);
    if (!targetIsSource) {
        bool occupied = false;
        try {
            occupied = existsAt(target);
        } catch (const std::exception& error) {
            throw mapPlatformError(error);
        }
        if (occupied) {
            if (plan.conflictPolicy == FileProcessingConflictPolicyV1::noOverwrite) {
                throw EffectError::failed(State::conflict, "target-occupied", Event::conflict);
            }
            const std::string folder = ProcessingPaths::parent(target);
            const auto [stem, extension] = splitExtension(ProcessingPaths::lastComponent(target));
            std::optional<std::string> free;
            try {
                // Tries numbered names in order and takes the first free one: if "a.txt" and
                // "a(1).txt" exist, the target becomes "a(2).txt". The search stops after 9999
                // names, so a crowded folder cannot hold it forever.
                for (int n = 1; n <= 9999 && !free; ++n) {
                    std::string name = stem + "(" + std::to_string(n) + ")" + (extension.empty() ? "" : "." + extension);
                    std::string candidate = ProcessingPaths::appending(folder, name);
                    if (!existsAt(candidate)) free = std::move(candidate);
                }
            } catch (const std::exception& error) {
                throw mapPlatformError(error);
            }
            if (!free) throw EffectError::failed(State::conflict, "no-free-conflict-name", Event::conflict);
            target = *free;
        }
    }

    // The item is already where it should be: it counts as committed, with no effect and no undo
    // entry.
    if (targetIsSource) {
        FileProcessingItemResultV1 result{item.itemID, State::committed, ProcessingPaths::lastComponent(sourcePath), {}};
        return ItemOutcome{std::move(result), Event::committed, std::nullopt};
    }

    if (plan.mode == FileProcessingModeV1::copyToFolder) {
        // Declared outside the try block so that the handler can still read how far the copy got.
        FileTransferProgressV1 progress;
        try {
            // The digest is taken from the source before the copy starts and handed to it together
            // with the planned identity.
            const DigestV1 digest = contentDigest(sourcePath, isDirectory);
            VerifiedFileTransferV1(m_identityReader, *m_calls)
                .copy(sourcePath, target, planned, digest, isDirectory, plan.batchID, item.itemID, &progress);
        } catch (const std::exception& error) {
            // This test comes before the errno mapping: once the copy is published, an error such
            // as ENOSPC must not be reported as a plain failure while a file lies at the target.
            if (progress.published) throw effectErrorForPublishedCopy(progress.stage);
            throw mapPlatformError(error);
        }
    } else {
        // The move is asked for with noOverwrite under either plan policy, since any renaming was
        // settled above. It carries the identity just read, not the planned one.
        NoOverwriteMoveRequest request{item.source, target, current, ConflictPolicy::noOverwrite,
                                       std::nullopt, std::nullopt, std::nullopt};
        std::optional<NoOverwriteMoveOutcome> outcome;
        try {
            outcome = m_mover->move(request);
        } catch (const std::exception& error) {
            throw mapPlatformError(error);
        }
        if (outcome->kind() != NoOverwriteMoveOutcome::Case::moved) throw effectErrorForMove(*outcome);
    }

    // The item has landed: from here on nothing can make it a retryable failure.
    std::optional<StableFileIdentity> finalIdentity;
    try {
        // Read back from the target, because undo later compares against what really landed there;
        // for a copy that is a new object, not the source.
        finalIdentity = m_identityReader->identity(target);
    } catch (const std::exception&) {
        throw EffectError::recoveryRequired("final-identity-unverifiable");
    }
    std::optional<DigestV1> finalDigest;
    try {
        // Undo uses this digest to tell whether the content was changed after the batch ran.
        finalDigest = contentDigest(target, isDirectory);
    } catch (const std::exception&) {
        throw EffectError::recoveryRequired("final-content-unverifiable");
    }
    FileProcessingItemResultV1 result{item.itemID, State::committed, ProcessingPaths::lastComponent(target), {}};
    UndoItem undo{item.itemID, item.source, target, *finalIdentity, *finalDigest, plan.mode};
    return ItemOutcome{std::move(result), Event::committed, std::move(undo)};
}

// Gives one result per planned item, in plan order, and turns failures of items and of the journal
// into states instead of letting them escape. Later items still run after one fails.
FileProcessingBatchResultV1 FileProcessingExecutorV1::execute(const FileProcessingPlanV1& plan,
                                                              const CancellationCheck& isCancelled) {
    FileProcessingBatchResultV1 batch;
    batch.batchID = plan.batchID;

    std::vector<std::string> itemIDs;
    itemIDs.reserve(plan.items.size());
    for (const FileProcessingPlannedItemV1& item : plan.items) itemIDs.push_back(item.itemID);
    try {
        // Must succeed before the first file is touched. If the journal refuses, no item runs and
        // no undo list is stored, and the whole batch is reported as needing recovery.
        m_journal->prepare(plan.batchID, plan.previewDigest, itemIDs);
    } catch (...) {
        for (const std::string& itemID : itemIDs) {
            batch.items.push_back({itemID, State::recoveryRequired, std::nullopt, "journal-prepare-failed"});
        }
        batch.state = FileProcessingBatchStateV1::recoveryRequired;
        batch.undoAvailable = false;
        return batch;
    }

    std::vector<UndoItem> undoList;
    // Set when the journal may lack an item's outcome or an unexpected exception ended the item;
    // it forces the batch state to recoveryRequired.
    bool unaccountedFailure = false;
    for (const FileProcessingPlannedItemV1& item : plan.items) {
        // Checked between items, never within one. Items already done stay done and can still be
        // undone.
        if (isCancelled && isCancelled()) {
            batch.items.push_back({item.itemID, State::cancelled, std::nullopt, "cancelled"});
            try {
                // A journal error is dropped here because the item changed nothing.
                m_journal->record(plan.batchID, item.itemID, Event::cancelled);
            } catch (...) {
            }
            continue;
        }
        try {
            // Recorded before the effect, so that an interrupted item leaves a trace. If this
            // throws, the item is not started and the last handler reports it.
            m_journal->record(plan.batchID, item.itemID, Event::executing);
            ItemOutcome outcome = executeItem(plan, item);
            try {
                m_journal->record(plan.batchID, item.itemID, outcome.event);
            } catch (...) {
                // The effect stands but the journal does not know it: one result for the item,
                // recovery-required, and no undo of an effect the journal never saw.
                batch.items.push_back({item.itemID, State::recoveryRequired, std::nullopt, "unknown-effect-failure"});
                unaccountedFailure = true;
                continue;
            }
            batch.items.push_back(std::move(outcome.result));
            // Reached only after the journal has taken the outcome, so the undo list holds
            // recorded effects alone.
            if (outcome.undo) undoList.push_back(std::move(*outcome.undo));
        } catch (const EffectError& failure) {
            batch.items.push_back({item.itemID, failure.state, std::nullopt, failure.code});
            try {
                m_journal->record(plan.batchID, item.itemID, failure.event);
            } catch (...) {
                // The item keeps its own state, such as conflict, but the batch as a whole becomes
                // recovery-required.
                unaccountedFailure = true;
            }
        } catch (...) {
            batch.items.push_back({item.itemID, State::recoveryRequired, std::nullopt, "unknown-effect-failure"});
            unaccountedFailure = true;
        }
    }

    // Must be read before the list is moved into the map below.
    batch.undoAvailable = !undoList.empty();
    {
        // The lock covers the map alone; file work runs outside it. Running the same batch ID
        // again replaces its earlier undo list.
        std::scoped_lock lock(m_mutex);
        m_undoItems.insert_or_assign(plan.batchID, std::move(undoList));
    }

    // True for an empty list, so the order of the tests below matters: a plan without items ends
    // as cancelled.
    auto every = [&](auto predicate) {
        for (const FileProcessingItemResultV1& item : batch.items) {
            if (!predicate(item.state)) return false;
        }
        return true;
    };
    // The first match wins. Committed with cancelled items gives succeeded, committed with
    // conflict gives partial, and a single recovery-required item outweighs the rest.
    if (unaccountedFailure || !every([](State s) { return s != State::recoveryRequired; })) {
        batch.state = FileProcessingBatchStateV1::recoveryRequired;
    } else if (every([](State s) { return s == State::cancelled; })) {
        batch.state = FileProcessingBatchStateV1::cancelled;
    } else if (every([](State s) { return s == State::committed || s == State::cancelled; })) {
        batch.state = FileProcessingBatchStateV1::succeeded;
    } else {
        batch.state = FileProcessingBatchStateV1::partial;
    }

    try {
        // Comes last because it records the final state. If it fails, the caller is told that
        // recovery is needed, though undoAvailable stays as it was.
        m_journal->finish(plan.batchID, batch.state);
    } catch (...) {
        batch.state = FileProcessingBatchStateV1::recoveryRequired;
    }
    return batch;
}

// Reverses one recorded effect: a copy is removed from its target, a moved item goes back to its
// source path. It throws when the target can no longer be shown to be what the batch left there.
void FileProcessingExecutorV1::undoItem(const UndoItem& entry) {
    const bool isDirectory = entry.source.identity.kind != FileObjectKind::file;
    if (entry.mode == FileProcessingModeV1::copyToFolder) {
        // Taken out of its name, proven to be the copy, then removed: nothing put at the name in
        // the meantime, and nothing the copy's digest cannot vouch for, is ever removed.
        const std::string folder = ProcessingPaths::parent(entry.targetURL);
        // Opens the folder itself, so the removal works from that descriptor and a bare name
        // instead of resolving the whole path again. O_NOFOLLOW refuses a folder whose last
        // component is a symbolic link.
        int fd = m_calls->openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
        if (fd < 0) fileProcessingExecutorThrowErrno(errno, "open");
        ScopedDescriptor parent(*m_calls, fd);
        try {
            VerifiedCopyRemovalV1::remove(*m_calls, *m_identityReader, parent.get(),
                                          ProcessingPaths::lastComponent(entry.targetURL), entry.targetIdentity,
                                          entry.targetContentDigest, isDirectory);
        } catch (const CopyRemovalRefusalV1& refusal) {
            throw EffectError::recoveryRequired(refusal.code());
        }
        return;
    }

    const StableFileIdentity current = m_identityReader->identity(entry.targetURL);
    // Another object at the name, or one that cannot be verified, is left alone.
    if (entry.targetIdentity.compare(current, IdentityComparisonPolicy::sameResource) != FileIdentityComparison::same) {
        throw EffectError::recoveryRequired("target-identity-changed");
    }
    // Needed besides the identity check, since sameResource ignores the generation and a file
    // edited in place would still match.
    if (contentDigest(entry.targetURL, isDirectory) != entry.targetContentDigest) {
        throw EffectError::recoveryRequired("target-content-changed");
    }

    // Gives a taken source path its own code; the request below still asks for noOverwrite.
    if (existsAt(entry.source.url)) throw EffectError::recoveryRequired("source-occupied");
    // The original move turned round: the target is now the resource to move and the old source
    // path is where it goes. The grant is the one the source was given under.
    NoOverwriteMoveRequest request{AuthorizedFileResource{entry.source.grantID, entry.targetURL, current},
                                   entry.source.url,
                                   current,
                                   ConflictPolicy::noOverwrite,
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt};
    const NoOverwriteMoveOutcome outcome = m_mover->move(request);
    if (outcome.kind() != NoOverwriteMoveOutcome::Case::moved) throw effectErrorForMove(outcome);
}

// Returns one result per undo entry, in the order of undoing. Items that failed, were cancelled or
// needed no change have no entry and do not appear.
FileProcessingBatchResultV1 FileProcessingExecutorV1::undo(const UUID& batchID, const CancellationCheck& isCancelled) {
    FileProcessingBatchResultV1 batch;
    batch.batchID = batchID;
    // Also the answer for an unknown batch ID or an empty undo list, both of which return below
    // without items.
    batch.state = FileProcessingBatchStateV1::recoveryRequired;
    batch.undoAvailable = false;

    // Taken out at once: whatever happens below, the batch cannot be undone a second time.
    std::vector<UndoItem> entries;
    {
        // Held only while the list is taken out. Of two calls for the same batch, one gets the
        // entries and the other finds none.
        std::scoped_lock lock(m_mutex);
        auto found = m_undoItems.find(batchID);
        if (found == m_undoItems.end() || found->second.empty()) return batch;
        entries = std::move(found->second);
        m_undoItems.erase(found);
    }

    bool anyFailed = false;
    bool allCancelled = true;
    // Last effect first, because a later item may have taken a name that an earlier one gave up.
    // If a moved to x and then c moved to a, c must go back first, or a is still occupied.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (isCancelled && isCancelled()) {
            batch.items.push_back({entry->itemID, State::cancelled, std::nullopt, "cancelled"});
            continue;
        }
        allCancelled = false;
        try {
            undoItem(*entry);
            batch.items.push_back({entry->itemID, State::committed, std::nullopt, std::nullopt});
            // The inner handler keeps a journal error from being reported as "undo-failed" after
            // the file is already back.
            try {
                m_journal->record(batchID, entry->itemID, Event::undone);
            } catch (...) {
            }
        } catch (const EffectError& failure) {
            anyFailed = true;
            batch.items.push_back({entry->itemID, failure.state, std::nullopt, failure.code});
        } catch (...) {
            anyFailed = true;
            batch.items.push_back({entry->itemID, State::recoveryRequired, std::nullopt, "undo-failed"});
        }
    }

    // Any failure decides the batch. Without one, a single entry really undone is enough for
    // succeeded, even if the rest were cancelled.
    if (anyFailed) {
        batch.state = FileProcessingBatchStateV1::recoveryRequired;
    } else if (allCancelled) {
        batch.state = FileProcessingBatchStateV1::cancelled;
    } else {
        batch.state = FileProcessingBatchStateV1::succeeded;
    }
    return batch;
}

} // namespace LQBatchRename::Infrastructure
