#pragma once

#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecutionV1.h"

namespace BatchRenameCore {

class BatchPlanItemV1;
class OperationRequestV1;
struct JournalSideEffectAuthorizationV1;

// Port of the execution engine toward the operation families: performs one plan item's side
// effect. The engine calls it at most once per item, in plan order, one item of a request at a
// time (items of different requests may run concurrently on different threads), and only after
// the journal has durably recorded the item as executing; the authorization is the proof.
// The request and item are the submitted ones, unchanged.
// Answers committed (final identity and usually name), failed (error code, retry eligibility) or
// cancelled. A thrown error fails the item; it does not stop the batch, except
// BatchExecutionErrorV1 batchResourceFailed, which also leaves every later item not started.
class BatchExecutionItemAdaptingV1 {
public:
    virtual ~BatchExecutionItemAdaptingV1() = default;

    virtual CoordinatorItemExecutionV1 execute(const OperationRequestV1& request, const BatchPlanItemV1& item,
                                               const JournalSideEffectAuthorizationV1& authorization) = 0;
};

} // namespace BatchRenameCore
