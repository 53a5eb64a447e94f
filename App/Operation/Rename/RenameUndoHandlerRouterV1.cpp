/*
 * Picks one of three undo handlers by comparing the request's operation key with literal text.
 * Construction replaces null handlers with refusing ones, so during an undo a null pointer can
 * only mean that no key matched. The chosen handler gets the caller's three arguments as they are,
 * and its envelope goes straight back.
 */
#include "App/Operation/Rename/RenameUndoHandlerRouterV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/UnavailableAppOperationUndoHandlerV1.h"

#include <utility>

namespace LQBatchRename {

namespace {

std::shared_ptr<AppOperationUndoHandlingV1> orUnavailable(std::shared_ptr<AppOperationUndoHandlingV1> handler) {
    if (handler) return handler;
    return std::make_shared<UnavailableAppOperationUndoHandlerV1>();
}

} // namespace

// Each initializer passes through orUnavailable, so no member is null once the router is built;
// undo relies on this.
RenameUndoHandlerRouterV1::RenameUndoHandlerRouterV1(std::shared_ptr<AppOperationUndoHandlingV1> fileRename,
                                                     std::shared_ptr<AppOperationUndoHandlingV1> folderRename,
                                                     std::shared_ptr<AppOperationUndoHandlingV1> attributes)
    : m_fileRename(orUnavailable(std::move(fileRename))),
      m_folderRename(orUnavailable(std::move(folderRename))),
      m_attributes(orUnavailable(std::move(attributes))) {}

BatchRenameCore::ResultEnvelopeV1 RenameUndoHandlerRouterV1::undo(const BatchRenameCore::OperationRequestV1& originalRequest,
                                                                  const BatchRenameCore::BatchPlanV1& originalPlan,
                                                                  const BatchRenameCore::ResultEnvelopeV1& result) {
    const std::string& key = originalRequest.operation();
    AppOperationUndoHandlingV1* handler = nullptr;
    if (key == "rename-file") handler = m_fileRename.get();
    else if (key == "rename-folder") handler = m_folderRename.get();
    else if (key == "attributes") handler = m_attributes.get();
    // Still null only when no key matched. The comparison is exact, so "Rename-File" would end
    // here too.
    if (handler == nullptr) throw AppOperationRuntimeErrorV1::undoUnavailable(originalRequest.requestID());
    return handler->undo(originalRequest, originalPlan, result);
}

} // namespace LQBatchRename
