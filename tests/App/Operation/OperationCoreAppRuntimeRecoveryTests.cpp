// Retry, undo and redo of the operation runtime: routing to the handlers, their refusals, and the
// stored undo that undo and redo share.

#include "App/Operation/Runtime/OperationCoreAppRuntimeV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/AppOperationUserTexts.h"
#include "RuntimeTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;
using namespace RuntimeTesting;
using ::testing::ElementsAre;
using Case = AppOperationRuntimeErrorV1::Case;

// Hands back the runtime error that the call throws, so a test can compare its kind, code or
// request ID in one expression. An exception of another type is not caught here and surfaces in
// the test itself.
AppOperationRuntimeErrorV1 runtimeErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const AppOperationRuntimeErrorV1& error) {
        const auto text = AppOperationUserTexts::text(error.code());
        EXPECT_TRUE(text.has_value()) << error.code();
        // EXPECT_TRUE does not stop the function, so this check keeps an empty optional from being
        // dereferenced when a code has no text.
        if (text) {
            EXPECT_EQ(error.errorDescription(), *text);
        }
        return error;
    }
    // The failure is non-fatal and the function still has to return something. A test that expects
    // another kind then fails on its own comparison too, which shows which call stayed silent.
    ADD_FAILURE() << "no runtime error";
    return AppOperationRuntimeErrorV1::runtimeNotConfigured();
}

// MARK: - Refusals shared by the three operations

struct Operation {
    const char* name;
    // One signature for all three operations; the lambdas in the table drop the previews and
    // envelopes that the members return, since the shared tests look only at refusals.
    std::function<void(OperationCoreAppRuntimeV1&, const UUID&)> call;
    Case unavailable;
    // Raw value of the stage that must be the last runtime event after a refusal.
    const char* failedStage;
};

const Operation kOperations[] = {
    {"retryFailed", [](OperationCoreAppRuntimeV1& r, const UUID& id) { r.retryFailed(id); }, Case::retryUnavailable,
     "runtime-retry-failed"},
    {"undo", [](OperationCoreAppRuntimeV1& r, const UUID& id) { r.undo(id); }, Case::undoUnavailable,
     "runtime-undo-failed"},
    {"redo", [](OperationCoreAppRuntimeV1& r, const UUID& id) { r.redo(id); }, Case::redoUnavailable,
     "runtime-redo-failed"},
};

TEST(RuntimeRecovery, UnknownAndNeverExecutedRequestsAreRefused) {
    for (const auto& op : kOperations) {
        // A fresh harness for each operation keeps the call counters and events of one row out of
        // the next.
        RuntimeHarness h;
        const auto previewed = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a"}));
        // Two ways to have nothing to recover: a random ID the runtime has never seen, and an ID
        // that was previewed but not executed. Both must end in the same kind, so a remembered
        // preview alone is not enough for a retry, an undo or a redo.
        for (const UUID& id : {UUID::random(), previewed.request.requestID()}) {
            const auto error = runtimeErrorOf([&] { op.call(h.runtime, id); });
            EXPECT_EQ(error.kind, op.unavailable) << op.name;
            EXPECT_EQ(error.requestID(), id) << op.name;
            EXPECT_EQ(rawValue(h.runtimeEvents().back().stage()), op.failedStage) << op.name;
        }
        // Call counts cannot be negative, so a sum of 0 proves that neither planner was asked.
        EXPECT_EQ(h.retryPlanner->calls + h.redoPlanner->calls, 0) << op.name;
        EXPECT_EQ(h.undoHandler->calls, 0) << op.name;
    }
}

TEST(RuntimeRecovery, NoUndoEligibleItemRefusesUndoAndRedoWithoutTheHandler) {
    RuntimeHarness h;
    // Set before the batch runs, so that both items are executed as not eligible for undo.
    h.adapter->setUndoEligible(false);
    const auto [projection, envelope] = h.executed({"a", "b"});
    const auto& id = projection.request.requestID();
    EXPECT_EQ(runtimeErrorOf([&] { h.runtime.undo(id); }).kind, Case::undoUnavailable);
    // Redo needs an undo first and fails for the same cause, but it answers with its own kind. The
    // last event must therefore carry the redo code and not the undo one.
    EXPECT_EQ(runtimeErrorOf([&] { h.runtime.redo(id); }).kind, Case::redoUnavailable);
    EXPECT_EQ(h.undoHandler->calls, 0);
    EXPECT_EQ(codeOf(h.runtimeEvents().back()), "redo-unavailable");
}

// MARK: - Undo

TEST(RuntimeUndo, ASucceededUndoIsStoredAndReturnedAgainWithoutUndoingTwice) {
    RuntimeHarness h;
    const auto [projection, executed] = h.executed({"a", "b"});
    const auto& id = projection.request.requestID();
    const auto first = h.runtime.undo(id);
    // The second call must come from the stored envelope: it equals the first while the handler's
    // count stays at 1. Undoing again would act on items that are already back.
    const auto second = h.runtime.undo(id);
    EXPECT_EQ(first.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(second, first);
    EXPECT_EQ(h.undoHandler->calls, 1);
    const auto completed = h.events(RenameDiagnosticStageV1::runtimeUndoCompleted);
    // The replayed undo reports its completion as well, so two calls give two completed events
    // although only one undo ran. The size is asserted because the loop would pass on an empty
    // list.
    ASSERT_EQ(completed.size(), 2u);
    for (const auto& event : completed) {
        EXPECT_EQ(event.outcome(), RenameDiagnosticOutcomeV1::succeeded);
        EXPECT_EQ(event.requestID(), id);
        EXPECT_EQ(event.operation(), RenameDiagnosticOperationV1::fileRename);
    }
}

TEST(RuntimeUndo, APartialUndoIsReplacedByTheNextAttempt) {
    RuntimeHarness h;
    const auto [projection, executed] = h.executed({"a"});
    const auto& id = projection.request.requestID();
    // Only a succeeded undo is final. With a partial one the next call goes to the handler again,
    // so after partial and then succeeded the handler has been called twice.
    h.undoHandler->state = ResultEnvelopeStateV1::partial;
    EXPECT_EQ(h.runtime.undo(id).state(), ResultEnvelopeStateV1::partial);
    EXPECT_EQ(h.events(RenameDiagnosticStageV1::runtimeUndoCompleted).back().outcome(), RenameDiagnosticOutcomeV1::partial);
    h.undoHandler->state = ResultEnvelopeStateV1::succeeded;
    EXPECT_EQ(h.runtime.undo(id).state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(h.undoHandler->calls, 2);
}

TEST(RuntimeUndo, TheHandlersRefusalIsReportedAndRethrownUnchanged) {
    RuntimeHarness h;
    const auto [projection, executed] = h.executed({"a"});
    // The fake handler takes its failure as an exception_ptr; the request ID in it is the executed
    // one, as in a real refusal of this request.
    h.undoHandler->error = std::make_exception_ptr(AppOperationRuntimeErrorV1::undoUnavailable(projection.request.requestID()));
    EXPECT_EQ(runtimeErrorOf([&] { h.runtime.undo(projection.request.requestID()); }).kind, Case::undoUnavailable);
    // A superset match, because the stages of the preview and the execution made by executed() are
    // in the same list.
    EXPECT_THAT(h.runtimeStages(), ::testing::IsSupersetOf({"runtime-undo-started", "runtime-undo-failed"}));
    EXPECT_EQ(codeOf(h.runtimeEvents().back()), "undo-unavailable");
}

// MARK: - Redo

TEST(RuntimeRedo, UndoesThenPlansAFreshRequestThatExecutes) {
    RuntimeHarness h;
    const auto [projection, executed] = h.executed({"a", "b"});
    const auto& id = projection.request.requestID();
    // Marks where the redo's own events begin; those before it belong to the preview and the
    // execution.
    const auto before = h.runtimeEvents().size();

    const auto redo = h.runtime.redo(id);
    // The new request links back through redoOf but has an ID of its own, so the original's stored
    // results are not mixed with those of the redo.
    EXPECT_EQ(redo.request.redoOf(), id);
    EXPECT_NE(redo.request.requestID(), id);
    EXPECT_EQ(h.undoHandler->calls, 1);
    std::vector<std::string> stages;
    for (auto i = before; i < h.runtimeEvents().size(); ++i) stages.emplace_back(rawValue(h.runtimeEvents()[i].stage()));
    // The undo runs inside the redo and reports in full before the redo completes. Matching the
    // exact sequence catches a missing event as well as one out of order.
    EXPECT_THAT(stages, ElementsAre("runtime-redo-started", "runtime-undo-started", "runtime-undo-completed",
                                    "runtime-redo-completed"));
    const auto completed = h.runtimeEvents().back();
    // The completed event is filed under the new request, with the original only as the related
    // one. Outcome planned says that the redo has produced a preview and has not yet executed it.
    EXPECT_EQ(completed.requestID(), redo.request.requestID());
    EXPECT_EQ(completed.relatedRequestID(), id);
    EXPECT_EQ(completed.outcome(), RenameDiagnosticOutcomeV1::planned);
    EXPECT_FALSE(completed.flags()) << "a redo carries no retry flags";

    // The redo preview is remembered like any preview.
    EXPECT_EQ(h.runtime.execute(redo.request.requestID(), redo.plan.planDigest(), {}).state(),
              ResultEnvelopeStateV1::succeeded);
}

TEST(RuntimeRedo, TakesTheStoredSucceededUndo) {
    RuntimeHarness h;
    const auto [projection, executed] = h.executed({"a"});
    const auto& id = projection.request.requestID();
    // The explicit undo leaves a succeeded envelope behind. The redo then takes it and goes on to
    // its planner, so the handler's count is still 1 after both calls.
    h.runtime.undo(id);
    h.runtime.redo(id);
    EXPECT_EQ(h.undoHandler->calls, 1);
    EXPECT_EQ(h.redoPlanner->calls, 1);
}

TEST(RuntimeRedo, APartialUndoFailsTheRedoAfterTheUndoEvents) {
    RuntimeHarness h;
    const auto [projection, executed] = h.executed({"a"});
    const auto& id = projection.request.requestID();
    // A partial undo leaves items that were not put back, so a redo must not be planned on top of
    // it.
    h.undoHandler->state = ResultEnvelopeStateV1::partial;
    const auto before = h.runtimeEvents().size();
    EXPECT_EQ(runtimeErrorOf([&] { h.runtime.redo(id); }).kind, Case::redoUnavailable);
    std::vector<std::string> stages;
    for (auto i = before; i < h.runtimeEvents().size(); ++i) stages.emplace_back(rawValue(h.runtimeEvents()[i].stage()));
    // The undo still counts as completed, with a partial outcome; it is the redo that turns it
    // into a failure. The planner's count of 0 below shows that the refusal comes before planning.
    EXPECT_THAT(stages, ElementsAre("runtime-redo-started", "runtime-undo-started", "runtime-undo-completed",
                                    "runtime-redo-failed"));
    EXPECT_EQ(h.redoPlanner->calls, 0);
}

TEST(RuntimeRedo, APlanThatDoesNotPointBackIsRefused) {
    RuntimeHarness h;
    const auto [projection, executed] = h.executed({"a"});
    // Keeps the new ID, the operation and the full item set, so the absent link to the original is
    // the only thing left to refuse.
    h.redoPlanner->script = [](const OperationRequestV1& original, const BatchPlanV1& plan, const UUID& newID) {
        return makeProjection(newID, original.operation(), itemIDsOf(plan)); // no redoOf
    };
    EXPECT_EQ(runtimeErrorOf([&] { h.runtime.redo(projection.request.requestID()); }).kind, Case::redoUnavailable);
}

// MARK: - Retry

TEST(RuntimeRetry, PlansARetryOfAnExecutionWithAFailedRetryEligibleItem) {
    RuntimeHarness h;
    // With b failing and a succeeding, the execution holds one failed item, which is what makes a
    // retry possible.
    h.adapter->failItems({"b"});
    const auto [projection, executed] = h.executed({"a", "b"});
    const auto& id = projection.request.requestID();
    const auto retry = h.runtime.retryFailed(id);
    EXPECT_EQ(retry.request.retryOf(), id);
    const auto completed = h.runtimeEvents().back();
    EXPECT_EQ(rawValue(completed.stage()), "runtime-retry-completed");
    EXPECT_EQ(completed.requestID(), retry.request.requestID());
    EXPECT_EQ(completed.relatedRequestID(), id);
    // Unlike a redo, a completed retry carries flags. The assertion comes first because the next
    // line dereferences them.
    ASSERT_TRUE(completed.flags());
    EXPECT_TRUE(completed.flags()->retryEligible);
    // Remembered: it executes with its own digest.
    h.adapter->failItems({});
    EXPECT_EQ(h.runtime.execute(retry.request.requestID(), retry.plan.planDigest(), {}).state(),
              ResultEnvelopeStateV1::succeeded);
}

TEST(RuntimeRetry, WithoutAFailedRetryEligibleItemThePlannerIsNotAsked) {
    RuntimeHarness h;
    // The only item succeeds, so there is nothing to retry and the refusal comes before any
    // planning.
    const auto [projection, executed] = h.executed({"a"});
    EXPECT_EQ(runtimeErrorOf([&] { h.runtime.retryFailed(projection.request.requestID()); }).kind, Case::retryUnavailable);
    EXPECT_EQ(h.retryPlanner->calls, 0);
}

TEST(RuntimeRetry, APlannedRequestMustPointBackAndNameEveryExecutedItem) {
    struct Row { const char* name; FakeRetryPlanner::Script script; Case expected; };
    const Row rows[] = {
        {"NoRetryOf",
         [](const OperationRequestV1& o, const BatchPlanV1& p, const UUID& n) { return makeProjection(n, o.operation(), itemIDsOf(p)); },
         Case::invalidRetryRelationship},
        {"RetryOfAnotherRequest",
         [](const OperationRequestV1& o, const BatchPlanV1& p, const UUID& n) {
             return makeProjection(n, o.operation(), itemIDsOf(p), {.retryOf = UUID::random()});
         },
         Case::invalidRetryRelationship},
        {"OnlyTheFailedItem",
         [](const OperationRequestV1& o, const BatchPlanV1&, const UUID& n) {
             // This row links back correctly and names b, the item that failed, yet it is refused:
             // a and b were both executed, and a retry plan must cover both.
             return makeProjection(n, o.operation(), {"b"}, {.retryOf = o.requestID()});
         },
         Case::previewItemSetMismatch},
    };
    for (const auto& row : rows) {
        RuntimeHarness h;
        h.adapter->failItems({"b"});
        const auto [projection, executed] = h.executed({"a", "b"});
        std::optional<UUID> plannedID;
        // Wraps the row's script to note the ID of the planned request, which the refused call
        // does not return. The captured references live as long as the harness in this iteration.
        h.retryPlanner->script = [&](const OperationRequestV1& o, const BatchPlanV1& p, const UUID& n) {
            auto planned = row.script(o, p, n);
            plannedID = planned.request.requestID();
            return planned;
        };
        EXPECT_EQ(runtimeErrorOf([&] { h.runtime.retryFailed(projection.request.requestID()); }).kind, row.expected)
            << row.name;
        EXPECT_EQ(rawValue(h.runtimeEvents().back().stage()), "runtime-retry-failed") << row.name;
        ASSERT_TRUE(plannedID) << row.name;
        // Not remembered.
        EXPECT_EQ(runtimeErrorOf([&] { h.runtime.execute(*plannedID, DigestV1::sha256("x"), {}); }).kind,
                  Case::missingPreview)
            << row.name;
    }
}

} // namespace
} // namespace LQBatchRename
