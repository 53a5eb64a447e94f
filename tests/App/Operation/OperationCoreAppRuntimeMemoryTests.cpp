// What the operation runtime keeps of its requests over a long session: only the newest
// unexecuted preview of an operation, and of an executed request what its result, undo, redo and
// retry read; everything the planners prepared for a forgotten request is released.

#include "App/Operation/Runtime/OperationCoreAppRuntimeV1.h"

#include "App/Operation/Runtime/AppOperationPreparedStoresV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"
#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "RuntimeTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <tuple>
#include <set>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;
using namespace RuntimeTesting;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using Case = AppOperationRuntimeErrorV1::Case;

// Previewed request IDs whose prepared state the runtime never released.
std::set<UUID> stillPrepared(const std::vector<UUID>& previewed, const FakePreparedState& prepared) {
    std::set<UUID> live(previewed.begin(), previewed.end());
    for (const auto& id : prepared.previews()) live.erase(id);
    return live;
}

TEST(RuntimeMemory, ANewerPreviewOfTheSameFeatureReplacesTheUnexecutedOne) {
    RuntimeHarness h;
    // One preview of every other feature the workbench may hold a bound plan for at the same time.
    auto folderAttributes = RuntimeHarness::command(AppOperationFamilyV1::attributes, {"d1", "d2"});
    for (auto& source : folderAttributes.sources) source.isDirectory = true;
    std::vector<AppOperationPreviewProjectionV1> others{
        h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::folderRename, {"d"})),
        h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::attributes, {"f", "d"})),
        h.runtime.preview(folderAttributes),
        h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::createFiles, {"n"})),
        h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::createFolders, {"n"})),
    };
    std::vector<UUID> previewed;
    for (const auto& other : others) previewed.push_back(other.request.requestID());
    std::vector<AppOperationPreviewProjectionV1> files;
    for (int n = 0; n < 10; ++n) {
        files.push_back(h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a", "b"})));
        previewed.push_back(files.back().request.requestID());
        // One preview per feature stays, however many were made.
        std::set<UUID> expected{files.back().request.requestID()};
        for (const auto& other : others) expected.insert(other.request.requestID());
        EXPECT_EQ(stillPrepared(previewed, *h.prepared), expected);
    }
    std::vector<UUID> replaced;
    for (std::size_t i = 0; i + 1 < files.size(); ++i) replaced.push_back(files[i].request.requestID());
    EXPECT_THAT(h.prepared->previews(), ElementsAreArray(replaced)); // each once, in order

    // A replaced preview is no longer known; the newest of each feature still executes.
    EXPECT_EQ(errorOf([&] { executePreviewed(h.runtime, files.front()); }), Case::missingPreview);
    EXPECT_FALSE(h.runtime.cancel(files.front().request.requestID()));
    EXPECT_EQ(executePreviewed(h.runtime, files.back()).state(), ResultEnvelopeStateV1::succeeded);
    for (const auto& other : others)
        EXPECT_EQ(executePreviewed(h.runtime, other).state(), ResultEnvelopeStateV1::succeeded) << other.request.operation();
}

TEST(RuntimeMemory, AnExecutedRequestKeepsWhatRetryUndoAndRedoRead) {
    RuntimeHarness h;
    h.adapter->failItems({"b"});
    const auto [original, result] = h.executed({"a", "b"});
    const UUID id = original.request.requestID();
    EXPECT_THAT(h.prepared->executed(), ElementsAreArray({id}));
    // Newer previews of the operation never release an executed request.
    for (int n = 0; n < 5; ++n) h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a"}));
    EXPECT_EQ(std::ranges::count(h.prepared->previews(), id), 0);

    h.adapter->failItems({});
    const auto retry = h.runtime.retryFailed(id);
    EXPECT_EQ(retry.request.retryOf(), id);
    EXPECT_EQ(h.runtime.undo(id).state(), ResultEnvelopeStateV1::succeeded);
    const auto redo = h.runtime.redo(id);
    EXPECT_EQ(redo.request.redoOf(), id);
    // The redo preview replaced the retry preview, which was never executed.
    EXPECT_EQ(std::ranges::count(h.prepared->previews(), retry.request.requestID()), 1);
    EXPECT_EQ(executePreviewed(h.runtime, redo).state(), ResultEnvelopeStateV1::succeeded);
    // The executed request still replays its result.
    EXPECT_EQ(executePreviewed(h.runtime, original), result);
    EXPECT_EQ(std::ranges::count(h.prepared->previews(), id), 0);
}

// The runtime keeps an undo's answer to give it again to a repeated undo; the answer it returned
// and the one it keeps are one report, not two copies of a long batch's items.
TEST(RuntimeMemory, AnUndoAnswerAndTheAnswerKeptForItsRepeatAreOneReport) {
    RuntimeHarness h;
    const auto [original, result] = h.executed({"a", "b", "c"});
    const UUID id = original.request.requestID();
    const ResultEnvelopeV1 answered = h.runtime.undo(id);
    ASSERT_EQ(answered.state(), ResultEnvelopeStateV1::succeeded);
    const ResultEnvelopeV1 repeated = h.runtime.undo(id);
    EXPECT_EQ(repeated, answered);
    EXPECT_EQ(&repeated.items(), &answered.items());
}

// Retry and redo of an executed request are planned from the request exactly as it was previewed,
// its selection included, though the runtime keeps it in another form once it has run.
TEST(RuntimeMemory, RetryAndRedoReadTheExecutedRequestAsItWasPreviewed) {
    RuntimeHarness h;
    const std::vector<std::string> ids{UUID::random().uuidString(), UUID::random().uuidString(), "b", "b-\xe6\x96\x87"};
    std::optional<OperationRequestV1> previewed;
    h.fileRename->script = [&](const AppOperationPreviewCommandV1&, const UUID& requestID) {
        auto projection = makeProjection(requestID, "rename-file", ids, {.operationSpec = JSONObject{{"k", "v"}}});
        const OperationRequestV1& made = projection.request;
        OperationRequestV1 request(made.requestID(), made.entrypoint(), made.operation(), ids, made.mode(),
                                   std::vector<JSONObject>{JSONObject{{"rule", std::int64_t{1}}}}, made.operationSpec(),
                                   std::nullopt, std::nullopt, std::nullopt, made.payloadDigest());
        std::vector<BatchPlanItemV1> items = projection.plan.items();
        projection.plan = BatchPlanDigestV1::makePlan(request, std::move(items), projection.plan.conflictPolicy());
        projection.request = request;
        previewed = request;
        return projection;
    };
    std::vector<OperationRequestV1> plannedFrom;
    const auto record = [&](FakeRedoPlanner::Script next) {
        return [&, next](const OperationRequestV1& original, const BatchPlanV1& plan, const UUID& newID) {
            plannedFrom.push_back(original);
            return next(original, plan, newID);
        };
    };
    h.retryPlanner->script = record([](const OperationRequestV1& original, const BatchPlanV1& plan, const UUID& newID) {
        return makeProjection(newID, original.operation(), itemIDsOf(plan), {.retryOf = original.requestID()});
    });
    h.redoPlanner->script = record([](const OperationRequestV1& original, const BatchPlanV1& plan, const UUID& newID) {
        return makeProjection(newID, original.operation(), itemIDsOf(plan), {.redoOf = original.requestID()});
    });
    h.adapter->failItems({"b"});
    const auto [original, result] = h.executed(ids);
    ASSERT_TRUE(previewed);
    const UUID id = original.request.requestID();

    h.runtime.retryFailed(id);
    h.runtime.redo(id);
    ASSERT_EQ(plannedFrom.size(), 2u);
    for (const OperationRequestV1& request : plannedFrom) {
        EXPECT_EQ(request, *previewed);
        EXPECT_EQ(request.selectionGrantIDs(), ids);
        EXPECT_EQ(request.rulePipeline(), previewed->rulePipeline());
    }
    EXPECT_EQ(executePreviewed(h.runtime, original), result);
}

TEST(RuntimeMemory, APreviewClaimedForExecutionIsNotReplacedWhileItRuns) {
    RuntimeHarness h;
    const auto running = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a", "b"}));
    h.adapter->holdItem("a");
    auto execution = std::async(std::launch::async, [&] { return executePreviewed(h.runtime, running); });
    h.adapter->waitUntilHeld();
    const auto newer = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"c"}));
    h.adapter->release();
    EXPECT_EQ(execution.get().state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_THAT(h.prepared->previews(), IsEmpty());
    EXPECT_EQ(h.runtime.undo(running.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(executePreviewed(h.runtime, newer).state(), ResultEnvelopeStateV1::succeeded);
}

TEST(RuntimeMemory, ARefusedProjectionReleasesWhatItsPlannerPrepared) {
    RuntimeHarness h;
    std::optional<UUID> planned;
    h.fileRename->script = [&](const AppOperationPreviewCommandV1&, const UUID& requestID) {
        planned = requestID;
        return makeProjection(requestID, "rename-file", {"other"});
    };
    EXPECT_EQ(errorOf([&] { h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a"})); }),
              Case::previewItemSetMismatch);
    ASSERT_TRUE(planned);
    EXPECT_THAT(h.prepared->previews(), ElementsAreArray({*planned}));
}

// Batches executed beyond the undo depth of a feature leave the runtime with everything prepared
// for them; the newest ones still undo and replay their results.
TEST(RuntimeMemory, ABatchBeyondTheUndoDepthReleasesWhatWasPreparedForIt) {
    RuntimeHarness h;
    std::vector<std::pair<AppOperationPreviewProjectionV1, ResultEnvelopeV1>> batches;
    for (std::size_t n = 0; n < kWorkspaceUndoDepth + 2; ++n) batches.push_back(h.executed({"a", "b"}));
    std::vector<UUID> beyond;
    for (std::size_t i = 0; i < 2; ++i) beyond.push_back(batches[i].first.request.requestID());
    EXPECT_THAT(h.prepared->previews(), ElementsAreArray(beyond));
    for (const auto& id : beyond) EXPECT_EQ(errorOf([&] { h.runtime.undo(id); }), Case::undoUnavailable);

    const auto& [newest, result] = batches.back();
    EXPECT_EQ(executePreviewed(h.runtime, newest), result);
    EXPECT_EQ(h.runtime.undo(newest.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_THAT(h.prepared->previews(), ElementsAreArray(beyond));
}

// The composition's stores: a forgotten preview leaves all four; an executed request keeps all
// but its creation entries.
TEST(RuntimeMemory, PreparedStoresReleaseAPreviewEverywhereAndAnExecutionOnlyWhereNoUndoReads) {
    auto file = std::make_shared<FileRenamePreparedItemStoreV1>();
    auto folder = std::make_shared<FolderRenamePreparedItemStoreV1>();
    auto attributes = std::make_shared<AttributePreparedPlanStoreV1>();
    auto creation = std::make_shared<CreationPreparedPlanStoreV1>();
    AppOperationPreparedStoresV1 stores(file, folder, attributes, creation);
    const Infrastructure::FileAccessGrant grant(UUID::random(), Infrastructure::FileAccessGrantKind::ordinaryBookmark, "x", {});
    const FileRenamePreparedItemStoreV1::Item item{.grant = grant,
                                                   .sourceURL = "/w/a",
                                                   .targetURL = "/w/b",
                                                   .expectedSourceIdentity = {},
                                                   .targetVolumeIdentity = Infrastructure::StableIdentityToken::hashing("v"),
                                                   .expectedContentDigest = DigestV1::sha256("a"),
                                                   .transferMode = Infrastructure::FileRenameTransferMode::sameVolumeAtomic,
                                                   .processingMode = Infrastructure::FileProcessingModeV1::inPlace,
                                                   .processingConflictPolicy = Infrastructure::FileProcessingConflictPolicyV1::noOverwrite,
                                                   .destinationGrant = nullptr,
                                                   .committedIdentity = std::nullopt};
    const auto fill = [&](const UUID& id) {
        file->storePreview(id, {{"a", item}}, RenameRulePipeline{});
        file->recordUndoState(id, DigestV1::sha256("undo"));
        folder->storePreview(id, {});
        attributes->replace(id, {});
        attributes->recordUndoSnapshot({grant, {}}, id, "item");
        creation->replace(id, {});
    };
    const auto counts = [&] {
        return std::vector<std::size_t>{file->requestCount(), folder->requestCount(), attributes->requestCount(),
                                        creation->requestCount()};
    };
    const UUID preview = UUID::random(), executed = UUID::random();
    fill(preview);
    fill(executed);
    stores.releasePreview(preview);
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 1, 1, 1}));
    EXPECT_FALSE(file->pipeline(preview));
    EXPECT_FALSE(file->undoStateDigest(preview));
    EXPECT_FALSE(attributes->undoSnapshot(preview, "item"));

    stores.releaseExecuted(executed);
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 1, 1, 0}));
    // The file rename items are kept in the form undo and redo read, and only in it.
    EXPECT_THAT(file->items(executed), IsEmpty());
    const auto kept = file->keptItem(executed, "a");
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::tie(kept->grantID, kept->sourceURL, kept->targetURL), std::tie(grant.id(), item.sourceURL, item.targetURL));
    ASSERT_TRUE(file->sourceCandidates(executed, {"a"}));
    EXPECT_EQ(file->sourceCandidates(executed, {"a"})->front().sourceURL, "/w/a");
    EXPECT_TRUE(file->pipeline(executed));
    EXPECT_TRUE(file->undoStateDigest(executed));
    EXPECT_TRUE(attributes->undoSnapshot(executed, "item"));
    stores.releasePreview(UUID::random()); // unknown: nothing happens
    EXPECT_EQ(counts(), (std::vector<std::size_t>{1, 1, 1, 0}));
    stores.releasePreview(executed); // beyond the undo depth: the kept items go too
    EXPECT_EQ(counts(), (std::vector<std::size_t>{0, 0, 0, 0}));
    EXPECT_FALSE(file->keptItem(executed, "a"));
}

} // namespace
} // namespace LQBatchRename
