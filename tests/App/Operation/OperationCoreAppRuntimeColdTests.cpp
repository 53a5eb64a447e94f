// What the operation runtime keeps out of memory: once a newer request of a feature is executed,
// an older one's plan and request, and the engine's report of it, go to the cold store, are read
// back whenever undo, redo, retry or a replay needs them, and are refused cleanly when they cannot
// be read back.

#include "App/Operation/Runtime/OperationCoreAppRuntimeV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "RuntimeTestSupport.h"
#include "support/InMemoryColdByteStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;
using namespace RuntimeTesting;
using TestSupport::InMemoryColdByteStore;
using ::testing::ElementsAre;
using Case = AppOperationRuntimeErrorV1::Case;

using OperationCoreAppRuntimeColdBatch = std::pair<AppOperationPreviewProjectionV1, ResultEnvelopeV1>;

// A file rename whose selection, rule pipeline and spec undo and redo read back: identifiers as
// UUIDs in either case and texts sharing bytes, a whole double in a rule. Item "b" fails, so that
// every batch can be retried.
const std::vector<std::string>& batchIDs() {
    static const std::vector<std::string> ids{UUID::random().uuidString(), UUID::random().lowercaseString(), "b",
                                              "b-\xe6\x96\x87"};
    return ids;
}

void planBatchesWithEveryField(RuntimeHarness& h) {
    h.fileRename->script = [](const AppOperationPreviewCommandV1&, const UUID& requestID) {
        auto projection = makeProjection(requestID, "rename-file", batchIDs(),
                                         {.operationSpec = JSONObject{{"mode", "in-place"}, {"none", nullptr}}});
        const OperationRequestV1& made = projection.request;
        OperationRequestV1 request(made.requestID(), made.entrypoint(), made.operation(), batchIDs(), made.mode(),
                                   std::vector<JSONObject>{JSONObject{{"step", 2.0}, {"start", std::int64_t{-1}}}},
                                   made.operationSpec(), std::nullopt, std::nullopt, std::nullopt, made.payloadDigest());
        std::vector<BatchPlanItemV1> items = projection.plan.items();
        projection.plan = BatchPlanDigestV1::makePlan(request, std::move(items), projection.plan.conflictPolicy());
        projection.request = std::move(request);
        return projection;
    };
    h.adapter->failItems({"b"});
}

// What a runtime hands its undo handler and planners of an executed batch: the request as it was
// previewed, the plan with each item's identifier, eligibility and two references, and the result.
void expectOriginal(const ReceivedOriginal& received, const OperationCoreAppRuntimeColdBatch& batch, const ResultEnvelopeV1& result) {
    const auto& [projection, executed] = batch;
    EXPECT_EQ(received.request, projection.request);
    EXPECT_EQ(received.request.selectionGrantIDs(), projection.request.selectionGrantIDs());
    EXPECT_EQ(received.request.rulePipeline(), projection.request.rulePipeline());
    EXPECT_EQ(received.request.operationSpec(), projection.request.operationSpec());
    std::vector<BatchPlanItemV1> items;
    for (const BatchPlanItemV1& item : projection.plan.items())
        items.emplace_back(item.itemID(), item.eligibility(),
                           JSONObject{{"source_reference", item.additionalFields().at("source_reference")},
                                      {"final_target_reference", item.additionalFields().at("final_target_reference")}});
    EXPECT_EQ(received.plan, BatchPlanV1(projection.plan.requestID(), projection.plan.requestDigest(),
                                         projection.plan.planDigest(), std::move(items), projection.plan.conflictPolicy()));
    ASSERT_EQ(received.plan.items().size(), projection.plan.items().size());
    for (std::size_t i = 0; i < received.plan.items().size(); ++i)
        EXPECT_EQ(received.plan.items()[i].itemID(), projection.plan.items()[i].itemID());
    EXPECT_EQ(received.result, result);
}

struct StoreCase {
    const char* name;
    bool store;
    bool refuseToKeep;
    friend void PrintTo(const StoreCase& row, std::ostream* out) { *out << row.name; }
};

class SetAsideRequests : public ::testing::TestWithParam<StoreCase> {};

// Three batches of one feature: the two older ones are set aside when the store keeps them, and
// retry, undo, redo and a replay of each hand over exactly what a runtime without a store does.
TEST_P(SetAsideRequests, UndoRedoRetryAndReplayReadWhatWasExecuted) {
    std::shared_ptr<InMemoryColdByteStore> store;
    if (GetParam().store) {
        store = std::make_shared<InMemoryColdByteStore>();
        store->refuseToKeep = GetParam().refuseToKeep;
    }
    RuntimeHarness h(store);
    planBatchesWithEveryField(h);
    std::vector<OperationCoreAppRuntimeColdBatch> batches;
    for (int n = 0; n < 3; ++n) batches.push_back(h.executed(batchIDs()));
    const auto idOf = [&](std::size_t batch) { return batches[batch].first.request.requestID(); };
    const bool setAside = store && !GetParam().refuseToKeep;
    const auto kept = [&] { return store ? store->kept.load() : 0; };
    const auto reads = [&] { return store ? store->reads.load() : 0; };
    // Two keeps per older batch: the runtime's plan and request, and the engine's report.
    EXPECT_EQ(kept(), setAside ? 4 : 0);
    // The prepared stores are told of both older batches, once each, whatever this store did.
    EXPECT_THAT(h.prepared->setAsides(), ElementsAre(idOf(0), idOf(1)));

    h.runtime.retryFailed(idOf(0));
    ASSERT_EQ(h.retryPlanner->received.size(), 1u);
    expectOriginal(h.retryPlanner->received.back(), batches[0], batches[0].second);
    // A replay is the newest execution of its feature (the undo depth counts it so): the batch
    // executed last is set aside after it.
    EXPECT_EQ(executePreviewed(h.runtime, batches[0].first), batches[0].second);
    EXPECT_THAT(h.prepared->setAsides(), ElementsAre(idOf(0), idOf(1), idOf(2)));
    EXPECT_EQ(kept(), setAside ? 6 : 0);

    const ResultEnvelopeV1 undone = h.runtime.undo(idOf(1));
    ASSERT_EQ(h.undoHandler->received.size(), 1u);
    expectOriginal(h.undoHandler->received.back(), batches[1], batches[1].second);
    h.runtime.redo(idOf(1));
    ASSERT_EQ(h.redoPlanner->received.size(), 1u);
    expectOriginal(h.redoPlanner->received.back(), batches[1], undone);

    for (const std::size_t batch : {std::size_t{0}, std::size_t{2}}) {
        h.runtime.undo(idOf(batch));
        expectOriginal(h.undoHandler->received.back(), batches[batch], batches[batch].second);
    }
    // Every read went to the store, so nothing read back was kept in memory. Plan and request:
    // retry, replay and undo of the first batch, undo and redo of the second, undo of the third.
    // The report: retry of the first batch, its replay (the engine's answer and the runtime's
    // copy; the replayed report stays in memory as the newest), undo and redo of the second, undo
    // of the third (a redo's undo answers the undo already made).
    EXPECT_EQ(reads(), setAside ? 6 + 6 : 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, SetAsideRequests,
                         ::testing::Values(StoreCase{"NoStore", false, false}, StoreCase{"KeepingStore", true, false},
                                           StoreCase{"StoreThatCannotKeep", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Bytes that cannot be read back refuse the undo, redo, retry or replay of their batch with the
// error of a batch the runtime no longer keeps, and nothing is undone, planned or run; the record
// is left as it was, so the newest batch, and the older one once readable again, still undo.
TEST(SetAsideRequestsUnreadable, RefuseBeforeAnythingIsUndoneOrPlanned) {
    const auto store = std::make_shared<InMemoryColdByteStore>();
    RuntimeHarness h(store);
    planBatchesWithEveryField(h);
    std::vector<OperationCoreAppRuntimeColdBatch> batches;
    for (int n = 0; n < 3; ++n) batches.push_back(h.executed(batchIDs()));
    const UUID older = batches[0].first.request.requestID();
    const std::size_t itemsRun = h.adapter->calls().size();
    store->failReads = true;

    const struct {
        const char* name;
        std::function<void()> call;
        Case refusal;
    } cases[] = {
        {"Undo", [&] { h.runtime.undo(older); }, Case::undoUnavailable},
        {"Redo", [&] { h.runtime.redo(older); }, Case::redoUnavailable},
        {"Retry", [&] { h.runtime.retryFailed(older); }, Case::retryUnavailable},
        {"Replay", [&] { executePreviewed(h.runtime, batches[0].first); }, Case::missingPreview},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(c.call), c.refusal) << c.name;
    EXPECT_EQ(store->reads, 4);
    EXPECT_EQ(h.undoHandler->calls, 0);
    EXPECT_EQ(h.redoPlanner->calls, 0);
    EXPECT_EQ(h.retryPlanner->calls, 0);
    EXPECT_EQ(h.adapter->calls().size(), itemsRun);

    h.runtime.undo(batches[2].first.request.requestID());
    EXPECT_EQ(h.undoHandler->calls, 1);
    store->failReads = false;
    h.runtime.undo(older);
    ASSERT_EQ(h.undoHandler->received.size(), 2u);
    expectOriginal(h.undoHandler->received.back(), batches[0], batches[0].second);
}

// Counts the bytes the store still holds for the runtime.
class OperationCoreAppRuntimeColdWatchedColdByteStore final : public ColdByteStore {
public:
    std::shared_ptr<const ColdBytes> keep(std::string_view bytes) noexcept override {
        auto kept = m_store.keep(bytes);
        if (kept) m_kept.push_back(kept);
        return kept;
    }
    // Per keep, in order: whether what it kept is still held.
    std::vector<bool> held() const {
        std::vector<bool> out;
        for (const auto& kept : m_kept) out.push_back(!kept.expired());
        return out;
    }

private:
    InMemoryColdByteStore m_store;
    std::vector<std::weak_ptr<const ColdBytes>> m_kept;
};

// A batch released beyond the undo depth lets go of its bytes; a batch of another feature sets
// none of this one's aside.
TEST(SetAsideRequestsReleased, ABatchBeyondTheUndoDepthFreesItsBytes) {
    static_assert(kWorkspaceUndoDepth == 3);
    const auto store = std::make_shared<OperationCoreAppRuntimeColdWatchedColdByteStore>();
    RuntimeHarness h(store);
    std::vector<OperationCoreAppRuntimeColdBatch> batches;
    for (int n = 0; n < 4; ++n) batches.push_back(h.executed({"a", "b"}));
    // Per set-aside batch the runtime's plan and request, then the engine's report.
    EXPECT_THAT(store->held(), ElementsAre(false, false, true, true, true, true));
    EXPECT_EQ(errorOf([&] { h.runtime.undo(batches[0].first.request.requestID()); }), Case::undoUnavailable);

    const auto folders = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::folderRename, {"d"}));
    executePreviewed(h.runtime, folders);
    EXPECT_THAT(store->held(), ElementsAre(false, false, true, true, true, true));
    EXPECT_EQ(h.prepared->setAsides().size(), 3u);
    EXPECT_EQ(h.runtime.undo(batches[3].first.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
}

// A batch as long as the runtime's bound is set aside as soon as it has run, though it is the
// newest: its plan and request, its report and its prepared items; a shorter one stays in memory.
// Retry, undo and redo of the long one read back exactly what was executed; once a newer batch
// supersedes it, nothing of it is written again, and the prepared stores are told again (to let go
// of what a read brought back), as they are once its undo has read them.
TEST(SetAsideLongRequests, TheNewestIsSetAsideAtOnceAndReadBackAsExecuted) {
    const auto store = std::make_shared<InMemoryColdByteStore>();
    RuntimeHarness h(store, batchIDs().size());
    planBatchesWithEveryField(h);
    const OperationCoreAppRuntimeColdBatch longBatch = h.executed(batchIDs());
    const UUID longID = longBatch.first.request.requestID();
    EXPECT_EQ(store->kept, 2) << "the plan and request, and the report";
    EXPECT_THAT(h.prepared->setAsides(), ElementsAre(longID));
    EXPECT_EQ(store->reads, 0);
    h.runtime.retryFailed(longID);
    ASSERT_EQ(h.retryPlanner->received.size(), 1u);
    expectOriginal(h.retryPlanner->received.back(), longBatch, longBatch.second);

    h.fileRename->script = {};
    h.adapter->failItems({});
    const OperationCoreAppRuntimeColdBatch shortBatch = h.executed({"a"});
    EXPECT_EQ(store->kept, 2);
    EXPECT_THAT(h.prepared->setAsides(), ElementsAre(longID, longID));

    const ResultEnvelopeV1 undone = h.runtime.undo(longID);
    ASSERT_EQ(h.undoHandler->received.size(), 1u);
    expectOriginal(h.undoHandler->received.back(), longBatch, longBatch.second);
    EXPECT_THAT(h.prepared->setAsides(), ElementsAre(longID, longID, longID)) << "what the undo read back goes";
    h.runtime.redo(longID);
    ASSERT_EQ(h.redoPlanner->received.size(), 1u);
    expectOriginal(h.redoPlanner->received.back(), longBatch, undone);
    EXPECT_EQ(store->reads, 2 * 3) << "retry, undo and redo each read both back";
    EXPECT_EQ(h.runtime.undo(shortBatch.first.request.requestID()).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(store->reads, 2 * 3) << "the short batch was read in memory";
}

} // namespace
} // namespace LQBatchRename
