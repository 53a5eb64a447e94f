/*
 * Builds the coordination errors that carry values and gives each case its fixed text. A factory
 * sets the case first and then only the fields that case names, leaving the others at their
 * defaults. The text comes from one table of names, so the values never appear in what() and have
 * to be read from the fields.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include <utility>

namespace BatchRenameCore {

OperationCoordinatorError OperationCoordinatorError::requestPlanMismatch(const UUID& requestID) {
    OperationCoordinatorError e(Case::requestPlanMismatch);
    e.requestID = requestID;
    return e;
}

// Both parameters have the same type, so swapped arguments would still compile: the recomputed
// digest goes first, the stored one second.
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

// Two strings again: the item's identifier first, then the key that was absent or empty.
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

namespace {

// The array's size is deduced from its entries, so a new case needs only a new line here. Each
// name is a string literal, which what() depends on for termination and lifetime.
constexpr std::array kOperationCoordinatorErrorNames{
    CaseText{OperationCoordinatorError::Case::requestPlanMismatch, "requestPlanMismatch"},
    CaseText{OperationCoordinatorError::Case::planDigestMismatch, "planDigestMismatch"},
    CaseText{OperationCoordinatorError::Case::requestModeUnsupported, "requestModeUnsupported"},
    CaseText{OperationCoordinatorError::Case::duplicatePlanItemID, "duplicatePlanItemID"},
    CaseText{OperationCoordinatorError::Case::journalDescriptorFieldMissing, "journalDescriptorFieldMissing"},
    CaseText{OperationCoordinatorError::Case::retryItemMissingFromPlan, "retryItemMissingFromPlan"},
    CaseText{OperationCoordinatorError::Case::retrySelectionGrantMissing, "retrySelectionGrantMissing"},
    CaseText{OperationCoordinatorError::Case::invalidExecutorResult, "invalidExecutorResult"},
    CaseText{OperationCoordinatorError::Case::noRetryEligibleItems, "noRetryEligibleItems"},
};
// Checked at compile time, so a table that breaks the rule stops the build instead of giving a
// wrong text at run time.
static_assert(hasEachCaseOnce(kOperationCoordinatorErrorNames));

} // namespace

const char* OperationCoordinatorError::what() const noexcept {
    // data() drops the length, so the text must end in a null character, as the literals in the
    // table do. The pointer refers to static storage, not to this error.
    return caseText(kOperationCoordinatorErrorNames, kind, "OperationCoordinatorError").data();
}

} // namespace BatchRenameCore
