#pragma once

#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecutionV1.h"

namespace BatchRenameCore {

class BatchPlanItemV1;
struct JournalSideEffectAuthorizationV1;

// Port of the operation coordinator: performs one plan item's effect. Called only after the
// journal has durably recorded the item as executing; the authorization is the proof. May throw;
// the coordinator records a thrown error as a failed item.
class CoordinatorItemExecuting {
public:
    virtual ~CoordinatorItemExecuting() = default;

    virtual CoordinatorItemExecutionV1 execute(const BatchPlanItemV1& item,
                                               const JournalSideEffectAuthorizationV1& authorization) = 0;
};

} // namespace BatchRenameCore
