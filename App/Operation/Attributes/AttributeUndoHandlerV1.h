#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class AttributeTimestampWriting;
}

// Undo of an executed "attributes" request: restores, under each item's grant, the timestamps the
// plan recorded before the change (the adapter's undo snapshot), last plan item first.
//
// Items undone: those the result marks undo-eligible, and partially applied items (failed with an
// "attribute.partial." code), whose changed timestamps must be restorable too. Per item:
// committed (OUT-037) when every recorded timestamp was written back; failed (OUT-043) with
// "attribute.undo.<outcome>" when opening or a write failed (every timestamp is still attempted);
// not started (OUT-001) with "attribute.undo.source-missing" without a snapshot. The envelope is
// succeeded, partial or failed by the failed items (missing ones do not count), under a new
// request ID, with recoveryAction "attribute-undo-failed" when an item failed.
//
// A timestamp the batch was asked to change but the volume cannot set (the creation time on
// Linux) was never written and cannot be restored: a restored item that had one carries the code
// "attribute.undo.unsupported" (its state stays committed) and, when no item failed, the envelope
// carries recoveryAction "attribute-undo-creation-not-restorable".
//
// Before the first time is written back, the recording (when set) is told every item the undo
// restores with the times it writes (the times the volume could change); once the undo has
// answered, it is told again. A crash in between leaves that record for the next start, which
// names the undo and can finish it.
//
// Never changes the store, so an undo can run again and writes the same values.
class AttributeUndoHandlerV1 final : public AppOperationUndoHandlingV1 {
public:
    static constexpr std::string_view creationNotRestorable = "attribute-undo-creation-not-restorable";

    struct RestoredItem {
        std::string itemID;
        std::vector<AttributeTimestampMutation> mutations;
    };
    // begin: the request undone and its items; answers a key for end (none: nothing was kept).
    // Neither may throw into the undo: a record that cannot be kept does not stop it.
    struct UndoRecording {
        std::function<std::optional<BatchRenameCore::UUID>(const BatchRenameCore::UUID& originalRequestID,
                                                           const std::vector<RestoredItem>& items)>
            begin;
        std::function<void(const BatchRenameCore::UUID& key)> end;
    };

    // `timestampWriter` null: the Linux writer.
    AttributeUndoHandlerV1(std::shared_ptr<AttributePreparedPlanStoreV1> itemStore,
                           Infrastructure::FileAccessCoordinator accessCoordinator,
                           std::shared_ptr<const Infrastructure::AttributeTimestampWriting> timestampWriter);

    // Throws undoUnavailable(request) for another operation, or when no item qualifies.
    BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                           const BatchRenameCore::BatchPlanV1& originalPlan,
                                           const BatchRenameCore::ResultEnvelopeV1& result) override;

    // "attribute.undo." + the outcome of the error (write errors by their classification, access
    // refusals as permission-denied or stale-source, anything else effect-failed).
    static std::string failureCode(const std::exception_ptr& error);

    // Set once, before the first undo.
    void setUndoRecording(UndoRecording recording) { m_recording = std::move(recording); }

private:
    std::shared_ptr<AttributePreparedPlanStoreV1> m_itemStore;
    Infrastructure::FileAccessCoordinator m_accessCoordinator;
    std::shared_ptr<const Infrastructure::AttributeTimestampWriting> m_timestampWriter;
    UndoRecording m_recording;
};

} // namespace LQBatchRename
