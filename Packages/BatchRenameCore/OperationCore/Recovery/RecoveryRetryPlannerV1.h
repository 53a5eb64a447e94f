#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"

namespace BatchRenameCore {

class BatchPlanV1;
class OperationRequestV1;
class ResultEnvelopeV1;

// The recovery side's entry to a failed-only retry.
namespace RecoveryRetryPlannerV1 {

// Throws RecoveryLifecycleErrorV1::resultPlanMismatch when the result carries no plan digest or
// another one than `plan`; otherwise builds the retry with FailedOnlyRetryV1::makeRequest, whose
// errors propagate unchanged.
OperationRequestV1 makeFailedOnlyRetry(const OperationRequestV1& request, const BatchPlanV1& plan,
                                       const ResultEnvelopeV1& result, const UUID& newRequestID,
                                       const DigestV1& newPayloadDigest);

} // namespace RecoveryRetryPlannerV1

} // namespace BatchRenameCore
