// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace BatchRenameCore;

TEST(ErrorCaseTexts, OperationCoordinatorErrorNames) {
    using Case = OperationCoordinatorError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::requestPlanMismatch, "requestPlanMismatch"},
        {Case::planDigestMismatch, "planDigestMismatch"},
        {Case::requestModeUnsupported, "requestModeUnsupported"},
        {Case::duplicatePlanItemID, "duplicatePlanItemID"},
        {Case::journalDescriptorFieldMissing, "journalDescriptorFieldMissing"},
        {Case::retryItemMissingFromPlan, "retryItemMissingFromPlan"},
        {Case::retrySelectionGrantMissing, "retrySelectionGrantMissing"},
        {Case::invalidExecutorResult, "invalidExecutorResult"},
        {Case::noRetryEligibleItems, "noRetryEligibleItems"},
    };
    for (const auto& [kind, text] : expected) {
        OperationCoordinatorError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
