/*
 * Checks that a redo is offered as a new preview request and never as a replay of the undone one.
 * Each test drives makeFreshPreview with a fake state capturer and a fake planner that write to
 * one shared call log. The coordinator first refuses stale identifiers and reserved keys, then
 * captures the state, builds the request around the captured digest, has it planned, and verifies
 * the plan before returning it. Errors are turned into short texts, so that a table can list
 * refusals beside successes.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/FreshRedoPreviewCoordinatorV1.h"

#include "Packages/Support/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"
#include "UndoRedoFakes.h"
#include "support/FaultOf.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace BatchRenameCore;
using namespace BatchRenameCore::Testing;

namespace {

const UUID kUndoneID = *UUID::parse("8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10");
// The undone request carries this as its retryOf, so a redo that copied the field along would be
// noticed.
const UUID kRetriedID = *UUID::parse("22222222-2222-4333-8444-555555555555");
const UUID kFreshID = *UUID::parse("11111111-2222-4333-8444-555555555555");
// Each digest repeats a different letter 64 times, so no two roles share a value and a digest used
// in the wrong place fails a comparison.
const DigestV1 kUndonePayload(std::string(64, 'a'));
const DigestV1 kFreshPayload(std::string(64, 'b'));
const DigestV1 kUndonePlan(std::string(64, 'c'));
const DigestV1 kStateAtUndo(std::string(64, 'd'));
const DigestV1 kStateLater(std::string(64, 'e'));

// The executed request that was undone. It fills the fields a redo must carry over as well as
// those it must replace; a test passes its own spec to leave it absent or to plant a reserved key.
OperationRequestV1 undoneRequest(std::optional<JSONObject> spec = JSONObject{{"case", "upper"}, {"depth", 2}}) {
    return OperationRequestV1(kUndoneID, OperationEntrypointV1::finderAction, "rename", {"grant-1", "grant-2"},
                              OperationModeV1::execute, std::vector<JSONObject>{{{"rule", "replace"}}}, std::move(spec),
                              kRetriedID, std::nullopt, std::nullopt, kUndonePayload);
}

// The state at undo is fixed here, so a test simulates a changed state through what the capturer
// returns, not through the source.
RedoSourceV1 source(OperationRequestV1 request = undoneRequest(), DigestV1 originalPlan = kUndonePlan) {
    return RedoSourceV1(std::move(request), std::move(originalPlan), kStateAtUndo, {"ref-a", "ref-b"});
}

// Expected plans are built from this same list, so they match the planner's result only while it
// stays deterministic.
std::vector<BatchPlanItemV1> freshItems() {
    return {BatchPlanItemV1("item-1", PlanItemEligibilityV1::eligible, {{"target_name", "A.TXT"}})};
}

// Member order matters: the log must exist before the fakes that write to it, and both fakes
// before the coordinator that calls them.
struct Harness {
    CallLog log;
    FakeStateCapturer capturer{log, kStateAtUndo};
    FakePreviewPlanner planner{log};
    FreshRedoPreviewCoordinatorV1 coordinator{capturer, planner};

    Harness() {
        // A well-behaved planner: plans the request it is given, sealed for it.
        planner.planner = [](const OperationRequestV1& r) { return BatchPlanDigestV1::makePlan(r, freshItems()); };
    }
};

// Gives "none" when the call completes. A lifecycle error gives its name and, if it has one, its
// text after a space; any other exception is prefixed with "other", so a port's own error cannot
// pass for a refusal by the coordinator.
std::string faultOf(const std::function<void()>& call) {
    return LQBatchRename::TestSupport::faultOf(
        call, [](const RecoveryLifecycleErrorV1& e) { return std::string(e.what()) + (e.text.empty() ? "" : " " + e.text); },
        [](const std::exception& e) { return std::string("other ") + e.what(); });
}

} // namespace

TEST(FreshRedoPreview, BuildsAFreshPreviewRequestAndPlansIt) {
    Harness h;
    const FreshRedoPreviewV1 preview = h.coordinator.makeFreshPreview(source(), kFreshID, kFreshPayload);

    const OperationRequestV1& r = preview.request;
    EXPECT_EQ(r.schemaVersion(), 1);
    EXPECT_EQ(r.requestID(), kFreshID);
    EXPECT_EQ(r.payloadDigest(), kFreshPayload);
    // The undone request was in execute mode; its redo comes back as a preview.
    EXPECT_EQ(r.mode(), OperationModeV1::preview);
    // redoOf is the one link back to the undone request, whose own retryOf is dropped.
    EXPECT_EQ(r.redoOf(), kUndoneID);
    EXPECT_EQ(r.retryOf(), std::nullopt);
    EXPECT_EQ(r.undoOf(), std::nullopt);
    EXPECT_EQ(r.entrypoint(), OperationEntrypointV1::finderAction);
    EXPECT_EQ(r.operation(), "rename");
    EXPECT_EQ(r.selectionGrantIDs(), undoneRequest().selectionGrantIDs());
    EXPECT_EQ(r.rulePipeline(), undoneRequest().rulePipeline());
    // The two original keys survive and three redo keys join them. Both state digests are equal
    // here, so this test cannot tell which one is recorded; StateChangeDetection can, because it
    // captures a later state.
    const JSONObject expectedSpec = {{"case", "upper"},
                                     {"depth", 2},
                                     {"redo_original_plan_digest", kUndonePlan.rawValue()},
                                     {"redo_observed_state_digest", kStateAtUndo.rawValue()},
                                     {"redo_confirmation_required", true}};
    EXPECT_EQ(r.operationSpec(), expectedSpec);

    EXPECT_EQ(preview.plan, BatchPlanDigestV1::makePlan(r, freshItems()));
    EXPECT_EQ(preview.observedStateDigest, kStateAtUndo);
    // The captured digest equals the one taken at undo, so nothing changed, yet confirmation is
    // still required.
    EXPECT_FALSE(preview.stateChanged);
    EXPECT_TRUE(preview.requiresExecutionConfirmation);

    // The state is captured for the source's references before the request is planned, and the
    // planner sees exactly the request that is returned.
    EXPECT_EQ(h.log, (CallLog{"capture", "plan"}));
    EXPECT_EQ(h.capturer.requests, (std::vector<std::vector<std::string>>{{"ref-a", "ref-b"}}));
    ASSERT_EQ(h.planner.requests.size(), 1u);
    EXPECT_EQ(h.planner.requests[0], r);
}

TEST(FreshRedoPreview, AbsentOperationSpecGetsOnlyTheRedoKeys) {
    Harness h;
    // A missing spec is no error: the redo keys are put into an otherwise empty object.
    const auto preview = h.coordinator.makeFreshPreview(source(undoneRequest(std::nullopt)), kFreshID, kFreshPayload);
    ASSERT_TRUE(preview.request.operationSpec().has_value());
    EXPECT_EQ(preview.request.operationSpec()->size(), 3u);
}

// Whether the state moved since the undo, against whether the planner handed back the undone plan.
TEST(FreshRedoPreview, StateChangeDetection) {
    // The digest the fake planner's plan will have, worked out in advance from the same inputs.
    // Passing it as the original plan makes the fresh plan equal to the undone one.
    const DigestV1 freshPlanDigest =
        BatchPlanDigestV1::compute(kFreshID, kFreshPayload, freshItems(), ConflictPolicyV1::noOverwrite);
    struct Case {
        const char* name;
        DigestV1 observed;
        DigestV1 originalPlan;
        std::string expected; // "changed", "unchanged" or the error
    };
    // Only the last combination is refused: if the state moved but the plan digest is still the
    // old one, the plan does not reflect the new state. With an unmoved state, an identical plan
    // is acceptable.
    const std::vector<Case> cases = {
        {"SameStateOtherPlan", kStateAtUndo, kUndonePlan, "unchanged"},
        {"SameStateSamePlan", kStateAtUndo, freshPlanDigest, "unchanged"},
        {"ChangedStateOtherPlan", kStateLater, kUndonePlan, "changed"},
        {"ChangedStateSamePlan", kStateLater, freshPlanDigest, "stalePreviewDigest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.capturer.digest = c.observed;
        std::string outcome;
        const std::string fault = faultOf([&] {
            const auto preview = h.coordinator.makeFreshPreview(source(undoneRequest(), c.originalPlan), kFreshID, kFreshPayload);
            outcome = preview.stateChanged ? "changed" : "unchanged";
            EXPECT_EQ(preview.observedStateDigest, c.observed);
            EXPECT_EQ(preview.request.operationSpec()->at("redo_observed_state_digest"), JSONValue(c.observed.rawValue()));
            EXPECT_TRUE(preview.requiresExecutionConfirmation);
        });
        // A call that throws leaves outcome empty, so the error text is compared in its place.
        EXPECT_EQ(fault == "none" ? outcome : fault, c.expected);
    }
}

// Refusals that must happen before the state capturer or the planner is asked anything.
TEST(FreshRedoPreview, RefusesStaleIdentifiersAndReservedKeysBeforeCallingPorts) {
    struct Case {
        const char* name;
        RedoSourceV1 source;
        UUID requestID;
        DigestV1 payloadDigest;
        std::string expected;
    };
    // The second row breaks both freshness rules and shows that the request ID is judged first. A
    // reserved key is refused for being present, whatever it holds: false, a string and null all
    // fail.
    const std::vector<Case> cases = {
        {"SameRequestID", source(), kUndoneID, kFreshPayload, "redoRequestIDMustBeFresh"},
        {"SameRequestIDAndDigest", source(), kUndoneID, kUndonePayload, "redoRequestIDMustBeFresh"},
        {"SamePayloadDigest", source(), kFreshID, kUndonePayload, "redoPayloadDigestMustBeFresh"},
        {"ReservedConfirmation", source(undoneRequest(JSONObject{{"redo_confirmation_required", false}})), kFreshID,
         kFreshPayload, "reservedRedoField redo_confirmation_required"},
        {"ReservedPlanDigest", source(undoneRequest(JSONObject{{"redo_original_plan_digest", "x"}})), kFreshID,
         kFreshPayload, "reservedRedoField redo_original_plan_digest"},
        {"ReservedObservedDigest", source(undoneRequest(JSONObject{{"redo_observed_state_digest", nullptr}})), kFreshID,
         kFreshPayload, "reservedRedoField redo_observed_state_digest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        EXPECT_EQ(faultOf([&] { h.coordinator.makeFreshPreview(c.source, c.requestID, c.payloadDigest); }), c.expected);
        EXPECT_TRUE(h.log.empty());
    }
}

// A plan that does not verify against the fresh request is never handed out.
TEST(FreshRedoPreview, RefusesPlansThatDoNotBelongToTheFreshRequest) {
    struct Case {
        const char* name;
        std::function<BatchPlanV1(const OperationRequestV1&)> planner;
    };
    // The first planner returns a plan that is consistent in itself but sealed for the undone
    // request's ID and payload.
    const std::vector<Case> cases = {
        {"ReplaysTheUndonePlan", [](const OperationRequestV1&) { return BatchPlanDigestV1::makePlan(undoneRequest(), freshItems()); }},
        {"WrongPlanDigest",
         [](const OperationRequestV1& r) {
             // The request ID and payload digest are right here; only the plan digest does not
             // match the items.
             return BatchPlanV1(r.requestID(), r.payloadDigest(), kUndonePlan, freshItems());
         }},
        {"RepeatedItems",
         [](const OperationRequestV1& r) {
             // The plan is sealed for the right request, so the repeated item-1 is what makes it
             // unacceptable.
             auto items = freshItems();
             items.push_back(items.front());
             return BatchPlanDigestV1::makePlan(r, items);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.planner.planner = c.planner;
        EXPECT_EQ(faultOf([&] { h.coordinator.makeFreshPreview(source(), kFreshID, kFreshPayload); }),
                  "previewRequestMismatch");
    }
}

TEST(FreshRedoPreview, PortErrorsPropagateUnchanged) {
    {
        Harness h;
        // When capturing fails there is no state digest to put into a request, so the planner must
        // not be reached.
        h.capturer.error = [] { throw std::runtime_error("capture"); };
        EXPECT_EQ(faultOf([&] { h.coordinator.makeFreshPreview(source(), kFreshID, kFreshPayload); }), "other capture");
        EXPECT_EQ(h.log, (CallLog{"capture"}));
    }
    {
        Harness h;
        // The return type has to be spelled out: a lambda that only throws would be deduced as
        // void and could not be stored as a planner.
        h.planner.planner = [](const OperationRequestV1&) -> BatchPlanV1 { throw std::runtime_error("plan"); };
        EXPECT_EQ(faultOf([&] { h.coordinator.makeFreshPreview(source(), kFreshID, kFreshPayload); }), "other plan");
    }
}
