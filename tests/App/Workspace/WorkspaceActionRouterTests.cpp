/*
 * Checks the values that tie a workspace preview to the request and plan behind it, and the router
 * whose replaceable callbacks carry actions out. A binding records request, plan digest and source
 * revision; previewBindingRejection decides whether a plan fits a request and its rows, and
 * executionIntent turns a binding into something to run only while it is current and the preview
 * is ready. The small builders below vary just the ids and digests, so a failing check points to
 * the field that differs.
 */
#include "App/Workspace/WorkspaceActionRouter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;

const std::string kRequestA = "11111111-1111-4111-8111-111111111111";
const std::string kRequestB = "22222222-2222-4222-8222-222222222222";
const std::string kDigest1(64, 'a');
const std::string kDigest2(64, 'b');
const std::string kPlanDigest(64, 'c');

// Dereferences the parse result without checking, so the text has to be a well-formed UUID.
UUID uuid(const std::string& text) { return *UUID::parse(text); }

OperationRequestV1 request(const std::string& id, const std::string& digest, const std::string& operation = "rename-file") {
    return OperationRequestV1(uuid(id), OperationEntrypointV1::gui, operation, {}, OperationModeV1::preview,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, DigestV1(digest));
}

// Every plan built here has the same plan digest and only eligible items, so differences come from
// the request id, the request digest or the item ids.
BatchPlanV1 plan(const std::string& requestID, const std::string& requestDigest, std::vector<std::string> itemIDs = {}) {
    std::vector<BatchPlanItemV1> items;
    for (auto& id : itemIDs) items.emplace_back(std::move(id), PlanItemEligibilityV1::eligible);
    return BatchPlanV1(uuid(requestID), DigestV1(requestDigest), DigestV1(kPlanDigest), std::move(items));
}

TEST(WorkspacePlanBinding, CopiesTheRequestsFieldsWithoutComparingThePlan)
{
    // The plan belongs to request B and digest 2, so the checks below can tell the sources apart:
    // id and digest come from the request, and only planDigest comes from the plan.
    const WorkspacePlanBinding binding(request(kRequestA, kDigest1), plan(kRequestB, kDigest2), 7);
    EXPECT_EQ(binding.requestID(), uuid(kRequestA));
    EXPECT_EQ(binding.requestDigest(), DigestV1(kDigest1));
    EXPECT_EQ(binding.planDigest(), DigestV1(kPlanDigest));
    EXPECT_EQ(binding.operation(), "rename-file");
    EXPECT_EQ(binding.sourceRevision(), 7);
    // The revision takes part in equality: 7 against 8 differs although request and plan are the
    // same.
    EXPECT_NE(binding, WorkspacePlanBinding(request(kRequestA, kDigest1), plan(kRequestB, kDigest2), 8));
    EXPECT_EQ(binding, WorkspacePlanBinding(request(kRequestA, kDigest1), plan(kRequestB, kDigest2), 7));
}

TEST(WorkspacePlanBinding, PreviewIsBoundOnlyToItsOwnRequestAndRows)
{
    const auto req = request(kRequestA, kDigest1);
    // Rows are compared without regard to order: r1, r2 in the plan matches r2, r1 on screen.
    EXPECT_EQ(previewBindingRejection(req, plan(kRequestA, kDigest1, {"r1", "r2"}), {"r2", "r1"}), std::nullopt);
    // A foreign request id or a foreign request digest is enough on its own to reject the plan,
    // even when the rows agree.
    EXPECT_EQ(previewBindingRejection(req, plan(kRequestB, kDigest1, {"r1"}), {"r1"}), kRequestPlanMismatch);
    EXPECT_EQ(previewBindingRejection(req, plan(kRequestA, kDigest2, {"r1"}), {"r1"}), kRequestPlanMismatch);
    // Row r2 has no item in the plan, so the sets differ although request and digest match.
    EXPECT_EQ(previewBindingRejection(req, plan(kRequestA, kDigest1, {"r1"}), {"r1", "r2"}), kPreviewItemSetMismatch);
    EXPECT_EQ(kPreviewItemSetMismatch.message, "预览项目已变化，请重新生成");
    EXPECT_EQ(kRequestPlanMismatch.message, "预览计划与请求不匹配");
    // A creation plan names items that are not rows.
    EXPECT_EQ(previewBindingRejection(request(kRequestA, kDigest1, "create"), plan(kRequestA, kDigest1, {"n1"}), {}),
              std::nullopt);
}

TEST(WorkspacePlanBinding, ExecutionOnlyFromAFreshBindingOfAReadyPreview)
{
    const std::optional<WorkspacePlanBinding> binding =
        WorkspacePlanBinding(request(kRequestA, kDigest1), plan(kRequestA, kDigest1), 3);
    EXPECT_EQ(executionIntent(binding, 3, true), (WorkspaceExecutionIntent{uuid(kRequestA), DigestV1(kPlanDigest)}));
    // The binding was made at revision 3, so a current revision of 4 yields no intent even though
    // the preview is ready.
    EXPECT_EQ(executionIntent(binding, 4, true), std::nullopt);
    EXPECT_EQ(executionIntent(binding, 3, false), std::nullopt);
    EXPECT_EQ(executionIntent(std::nullopt, 3, true), std::nullopt);
    // Stale means different, not older: a current revision of 2, below the bound 3, counts as
    // stale too.
    EXPECT_TRUE(binding->isStale(2));
}

TEST(WorkspacePreviewIntent, SelectionOrderMattersNameInsertionOrderDoesNot)
{
    const WorkspaceSelection a{"a", "/x/a", false};
    const WorkspaceSelection b{"b", "/x/b", true};
    WorkspacePreviewIntent first{{a, b}, {}, {}};
    WorkspacePreviewIntent second{{b, a}, {}, {}};
    EXPECT_NE(first, second);
    // The names go in as a, b here and as b, a into third, yet the two intents must compare equal,
    // unlike the reordered selections above.
    first.localPreviewNames.emplace("a", "1");
    first.localPreviewNames.emplace("b", "2");
    WorkspacePreviewIntent third{{a, b}, {}, {}};
    third.localPreviewNames.emplace("b", "2");
    third.localPreviewNames.emplace("a", "1");
    EXPECT_EQ(first, third);
    // Rule settings belong to the intent as well, so changing the word case alone makes it a
    // different preview.
    third.pipeline.baseName.wordCase = WordCaseRule::uppercase;
    EXPECT_NE(first, third);
}

TEST(WorkspaceActionRouter, ProcessingDestinationFallsBackToTheDirectoryAuthorizer)
{
    std::vector<std::string> authorized;
    // Records each folder it is asked about, by reference, so authorized has to outlive the router
    // calls that use it.
    auto authorize = [&](const std::string& folder) -> std::optional<std::string> {
        authorized.push_back(folder);
        if (folder == "/refused") return std::nullopt;
        return "grant:" + folder;
    };
    // The ninth callback is null, so authorizeProcessingDestination ends up at authorize, the
    // eighth; the "grant:" prefix in the result shows which callback answered.
    WorkspaceActionRouter router = WorkspaceActionRouter::make(
        [](const WorkspacePreviewIntent&) {}, [](const WorkspaceExecutionIntent&) {}, [](const UUID&) {},
        [](const UUID&) {}, [](const UUID&) {}, [](const UUID&) {}, [] {}, authorize, nullptr,
        [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    EXPECT_EQ(router.authorizeProcessingDestination("/out"), std::optional<std::string>("grant:/out"));
    // A refusal passes through as an empty optional, and the list below shows that each folder was
    // asked about once, without a retry.
    EXPECT_EQ(router.authorizeProcessingDestination("/refused"), std::nullopt);
    EXPECT_EQ(authorized, (std::vector<std::string>{"/out", "/refused"}));

    // Given its own authorizer, the router uses it; fields can be replaced one by one.
    router.authorizeProcessingDestination = [](const std::string&) -> std::optional<std::string> { return "own"; };
    EXPECT_EQ(router.authorizeProcessingDestination("/out"), std::optional<std::string>("own"));
    int cancels = 0;
    // Replaces the do-nothing callback given to make; the counter shows that the call reaches the
    // new one exactly once.
    router.cancel = [&](const UUID&) { ++cancels; };
    router.cancel(uuid(kRequestA));
    EXPECT_EQ(cancels, 1);
}

} // namespace
} // namespace LQBatchRename
