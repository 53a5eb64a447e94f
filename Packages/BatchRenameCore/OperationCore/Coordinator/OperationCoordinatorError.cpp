#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include <utility>

namespace BatchRenameCore {

OperationCoordinatorError OperationCoordinatorError::requestPlanMismatch(const UUID& requestID) {
    OperationCoordinatorError e(Case::requestPlanMismatch);
    e.requestID = requestID;
    return e;
}

OperationCoordinatorError OperationCoordinatorError::planDigestMismatch(DigestV1 expected, DigestV1 actual) {
    OperationCoordinatorError e(Case::planDigestMismatch);
    e.expected = std::move(expected);
    e.actual = std::move(actual);
    return e;
}

OperationCoordinatorError OperationCoordinatorError::requestModeUnsupported(OperationModeV1 mode) {
    OperationCoordinatorError e(Case::requestModeUnsupported);
    e.mode = mode;
    return e;
}

OperationCoordinatorError OperationCoordinatorError::duplicatePlanItemID(std::string itemID) {
    OperationCoordinatorError e(Case::duplicatePlanItemID);
    e.itemID = std::move(itemID);
    return e;
}

OperationCoordinatorError OperationCoordinatorError::journalDescriptorFieldMissing(std::string itemID, std::string field) {
    OperationCoordinatorError e(Case::journalDescriptorFieldMissing);
    e.itemID = std::move(itemID);
    e.field = std::move(field);
    return e;
}

OperationCoordinatorError OperationCoordinatorError::retryItemMissingFromPlan(std::string itemID) {
    OperationCoordinatorError e(Case::retryItemMissingFromPlan);
    e.itemID = std::move(itemID);
    return e;
}

OperationCoordinatorError OperationCoordinatorError::retrySelectionGrantMissing(std::string itemID) {
    OperationCoordinatorError e(Case::retrySelectionGrantMissing);
    e.itemID = std::move(itemID);
    return e;
}

const char* OperationCoordinatorError::what() const noexcept {
    switch (kind) {
    case Case::requestPlanMismatch: return "requestPlanMismatch";
    case Case::planDigestMismatch: return "planDigestMismatch";
    case Case::requestModeUnsupported: return "requestModeUnsupported";
    case Case::duplicatePlanItemID: return "duplicatePlanItemID";
    case Case::journalDescriptorFieldMissing: return "journalDescriptorFieldMissing";
    case Case::retryItemMissingFromPlan: return "retryItemMissingFromPlan";
    case Case::retrySelectionGrantMissing: return "retrySelectionGrantMissing";
    case Case::invalidExecutorResult: return "invalidExecutorResult";
    case Case::noRetryEligibleItems: return "noRetryEligibleItems";
    }
    return "OperationCoordinatorError";
}

} // namespace BatchRenameCore
