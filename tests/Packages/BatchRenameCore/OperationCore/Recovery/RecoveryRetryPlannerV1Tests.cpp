/*
 * Plans a retry of the failed items of an executed operation and checks what the recovery step
 * adds to the plain failed-only retry. Each test builds a request, seals a plan from it and makes
 * a result, then hands all three to the planner with a retry identifier and digest. The plan
 * digest is compared first; only then does the failed-only retry build its request or throw its
 * own error.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryRetryPlannerV1.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/FailedOnlyRetryV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"
#include "tests/Packages/BatchRenameCore/OperationCore/Coordinator/RetryFixture.h"

#include <gtest/gtest.h>

namespace BatchRenameCore {
namespace {

using namespace RetryFixture;
using State = ResultItemStateV1;

const UUID kRetryID = *UUID::parse("0A0B0C0D-0E0F-4011-8213-141516171819");
const UUID kOtherID = *UUID::parse("99999999-9999-4999-8999-999999999999");

TEST(RecoveryRetryPlanner, RefusesAResultWithoutTheGivenPlansDigestBeforeAnyOtherCheck)
{
    const auto request = executedRequest();
    const auto plan = sealedPlan(request);
    // The result also answers another request, which the retry itself would refuse first.
    for (const std::optional<DigestV1>& digest : {std::optional<DigestV1>{}, std::optional(digestOf("other plan"))}) {
        // Item "a" is failed with its flag set, like "b" in the matching case below, so the
        // refusal cannot come from a lack of items to retry.
        const auto executed = result(kOtherID, digest, {resultItem("a", State::failed, true)});
        try {
            RecoveryRetryPlannerV1::makeFailedOnlyRetry(request, plan, executed, kRetryID, digestOf("retry"));
            FAIL() << "no error";
        } catch (const RecoveryLifecycleErrorV1& error) {
            EXPECT_EQ(error, RecoveryLifecycleErrorV1::resultPlanMismatch());
        }
    }
}

TEST(RecoveryRetryPlanner, BuildsTheFailedOnlyRetryForAMatchingResult)
{
    const auto request = executedRequest();
    const auto plan = sealedPlan(request);
    const auto executed = result(request.requestID(), plan.planDigest(),
                                 {resultItem("a", State::committed, false), resultItem("b", State::failed, true)});

    const auto retry = RecoveryRetryPlannerV1::makeFailedOnlyRetry(request, plan, executed, kRetryID, digestOf("retry"));

    // Equality with the direct call shows that the planner changes nothing in the retry. The grant
    // check after it pins the content: only the failed "b" is carried over, not the committed "a".
    EXPECT_EQ(retry, FailedOnlyRetryV1::makeRequest(request, plan, executed, kRetryID, digestOf("retry")));
    EXPECT_EQ(retry.selectionGrantIDs(), (std::vector<std::string>{"grant-b"}));
}

TEST(RecoveryRetryPlanner, PassesTheRetrysErrorsOnUnchanged)
{
    const auto request = executedRequest();
    const auto plan = sealedPlan(request);
    // The state decides here: "a" is committed, so nothing is left to retry although its flag is
    // true.
    const auto executed = result(request.requestID(), plan.planDigest(), {resultItem("a", State::committed, true)});

    try {
        RecoveryRetryPlannerV1::makeFailedOnlyRetry(request, plan, executed, kRetryID, digestOf("retry"));
        FAIL() << "no error";
    } catch (const OperationCoordinatorError& error) {
        EXPECT_EQ(error, OperationCoordinatorError::noRetryEligibleItems());
    }
}

} // namespace
} // namespace BatchRenameCore
