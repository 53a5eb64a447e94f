#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/Runtime/OperationBatchManifestV1.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace LQBatchRename {

namespace Infrastructure {
class FileSystemCalling;
class OperationBatchRecordStoreV1;
} // namespace Infrastructure

// The runtime the application uses: every call goes to the inner runtime, and around it what a
// next start needs after a crash is kept on disk.
// - A preview remembers its command's items and the names planned for them (the newest preview
//   of each family only; a retry or redo takes those of the batch it repeats).
// - Before a previewed request executes, its manifest (OperationBatchManifestV1) is written to the
//   record store; the batch's journal then says how far it got, the manifest what it was.
// - Before an undo of a rename batch in place, the undo's own manifest (each item from its new
//   name back to its old one, with the file found at its new name: an item not there has nothing
//   to take back and is left out) is written; once the undo has answered, it is removed. One that a
//   crash cut off stays for the next start to name and finish. (An undo of a time-attribute batch
//   is recorded the same way by its handler, which alone knows the times it writes back.)
// A manifest that cannot be written does not stop the batch (the journal still guards it); the
// next start then knows less of it.
//
// Thread-safe, like the runtime it wraps.
class RecordingAppOperationRuntimeV1 final : public AppOperationRuntimeV1 {
public:
    using WallClockMilliseconds = std::function<std::int64_t()>;

    // `calls` tells which file each item of an undo is before the undo starts.
    RecordingAppOperationRuntimeV1(std::shared_ptr<AppOperationRuntimeV1> inner,
                                   std::shared_ptr<Infrastructure::OperationBatchRecordStoreV1> records,
                                   WallClockMilliseconds now, Infrastructure::FileSystemCalling& calls);

    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) override;
    BatchRenameCore::ResultEnvelopeV1 execute(const BatchRenameCore::UUID& requestID,
                                              const BatchRenameCore::DigestV1& planDigest,
                                              ProgressCallback onProgress) override;
    bool cancel(const BatchRenameCore::UUID& requestID) override;
    bool hold(const BatchRenameCore::UUID& requestID) override;
    void release(const BatchRenameCore::UUID& requestID) override;
    bool interrupt(const BatchRenameCore::UUID& requestID) override;
    AppOperationPreviewProjectionV1 retryFailed(const BatchRenameCore::UUID& requestID) override;
    BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::UUID& requestID) override;
    AppOperationPreviewProjectionV1 redo(const BatchRenameCore::UUID& requestID) override;

    // The manifest of an undo of `batch`: each item of an in-place rename from its new name back to
    // its old one. Absent when the batch is not a rename in place.
    static std::optional<OperationBatchManifestV1> undoManifest(const OperationBatchManifestV1& batch,
                                                                const BatchRenameCore::UUID& undoID,
                                                                std::int64_t nowMilliseconds);
    // The manifest of an undo of the time-attribute batch `batch`: each of its items that
    // `restoreTimes` names, with the times the undo writes back to it. Absent for another family
    // or when no item is named. (The undo's own handler knows the times; it writes this record.)
    static std::optional<OperationBatchManifestV1> attributeUndoManifest(
        const OperationBatchManifestV1& batch, const BatchRenameCore::UUID& undoID, std::int64_t nowMilliseconds,
        const std::map<std::string, std::vector<OperationBatchManifestV1::RestoreTime>>& restoreTimes);

private:
    // A previewed batch's manifest, not yet executed: held encoded but for the moment it is made at
    // (the batch's start), not as values, so that a long list's items are held once, as text.
    struct Pending {
        BatchRenameCore::UUID requestID;
        std::string planDigest;
        std::string encodedAfterCreationTime;
    };
    // Remembers what a projection was planned from, as the newest of its family: `manifest`'s
    // fields (given the projection's request and plan digest) with `count` items read by `itemAt`.
    void remember(const AppOperationPreviewProjectionV1& projection, OperationBatchManifestV1& manifest, std::size_t count,
                  const std::function<OperationBatchManifestV1::ItemView(std::size_t)>& itemAt);
    // The device and inode of the item at `path` (a link itself); none when nothing is there.
    std::optional<OperationBatchManifestV1::FileIdentity> identityAt(const std::string& path) const;
    // The manifest of an earlier batch, from memory or the record store.
    std::optional<OperationBatchManifestV1> manifestOf(const BatchRenameCore::UUID& requestID) const;
    // A retry's or redo's manifest: the items of `original` its plan holds.
    void rememberRepeat(const AppOperationPreviewProjectionV1& projection, const BatchRenameCore::UUID& original);

    std::shared_ptr<AppOperationRuntimeV1> m_inner;
    std::shared_ptr<Infrastructure::OperationBatchRecordStoreV1> m_records;
    WallClockMilliseconds m_now;
    Infrastructure::FileSystemCalling* m_calls;

    mutable std::mutex m_mutex;
    // The newest preview of each family, not yet executed.
    std::map<AppOperationFamilyV1, Pending> m_pending;
};

} // namespace LQBatchRename
