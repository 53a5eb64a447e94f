// Preview, execute and cancel of the operation runtime, over fake planners and adapter, the
// in-memory journal store and a manual main executor.

#include "App/Operation/Runtime/OperationCoreAppRuntimeV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/AppOperationUserTexts.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"
#include "RuntimeTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;
using namespace RuntimeTesting;
using ::testing::ElementsAre;
using Case = AppOperationRuntimeErrorV1::Case;

// The error `call` throws, which must be a runtime error whose user text is the table's text of
// its code.
template <class Call>
AppOperationRuntimeErrorV1 operationCoreAppRuntimeRuntimeErrorOf(Call&& call) {
    // Only the runtime's own error type is caught. Anything else leaves the helper, so tests of
    // foreign exceptions use EXPECT_THROW or their own try block instead.
    try {
        call();
    } catch (const AppOperationRuntimeErrorV1& error) {
        const auto text = AppOperationUserTexts::text(error.code());
        EXPECT_TRUE(text.has_value()) << error.code();
        if (text) {
            EXPECT_EQ(error.errorDescription(), *text);
        }
        return error;
    }
    // Reached only when the call returned normally. The value returned next is a placeholder for
    // the caller's comparisons, and the test has already failed by then.
    ADD_FAILURE() << "no runtime error";
    return AppOperationRuntimeErrorV1::runtimeNotConfigured();
}

// MARK: - Preview

TEST(RuntimePreview, AValidPreviewIsReturnedUnchangedAndReported) {
    RuntimeHarness h;
    const auto projection = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a", "b", "c"}));
    EXPECT_EQ(projection.request.mode(), OperationModeV1::preview);
    // Compared as a vector, so the plan must keep the order of the sources as well as their IDs.
    EXPECT_EQ(itemIDsOf(projection.plan), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_THAT(h.runtimeStages(), ElementsAre("runtime-preview-started", "runtime-preview-completed"));
    const auto events = h.runtimeEvents();
    EXPECT_EQ(events[0].requestID(), projection.request.requestID()); // the ID drawn is the planner's
    EXPECT_EQ(events[0].operation(), RenameDiagnosticOperationV1::fileRename);
    // The started event already counts the three sources, before the planner has returned a plan.
    EXPECT_EQ(events[0].counts(), RenameDiagnosticCountsV1(3, 0, 0, 0, 0, 0, 3));
    EXPECT_EQ(events[1].outcome(), RenameDiagnosticOutcomeV1::planned);
}

TEST(RuntimePreview, EachFamilyGoesToItsPlannerAndReportsItsOperation) {
    // The planner is held as a pointer to a member, because each row builds its own harness and
    // there is no object to point into when the table is made.
    struct Row { AppOperationFamilyV1 family; std::shared_ptr<FakeFamilyPlanner> RuntimeHarness::*planner; RenameDiagnosticOperationV1 op; };
    const Row rows[] = {
        {AppOperationFamilyV1::fileRename, &RuntimeHarness::fileRename, RenameDiagnosticOperationV1::fileRename},
        {AppOperationFamilyV1::folderRename, &RuntimeHarness::folderRename, RenameDiagnosticOperationV1::folderRename},
        {AppOperationFamilyV1::attributes, &RuntimeHarness::attributes, RenameDiagnosticOperationV1::attributes},
        {AppOperationFamilyV1::createFiles, &RuntimeHarness::creation, RenameDiagnosticOperationV1::createFiles},
        {AppOperationFamilyV1::createFolders, &RuntimeHarness::creation, RenameDiagnosticOperationV1::createFolders},
    };
    for (const auto& row : rows) {
        RuntimeHarness h;
        h.runtime.preview(RuntimeHarness::command(row.family, {"x"}));
        // The parentheses are needed: -> binds tighter than .*, and without them the expression
        // would not compile.
        EXPECT_EQ((h.*row.planner)->calls, 1) << rawValue(row.family);
        for (const auto& event : h.runtimeEvents()) EXPECT_EQ(event.operation(), row.op) << rawValue(row.family);
    }
}

// One refused preview: what is asked, what the planner answers, and the error kind and diagnostic
// code that must follow. The code is listed apart from the kind because previewStateChanged can be
// reported under more than one code.
struct RefusalCase {
    const char* name;
    AppOperationFamilyV1 family;
    std::vector<std::string> sources;
    FakeFamilyPlanner::Script script; // empty: the planner's default projection
    Case expected;
    std::string code;
};

class RuntimePreviewRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RuntimePreviewRefusal, FailsWithItsCaseReportsItAndStoresNothing) {
    const auto& row = GetParam();
    RuntimeHarness h;
    std::optional<UUID> plannedID;
    const auto inner = row.script;
    // The same wrapper goes to the file and the creation planner, the two that the table's
    // families reach. It runs the row's script, or builds a matching projection from the sources,
    // and records the ID of the resulting request.
    h.fileRename->script = h.creation->script = [&](const AppOperationPreviewCommandV1& c, const UUID& id) {
        auto p = inner ? inner(c, id) : makeProjection(id, std::string(operationKey(c.family)), [&] {
            std::vector<std::string> ids;
            for (const auto& s : c.sources) ids.push_back(s.itemID);
            return ids;
        }());
        // Stays unset when the script throws or the planner is not asked, as with an empty
        // selection or a duplicate ID; the last check of the test is then skipped.
        plannedID = p.request.requestID();
        return p;
    };
    const auto error = operationCoreAppRuntimeRuntimeErrorOf([&] { h.runtime.preview(RuntimeHarness::command(row.family, row.sources)); });
    EXPECT_EQ(error.kind, row.expected);
    EXPECT_THAT(h.runtimeStages(), ElementsAre("runtime-preview-started", "runtime-preview-failed"));
    const auto failed = h.runtimeEvents().back();
    EXPECT_EQ(codeOf(failed), row.code);
    // A failed preview is counted by its sources and not by the plan. PlanHasAnExtraItem has one
    // source and two planned items, and its event must say 1.
    const auto n = static_cast<std::int64_t>(row.sources.size());
    EXPECT_EQ(failed.counts(), RenameDiagnosticCountsV1(n, 0, 0, 0, 0, 0, n));
    if (plannedID) { // nothing was remembered under the planner's ID
        // A kept preview would answer this wrong digest with planDigestChanged, so missingPreview
        // shows that nothing was stored.
        const auto missing = operationCoreAppRuntimeRuntimeErrorOf([&] { h.runtime.execute(*plannedID, DigestV1::sha256("x"), {}); });
        EXPECT_EQ(missing.kind, Case::missingPreview);
    }
}

namespace rows {
using Script = FakeFamilyPlanner::Script;
// The IDs are captured by value because the script is called long after this function has
// returned.
Script withItems(std::vector<std::string> ids) {
    return [ids](const AppOperationPreviewCommandV1& c, const UUID& id) {
        return makeProjection(id, std::string(operationKey(c.family)), ids);
    };
}
Script inExecuteMode() {
    return [](const AppOperationPreviewCommandV1&, const UUID& id) {
        // Breaks two rules at once: the mode is execute, and the item "other" is not among the
        // row's sources. The expected mode error therefore fixes the order of the checks.
        return makeProjection(id, "rename-file", {"other"}, {.mode = OperationModeV1::execute});
    };
}
Script planOfAnotherRequest() {
    return [](const AppOperationPreviewCommandV1&, const UUID& id) {
        auto p = makeProjection(id, "rename-file", {"a"});
        // Swaps in a plan made for a random request while the request keeps the drawn ID. The item
        // is still "a", so the item check has nothing to object to.
        p.plan = makeProjection(UUID::random(), "rename-file", {"a"}).plan;
        return p;
    };
}
Script underAnotherRequestID() {
    // Request and plan agree with each other here; what differs is the ID that the runtime drew
    // and handed to the planner. A preview accepted like this would be known under an ID other
    // than the one in its started event.
    return [](const AppOperationPreviewCommandV1&, const UUID&) { return makeProjection(UUID::random(), "rename-file", {"a"}); };
}
Script stateChanged(std::string code) {
    // The return type has to be spelled out: the body only throws, so it would be deduced as void
    // and the lambda would not convert to a Script.
    return [code](const AppOperationPreviewCommandV1&, const UUID&) -> AppOperationPreviewProjectionV1 {
        throw AppOperationRuntimeErrorV1::previewStateChanged(code);
    };
}
} // namespace rows

// Each row breaks one rule of preview, except ModeIsCheckedFirst, which breaks two. The last two
// rows differ in the code thrown: cross-volume-move-unsupported is reported as it is, while
// something-else becomes the general preview-state-changed. The row names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RuntimePreviewRefusal,
    ::testing::Values(
        RefusalCase{"EmptySelection", AppOperationFamilyV1::fileRename, {}, {}, Case::emptySelection, "empty-selection"},
        RefusalCase{"DuplicateItemID", AppOperationFamilyV1::fileRename, {"a", "b", "a"}, {}, Case::duplicateItemID,
                    "duplicate-item-id"},
        RefusalCase{"PlanLacksASource", AppOperationFamilyV1::fileRename, {"a", "b"}, rows::withItems({"a"}),
                    Case::previewItemSetMismatch, "preview-item-set-mismatch"},
        RefusalCase{"PlanHasAnExtraItem", AppOperationFamilyV1::fileRename, {"a"}, rows::withItems({"a", "z"}),
                    Case::previewItemSetMismatch, "preview-item-set-mismatch"},
        RefusalCase{"ModeIsCheckedFirst", AppOperationFamilyV1::fileRename, {"a"}, rows::inExecuteMode(),
                    Case::previewRequestModeRequired, "preview-mode-required"},
        RefusalCase{"PlanOfAnotherRequest", AppOperationFamilyV1::fileRename, {"a"}, rows::planOfAnotherRequest(),
                    Case::requestPlanMismatch, "request-plan-mismatch"},
        RefusalCase{"ProjectionUnderAnotherRequestID", AppOperationFamilyV1::fileRename, {"a"},
                    rows::underAnotherRequestID(), Case::requestPlanMismatch, "request-plan-mismatch"},
        RefusalCase{"KnownPreviewStateCodePassesThrough", AppOperationFamilyV1::fileRename, {"a"},
                    rows::stateChanged("cross-volume-move-unsupported"), Case::previewStateChanged,
                    "cross-volume-move-unsupported"},
        RefusalCase{"OtherPreviewStateCodeIsGeneric", AppOperationFamilyV1::createFiles, {"a"},
                    rows::stateChanged("something-else"), Case::previewStateChanged, "preview-state-changed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimePreview, DuplicateItemIDNamesTheFirstRepeatAndThePlannerIsNotAsked) {
    RuntimeHarness h;
    const auto error = operationCoreAppRuntimeRuntimeErrorOf(
        [&] { h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a", "b", "a"})); });
    ASSERT_TRUE(error.text());
    // In a, b, a the third source is the first one already seen, so the error names a. The
    // planner's count of 0 shows that the sources are checked before planning.
    EXPECT_EQ(*error.text(), "a");
    EXPECT_EQ(h.fileRename->calls, 0);
}

TEST(RuntimePreview, ACreationPreviewIsAcceptedWhateverItsItemIDs) {
    RuntimeHarness h;
    // Three planned items stand against the single source "target". For a rename this would be an
    // item set mismatch; a creation plans items that do not exist yet, so its IDs are not compared
    // with the sources.
    h.creation->script = rows::withItems({"new-1", "new-2", "new-3"});
    const auto projection = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::createFolders, {"target"}));
    EXPECT_EQ(projection.plan.items().size(), 3u);
    // A completed preview is counted by its plan, which gives 3 here and not the one source.
    EXPECT_EQ(h.runtimeEvents().back().counts(), RenameDiagnosticCountsV1(3, 0, 0, 0, 0, 0, 3));
}

TEST(RuntimePreview, ATamperedPlanDigestFailsWithTheVerificationError) {
    RuntimeHarness h;
    h.fileRename->script = [](const AppOperationPreviewCommandV1&, const UUID& id) {
        auto p = makeProjection(id, "rename-file", {"a"});
        // Rebuilds the plan with the same request ID, request digest and items, so the plan's own
        // digest is the only part that no longer fits.
        p.plan = BatchPlanV1(p.plan.requestID(), p.plan.requestDigest(), DigestV1::sha256("tampered"), p.plan.items());
        return p;
    };
    // The verification error reaches the caller in its own type and is not turned into a runtime
    // error. The diagnostic event has no specific code for it and falls back to runtime-failure.
    EXPECT_THROW(h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a"})),
                 OperationCoordinatorError);
    EXPECT_EQ(codeOf(h.runtimeEvents().back()), "runtime-failure");
}

TEST(RuntimePreview, AForeignPlannerErrorIsReportedAsRuntimeFailureAndRethrownUnchanged) {
    RuntimeHarness h;
    h.fileRename->script = [](const AppOperationPreviewCommandV1&, const UUID&) -> AppOperationPreviewProjectionV1 {
        // Stands for a planner that fails on a file system call, with an error type the runtime
        // does not define.
        throw std::system_error(EACCES, std::generic_category());
    };
    try {
        h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a"}));
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EACCES);
    }
    const auto failed = h.runtimeEvents().back();
    EXPECT_EQ(codeOf(failed), "runtime-failure");
    // The event keeps the errno of the system_error next to the general code, so the cause can
    // still be read from the diagnostics.
    EXPECT_EQ(failed.rawErrno(), EACCES);
}

// MARK: - Execute

TEST(RuntimeExecute, ExecutesTheRememberedPreviewWithTheMatchingDigest) {
    RuntimeHarness h;
    const auto projection = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a", "b"}));
    const auto& id = projection.request.requestID();
    const auto envelope = h.runtime.execute(id, projection.plan.planDigest(), {});
    EXPECT_EQ(envelope.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(envelope.requestID(), id);
    EXPECT_EQ(envelope.counts().succeeded(), 2);
    // The adapter sees the items one after the other in plan order.
    EXPECT_THAT(h.adapter->calls(), ElementsAre("a", "b"));
    EXPECT_GT(h.store->callCount(), 0u); // journaled through the given store
    EXPECT_THAT(h.runtimeStages(), ElementsAre("runtime-preview-started", "runtime-preview-completed",
                                               "runtime-execution-started", "runtime-submission",
                                               "runtime-execution-completed"));
    // Indices 0 and 1 belong to the preview, 2 to 4 to the execution: started, submission,
    // completed. The loop over the operation starts at 2 for that reason.
    const auto events = h.runtimeEvents();
    EXPECT_EQ(events[3].outcome(), RenameDiagnosticOutcomeV1::accepted);
    EXPECT_EQ(events[4].outcome(), RenameDiagnosticOutcomeV1::succeeded);
    // The counts of the completed event must be those derived from the returned envelope, so the
    // log and the caller cannot disagree.
    EXPECT_EQ(events[4].counts(), RenameDiagnosticCountsV1(envelope));
    for (std::size_t i = 2; i < events.size(); ++i) EXPECT_EQ(events[i].operation(), RenameDiagnosticOperationV1::fileRename);
}

TEST(RuntimeExecute, AFailedItemMakesAPartialEnvelopeWithItsReasons) {
    RuntimeHarness h;
    // One success and one failure give a partial envelope, and the single failed item appears in
    // the event's reasons as item-failed with a count of 1.
    h.adapter->failItems({"b"});
    const auto [projection, envelope] = h.executed({"a", "b"});
    EXPECT_EQ(envelope.state(), ResultEnvelopeStateV1::partial);
    const auto completed = h.runtimeEvents().back();
    EXPECT_EQ(completed.outcome(), RenameDiagnosticOutcomeV1::partial);
    ASSERT_TRUE(completed.failureReasons());
    EXPECT_EQ(completed.failureReasons()->at("item-failed"), 1);
}

TEST(RuntimeExecute, AStaleDigestIsRefusedBeforeAnythingRuns) {
    RuntimeHarness h;
    const auto projection = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a"}));
    const auto& id = projection.request.requestID();
    int progressCalls = 0;
    const auto error = operationCoreAppRuntimeRuntimeErrorOf(
        [&] { h.runtime.execute(id, DigestV1::sha256("stale"), [&](const BatchExecutionProgressV1&) { ++progressCalls; }); });
    EXPECT_EQ(error.kind, Case::planDigestChanged);
    EXPECT_EQ(error.requestID(), id);
    EXPECT_EQ(h.store->callCount(), 0u);
    EXPECT_TRUE(h.adapter->calls().empty());
    EXPECT_EQ(codeOf(h.runtimeEvents().back()), "plan-digest-changed");

    // The preview stays executable with its own digest.
    EXPECT_EQ(h.runtime.execute(id, projection.plan.planDigest(), {}).state(), ResultEnvelopeStateV1::succeeded);
}

TEST(RuntimeExecute, AnUnknownRequestIsMissingPreviewWithOperationUnknown) {
    RuntimeHarness h;
    const UUID id = UUID::random();
    const auto error = operationCoreAppRuntimeRuntimeErrorOf([&] { h.runtime.execute(id, DigestV1::sha256("x"), {}); });
    EXPECT_EQ(error.kind, Case::missingPreview);
    EXPECT_EQ(error.errorDescription(), *AppOperationUserTexts::text("preview-state-missing"));
    EXPECT_THAT(h.runtimeStages(), ElementsAre("runtime-execution-started", "runtime-execution-failed"));
    // Without a remembered request there is no operation to read, so even the started event says
    // unknown.
    for (const auto& event : h.runtimeEvents()) EXPECT_EQ(event.operation(), RenameDiagnosticOperationV1::unknown);
    EXPECT_EQ(codeOf(h.runtimeEvents().back()), "preview-state-missing");
    EXPECT_EQ(h.store->callCount(), 0u);
}

TEST(RuntimeExecute, ASecondExecutionReplaysTheReportWithoutProgress) {
    RuntimeHarness h;
    const auto [projection, first] = h.executed({"a", "b"});
    // Runs whatever the first execution left on the main executor, so that the posted count taken
    // next can only grow through the second one.
    h.mainExecutor->runAll();
    const auto postedBefore = h.mainExecutor->postedCount();
    int progressCalls = 0;
    const auto second = h.runtime.execute(projection.request.requestID(), projection.plan.planDigest(),
                                          [&](const BatchExecutionProgressV1&) { ++progressCalls; });
    h.mainExecutor->runAll();
    // The stored envelope comes back equal to the first. The callback is not called and nothing is
    // posted, not even a final snapshot, so a caller cannot rely on progress to learn that a
    // replay has ended.
    EXPECT_EQ(second, first);
    EXPECT_EQ(progressCalls, 0);
    EXPECT_EQ(h.mainExecutor->postedCount(), postedBefore);
    // The last submission event is the second execution's; the first one was accepted, this one is
    // marked as replayed in both its outcome and its flags.
    const auto submission = h.events(RenameDiagnosticStageV1::runtimeSubmission).back();
    EXPECT_EQ(submission.outcome(), RenameDiagnosticOutcomeV1::replayed);
    ASSERT_TRUE(submission.flags());
    EXPECT_TRUE(submission.flags()->replayed);
    EXPECT_EQ(h.adapter->calls().size(), 2u); // nothing ran again
}

TEST(RuntimeExecute, ProgressIsCoalescedOntoTheMainExecutorAndNeverBlocksTheRun) {
    // The main executor runs nothing while the batch executes (this thread is blocked in
    // execute): the run must still finish, and the callback then sees the latest snapshot once.
    RuntimeHarness h;
    const auto projection = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a", "b", "c", "d"}));
    std::vector<BatchExecutionProgressV1> seen;
    const auto envelope = h.runtime.execute(projection.request.requestID(), projection.plan.planDigest(),
                                            [&](const BatchExecutionProgressV1& p) { seen.push_back(p); });
    EXPECT_EQ(envelope.state(), ResultEnvelopeStateV1::succeeded);
    // Several snapshots were forwarded during the run, yet just one task waits on the main
    // executor. Later snapshots replace the pending one and do not queue a task of their own.
    EXPECT_GT(h.events(RenameDiagnosticStageV1::runtimeProgressForwarded).size(), 1u);
    EXPECT_EQ(h.mainExecutor->queued(), 1u);
    h.mainExecutor->runAll();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestID, projection.request.requestID());
    // The one delivery shows the end state, 4 of 4, because the task reads the latest snapshot
    // when it runs and not the one that caused it to be posted.
    EXPECT_EQ(seen[0].completed, 4);
    EXPECT_EQ(seen[0].total, 4);
}

// MARK: - Cancel

TEST(RuntimeCancel, ARunningExecutionIsCancelledAtItsNextSafePoint) {
    RuntimeHarness h;
    // Must be set before the execution starts, or a could be finished before the test gets to
    // cancel.
    h.adapter->holdItem("a");
    const auto projection = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a", "b", "c"}));
    const auto& id = projection.request.requestID();
    // Runs on its own thread because execute blocks until the batch ends. The captured references
    // stay valid because get() is called before the test leaves this scope.
    auto running = std::async(std::launch::async, [&] { return h.runtime.execute(id, projection.plan.planDigest(), {}); });
    // Waits until a is inside the adapter, so the cancel below meets a batch that is running and
    // not one still on its way to the engine.
    h.adapter->waitUntilHeld();

    // The runtime is not blocked by the waiting execution: a preview and a cancel both go through.
    h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"z"}));
    // EXPECT and not ASSERT: leaving the test here would destroy the future, whose destructor
    // waits for the execution, while a is still held.
    EXPECT_TRUE(h.runtime.cancel(id));
    // Released only after the cancel was accepted; in the other order b might start before the
    // cancel arrives.
    h.adapter->release();
    const auto envelope = running.get();

    EXPECT_THAT(h.adapter->calls(), ElementsAre("a")); // b and c never started
    EXPECT_EQ(envelope.counts().succeeded(), 1);
    // Item a was already under way and is allowed to finish. The total still covers all three
    // items, so 3 minus 1 leaves the two that never started.
    EXPECT_EQ(envelope.counts().total() - envelope.counts().succeeded(), 2);
    const auto completed = h.events(RenameDiagnosticStageV1::runtimeCancelCompleted);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].outcome(), RenameDiagnosticOutcomeV1::accepted);
    EXPECT_TRUE(completed[0].flags()->cancellationRequested);

    // Once finished, the engine refuses.
    EXPECT_FALSE(h.runtime.cancel(id));
    EXPECT_EQ(codeOf(h.events(RenameDiagnosticStageV1::runtimeCancelFailed).back()), "cancel-unavailable");
}

TEST(RuntimeCancel, AnUnknownRequestIsRefusedWithoutAskingTheEngine) {
    RuntimeHarness h;
    // A refused cancel is a return value of false and an event, not an exception as in preview and
    // execute.
    EXPECT_FALSE(h.runtime.cancel(UUID::random()));
    EXPECT_THAT(h.runtimeStages(), ElementsAre("runtime-cancel-started", "runtime-cancel-failed"));
    const auto failed = h.runtimeEvents().back();
    EXPECT_EQ(failed.outcome(), RenameDiagnosticOutcomeV1::rejected);
    EXPECT_EQ(codeOf(failed), "preview-state-missing");
    EXPECT_EQ(failed.operation(), RenameDiagnosticOperationV1::unknown);
}

TEST(RuntimeCancel, ACancelThatComesBeforeTheEngineHasTheBatchStopsItBeforeItsFirstItem) {
    // The workbench asks to execute and may cancel before the execution reaches the engine (its
    // record is still being written): the cancel is kept, and the batch stops at its first safe point.
    RuntimeHarness h;
    const auto projection = h.runtime.preview(RuntimeHarness::command(AppOperationFamilyV1::fileRename, {"a", "b"}));
    const auto& id = projection.request.requestID();
    // The preview alone makes the request known, so the cancel is accepted before there is
    // anything to stop. It is told apart from an unknown ID, which is refused.
    EXPECT_TRUE(h.runtime.cancel(id));
    const auto completed = h.events(RenameDiagnosticStageV1::runtimeCancelCompleted);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].outcome(), RenameDiagnosticOutcomeV1::accepted);
    EXPECT_EQ(completed[0].operation(), RenameDiagnosticOperationV1::fileRename);

    // The execution still goes through and returns an envelope; the kept cancel does not turn it
    // into an error. Both items are counted in the total although neither reached the adapter.
    const auto envelope = h.runtime.execute(id, projection.plan.planDigest(), {});
    EXPECT_TRUE(h.adapter->calls().empty()); // no item ran
    EXPECT_EQ(envelope.state(), ResultEnvelopeStateV1::cancelled);
    EXPECT_EQ(envelope.counts().succeeded(), 0);
    EXPECT_EQ(envelope.counts().total(), 2);

    // Once it has ended, a cancel is refused.
    EXPECT_FALSE(h.runtime.cancel(id));
    EXPECT_EQ(codeOf(h.events(RenameDiagnosticStageV1::runtimeCancelFailed).back()), "cancel-unavailable");
}

// MARK: - Mapping

TEST(RuntimeDiagnosticOperation, MapsTheRequestOperationExactly) {
    using Op = RenameDiagnosticOperationV1;
    // Builds a create spec with nothing but its kind, which may be a value of any JSON type.
    const auto spec = [](JSONValue kind) { return std::optional<JSONObject>(JSONObject{{"kind", std::move(kind)}}); };
    struct Row { const char* operation; std::optional<JSONObject> spec; Op expected; };
    // Names are matched with their case, so Rename-File is unknown. For create only the exact
    // string directory gives folders; a capital letter, a number, a missing kind or no spec at all
    // falls back to files.
    const Row rows[] = {
        {"rename-file", std::nullopt, Op::fileRename},
        {"rename-folder", std::nullopt, Op::folderRename},
        {"attributes", std::nullopt, Op::attributes},
        {"create", spec(JSONValue("directory")), Op::createFolders},
        {"create", spec(JSONValue("Directory")), Op::createFiles},
        {"create", spec(JSONValue(std::int64_t{1})), Op::createFiles},
        {"create", JSONObject{}, Op::createFiles},
        {"create", std::nullopt, Op::createFiles},
        {"Rename-File", std::nullopt, Op::unknown},
        {"extract", std::nullopt, Op::unknown},
    };
    for (const auto& row : rows)
        EXPECT_EQ(OperationCoreAppRuntimeV1::diagnosticOperation(row.operation, row.spec), row.expected) << row.operation;
}

} // namespace
} // namespace LQBatchRename
