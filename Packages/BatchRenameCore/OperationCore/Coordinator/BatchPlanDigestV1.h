#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"

#include <string>
#include <vector>

namespace BatchRenameCore {

class OperationRequestV1;

// Seals a plan to its request. The plan digest is SHA-256 over the canonical JSON of
//   {"conflict_policy": ..., "items": [each item as written in a plan], "request_digest": ...,
//    "request_id": upper-case UUID text, "schema_version": 1}
// The plan's own schema version is not covered; other request fields are bound only through the
// request's payload digest. All functions are pure.
namespace BatchPlanDigestV1 {

// The canonical bytes the digest is taken over.
std::string material(const UUID& requestID, const DigestV1& requestDigest, const std::vector<BatchPlanItemV1>& items,
                     ConflictPolicyV1 conflictPolicy);

DigestV1 compute(const UUID& requestID, const DigestV1& requestDigest, const std::vector<BatchPlanItemV1>& items,
                 ConflictPolicyV1 conflictPolicy);

// Seals the items as given (an empty list and repeated identifiers included) for the request's
// identifier and payload digest.
BatchPlanV1 makePlan(const OperationRequestV1& request, std::vector<BatchPlanItemV1> items,
                     ConflictPolicyV1 conflictPolicy = ConflictPolicyV1::noOverwrite);

// First failing check wins: OperationCoordinatorError::requestPlanMismatch (the request's
// identifier) when the plan names another request or payload digest, then duplicatePlanItemID
// for the first repeated item identifier, then planDigestMismatch(expected: recomputed,
// actual: stored).
void verify(const BatchPlanV1& plan, const OperationRequestV1& request);

} // namespace BatchPlanDigestV1

} // namespace BatchRenameCore
