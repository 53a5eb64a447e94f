#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"
#include "App/Operation/FileRename/FileRenameUndoBridge.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// Guarded undo and fresh redo of file rename batches planned in this process. Works only from
// the request, plan and result handed in and from what the store kept of the items the planner
// and the execution adapter left there; reads no journal.
//
// Undo: every undo-eligible item with a committed identity becomes an undo record; the core's
// guarded undo changes an item back, newest first, only while the object at its final location
// is still what the batch left there. After a complete undo the digest of the restored state is
// stored for a later redo.
//
// Redo: plans the batch again, under a new request identifier, from the stored sources and rule
// pipeline against the current files, and answers an ordinary preview that asks for
// confirmation. Only after a complete undo.
//
// A value: copies share the store and the planner's collaborators.
class FileRenameRecoveryHandlerV1 final : public AppOperationUndoHandlingV1, public AppOperationRedoPlanningV1 {
public:
    // Without a reader, the Linux identity reader is used; the files are reached through `calls`
    // and moved back through `renameEffect` (never null).
    FileRenameRecoveryHandlerV1(std::shared_ptr<FileRenamePreparedItemStoreV1> itemStore, FileRenameOperationPlannerV1 planner,
                                std::shared_ptr<const Infrastructure::FileIdentityReading> identityReader,
                                Infrastructure::FileSystemCalling& calls,
                                std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> renameEffect);

    // Throws AppOperationRuntimeErrorV1::undoUnavailable(batch request) when nothing can be
    // undone, and the record and guard errors of the core; a partial undo is an envelope
    // ("partial", "undo-guard-failed"), not an error.
    BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                           const BatchRenameCore::BatchPlanV1& originalPlan,
                                           const BatchRenameCore::ResultEnvelopeV1& result) override;

    // Throws AppOperationRuntimeErrorV1::redoUnavailable(batch request) when the batch was not
    // undone completely in this process, and the errors of the coordinator, the state capture
    // and the planner unchanged.
    AppOperationPreviewProjectionV1 makeFreshRedoPreview(const BatchRenameCore::OperationRequestV1& originalRequest,
                                                         const BatchRenameCore::BatchPlanV1& originalPlan,
                                                         const BatchRenameCore::ResultEnvelopeV1& undoResult,
                                                         const BatchRenameCore::UUID& newRequestID) override;

    // The kept items of the request for the plan's items, each under the source reference and then
    // the final target reference its plan item names (a later entry replaces an earlier one); an
    // item without both references, or not kept, is left out.
    FileRenameUndoBridge::ItemsByReference bridgeItems(const BatchRenameCore::UUID& requestID,
                                                       const BatchRenameCore::BatchPlanV1& plan) const;

    // SHA-256 of "redo:" + payload digest + ":" + the new request identifier (upper case).
    static BatchRenameCore::DigestV1 freshDigest(const BatchRenameCore::DigestV1& payloadDigest,
                                                 const BatchRenameCore::UUID& requestID);

    // The plan item's additional field `key` when it is a non-empty string; otherwise throws
    // undoUnavailable (for the plan's request), which every caller takes as "field missing".
    static std::string stringField(std::string_view key, const BatchRenameCore::BatchPlanItemV1& item,
                                   const BatchRenameCore::UUID& requestID);

    const std::shared_ptr<FileRenamePreparedItemStoreV1>& itemStore() const { return m_itemStore; }

private:
    std::shared_ptr<FileRenamePreparedItemStoreV1> m_itemStore;
    FileRenameOperationPlannerV1 m_planner;
    std::shared_ptr<const Infrastructure::FileIdentityReading> m_identityReader;
    Infrastructure::FileSystemCalling* m_calls;
    std::shared_ptr<const Infrastructure::NoOverwriteFileSystemEffecting> m_renameEffect;
};

} // namespace LQBatchRename
