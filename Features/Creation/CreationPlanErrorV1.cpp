#include "Features/Creation/CreationPlanErrorV1.h"

namespace LQBatchRename {

const char* CreationPlanErrorV1::what() const noexcept {
    switch (kind) {
    case Case::duplicateItemID: return "duplicateItemID";
    case Case::invalidItemID: return "invalidItemID";
    case Case::invalidTargetGrantID: return "invalidTargetGrantID";
    case Case::duplicateTargetSnapshot: return "duplicateTargetSnapshot";
    case Case::missingTargetSnapshot: return "missingTargetSnapshot";
    case Case::invalidName: return "invalidName";
    case Case::invalidExtension: return "invalidExtension";
    case Case::templateRequired: return "templateRequired";
    case Case::invalidTemplateReference: return "invalidTemplateReference";
    case Case::nameNormalizationFailed: return "nameNormalizationFailed";
    case Case::allocationExhausted: return "allocationExhausted";
    case Case::emptyBatch: return "emptyBatch";
    case Case::invalidRequestID: return "invalidRequestID";
    }
    return "emptyBatch";
}

} // namespace LQBatchRename
