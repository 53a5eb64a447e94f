/*
 * Picks the adapter for an item by its request's operation key and hands the call on. The map is
 * const and is only read, so lookups need no lock.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionAdapterRouterV1.h"

#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionErrorV1.h"

#include <utility>

namespace BatchRenameCore {

BatchExecutionAdapterRouterV1::BatchExecutionAdapterRouterV1(AdapterMap adapters) : m_adapters(std::move(adapters)) {}

CoordinatorItemExecutionV1 BatchExecutionAdapterRouterV1::execute(const OperationRequestV1& request,
                                                                  const BatchPlanItemV1& item,
                                                                  const JournalSideEffectAuthorizationV1& authorization) {
    const auto found = m_adapters.find(request.operation());
    // A key registered with a null adapter is refused like an unknown key, before anything is
    // called through the pointer.
    if (found == m_adapters.end() || !found->second) {
        throw BatchExecutionErrorV1::unsupportedOperation(request.operation());
    }
    // Arguments, result and exceptions pass through untouched.
    return found->second->execute(request, item, authorization);
}

} // namespace BatchRenameCore
