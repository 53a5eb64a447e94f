/*
 * Builds repeatable data in which the parts fit each other: a command-line request with three
 * grants, three items carrying those grants, a plan sealed over both, and an envelope whose counts
 * follow from its items. The request goes into sealedPlan(), and its identifier and a plan digest
 * go into result(). The item list, the grants and the item states can be replaced one at a time
 * while the rest stays as it is.
 */
#pragma once

// A small executed request, its sealed plan and a result, for building failed-only retries.

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include <optional>
#include <string>
#include <vector>

namespace BatchRenameCore::RetryFixture {

inline DigestV1 digestOf(const std::string& text) { return DigestV1::sha256(text); }

inline OperationRequestV1 executedRequest()
{
    // The literal must remain a well-formed UUID, because the parse result is dereferenced at
    // once.
    return OperationRequestV1(*UUID::parse("6F1D2C3B-4A59-4E6F-8071-92A3B4C5D6E7"), OperationEntrypointV1::cli,
                              "rename.file", {"grant-a", "grant-b", "grant-c"}, OperationModeV1::execute,
                              std::vector<JSONObject>{{{"kind", JSONValue("prefix")}, {"text", JSONValue("x-")}}},
                              JSONObject{{"keep_extension", JSONValue(true)}}, std::nullopt, std::nullopt,
                              std::nullopt, digestOf("payload"));
}

inline BatchPlanItemV1 planItem(const std::string& itemID, std::optional<JSONValue> grant)
{
    JSONObject fields{{"volume_id", JSONValue("vol-1")}};
    // Without a grant the key is absent rather than null. The parameter is a JSONValue, so a grant
    // that is not a string can be built too.
    if (grant) {
        fields.emplace("selection_grant_id", *grant);
    }
    return BatchPlanItemV1(itemID, PlanItemEligibilityV1::eligible, std::move(fields));
}

// Items "a", "b", "c" with grants "grant-a" ... "grant-c".
inline std::vector<BatchPlanItemV1> standardItems()
{
    return {planItem("a", JSONValue("grant-a")), planItem("b", JSONValue("grant-b")),
            planItem("c", JSONValue("grant-c"))};
}

inline BatchPlanV1 sealedPlan(const OperationRequestV1& request, std::vector<BatchPlanItemV1> items = standardItems())
{
    return BatchPlanDigestV1::makePlan(request, std::move(items));
}

inline ResultItemV1 resultItem(const std::string& itemID, ResultItemStateV1 state, bool retryEligible)
{
    // Failure alone decides the outcome and error code; retryEligible is independent, so a failed
    // item that may not be retried is possible.
    const bool failed = state == ResultItemStateV1::failed;
    return ResultItemV1(itemID, failed ? StableOutcomeIDV1::out008 : StableOutcomeIDV1::out002, state, std::nullopt,
                        failed ? std::optional<std::string>("adapter-failure") : std::nullopt, retryEligible, false,
                        false);
}

inline ResultEnvelopeV1 result(const UUID& requestID, std::optional<DigestV1> planDigest, std::vector<ResultItemV1> items)
{
    std::int64_t failed = 0;
    std::int64_t succeeded = 0;
    for (const auto& item : items) {
        (item.state() == ResultItemStateV1::failed ? failed : succeeded) += 1;
    }
    // Taken before the items are moved away below. Committed, failed, committed gives total 3,
    // succeeded 2, failed 1 and a partial envelope; a list of failures alone is partial too.
    const auto total = static_cast<std::int64_t>(items.size());
    return ResultEnvelopeV1(requestID, std::move(planDigest),
                            failed == 0 ? ResultEnvelopeStateV1::succeeded : ResultEnvelopeStateV1::partial,
                            ResultCountsV1(total, succeeded, failed, 0, 0), std::move(items), std::nullopt, std::nullopt);
}

} // namespace BatchRenameCore::RetryFixture
