#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"

#include <memory>

namespace LQBatchRename {

// The runtime's one undo handler: forwards an undo, untouched, to the handler of the family
// that executed the request, chosen by the request's operation key alone (exact text):
// "rename-file", "rename-folder", "attributes". Any other key ("create" included) is refused with
// undoUnavailable(request) and no handler is called. A handler's error passes through unchanged.
//
// Holds its three handlers for its whole life; a slot given as null holds the fail-closed
// UnavailableAppOperationUndoHandlerV1 instead. Keeps no other state.
class RenameUndoHandlerRouterV1 final : public AppOperationUndoHandlingV1 {
public:
    RenameUndoHandlerRouterV1(std::shared_ptr<AppOperationUndoHandlingV1> fileRename,
                              std::shared_ptr<AppOperationUndoHandlingV1> folderRename,
                              std::shared_ptr<AppOperationUndoHandlingV1> attributes = nullptr);

    BatchRenameCore::ResultEnvelopeV1 undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                           const BatchRenameCore::BatchPlanV1& originalPlan,
                                           const BatchRenameCore::ResultEnvelopeV1& result) override;

    const std::shared_ptr<AppOperationUndoHandlingV1>& fileRename() const { return m_fileRename; }
    const std::shared_ptr<AppOperationUndoHandlingV1>& folderRename() const { return m_folderRename; }
    const std::shared_ptr<AppOperationUndoHandlingV1>& attributes() const { return m_attributes; }

private:
    std::shared_ptr<AppOperationUndoHandlingV1> m_fileRename;
    std::shared_ptr<AppOperationUndoHandlingV1> m_folderRename;
    std::shared_ptr<AppOperationUndoHandlingV1> m_attributes;
};

} // namespace LQBatchRename
