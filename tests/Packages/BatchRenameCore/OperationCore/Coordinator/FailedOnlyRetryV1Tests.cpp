/*
 * Checks how a retry request is made from an executed request, its plan and its result. Items that
 * failed and are marked retryable are taken from the result, their grants are looked up in the
 * plan, and the new request points back to the first one. Each test prepares the three in that
 * order, because the plan is sealed for the request and the result repeats the plan's digest. The
 * first tests compare the fields of the new request; the table at the end feeds in broken
 * combinations and compares the whole error.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/FailedOnlyRetryV1.h"

#include "Packages/Support/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"
#include "tests/Packages/BatchRenameCore/OperationCore/Coordinator/RetryFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace BatchRenameCore {
namespace {

using namespace RetryFixture;
using FailedOnlyRetryState = ResultItemStateV1;

// The caller chooses the new request's identifier and payload digest, and makeRequest takes over
// both unchanged.
const UUID kRetryID = *UUID::parse("0A0B0C0D-0E0F-4011-8213-141516171819");

// Of the three failed items, "b" lacks the retry flag, so only "c" and "a" are left.
TEST(FailedOnlyRetry, RetriesOnlyFailedEligibleItemsInResultOrder)
{
    const auto request = executedRequest();
    const auto plan = sealedPlan(request);
    // Result order differs from plan order; "b" failed but may not be retried.
    const auto executed = result(request.requestID(), plan.planDigest(),
                                 {resultItem("c", FailedOnlyRetryState::failed, true), resultItem("b", FailedOnlyRetryState::failed, false),
                                  resultItem("a", FailedOnlyRetryState::failed, true)});

    const auto retry = FailedOnlyRetryV1::makeRequest(request, plan, executed, kRetryID, digestOf("retry"));

    EXPECT_EQ(retry.requestID(), kRetryID);
    EXPECT_EQ(retry.payloadDigest(), digestOf("retry"));
    EXPECT_EQ(retry.schemaVersion(), 1);
    EXPECT_EQ(retry.entrypoint(), request.entrypoint());
    EXPECT_EQ(retry.operation(), request.operation());
    EXPECT_EQ(retry.rulePipeline(), request.rulePipeline());
    EXPECT_EQ(retry.mode(), OperationModeV1::execute);
    // The grants follow the result's order and match retry_item_ids by position: "c" goes with
    // "grant-c" and "a" with "grant-a".
    EXPECT_EQ(retry.selectionGrantIDs(), (std::vector<std::string>{"grant-c", "grant-a"}));
    // The first request's options are kept, here keep_extension, and the retry list is added
    // beside them.
    EXPECT_EQ(retry.operationSpec(),
              (JSONObject{{"keep_extension", JSONValue(true)},
                          {"retry_item_ids", JSONValue(JSONArray{JSONValue("c"), JSONValue("a")})}}));
    EXPECT_EQ(retry.retryOf(), request.requestID());
    EXPECT_EQ(retry.undoOf(), std::nullopt);
    EXPECT_EQ(retry.redoOf(), std::nullopt);
}

TEST(FailedOnlyRetry, StartsAnAbsentOperationSpecAndReplacesAnEarlierRetryList)
{
    const auto base = executedRequest();
    // One request has no options at all, the other has a retry list left from before, stored as a
    // plain string.
    for (const std::optional<JSONObject>& spec :
         {std::optional<JSONObject>{}, std::optional<JSONObject>{{{"retry_item_ids", JSONValue("stale")}}}}) {
        const OperationRequestV1 request(base.requestID(), base.entrypoint(), base.operation(),
                                         base.selectionGrantIDs(), base.mode(), std::nullopt, spec, std::nullopt,
                                         std::nullopt, std::nullopt, base.payloadDigest());
        const auto plan = sealedPlan(request);
        const auto executed = result(request.requestID(), plan.planDigest(), {resultItem("b", FailedOnlyRetryState::failed, true)});

        const auto retry = FailedOnlyRetryV1::makeRequest(request, plan, executed, kRetryID, digestOf("retry"));

        // Both starting points end in the same options. The old value is replaced, not extended,
        // and its wrong type does no harm.
        EXPECT_EQ(retry.operationSpec(), (JSONObject{{"retry_item_ids", JSONValue(JSONArray{JSONValue("b")})}}));
        EXPECT_EQ(retry.rulePipeline(), std::nullopt);
    }
}

TEST(FailedOnlyRetry, MatchesResultAndPlanItemsByCanonicalEquivalence)
{
    const auto request = executedRequest();
    // The plan spells the identifier with one precomposed character, while the result uses an e
    // and a combining accent. A byte comparison would find no match, and the item would be
    // reported as missing from the plan.
    const auto plan = sealedPlan(request, {planItem("caf\u00e9", JSONValue("grant-e"))});
    const auto executed = result(request.requestID(), plan.planDigest(), {resultItem("cafe\u0301", FailedOnlyRetryState::failed, true)});

    const auto retry = FailedOnlyRetryV1::makeRequest(request, plan, executed, kRetryID, digestOf("retry"));

    EXPECT_EQ(retry.selectionGrantIDs(), (std::vector<std::string>{"grant-e"}));
}

TEST(FailedOnlyRetry, ListsASharedGrantOncePerItemAndDropsUndoAndRedoLinks)
{
    const auto base = executedRequest();
    // The request being retried carries an undo link and a redo link of its own, so the test can
    // show that neither is passed on.
    const OperationRequestV1 request(base.requestID(), base.entrypoint(), base.operation(), base.selectionGrantIDs(),
                                     base.mode(), base.rulePipeline(), base.operationSpec(), std::nullopt,
                                     *UUID::parse("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"),
                                     *UUID::parse("BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB"), base.payloadDigest());
    const auto plan = sealedPlan(request, {planItem("a", JSONValue("shared")), planItem("b", JSONValue("own")),
                                           planItem("c", JSONValue("shared")), planItem("d", JSONValue("shared"))});
    // Not-started and cancelled items are never retried, whatever their flags say.
    const auto executed = result(request.requestID(), plan.planDigest(),
                                 {resultItem("a", FailedOnlyRetryState::failed, true), resultItem("b", FailedOnlyRetryState::notStarted, true),
                                  resultItem("c", FailedOnlyRetryState::failed, true), resultItem("d", FailedOnlyRetryState::cancelled, true)});

    const auto retry = FailedOnlyRetryV1::makeRequest(request, plan, executed, kRetryID, digestOf("retry"));

    // The list has one entry for each retried item and repeats a shared grant, which keeps it as
    // long as the list of item identifiers. The grant "own" is absent because "b" did not fail.
    EXPECT_EQ(retry.selectionGrantIDs(), (std::vector<std::string>{"shared", "shared"}));
    EXPECT_EQ(retry.operationSpec()->at("retry_item_ids"), JSONValue(JSONArray{JSONValue("a"), JSONValue("c")}));
    EXPECT_EQ(retry.retryOf(), request.requestID());
    EXPECT_EQ(retry.undoOf(), std::nullopt);
    EXPECT_EQ(retry.redoOf(), std::nullopt);
}

// One broken combination and the error it must raise. Both functions receive the same request, so
// the expected error can be built from the values used in the call.
struct RefusalCase {
    const char* name;
    // Builds the arguments from a fresh request and calls makeRequest.
    std::function<void(const OperationRequestV1&)> call;
    // A function and not a plain value, because some errors carry the request's identifier or the
    // digest of a plan sealed for it.
    std::function<OperationCoordinatorError(const OperationRequestV1&)> expected;
};
// Prints the row's name in failure messages in place of the raw bytes of the struct.
void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

class FailedOnlyRetryRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FailedOnlyRetryRefusal, ThrowsTheFirstBrokenRule)
{
    const auto request = executedRequest();
    try {
        GetParam().call(request);
        FAIL() << "no error";
    } catch (const OperationCoordinatorError& error) {
        // Compares the complete error, so a row fails if the right case names the wrong item,
        // identifier or digest.
        EXPECT_EQ(error, GetParam().expected(request));
    }
}

// Runs makeRequest only for its error and drops the returned request. The result copies whatever
// digest the plan holds, so even a forged plan agrees with its result, and the forgery can be
// found only by computing the digest again.
void retry(const OperationRequestV1& request, const BatchPlanV1& plan, std::vector<ResultItemV1> items,
           std::optional<UUID> resultRequestID = std::nullopt)
{
    // Without an explicit identifier, the result belongs to the request being retried.
    const auto executed = result(resultRequestID.value_or(request.requestID()), plan.planDigest(), std::move(items));
    FailedOnlyRetryV1::makeRequest(request, plan, executed, kRetryID, digestOf("retry"));
}

// Held at namespace scope, so the table's lambdas can use it without a capture.
const UUID kOtherID = *UUID::parse("99999999-9999-4999-8999-999999999999");

INSTANTIATE_TEST_SUITE_P(
    Table, FailedOnlyRetryRefusal,
    ::testing::Values(
        RefusalCase{"ResultOfAnotherRequest",
                    [](const auto& request) {
                        // The plan is also broken: the result is judged first.
                        retry(request, BatchPlanV1(kOtherID, digestOf("x"), digestOf("y"), {}),
                              {resultItem("a", FailedOnlyRetryState::failed, true)}, kOtherID);
                    },
                    [](const auto& request) { return OperationCoordinatorError::requestPlanMismatch(request.requestID()); }},
        RefusalCase{"PlanOfAnotherRequest",
                    [](const auto& request) {
                        // The request digest is right and only the identifier is foreign. The plan
                        // digest is wrong as well, but the broken link is reported before it.
                        const auto plan = BatchPlanV1(kOtherID, request.payloadDigest(), digestOf("y"), standardItems());
                        retry(request, plan, {resultItem("a", FailedOnlyRetryState::failed, true)});
                    },
                    [](const auto& request) { return OperationCoordinatorError::requestPlanMismatch(request.requestID()); }},
        RefusalCase{"PlanWithDuplicateItem",
                    [](const auto& request) {
                        // The repeat is found before any retry item is looked up, so a lookup by
                        // identifier does not have to choose between two entries.
                        retry(request, sealedPlan(request, {planItem("a", JSONValue("g")), planItem("a", JSONValue("g"))}),
                              {resultItem("a", FailedOnlyRetryState::failed, true)});
                    },
                    [](const auto&) { return OperationCoordinatorError::duplicatePlanItemID("a"); }},
        RefusalCase{"TamperedPlan",
                    [](const auto& request) {
                        const auto sealed = sealedPlan(request);
                        // Identifier, request digest and items stay as sealed; only the stored
                        // digest is replaced.
                        const BatchPlanV1 tampered(sealed.requestID(), sealed.requestDigest(), digestOf("forged"),
                                                   sealed.items());
                        retry(request, tampered, {resultItem("a", FailedOnlyRetryState::failed, true)});
                    },
                    [](const auto& request) {
                        // Sealing the same request again gives the same digest, so the true value
                        // can be computed here and need not be handed over from the call.
                        return OperationCoordinatorError::planDigestMismatch(sealedPlan(request).planDigest(),
                                                                             digestOf("forged"));
                    }},
        RefusalCase{"NothingFailedAndEligible",
                    [](const auto& request) {
                        // Each item misses one of the two conditions: "a" and "c" have the flag
                        // but did not fail, and "b" failed without the flag. An empty selection is
                        // an error and does not produce a request with no items.
                        retry(request, sealedPlan(request),
                              {resultItem("a", FailedOnlyRetryState::committed, true), resultItem("b", FailedOnlyRetryState::failed, false),
                               resultItem("c", FailedOnlyRetryState::cancelled, true)});
                    },
                    [](const auto&) { return OperationCoordinatorError::noRetryEligibleItems(); }},
        RefusalCase{"RetryItemNotInPlan",
                    [](const auto& request) {
                        // "a" could be retried, but one unknown item refuses the whole request,
                        // and the error names "z".
                        retry(request, sealedPlan(request),
                              {resultItem("a", FailedOnlyRetryState::failed, true), resultItem("z", FailedOnlyRetryState::failed, true)});
                    },
                    [](const auto&) { return OperationCoordinatorError::retryItemMissingFromPlan("z"); }},
        RefusalCase{"GrantMissing",
                    [](const auto& request) {
                        retry(request, sealedPlan(request, {planItem("a", std::nullopt)}),
                              {resultItem("a", FailedOnlyRetryState::failed, true)});
                    },
                    [](const auto&) { return OperationCoordinatorError::retrySelectionGrantMissing("a"); }},
        RefusalCase{"GrantEmpty",
                    [](const auto& request) {
                        // An empty grant is treated like one that is not there.
                        retry(request, sealedPlan(request, {planItem("a", JSONValue(""))}),
                              {resultItem("a", FailedOnlyRetryState::failed, true)});
                    },
                    [](const auto&) { return OperationCoordinatorError::retrySelectionGrantMissing("a"); }},
        RefusalCase{"LaterItemWithoutGrant",
                    [](const auto& request) {
                        // The grant of "a" is usable, so the error names "b": every selected item
                        // is checked, and no request is made for only part of them.
                        retry(request, sealedPlan(request, {planItem("a", JSONValue("g")), planItem("b", JSONValue(""))}),
                              {resultItem("a", FailedOnlyRetryState::failed, true), resultItem("b", FailedOnlyRetryState::failed, true)});
                    },
                    [](const auto&) { return OperationCoordinatorError::retrySelectionGrantMissing("b"); }},
        RefusalCase{"GrantNotAString",
                    [](const auto& request) {
                        // A number is not turned into text; a grant that is not a string counts as
                        // missing.
                        retry(request, sealedPlan(request, {planItem("a", JSONValue(std::int64_t{7}))}),
                              {resultItem("a", FailedOnlyRetryState::failed, true)});
                    },
                    [](const auto&) { return OperationCoordinatorError::retrySelectionGrantMissing("a"); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace BatchRenameCore
