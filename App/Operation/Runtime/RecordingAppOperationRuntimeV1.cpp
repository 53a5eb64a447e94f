/*
 * Wraps an inner runtime so that a batch's manifest is on disk before the batch runs. A preview,
 * retry or redo goes to the inner runtime first, and its manifest is then kept encoded in
 * m_pending, one per family, under m_mutex. execute takes the matching entry out, stamps it with
 * the start time and writes it to the record store. undo rebuilds the batch's manifest from memory
 * or the store, writes a reversed one for a rename in place, and removes that once the inner undo
 * has ended. Failures to write are logged and do not stop the work.
 */
#include "App/Operation/Runtime/RecordingAppOperationRuntimeV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::UUID;
namespace Paths = Infrastructure::ProcessingPaths;

namespace {

const BatchRenameCore::Logger& recordingRuntimeLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                "relaunch-recovery");
    return logger;
}

} // namespace

RecordingAppOperationRuntimeV1::RecordingAppOperationRuntimeV1(
    std::shared_ptr<AppOperationRuntimeV1> inner, std::shared_ptr<Infrastructure::OperationBatchRecordStoreV1> records,
    WallClockMilliseconds now, Infrastructure::FileSystemCalling& calls)
    : m_inner(std::move(inner)), m_records(std::move(records)), m_now(std::move(now)), m_calls(&calls) {}

void RecordingAppOperationRuntimeV1::remember(const AppOperationPreviewProjectionV1& projection,
                                              OperationBatchManifestV1& manifest, std::size_t count,
                                              const std::function<OperationBatchManifestV1::ItemView(std::size_t)>& itemAt) {
    // Both are set here for every caller: a manifest that rememberRepeat read back still carries
    // the identifier and digest of the batch it repeats.
    manifest.requestID = projection.request.requestID();
    manifest.planDigest = projection.plan.planDigest().rawValue();
    // Encoded before the lock is taken, so a long list does not hold up other threads. The views
    // that `itemAt` returns are needed only until this line is done.
    Pending pending{manifest.requestID, manifest.planDigest, manifest.encodeAfterCreationTime(count, itemAt)};
    std::scoped_lock lock(m_mutex);
    // Keeps one entry per family. If request A and then request B are previewed in the same
    // family, A's entry is gone, and a later execute of A writes no manifest.
    std::swap(m_pending[manifest.family], pending); // the one it replaces goes after the lock
}

AppOperationPreviewProjectionV1 RecordingAppOperationRuntimeV1::preview(const AppOperationPreviewCommandV1& command) {
    // Runs first, because the manifest needs the projection's request, digest and names. When it
    // throws, the family's earlier pending entry stays as it was.
    AppOperationPreviewProjectionV1 projection = m_inner->preview(command);
    OperationBatchManifestV1 manifest;
    manifest.family = command.family;
    manifest.operationSpec = command.operationSpec;
    if (command.takesBack) {
        manifest.kind = OperationBatchManifestV1::Kind::undo;
        manifest.undoOf = command.takesBack;
    }
    manifest.resumesBatch = command.resumesBatch;
    const auto& names = projection.previewNamesByItemID;
    // A rename's items are known by their files as planned, so that an undo (and a crash in it) is
    // judged by where each file is.
    std::vector<std::optional<OperationBatchManifestV1::FileIdentity>> identities(command.sources.size());
    // In other families every identity stays empty and is passed on as null below.
    if (command.family == AppOperationFamilyV1::fileRename || command.family == AppOperationFamilyV1::folderRename) {
        for (std::size_t i = 0; i < command.sources.size(); ++i) identities[i] = identityAt(command.sources[i].sourceURL);
    }
    remember(projection, manifest, command.sources.size(), [&](std::size_t i) {
        const AppOperationSourceCandidateV1& source = command.sources[i];
        // An item without a previewed name is recorded with an empty one, which undoManifest later
        // reads as nothing to reverse.
        const auto name = names.find(source.itemID);
        return OperationBatchManifestV1::ItemView{source.itemID, source.sourceURL,
                                                  name == names.end() ? std::string_view() : std::string_view(name->second),
                                                  source.isDirectory, nullptr, identities[i] ? &*identities[i] : nullptr};
    });
    return projection;
}

std::optional<OperationBatchManifestV1> RecordingAppOperationRuntimeV1::manifestOf(const UUID& requestID) const {
    std::optional<std::string> pendingText;
    {
        // Only the copy is made under the lock; reading the store and decoding happen after it is
        // released.
        std::scoped_lock lock(m_mutex);
        for (const auto& [family, pending] : m_pending) {
            if (pending.requestID == requestID) pendingText = pending.encodedAfterCreationTime;
        }
    }
    // A pending manifest is not yet made: its time is left at 0.
    const std::optional<std::string> bytes = pendingText ? OperationBatchManifestV1::withCreationTime(0, std::move(*pendingText))
                                                         : m_records->readRecord(requestID);
    if (!bytes) return std::nullopt;
    // A record that cannot be decoded counts as absent: a repeat is then not remembered, and an
    // undo runs without a record of its own.
    try {
        return OperationBatchManifestV1::decode(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void RecordingAppOperationRuntimeV1::rememberRepeat(const AppOperationPreviewProjectionV1& projection,
                                                    const UUID& original) {
    std::optional<OperationBatchManifestV1> manifest = manifestOf(original);
    // Only a batch can be repeated from its manifest. On this return nothing is remembered, so the
    // repeat executes without a record written here.
    if (!manifest || manifest->kind != OperationBatchManifestV1::Kind::batch) return;
    std::set<std::string> planned;
    for (const auto& item : projection.plan.items()) planned.insert(item.itemID());
    // Keeps just the items of the new plan: if the batch held a, b and c and the retry plans only
    // b, only b stays.
    std::erase_if(manifest->items, [&](const OperationBatchManifestV1::Item& item) { return !planned.contains(item.itemID); });
    for (auto& item : manifest->items) {
        // The repeat may plan other names than the first run did. An item the projection has no
        // name for keeps its recorded one.
        if (const auto name = projection.previewNamesByItemID.find(item.itemID); name != projection.previewNamesByItemID.end()) {
            item.targetName = name->second;
        }
    }
    const auto& items = manifest->items;
    // `remember` changes only the manifest's identifier and digest, so `items` stays valid while
    // it is read. Family, spec, restore times and file identities carry over from the repeated
    // batch.
    remember(projection, *manifest, items.size(), [&items](std::size_t i) {
        const OperationBatchManifestV1::Item& item = items[i];
        return OperationBatchManifestV1::ItemView{item.itemID, item.sourcePath, item.targetName, item.isDirectory,
                                                  &item.restoreTimes, item.identity ? &*item.identity : nullptr};
    });
}

BatchRenameCore::ResultEnvelopeV1 RecordingAppOperationRuntimeV1::execute(const UUID& requestID,
                                                                          const BatchRenameCore::DigestV1& planDigest,
                                                                          ProgressCallback onProgress) {
    std::optional<Pending> manifest;
    {
        std::scoped_lock lock(m_mutex);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            // Both must match. With another digest the entry stays pending, and the inner runtime
            // is still called and judges the request itself.
            if (it->second.requestID == requestID && it->second.planDigest == planDigest.rawValue()) {
                manifest = std::move(it->second);
                // The loop must end here, since erasing makes the iterator unusable.
                m_pending.erase(it);
                break;
            }
        }
    }
    if (manifest) {
        // The record has to be on disk before the inner runtime starts, or a crash early in the
        // batch would leave no manifest. The pending entry is already taken out, so a failed write
        // is not tried again for this request.
        try {
            // Stamped with the moment it starts; the items are written as they were encoded.
            m_records->writeRecord(requestID, OperationBatchManifestV1::withCreationTime(
                                                  m_now(), std::move(manifest->encodedAfterCreationTime)));
        } catch (const std::exception& error) {
            recordingRuntimeLog().logWith(BatchRenameCore::LogLevel::error, [&] {
                return "batch record not written request=" + requestID.lowercaseString() + " error=" + error.what();
            });
        }
    }
    // Written: from here on it is read back from the record store, and the batch runs without it.
    manifest.reset();
    try {
        return m_inner->execute(requestID, planDigest, std::move(onProgress));
    } catch (const AppOperationRuntimeErrorV1& error) {
        // Refused before it started: nothing ran, so nothing is left for a next start to offer.
        if (error.kind == AppOperationRuntimeErrorV1::Case::batchTooLargeForJournal) m_records->removeRecord(requestID);
        // Passes the error on unchanged. For errors other than the refusal above, the record stays
        // in the store, as it does after a normal return.
        throw;
    }
}

// These four calls change nothing that is recorded, so they go straight to the inner runtime.
bool RecordingAppOperationRuntimeV1::cancel(const UUID& requestID) { return m_inner->cancel(requestID); }
bool RecordingAppOperationRuntimeV1::hold(const UUID& requestID) { return m_inner->hold(requestID); }
void RecordingAppOperationRuntimeV1::release(const UUID& requestID) { m_inner->release(requestID); }
bool RecordingAppOperationRuntimeV1::interrupt(const UUID& requestID) { return m_inner->interrupt(requestID); }

AppOperationPreviewProjectionV1 RecordingAppOperationRuntimeV1::retryFailed(const UUID& requestID) {
    AppOperationPreviewProjectionV1 projection = m_inner->retryFailed(requestID);
    // Looks the original up by `requestID`, while the new entry is stored under the projection's
    // own identifier. An original already executed is no longer pending, so its manifest comes
    // from the record store.
    rememberRepeat(projection, requestID);
    return projection;
}

AppOperationPreviewProjectionV1 RecordingAppOperationRuntimeV1::redo(const UUID& requestID) {
    AppOperationPreviewProjectionV1 projection = m_inner->redo(requestID);
    rememberRepeat(projection, requestID);
    return projection;
}

namespace {

// The record of an undo of `batch`: its own identifier, what it undoes and when; no items yet.
OperationBatchManifestV1 recordingRuntimeUndoOf(const OperationBatchManifestV1& batch, const UUID& undoID,
                                                std::int64_t nowMilliseconds) {
    // The plan digest is left unset, as an undo made here comes from no preview.
    OperationBatchManifestV1 undo;
    undo.kind = OperationBatchManifestV1::Kind::undo;
    undo.requestID = undoID;
    undo.undoOf = batch.requestID;
    undo.family = batch.family;
    undo.operationSpec = batch.operationSpec;
    undo.createdAtMilliseconds = nowMilliseconds;
    return undo;
}

} // namespace

// Reverses each rename: /d/a.txt with target b.txt becomes source /d/b.txt with target a.txt. The
// identity is copied from the batch, and the caller checks it against the disk. The result can
// have an empty item list, unlike that of attributeUndoManifest.
std::optional<OperationBatchManifestV1> RecordingAppOperationRuntimeV1::undoManifest(const OperationBatchManifestV1& batch,
                                                                                     const UUID& undoID,
                                                                                     std::int64_t nowMilliseconds) {
    if (batch.kind != OperationBatchManifestV1::Kind::batch || !batch.renamesInPlace()) return std::nullopt;
    OperationBatchManifestV1 undo = recordingRuntimeUndoOf(batch, undoID, nowMilliseconds);
    for (const auto& item : batch.items) {
        const std::string oldName = Paths::lastComponent(item.sourcePath);
        // An empty target means no name was planned, and an equal one means the name did not
        // change; neither leaves a rename to reverse.
        if (item.targetName.empty() || item.targetName == oldName) continue;
        undo.items.push_back({item.itemID, Paths::appending(Paths::parent(item.sourcePath), item.targetName), oldName,
                              item.isDirectory, {}, item.identity});
    }
    return undo;
}

std::optional<OperationBatchManifestV1> RecordingAppOperationRuntimeV1::attributeUndoManifest(
    const OperationBatchManifestV1& batch, const UUID& undoID, std::int64_t nowMilliseconds,
    const std::map<std::string, std::vector<OperationBatchManifestV1::RestoreTime>>& restoreTimes) {
    if (batch.kind != OperationBatchManifestV1::Kind::batch || batch.family != AppOperationFamilyV1::attributes) {
        return std::nullopt;
    }
    OperationBatchManifestV1 undo = recordingRuntimeUndoOf(batch, undoID, nowMilliseconds);
    for (const auto& item : batch.items) {
        const auto times = restoreTimes.find(item.itemID);
        // An item without times to write back is left out, so the record lists only what the undo
        // touches.
        if (times == restoreTimes.end() || times->second.empty()) continue;
        // The path stays the batch's own and the target name is empty, because this undo moves no
        // file.
        undo.items.push_back({item.itemID, item.sourcePath, std::string(), item.isDirectory, times->second, std::nullopt});
    }
    if (undo.items.empty()) return std::nullopt;
    return undo;
}

std::optional<OperationBatchManifestV1::FileIdentity> RecordingAppOperationRuntimeV1::identityAt(const std::string& path) const {
    struct stat st {};
    // Reads a symbolic link itself, not what it points to. Any failure of the call gives no
    // identity, whatever its cause, and undo then leaves that item out of its record.
    if (m_calls->statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return OperationBatchManifestV1::FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

BatchRenameCore::ResultEnvelopeV1 RecordingAppOperationRuntimeV1::undo(const UUID& requestID) {
    // Set only after the write succeeded, so the removal below never concerns a record that was
    // not stored.
    std::optional<UUID> written;
    if (const auto batch = manifestOf(requestID)) {
        const UUID undoID = UUID::random();
        // Absent for anything but a rename in place; the undo then runs with no record written
        // here.
        if (auto manifest = undoManifest(*batch, undoID, m_now())) {
            // Each item is known by the file at its new name, so that a crash midway is judged by
            // where that file is (a chain's names are one item's old name and another's new one).
            // An item whose file is not at its new name (it failed in the batch, or moved since)
            // has nothing to take back.
            std::erase_if(manifest->items, [this](OperationBatchManifestV1::Item& item) {
                const auto found = identityAt(item.sourcePath);
                // Take a to b (inode 10) and b to c (inode 11). If neither rename ran and c does
                // not exist, b still holds inode 11, not 10, so the first item is dropped, and the
                // second is dropped because c is missing. An item with no recorded identity
                // accepts whatever file is found.
                if (!found || (item.identity && *item.identity != *found)) return true;
                item.identity = found;
                return false;
            });
            try {
                // Written before the inner undo starts, so that a crash during the undo finds it
                // on disk.
                m_records->writeRecord(undoID, manifest->encode());
                written = undoID;
            } catch (const std::exception& error) {
                recordingRuntimeLog().logWith(BatchRenameCore::LogLevel::error, [&] {
                    return "undo record not written request=" + requestID.lowercaseString() + " error=" + error.what();
                });
            }
        }
    }
    // The undo answered (whatever it did): the workbench reports it, nothing is left to finish.
    struct Removal {
        Infrastructure::OperationBatchRecordStoreV1& records;
        std::optional<UUID> id;
        // Runs after the inner undo has returned or thrown, so both ends remove the record. A
        // crash runs no destructor, which is what leaves the record for the next start. The record
        // of the undone batch is not touched here.
        ~Removal() {
            if (id) records.removeRecord(*id);
        }
    } removal{*m_records, written};
    return m_inner->undo(requestID);
}

} // namespace LQBatchRename
