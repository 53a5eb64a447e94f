#pragma once

#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"

namespace LQBatchRename {

// Port: the command line's road to the operation core. Both calls block; they may be called from
// any thread, and cancel() while submit() of the same request is waiting.
class HeadlessCLIOperationSubmittingV1 {
public:
    virtual ~HeadlessCLIOperationSubmittingV1() = default;
    // Runs the request to its end and returns its terminal envelope; throws when it cannot.
    virtual BatchRenameCore::ResultEnvelopeV1 submit(const BatchRenameCore::OperationRequestV1& request) = 0;
    // Asks the core to stop the request. Never fails.
    virtual void cancel(const BatchRenameCore::UUID& requestID) noexcept = 0;
};

} // namespace LQBatchRename
