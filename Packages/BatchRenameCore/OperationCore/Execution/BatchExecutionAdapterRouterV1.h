#pragma once

#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace BatchRenameCore {

// Forwards each item to the adapter registered for the request's operation key (exact,
// case-sensitive byte match; no normalisation, no fallback). Throws
// BatchExecutionErrorV1::unsupportedOperation(request.operation()) when none is registered;
// an adapter's own error propagates unchanged. Its map never changes after construction, so it
// may be called from any number of threads at once; exclusion is each adapter's own business.
class BatchExecutionAdapterRouterV1 final : public BatchExecutionItemAdaptingV1 {
public:
    using AdapterMap = std::map<std::string, std::shared_ptr<BatchExecutionItemAdaptingV1>, std::less<>>;

    // An empty map is accepted (every item is then refused). Null adapters count as absent.
    explicit BatchExecutionAdapterRouterV1(AdapterMap adapters);

    CoordinatorItemExecutionV1 execute(const OperationRequestV1& request, const BatchPlanItemV1& item,
                                       const JournalSideEffectAuthorizationV1& authorization) override;

private:
    const AdapterMap m_adapters;
};

} // namespace BatchRenameCore
