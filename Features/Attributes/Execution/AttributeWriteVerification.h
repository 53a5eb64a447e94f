#pragma once

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Domain/AttributePlan.h"
#include "Features/Attributes/Domain/AttributeTimestamps.h"

#include <cstdint>
#include <map>

namespace LQBatchRename::Infrastructure {

class AttributeHeldItem;
class AttributeMetadataReading;

// The executor's check of what the writes of one item did: one reading of the held item after all
// writes (its status read again from disk), and a
// verdict for every kind whose write returned. A written kind succeeds only when
//   1. the item can be read again (else: the outcome of the read error, with its system fields),
//   2. it is still the planned object, compared as the same resource (a changed generation is
//      allowed; else staleSource),
//   3. its non-target metadata is exactly as planned (else metadataChanged),
//   4. no timestamp that no mutation names moved beyond the tolerance of its pre-write value,
//      unless it now holds a value just written (coalesced; else metadataChanged),
//   5. its own value is within the tolerance of its target (else verificationFailed);
//      conditionalSuccess when its applied decision was conditional.
// Checks 1-4 concern the whole item and give every written kind the same outcome; 5 judges each
// kind by itself. Every verdict has the stage "verify"; fields of other kinds are left alone.
// Nothing is retried or written back.
struct AttributeWriteVerification {
    AttributeWriteVerification() = delete;

    static void verifyAppliedMutations(const AttributeMetadataReading& metadataReader,
                                       const AttributePlanItem& item, AttributeHeldItem& heldItem,
                                       std::int64_t toleranceNanoseconds,
                                       const std::map<AttributeTimestampKind, AttributeCapabilityDecision>& applied,
                                       std::map<AttributeTimestampKind, AttributeFieldResult>& fieldsByKind,
                                       const AttributeExecutionContext& context,
                                       const AttributeTimestampSnapshot& baselineTimestamps);
};

} // namespace LQBatchRename::Infrastructure
