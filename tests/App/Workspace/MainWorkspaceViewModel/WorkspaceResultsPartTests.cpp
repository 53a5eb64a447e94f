/*
 * Drives the results part through the life of a batch: a start press, the binding of the previewed
 * plan, the hand-over for execution, progress, and the final result on the rows, status line and
 * toast. Workbench wraps a real view model over files on disk, while the tests play the operation
 * side and build the requests, plans and envelopes themselves. An answer counts only if its
 * request and plan digest match, so the builders share fixed ids and digests. Short lists are
 * settled within one call; long ones need the main queue driven turn by turn, since workers and
 * slices are involved.
 */
#include "MainWorkspaceViewModelStartSupport.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultWording.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/WorkspaceUndoRowSnapshot.h"

#include "support/RefusingWorkerThreadStarting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {
// The rows the undo memory recorded for a request, as records in list order.
struct WorkspaceResultsPartTestAccess {
    // Copies the records in the order the snapshot visits them, so two snapshots can be compared
    // as plain vectors.
    static std::vector<WorkspaceUndoRowRecord> records(const WorkspaceUndoRowSnapshot& snapshot) {
        std::vector<WorkspaceUndoRowRecord> records;
        snapshot.forEach([&](const WorkspaceUndoRowRecord& record) { records.push_back(record); });
        return records;
    }
    // Gives an empty list when nothing was recorded for the request, so a comparison with the rows
    // actually listed fails instead of reading a missing entry.
    static std::vector<WorkspaceUndoRowRecord> recordedRows(MainWorkspaceViewModel& viewModel, const BatchRenameCore::UUID& id) {
        const auto& recorded = viewModel.undoHistory().m_renameUndoSourceRowsByRequestID;
        const auto found = recorded.find(id);
        return found == recorded.end() ? std::vector<WorkspaceUndoRowRecord>{} : records(found->second);
    }
};

namespace Testing {
namespace {

using BatchRenameCore::BatchPlanItemV1;
using BatchRenameCore::BatchPlanV1;
using BatchRenameCore::DigestV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using BatchRenameCore::OperationModeV1;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::PlanItemEligibilityV1;
using BatchRenameCore::ResultCountsV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::ResultItemV1;
using BatchRenameCore::StableOutcomeIDV1;
using BatchRenameCore::UUID;
using Stage = RenameDiagnosticStageV1;
using Outcome = RenameDiagnosticOutcomeV1;
using Lines = std::vector<WorkspaceSuccessToast::Line>;

// MARK: - Values as the operation side hands them over

UUID requestID(int n) {
    // A UUID has 36 characters, and the array has one more for the terminating zero. The number
    // fills the last group, padded to 12 digits, so requestID(7) ends in 000000000007. It must not
    // be negative, as a minus sign would end up inside the text.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}
// Each digest repeats one letter 64 times. Payload, plan and other plan use different letters, so
// mixing them up shows as a mismatch.
DigestV1 payloadDigest() { return DigestV1(std::string(64, 'a')); }
DigestV1 planDigest() { return DigestV1(std::string(64, 'c')); }
DigestV1 otherPlanDigest() { return DigestV1(std::string(64, 'd')); }

// The defaults give a request that can be bound: preview mode, and the same payload digest that
// plan() copies into its plan. A test that wants a refusal changes just one of these.
OperationRequestV1 workspaceResultsPartRequest(const UUID& id, std::string operation = "rename-file",
                           OperationModeV1 mode = OperationModeV1::preview) {
    return OperationRequestV1(id, BatchRenameCore::OperationEntrypointV1::gui, std::move(operation), {}, mode,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, payloadDigest());
}

struct PlanItem {
    std::string id;
    PlanItemEligibilityV1 eligibility = PlanItemEligibilityV1::eligible;
    // Extra data the plan carries for an item. The creation cases use it to pass a preflight
    // failure.
    JSONObject fields{};
};

// Takes request id and payload digest from the given request, so the plan belongs to it. Passing a
// different request here is how a test makes a plan that does not match.
BatchPlanV1 plan(const OperationRequestV1& forRequest, const std::vector<PlanItem>& items) {
    std::vector<BatchPlanItemV1> planItems;
    for (const auto& item : items) planItems.emplace_back(item.id, item.eligibility, item.fields);
    return BatchPlanV1(forRequest.requestID(), forRequest.payloadDigest(), planDigest(), std::move(planItems));
}

// Plans every given id as eligible, in the given order, for tests that only need a plan that can
// run.
BatchPlanV1 eligiblePlan(const OperationRequestV1& forRequest, const std::vector<std::string>& ids) {
    std::vector<PlanItem> items;
    for (const auto& id : ids) items.push_back({id});
    return plan(forRequest, items);
}

// A committed item changed its name (undo-eligible) unless `undoEligible` says it was left as it was.
ResultItemV1 item(std::string id, ResultItemStateV1 state, std::optional<std::string> finalName = std::nullopt,
                  std::optional<std::string> code = std::nullopt, std::optional<bool> undoEligible = std::nullopt) {
    return ResultItemV1(std::move(id), StableOutcomeIDV1::out001, state, std::move(finalName), std::move(code), false,
                        undoEligible.value_or(state == ResultItemStateV1::committed), false);
}

// Counts as the engine reports them: prepared and executing items count as not started.
ResultEnvelopeV1 workspaceResultsPartEnvelope(const UUID& id, ResultEnvelopeStateV1 state, std::vector<ResultItemV1> items,
                          std::optional<DigestV1> digest = planDigest(),
                          std::optional<std::string> recoveryAction = std::nullopt) {
    // The default branch gathers prepared, executing and not-started items. Six items with one
    // committed, one failed, one cancelled and one of each of those three give 1, 1, 1 and 3.
    std::int64_t succeeded = 0, failed = 0, cancelled = 0, notStarted = 0;
    for (const auto& entry : items) {
        switch (entry.state()) {
        case ResultItemStateV1::committed: ++succeeded; break;
        case ResultItemStateV1::failed: ++failed; break;
        case ResultItemStateV1::cancelled: ++cancelled; break;
        default: ++notStarted; break;
        }
    }
    // Read before the items are moved into the envelope below. The total counts items and not
    // rows, so a row left out of the answer is missing from it too.
    const auto total = static_cast<std::int64_t>(items.size());
    // The digest defaults to that of the plans built here, which makes the envelope acceptable. A
    // test passes another digest or none to have it refused.
    return ResultEnvelopeV1(id, std::move(digest), state, ResultCountsV1(total, succeeded, failed, cancelled, notStarted),
                            std::move(items), std::move(recoveryAction), std::nullopt);
}

BatchRenameCore::BatchExecutionProgressV1 progress(const UUID& id, std::int64_t total, std::int64_t completed,
                                                   std::int64_t succeeded, std::int64_t failed) {
    // The last count is what remains: 2 completed of 5 leaves 3.
    return {id, total, completed, succeeded, failed, 0, 0, total - completed};
}

// MARK: - A workbench with listed files

class Workbench {
public:
    // Selects the feature first and lists the files under it afterwards, so that the rows are
    // those of the feature being tested. With 0 files the list starts empty, as the creation tests
    // need it.
    explicit Workbench(WorkspaceFeature feature = WorkspaceFeature::fileRename, int files = 3,
                       StartFixture::Options options = {})
        : fixture(std::move(options)) {
        viewModel().setSelectedFeature(feature);
        // An attribute batch gets one attribute to change here, so that its start press has
        // something to do.
        if (feature == WorkspaceFeature::fileAttributes) {
            auto draft = viewModel().attributeDraft();
            draft.changeModificationTime = true;
            viewModel().setAttributeDraft(draft);
        }
        std::vector<std::string> names;
        // The files are f0.txt, f1.txt and so on, in row order. The long-list tests rely on this
        // to rename the file of row i on disk.
        for (int i = 0; i < files; ++i) names.push_back("items/f" + std::to_string(i) + ".txt");
        fixture.listFiles(names);
    }

    MainWorkspaceViewModel& viewModel() { return *fixture.viewModel; }
    // Index i of the result belongs to row i. Tests fetch the ids once at the start and use them
    // to address items later, after names and locations have changed.
    std::vector<std::string> rowIDs() {
        std::vector<std::string> ids;
        for (const auto& row : viewModel().rows()) ids.push_back(row.id());
        return ids;
    }
    std::vector<WorkspaceRowStatus> statuses() {
        std::vector<WorkspaceRowStatus> result;
        for (const auto& row : viewModel().rows()) result.push_back(row.status);
        return result;
    }

    // The start press of a rename: a preview that executes as soon as it is bound.
    void startAndBind(const OperationRequestV1& previewed, const BatchPlanV1& previewPlan) {
        // The press leaves an execution pending, and applying the preview uses it up. Without the
        // press the same plan would be bound but not run. The empty map at the end names no new
        // file names, so the rows keep their local ones.
        viewModel().startPrimaryAction();
        ASSERT_TRUE(viewModel().pendingExecuteAfterPreview());
        viewModel().results().applyPreview(previewed, previewPlan, {});
    }
    // The start press of a long rename list (its locations are checked on the workers before the
    // preview is asked for), then a ready plan of `id` over every row, bound and executed.
    void runLongListBatch(const UUID& id) {
        viewModel().startPrimaryAction();
        // A plan applied before the view model has asked for one would arrive while the start is
        // still checking locations, so the queue is driven until the request is there.
        ASSERT_TRUE(driveUntil(fixture.harness, [&] { return fixture.harness.actions->previews.size() == 1; }));
        const auto previewed = workspaceResultsPartRequest(id);
        viewModel().results().applyPreview(previewed, eligiblePlan(previewed, rowIDs()), {});
        // This form of applyPreview binds and hands over within the call, even for a long list, so
        // the execution can be checked at once.
        ASSERT_EQ(fixture.harness.actions->executions.size(), 1u);
    }
    // Binds a ready plan of `id` over every row and executes it.
    void runBatch(const UUID& id, const std::string& operation = "rename-file") {
        // The operation name is part of the request and later decides which wording and which kind
        // of toast the result gets.
        const auto previewed = workspaceResultsPartRequest(id, operation);
        startAndBind(previewed, eligiblePlan(previewed, rowIDs()));
        ASSERT_EQ(fixture.harness.actions->executions.size(), 1u);
        // From here on the workbench counts as busy, and the result is recognised by this id.
        ASSERT_EQ(viewModel().results().runningBatchRequestID(), id);
    }

    std::optional<std::string> notice() const { return fixture.notice(); }
    // Turns the toast into plain lines for comparison; no toast on screen gives an empty list.
    Lines toastLines() {
        const auto& toast = viewModel().notices().successToast();
        return toast ? toast->lines() : Lines{};
    }

    StartFixture fixture;
};

// MARK: - Binding a previewed plan

TEST(MainWorkspaceViewModelResults, BindingWritesThePlansNamesAndVerdictsIntoTheRows) {
    Workbench bench(WorkspaceFeature::fileRename, 5);
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    const auto previewed = workspaceResultsPartRequest(requestID(1));
    // One row for each verdict, with a second eligible row at the end for the case of an empty
    // name.
    const auto previewPlan = plan(previewed, {{ids[0], PlanItemEligibilityV1::eligible},
                                              {ids[1], PlanItemEligibilityV1::warning},
                                              {ids[2], PlanItemEligibilityV1::blocked},
                                              {ids[3], PlanItemEligibilityV1::capabilityLimited},
                                              {ids[4], PlanItemEligibilityV1::eligible}});
    // Read before binding, so the check below compares with the name the row had by itself.
    const std::string localName = viewModel.rows()[4].previewName;

    // Names can be keyed by row id, by "item-2" or by "create-item-3". The positions count from 1,
    // so these two mean rows()[1] and rows()[2].
    viewModel.results().applyPreview(previewed, previewPlan,
                                     {{ids[0], "新0.txt"}, {"item-2", "位置2.txt"}, {"create-item-3", "创建3.txt"}, {ids[4], ""}});

    // A warning stays visible as such, while a blocked and a capability-limited item both end as
    // blocked.
    EXPECT_EQ(bench.statuses(),
              (std::vector<WorkspaceRowStatus>{WorkspaceRowStatus::previewReady(), WorkspaceRowStatus::warning(),
                                               WorkspaceRowStatus::blocked(), WorkspaceRowStatus::blocked(),
                                               WorkspaceRowStatus::previewReady()}));
    EXPECT_EQ(viewModel.rows()[0].previewName, "新0.txt");
    EXPECT_EQ(viewModel.rows()[1].previewName, "位置2.txt");
    EXPECT_EQ(viewModel.rows()[2].previewName, "创建3.txt");
    EXPECT_EQ(viewModel.rows()[4].previewName, localName); // an empty name keeps the local one
    ASSERT_TRUE(viewModel.preview().activePlan());
    // The binding also holds the source revision at the time, which ties the plan to the state of
    // the list it was made for.
    EXPECT_EQ(*viewModel.preview().activePlan(), WorkspacePlanBinding(previewed, previewPlan, viewModel.sourceRevision()));
    const auto& status = viewModel.operationStatus();
    EXPECT_EQ(status.phase, WorkspaceOperationPhase::of(Phase::previewReady));
    EXPECT_EQ(status.message, "预览完成，存在不可执行项目");
    // The total counts the blocked rows too, although they will not be executed.
    EXPECT_EQ(status.total, 5);
    EXPECT_EQ(status.completed, 0);
    EXPECT_TRUE(viewModel.canExecute()); // blocked rows beside ready ones still execute
    ASSERT_FALSE(bench.fixture.events().empty());
    const auto last = bench.fixture.events().back();
    EXPECT_EQ(last.stage(), Stage::workspacePreviewProjected);
    EXPECT_EQ(last.outcome(), Outcome::planned);
    EXPECT_EQ(last.requestID(), requestID(1));
}

struct BindingMessageCase {
    const char* name;
    WorkspaceFeature feature;
    std::string operation;
    // Creation plans carry this as "creation_preflight_failure" of their first item, when set.
    std::optional<JSONValue> preflightFailure;
    // The status line after binding. It depends on the operation, unless a row cannot be executed.
    std::string message;
    // An empty value means that the first row is simply ready.
    std::optional<WorkspaceRowStatus> firstRowStatus;
};

class BindingMessage : public ::testing::TestWithParam<BindingMessageCase> {};

// The message is chosen from the operation name and the state of the rows. Both rows are eligible
// in every plan here, so only a preflight failure can make the result differ.
TEST_P(BindingMessage, FollowsTheFirstMatchingRow) {
    const auto& param = GetParam();
    Workbench bench(param.feature, 2);
    auto& viewModel = bench.viewModel();
    // Taken from the operation and not from the feature, since the operation decides how the items
    // are keyed.
    const bool creation = param.operation == "create";
    if (creation) {
        // Creation rows are planned items; the plan keys them by position.
        viewModel.setRows({WorkspaceFileRow::planned("c1", "新建文件夹1", bench.fixture.path("out"), true),
                           WorkspaceFileRow::planned("c2", "新建文件夹2", bench.fixture.path("out"), true)});
    }
    const auto previewed = workspaceResultsPartRequest(requestID(2), param.operation);
    std::vector<PlanItem> items;
    for (std::size_t i = 0; i < viewModel.rows().size(); ++i) {
        // Planned rows are found by position, "item-1" for the first, whereas listed files are
        // found by their row id.
        items.push_back({creation ? "item-" + std::to_string(i + 1) : viewModel.rows()[i].id()});
    }
    // Only the first item carries it, so the second row stays ready and the message shows that one
    // failing row is enough.
    if (param.preflightFailure) items[0].fields["creation_preflight_failure"] = *param.preflightFailure;

    viewModel.results().applyPreview(previewed, plan(previewed, items), {});

    EXPECT_EQ(viewModel.operationStatus().message, param.message);
    EXPECT_EQ(viewModel.rows()[0].status, param.firstRowStatus.value_or(WorkspaceRowStatus::previewReady()));
    // The failed row is still part of the total.
    EXPECT_EQ(viewModel.operationStatus().total, 2);
}

// A preflight failure given as a text fails its row with that text as the code. One that is not a
// text, such as the number 7, is ignored, and the plan counts as ready.
INSTANTIATE_TEST_SUITE_P(
    Table, BindingMessage,
    ::testing::Values(
        BindingMessageCase{"Rename", WorkspaceFeature::fileRename, "rename-file", std::nullopt, "预览完成，请确认新名称后执行",
                           std::nullopt},
        BindingMessageCase{"Attributes", WorkspaceFeature::fileAttributes, "attributes", std::nullopt,
                           "预览完成，请确认时间后执行", std::nullopt},
        BindingMessageCase{"Creation", WorkspaceFeature::createFolders, "create", std::nullopt,
                           "预览完成，请确认创建清单后执行", std::nullopt},
        BindingMessageCase{"CreationPreflightFailure", WorkspaceFeature::createFolders, "create",
                           JSONValue(std::string("template-missing")), "预览完成，存在不可执行项目",
                           WorkspaceRowStatus::failed("template-missing")},
        BindingMessageCase{"CreationPreflightFailureNotAText", WorkspaceFeature::createFolders, "create",
                           JSONValue(std::int64_t{7}), "预览完成，请确认创建清单后执行", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct RejectionCase {
    const char* name;
    // Builds request and plan once the row ids are known, which is only after the workbench has
    // listed its files.
    std::function<std::pair<OperationRequestV1, BatchPlanV1>(const std::vector<std::string>& rowIDs)> make;
    // The code goes into the diagnostic event, the message to the user; both are checked.
    std::string code;
    std::string message;
};

class BindingRejection : public ::testing::TestWithParam<RejectionCase> {};

// A rejected plan must leave nothing behind that could run later: no binding, no pending execution
// and nothing handed over. The same message has to appear as the phase's reason, on the status
// line and as a notice.
TEST_P(BindingRejection, BindsNothingAndSaysWhy) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    viewModel.startPrimaryAction(); // asks to execute once bound
    const auto [previewed, previewPlan] = GetParam().make(bench.rowIDs());

    viewModel.results().applyPreview(previewed, previewPlan, {});

    EXPECT_FALSE(viewModel.preview().activePlan());
    EXPECT_FALSE(viewModel.pendingExecuteAfterPreview());
    EXPECT_TRUE(bench.fixture.harness.actions->executions.empty());
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::failed(GetParam().message));
    EXPECT_EQ(viewModel.operationStatus().message, GetParam().message);
    EXPECT_EQ(bench.notice(), GetParam().message);
    // The rejection is the last event, so nothing went on after it.
    const auto last = bench.fixture.events().back();
    EXPECT_EQ(last.stage(), Stage::workspacePreviewProjected);
    EXPECT_EQ(last.outcome(), Outcome::rejected);
    EXPECT_EQ(last.errorCode()->rawValue(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BindingRejection,
    ::testing::Values(
        RejectionCase{"PlanOfAnotherRequest",
                      [](const std::vector<std::string>& ids) {
                          // The plan is complete but was built for request 4, so only the request
                          // ids differ.
                          const auto previewed = workspaceResultsPartRequest(requestID(3));
                          return std::pair{previewed, eligiblePlan(workspaceResultsPartRequest(requestID(4)), ids)};
                      },
                      "request-plan-mismatch", "预览计划与请求不匹配"},
        RejectionCase{"PlanOfAnotherPayload",
                      [](const std::vector<std::string>& ids) {
                          // Here the request ids agree and only the payload digest differs, "b"
                          // against the request's "a". The plan is built by hand because plan()
                          // would copy the right digest.
                          const auto previewed = workspaceResultsPartRequest(requestID(3));
                          std::vector<BatchPlanItemV1> items;
                          for (const auto& id : ids) items.emplace_back(id, PlanItemEligibilityV1::eligible);
                          return std::pair{previewed, BatchPlanV1(previewed.requestID(), DigestV1(std::string(64, 'b')),
                                                                  planDigest(), items)};
                      },
                      "request-plan-mismatch", "预览计划与请求不匹配"},
        RejectionCase{"RequestNotInPreviewMode",
                      [](const std::vector<std::string>& ids) {
                          // Request and plan match in every other way; the mode alone makes the
                          // pair unacceptable for binding.
                          const auto executed = workspaceResultsPartRequest(requestID(3), "rename-file", OperationModeV1::execute);
                          return std::pair{executed, eligiblePlan(executed, ids)};
                      },
                      "request-plan-mismatch", "预览计划与请求不匹配"},
        RejectionCase{"PlanLacksARow",
                      [](const std::vector<std::string>& ids) {
                          // The third row is missing from the plan, so binding would leave a row
                          // without a verdict.
                          const auto previewed = workspaceResultsPartRequest(requestID(3));
                          return std::pair{previewed, eligiblePlan(previewed, {ids[0], ids[1]})};
                      },
                      "preview-item-set-mismatch", "预览项目已变化，请重新生成"},
        RejectionCase{"PlanHoldsAnUnlistedItem",
                      [](const std::vector<std::string>& ids) {
                          // Every row is planned, but one planned item has no row. The item set
                          // has to match in both directions.
                          const auto previewed = workspaceResultsPartRequest(requestID(3));
                          auto withStranger = ids;
                          withStranger.push_back("stranger");
                          return std::pair{previewed, eligiblePlan(previewed, withStranger)};
                      },
                      "preview-item-set-mismatch", "预览项目已变化，请重新生成"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWorkspaceViewModelResults, ABoundPreviewExecutesWhenTheStartAskedAndElseShowsWhyNot) {
    {
        // The first half: the plan can run, so the pending start hands it over during binding and
        // the batch is running afterwards.
        Workbench bench;
        bench.runBatch(requestID(5));
        const auto& intent = bench.fixture.harness.actions->executions[0];
        // The hand-over consists of the request id and the plan digest, so the execution side runs
        // the plan that was previewed.
        EXPECT_EQ(intent, (WorkspaceExecutionIntent{requestID(5), planDigest()}));
        EXPECT_FALSE(bench.viewModel().pendingExecuteAfterPreview());
        EXPECT_EQ(bench.viewModel().operationStatus().phase, WorkspaceOperationPhase::of(Phase::running));
        EXPECT_EQ(bench.viewModel().operationStatus().message, "正在执行批量操作…");
    }
    {
        Workbench bench;
        const auto previewed = workspaceResultsPartRequest(requestID(6));
        std::vector<PlanItem> blocked;
        // The second half: every row is blocked. The plan is still bound and shown, but nothing is
        // executed, and the pending start is cleared so that it cannot fire later.
        for (const auto& id : bench.rowIDs()) blocked.push_back({id, PlanItemEligibilityV1::blocked});
        bench.startAndBind(previewed, plan(previewed, blocked));
        EXPECT_TRUE(bench.fixture.harness.actions->executions.empty());
        EXPECT_FALSE(bench.viewModel().pendingExecuteAfterPreview());
        EXPECT_TRUE(bench.viewModel().preview().activePlan());
        // The user pressed start and nothing ran, so the status message is shown as a notice as
        // well.
        EXPECT_EQ(bench.notice(), "预览完成，存在不可执行项目");
        EXPECT_FALSE(bench.viewModel().results().runningBatchRequestID());
    }
}

// MARK: - Results of a batch

TEST(MainWorkspaceViewModelResults, ARenameResultPutsEachItemsStateOnItsRow) {
    // Seven rows against six items in the answer, one item for each state. The last row shows what
    // happens to a row the answer leaves out.
    Workbench bench(WorkspaceFeature::fileRename, 7);
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    bench.runBatch(requestID(7));

    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(7), ResultEnvelopeStateV1::partial,
                                             {item(ids[0], ResultItemStateV1::committed, "新名.txt"),
                                              item(ids[1], ResultItemStateV1::failed, std::nullopt, "target-occupied"),
                                              item(ids[2], ResultItemStateV1::cancelled),
                                              item(ids[3], ResultItemStateV1::prepared),
                                              item(ids[4], ResultItemStateV1::executing),
                                              item(ids[5], ResultItemStateV1::notStarted, std::nullopt, "request-cancelled")}));

    // Prepared and not-started items look the same on their rows. The row without an item is
    // treated as not started instead of keeping its earlier status.
    EXPECT_EQ(bench.statuses(),
              (std::vector<WorkspaceRowStatus>{
                  WorkspaceRowStatus::succeeded(), WorkspaceRowStatus::failed("target-occupied"),
                  WorkspaceRowStatus::cancelled(), WorkspaceRowStatus::notStarted(), WorkspaceRowStatus::executing(),
                  WorkspaceRowStatus::notStarted(), WorkspaceRowStatus::notStarted() /* no item */}));
    // The renamed row is listed under its new name and shows what a start would make of it now
    // (the default numbering at the start).
    EXPECT_EQ(viewModel.rows()[0].originalName, "新名.txt");
    // The leading 1 is the default number of the first row, put in front of the name the file has
    // now.
    EXPECT_EQ(viewModel.rows()[0].previewName, "1新名.txt");
    const auto& status = viewModel.operationStatus();
    // Six items were answered; the seventh row is not counted.
    EXPECT_EQ(status.total, 6);
    EXPECT_EQ(status.completed, 3); // succeeded, failed and cancelled
    EXPECT_EQ(status.succeeded, 1);
    EXPECT_EQ(status.failed, 1);
    EXPECT_EQ(status.phase, WorkspaceOperationPhase::of(Phase::partial));
    const std::string occupied = WorkspaceRowStatus::taskListFailureLabel("target-occupied");
    // A code without a text adds nothing to the reason (the row's tooltip keeps it).
    EXPECT_EQ(status.message, "部分完成：成功 1，失败 1（" + occupied + "）");
    // A partial result gives one line for the successes and one for the failures, the latter with
    // its reason.
    EXPECT_EQ(bench.toastLines(), (Lines{{"🎉", "1个文件重命名成功"}, {"🚫", "1个文件重命名失败（" + occupied + "）"}}));
    EXPECT_TRUE(viewModel.preview().activePlan()); // an accepted result leaves the binding
    EXPECT_FALSE(viewModel.results().runningBatchRequestID());
    // The event's outcome follows the state of the envelope.
    const auto last = bench.fixture.events().back();
    EXPECT_EQ(last.stage(), Stage::workspaceResultProjected);
    EXPECT_EQ(last.outcome(), Outcome::partial);
}

// A long list: the renamed rows show their new names as soon as the result lands; the grants and
// the dates follow on the worker threads (this test runs across threads), the workbench busy until
// the last slice of dates is applied. The rows end as a short list's do: at their new locations,
// with the dates the disk has there, and a new press finds every one of them.
TEST(MainWorkspaceViewModelResults, ALongListFollowsItsRenamedFilesOnTheWorkersAndEndsWithTheRowsOfAShortOne) {
    // Followed on the workers, and still short enough to take its result in one piece.
    static_assert(WorkspaceResultsPart::resultSliceRows - 1 >= MainWorkspaceViewModel::backgroundCommittedMoveThreshold);
    // The longest list that still takes its result in one piece, yet long enough for the workers
    // to follow the moved files.
    const int count = static_cast<int>(WorkspaceResultsPart::resultSliceRows - 1);
    Workbench bench(WorkspaceFeature::fileRename, count);
    auto& viewModel = bench.viewModel();
    auto& harness = bench.fixture.harness;
    const auto ids = bench.rowIDs();
    bench.runLongListBatch(requestID(8));

    // The batch renamed every file "f<i>.txt" to "n<i>.txt".
    std::vector<ResultItemV1> items;
    for (int i = 0; i < count; ++i) {
        const std::string name = "n" + std::to_string(i) + ".txt";
        // The files are really renamed, since the workers read dates from the new locations and
        // the second press looks the files up there.
        std::filesystem::rename(bench.fixture.path("items/f" + std::to_string(i) + ".txt"),
                                bench.fixture.path("items/" + name));
        items.push_back(item(ids[static_cast<std::size_t>(i)], ResultItemStateV1::committed, name));
    }
    // A committed item carries only the final name; the row's new location follows from it and the
    // folder the file was in.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(8), ResultEnvelopeStateV1::succeeded, items));

    EXPECT_EQ(viewModel.rows()[3].sourceURL(), bench.fixture.path("items/n3.txt"));
    EXPECT_EQ(viewModel.rows()[3].status, WorkspaceRowStatus::succeeded());
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::succeeded));
    // The result itself is complete at this point. What is still running is the follow-up, and the
    // workbench stays busy so that no new start meets rows that are only half brought up to date.
    EXPECT_TRUE(viewModel.isCommittedLocationCheckUnderWay());
    EXPECT_TRUE(viewModel.isBusy());
    EXPECT_FALSE(viewModel.rows()[3].modifiedAt.has_value()); // not read on the main thread

    // Runs the main queue until the workers have reported back and their last slice has been
    // applied.
    ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel.isCommittedLocationCheckUnderWay(); }));
    EXPECT_FALSE(viewModel.isBusy());
    ASSERT_EQ(viewModel.rows().size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto& row = viewModel.rows()[static_cast<std::size_t>(i)];
        const std::string location = bench.fixture.path("items/n" + std::to_string(i) + ".txt");
        ASSERT_EQ(row.id(), ids[static_cast<std::size_t>(i)]);
        ASSERT_EQ(row.sourceURL(), location);
        ASSERT_EQ(row.originalName, "n" + std::to_string(i) + ".txt");
        // It shows what a start would make of its new name now (the default numbering at the start).
        ASSERT_EQ(row.previewName, std::to_string(i + 1) + row.originalName);
        ASSERT_EQ(row.status, WorkspaceRowStatus::succeeded());
        // Read from the disk again here, so the row's date is compared with the file as it now is
        // and not with anything the view model kept.
        const auto facts = LinuxWorkspaceFileFactsReader::shared().read(location);
        ASSERT_TRUE(facts.has_value());
        ASSERT_EQ(row.modifiedAt, facts->modificationDate) << row.id();
    }

    // The grants followed the files: a new press finds every row where it now lies.
    viewModel.startPrimaryAction();
    // The press that started the batch asked for the first preview, so a second one means that the
    // location check accepted every renamed file.
    ASSERT_TRUE(driveUntil(harness, [&] { return harness.actions->previews.size() == 2; }))
        << viewModel.operationStatus().message;
    EXPECT_EQ(harness.actions->previews[1].selections[3].sourceURL, bench.fixture.path("items/n3.txt"));
}

// A list longer than a slice takes its plan a slice of rows per main-thread turn, the start still
// being prepared meanwhile (busy, nothing bound, nothing run); the plan is then bound and run as a
// short list's is. A plan that names a row the list does not hold is refused, and a cancel
// meanwhile drops the plan: nothing is bound and nothing runs. The plan is indexed on a worker, or,
// with no thread to be had, at once. This test runs across threads (the start checks the rows'
// locations on the workers).
TEST(MainWorkspaceViewModelResults, ALongListTakesItsPlanASliceAtATime) {
    // The four ways the start can end: the plan runs; it names an unlisted item; it is cancelled
    // before it is bound; or it is cancelled while the rows are being taken for the batch, when
    // the plan is already bound.
    enum class Ending { runs, foreignItem, cancelled, cancelledAsItIsHandedOver };
    for (const bool threads : {true, false})
    for (const Ending ending : {Ending::runs, Ending::foreignItem, Ending::cancelled, Ending::cancelledAsItIsHandedOver}) {
        SCOPED_TRACE(testing::Message() << "ending " << static_cast<int>(ending) << (threads ? "" : ", no threads"));
        // Needs three slices, the last one with only 7 rows, so a slice that is not full is
        // covered as well.
        const std::size_t count = 2 * WorkspaceResultsPart::resultSliceRows + 7;
        auto workers = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
        // Far more refusals than the test can use up, so no worker is started and the work has to
        // be done on the calling thread.
        if (!threads) workers->refuseNext(1'000'000);
        Workbench bench(WorkspaceFeature::fileRename, static_cast<int>(count), {.workerThreads = workers});
        auto& viewModel = bench.viewModel();
        auto& harness = bench.fixture.harness;
        const auto ids = bench.rowIDs();
        viewModel.startPrimaryAction();
        ASSERT_TRUE(driveUntil(harness, [&] { return harness.actions->previews.size() == 1; }));
        const auto previewed = workspaceResultsPartRequest(requestID(9));
        std::vector<std::string> planned = ids;
        // Only the last id is wrong. The plan has the right length, so comparing the sizes alone
        // would not find it.
        if (ending == Ending::foreignItem) planned.back() = "not-listed";
        using Answer = std::pair<BatchPlanV1, std::map<std::string, std::string>>;
        // Only the first and the last row get a new name. They serve as markers for how far the
        // slices have come.
        auto answer = std::make_shared<const Answer>(
            eligiblePlan(previewed, planned),
            std::map<std::string, std::string>{{ids.front(), "新首.txt"}, {ids.back(), "新末.txt"}});
        const Answer& held = *answer;
        // This form also takes shared ownership of the answer, since the plan and names are read
        // over several main-thread turns, long after the call has returned.
        viewModel.results().applyPreview(answer, previewed, held.first, held.second,
                                         viewModel.results().lastPreviewRequest());
        // Drops the test's own hold on the answer. The slices must get along with what
        // applyPreview kept, and the reference above may not be read from here on.
        answer.reset();

        EXPECT_TRUE(viewModel.isBusy());
        EXPECT_TRUE(viewModel.results().isApplyingPreview());
        // The user still sees a preview being made, although the plan has already arrived.
        EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::previewing));
        EXPECT_FALSE(viewModel.preview().activePlan());
        EXPECT_TRUE(harness.actions->executions.empty());
        if (ending == Ending::cancelled) {
            // One turn lets the work begin, so the cancel arrives in the middle and not before it.
            ASSERT_TRUE(harness.main->runOne());
            viewModel.results().cancel();
        } else if (ending == Ending::runs || ending == Ending::cancelledAsItIsHandedOver) {
            // The first rows show the plan while the last ones wait for their turn.
            ASSERT_TRUE(turnUntil(harness, [&] { return viewModel.rows().front().previewName == "新首.txt"; }));
            // The first row is done and the last is not, which shows that the rows were not
            // written in one go.
            EXPECT_NE(viewModel.rows().back().previewName, "新末.txt");
            EXPECT_EQ(viewModel.rows().front().status, WorkspaceRowStatus::previewReady());
            EXPECT_TRUE(harness.actions->executions.empty());
            EXPECT_TRUE(viewModel.isBusy());
            // Then the rows are taken for the batch a slice at a time too, before it is handed over.
            ASSERT_TRUE(turnUntil(harness, [&] { return viewModel.rows().front().status == WorkspaceRowStatus::notStarted(); }));
            // All names are in place by now, but the last row has not yet been taken for the
            // batch; this second pass goes slice by slice as well.
            EXPECT_EQ(viewModel.rows().back().previewName, "新末.txt");
            EXPECT_EQ(viewModel.rows().back().status, WorkspaceRowStatus::previewReady());
            EXPECT_TRUE(harness.actions->executions.empty());
            // No batch counts as running until the hand-over, although the phase already says so.
            EXPECT_FALSE(viewModel.results().runningBatchRequestID());
            EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::running));
            EXPECT_TRUE(viewModel.isBusy());
            // Comes too late to drop the plan but before the execution is handed over.
            if (ending == Ending::cancelledAsItIsHandedOver) viewModel.results().cancel();
        }
        // Binding and starting the batch are separate stretches of sliced work, so both have to be
        // over.
        ASSERT_TRUE(driveUntil(harness, [&] {
            return !viewModel.results().isApplyingPreview() && !viewModel.results().isStartingBatch();
        }));
        switch (ending) {
        case Ending::runs:
        // A cancel at this late stage does not prevent the hand-over. The batch starts and is
        // asked to stop, so its outcome still comes as a normal result.
        case Ending::cancelledAsItIsHandedOver:
            ASSERT_EQ(harness.actions->executions.size(), 1u);
            EXPECT_EQ(harness.actions->executions[0].requestID, requestID(9));
            ASSERT_TRUE(viewModel.preview().activePlan());
            EXPECT_EQ(viewModel.preview().activePlan()->requestID(), requestID(9));
            EXPECT_EQ(viewModel.rows().back().previewName, "新末.txt");
            EXPECT_EQ(viewModel.rows().back().status, WorkspaceRowStatus::notStarted());
            EXPECT_EQ(viewModel.results().runningBatchRequestID(), requestID(9));
            // The rows recorded for its undo are those a capture of the list makes now.
            EXPECT_EQ(WorkspaceResultsPartTestAccess::recordedRows(viewModel, requestID(9)),
                      WorkspaceResultsPartTestAccess::records(WorkspaceUndoRowSnapshot::capture(viewModel.rows())));
            if (ending == Ending::runs) {
                EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::running));
            } else {
                // Asked while the rows were taken, the stop follows the hand-over.
                EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::cancelling));
            }
            break;
        case Ending::foreignItem:
            // The unlisted item is found before anything is bound, so the workbench is free again
            // with a message and no batch.
            EXPECT_TRUE(harness.actions->executions.empty());
            EXPECT_FALSE(viewModel.preview().activePlan());
            EXPECT_EQ(viewModel.operationStatus().message, std::string(kPreviewItemSetMismatch.message));
            EXPECT_FALSE(viewModel.isBusy());
            break;
        case Ending::cancelled:
            // Gives work left in the queue up to eight turns to show itself; the loop ends early
            // when the queue is empty. A slice that ignored the cancel would bind or run the plan
            // here.
            for (int turn = 0; turn < 8 && harness.main->runOne(); ++turn) {
            }
            EXPECT_TRUE(harness.actions->executions.empty());
            EXPECT_FALSE(viewModel.preview().activePlan());
            EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::cancelled));
            // The message says that the cancel came during preparation, as opposed to the stop of
            // a batch already running.
            EXPECT_EQ(viewModel.operationStatus().message, std::string(WorkspaceResultsPart::cancelledWhilePreparing));
            EXPECT_FALSE(viewModel.isBusy());
            break;
        }
    }
}

// A start over a long list names its rows again on the workers, checks the names, and only then asks
// for the plan. At every turn of that, the workbench stays busy with the plan being made and the
// start waits for it, so that nothing can be edited meanwhile and the cancel stops the start. A
// cancel while the rows are named drops the start: its plan is not asked for and nothing runs. This
// test runs across threads.
TEST(MainWorkspaceViewModelResults, ALongListsStartStaysBusyAndCancellableWhileItsRowsAreNamed) {
    for (const bool cancels : {false, true}) {
        SCOPED_TRACE(cancels);
        // A few rows above the threshold, so the names are made on the workers and not within the
        // start press.
        Workbench bench(WorkspaceFeature::fileRename,
                        static_cast<int>(WorkspacePreviewPart::backgroundLocalPreviewRowThreshold + 7));
        auto& viewModel = bench.viewModel();
        auto& harness = bench.fixture.harness;
        viewModel.startPrimaryAction();
        // The first stage of the start checks where the files are. The queue is stepped only until
        // that stage is over, in order to look at the very next moment.
        ASSERT_TRUE(turnUntil(harness, [&] { return !viewModel.isSourceLocationCheckUnderWay(); }));
        // Naming has to be under way already. A gap between the two stages would let the workbench
        // look idle.
        ASSERT_TRUE(viewModel.preview().isLocalPreviewUnderWay());
        if (cancels) {
            viewModel.results().cancel();
            // The message appears at once and does not wait for the workers.
            EXPECT_EQ(viewModel.operationStatus().message, std::string(WorkspaceResultsPart::cancelledWhilePreparing));
            // The naming work may take a moment to wind down after the cancel, so the test waits
            // for it before looking for anything that came of it.
            ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel.preview().isLocalPreviewUnderWay(); }));
            for (int turn = 0; turn < 8 && harness.main->runOne(); ++turn) {
            }
            EXPECT_TRUE(harness.actions->previews.empty());
            EXPECT_TRUE(harness.actions->executions.empty());
            EXPECT_FALSE(viewModel.isBusy());
            EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::cancelled));
            continue;
        }
        // Counts the turns on which the checks below were made, because the condition may be met
        // before any of them runs.
        int turns = 0;
        ASSERT_TRUE(turnUntil(harness, [&] {
            // Checked first: once the plan has been asked for, the stretch under test is over and
            // its rules no longer apply.
            if (!harness.actions->previews.empty()) return true;
            ++turns;
            EXPECT_TRUE(viewModel.isBusy()) << "turn " << turns;
            EXPECT_TRUE(viewModel.pendingExecuteAfterPreview()) << "turn " << turns;
            EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::previewing)) << "turn " << turns;
            return false;
        }));
        // Without a single turn in between, the expectations above would have proved nothing.
        EXPECT_GT(turns, 0);
    }
}

// A list longer than a slice takes its result a slice of rows per main-thread turn, then the names
// the rules give the renamed rows now, a slice per turn (named on the workers): the workbench is
// busy and the status line still shows the batch running until the last slice of names; a start, a
// rule edit or a cancel meanwhile change nothing (the edit is refused with the busy message). The
// rows then end as a short list's do: every committed file at its new location and name, without
// its manual name, each other row with its item's outcome, and the counters, message and undo of
// the whole batch. This test runs across threads (the rows are named and the moved rows followed on
// the workers).
TEST(MainWorkspaceViewModelResults, ALongListTakesItsResultASliceAtATimeAndEndsAsAShortOneDoes) {
    // Longer than a slice, long enough to be named on the workers, and with more items than a step
    // indexes (four slices' worth).
    const std::size_t count = std::max(4 * WorkspaceResultsPart::resultSliceRows + 300,
                                       WorkspacePreviewPart::backgroundLocalPreviewRowThreshold) + 7;
    // The list is long enough to go through all the long-list paths at once: sliced results, names
    // made on the workers, and an item index built in several steps.
    Workbench bench(WorkspaceFeature::fileRename, static_cast<int>(count));
    auto& viewModel = bench.viewModel();
    auto& harness = bench.fixture.harness;
    const auto ids = bench.rowIDs();
    ASSERT_EQ(ids.size(), count);
    // Two manual names, one near each end of the list. Row 3 is renamed by the batch and must lose
    // its manual name; what becomes of the second depends on its own outcome.
    ASSERT_TRUE(viewModel.preview().updateManualPreviewName(ids[3], "手动3.txt"));
    ASSERT_TRUE(viewModel.preview().updateManualPreviewName(ids[count - 2], "手动末.txt"));
    // The start checks a long list's locations on the workers before it asks for the preview.
    bench.runLongListBatch(requestID(8));

    // Every seventh item failed, every eleventh has no item (not started); the rest were renamed. The
    // last failures have a reason of their own: the status line sums up the whole result.
    const auto failed = [](std::size_t i) { return i % 7 == 4; };
    // Some rows match both rules. Row 39 leaves 4 when divided by 7 and 6 when divided by 11, and
    // it counts as absent because that is tested first, here and in the checks below.
    const auto absent = [](std::size_t i) { return i % 11 == 6; };
    // The last 50 rows would fail for a different reason. A summary made from the first slices
    // alone would miss it.
    const auto failure = [&](std::size_t i) { return std::string(i + 50 >= count ? "source-locked" : "target-occupied"); };
    std::vector<ResultItemV1> items;
    std::size_t renamed = 0;
    std::size_t failures = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // No item at all, so the row has to end as not started without having been mentioned.
        if (absent(i)) continue;
        if (failed(i)) {
            items.push_back(item(ids[i], ResultItemStateV1::failed, std::nullopt, failure(i)));
            ++failures;
            continue;
        }
        const std::string name = "n" + std::to_string(i) + ".txt";
        // The rename happens on disk as well, because the moved rows are followed to their new
        // locations afterwards.
        std::filesystem::rename(bench.fixture.path("items/f" + std::to_string(i) + ".txt"), bench.fixture.path("items/" + name));
        items.push_back(item(ids[i], ResultItemStateV1::committed, name, std::nullopt, true));
        ++renamed;
    }
    const auto envelope = workspaceResultsPartEnvelope(requestID(8), ResultEnvelopeStateV1::partial, items);
    // A copy of the status from before the result, for comparing while the slices are applied.
    const WorkspaceOperationStatus running = viewModel.operationStatus();
    viewModel.results().applyResult(envelope);

    EXPECT_TRUE(viewModel.isBusy());
    EXPECT_TRUE(viewModel.results().isApplyingResult());
    EXPECT_EQ(viewModel.operationStatus().phase, running.phase);
    // Right after the call the last row still points to its old file, even though that file no
    // longer exists under this name.
    EXPECT_EQ(viewModel.rows().back().sourceURL(), bench.fixture.path("items/f" + std::to_string(count - 1) + ".txt"));
    // Turn by turn: the first rows have their result while the last ones do not yet.
    ASSERT_TRUE(turnUntil(harness, [&] { return viewModel.rows()[0].sourceURL() == bench.fixture.path("items/n0.txt"); }));
    // The first slice is in and the last is not: from outside the list is half old and half new,
    // which is why the workbench has to stay busy.
    EXPECT_EQ(viewModel.rows().back().sourceURL(), bench.fixture.path("items/f" + std::to_string(count - 1) + ".txt"));
    EXPECT_TRUE(viewModel.isBusy());

    // Meanwhile: a cancel finds no batch to stop, a start asks for nothing, a rule edit is refused.
    viewModel.results().cancel();
    // The batch is already over, so the cancel must not announce a stop that nothing would
    // complete.
    EXPECT_NE(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::cancelling));
    // The count is taken before the press and must not change, so the start is ignored and not
    // queued.
    const std::size_t previews = harness.actions->previews.size();
    viewModel.startPrimaryAction();
    EXPECT_EQ(harness.actions->previews.size(), previews);
    const WorkspaceRuleDraft draft = viewModel.ruleDraft();
    WorkspaceRuleDraft edited = draft;
    edited.insertText = "改";
    viewModel.setRuleDraft(edited);
    // The edit is refused as a whole and the draft is the one from before. Rules changed in the
    // middle would name the first and the last rows differently.
    EXPECT_EQ(viewModel.ruleDraft(), draft);
    EXPECT_EQ(bench.notice(), std::string(WorkspaceResultsPart::busyRefusal));

    // The first slice of names is shown, the last row not yet named: the status line still waits.
    ASSERT_TRUE(turnUntil(harness, [&] { return viewModel.rows()[0].previewName == "1n0.txt"; }));
    // The last row already has its result, with the new name but without the number in front, so
    // results and names are two separate passes.
    EXPECT_EQ(viewModel.rows().back().previewName, "n" + std::to_string(count - 1) + ".txt");
    EXPECT_TRUE(viewModel.isBusy());
    EXPECT_EQ(viewModel.operationStatus().phase, running.phase);
    EXPECT_TRUE(viewModel.results().isApplyingResult());

    // Waits for everything at once: results, names and the follow-up of moved files. The text
    // after it is printed only on failure and tells which of these was still running.
    ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel.isBusy(); }))
        << "sliced " << viewModel.isSlicedWorkUnderWay() << " committed " << viewModel.isCommittedLocationCheckUnderWay()
        << " phase " << static_cast<int>(viewModel.operationStatus().phase.kind) << " importing "
        << viewModel.imports().isImporting() << " batch " << viewModel.results().holdsWorkbenchForBatch() << " "
        << viewModel.operationStatus().message;
    EXPECT_FALSE(viewModel.results().isApplyingResult());
    ASSERT_EQ(viewModel.rows().size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& row = viewModel.rows()[i];
        ASSERT_EQ(row.id(), ids[i]);
        if (absent(i) || failed(i)) {
            ASSERT_EQ(row.sourceURL(), bench.fixture.path("items/f" + std::to_string(i) + ".txt")) << i;
            // Row 39 shows why absent is asked first here too: it would also count as failed, but
            // no item was sent for it.
            ASSERT_EQ(row.status, absent(i) ? WorkspaceRowStatus::notStarted() : WorkspaceRowStatus::failed(failure(i)))
                << i;
            continue;
        }
        const std::string name = "n" + std::to_string(i) + ".txt";
        ASSERT_EQ(row.sourceURL(), bench.fixture.path("items/" + name)) << i;
        ASSERT_EQ(row.originalName, name) << i;
        // What a start would make of the new name now (the default numbering).
        ASSERT_EQ(row.previewName, std::to_string(i + 1) + name) << i;
        ASSERT_EQ(row.status, WorkspaceRowStatus::succeeded()) << i;
    }
    // The file now has the name it was given, so a manual name that remained would be applied a
    // second time at the next start.
    EXPECT_FALSE(viewModel.preview().manualPreviewName(ids[3]).has_value());
    // The second manual name survives exactly if its row was not renamed. The expression works
    // this out, because the length of the list depends on the constants above.
    EXPECT_EQ(viewModel.preview().manualPreviewName(ids[count - 2]).has_value(), absent(count - 2) || failed(count - 2));
    const auto& status = viewModel.operationStatus();
    EXPECT_EQ(status.phase, WorkspaceOperationPhase::of(Phase::partial));
    // The rows without an item are not part of the total.
    EXPECT_EQ(status.total, static_cast<std::int64_t>(items.size()));
    EXPECT_EQ(status.succeeded, static_cast<std::int64_t>(renamed));
    // The reasons appear in the order in which they first occur. The rows failing with the second
    // one are at the end of the list, so it comes last.
    const std::string reasons = WorkspaceRowStatus::taskListFailureLabel("target-occupied") + "；" +
                                WorkspaceRowStatus::taskListFailureLabel("source-locked");
    EXPECT_EQ(status.message, "部分完成：成功 " + std::to_string(renamed) + "，失败 " + std::to_string(failures) + "（" +
                                  reasons + "）");
    // The toast repeats the counts of the whole batch and not those of the last slice.
    EXPECT_EQ(bench.toastLines(), (Lines{{"🎉", std::to_string(renamed) + "个文件重命名成功"},
                                         {"🚫", std::to_string(failures) + "个文件重命名失败（" + reasons + "）"}}));
    EXPECT_TRUE(status.undoEligible);
    // The undo is offered only for the completed result, with the renamed items marked as eligible
    // above.
    EXPECT_TRUE(viewModel.undoHistory().isUndoEnabled());
}

// A slice stops where its time runs out; here it has none, so every slice stops at its first look at
// the clock, long before the count its pace would give it. Every row still takes its result once and
// in order, and the rows' observers (the file table measures the rows it hears of) hear of exactly
// the rows each slice changed: no row changes unnamed, none is named before it shows its result.
TEST(MainWorkspaceViewModelResults, ALongListsSlicesStopWhenTheirTimeRunsOutAndNameEveryRowTheyChange) {
    // Just over one slice, so the list is applied in slices. With no time budget it takes far more
    // than the two that the count alone would need.
    const std::size_t count = WorkspaceResultsPart::resultSliceRows + 100;
    Workbench bench(WorkspaceFeature::fileRename, static_cast<int>(count), {.sliceBudget = std::chrono::microseconds{0}});
    auto& viewModel = bench.viewModel();
    auto& harness = bench.fixture.harness;
    const auto ids = bench.rowIDs();
    bench.runLongListBatch(requestID(9));

    // Every fifth item failed; the others were renamed on disk.
    const auto failed = [](std::size_t i) { return i % 5 == 2; };
    const auto newName = [](std::size_t i) { return "n" + std::to_string(i) + ".txt"; };
    std::vector<ResultItemV1> items;
    std::int64_t renamed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (failed(i)) {
            items.push_back(item(ids[i], ResultItemStateV1::failed, std::nullopt, "target-occupied"));
            continue;
        }
        std::filesystem::rename(bench.fixture.path("items/f" + std::to_string(i) + ".txt"), bench.fixture.path("items/" + newName(i)));
        // The fourth argument, the code, stays empty for a success, and the last marks the item as
        // one that can be undone.
        items.push_back(item(ids[i], ResultItemStateV1::committed, newName(i), std::nullopt, true));
        ++renamed;
    }
    // Says whether a row shows its complete result. A renamed row needs status, name and location
    // together, so a row announced while only partly updated does not count.
    const auto showsResult = [&](std::size_t i) {
        const auto& row = viewModel.rows()[i];
        if (failed(i)) return row.status == WorkspaceRowStatus::failed("target-occupied");
        return row.status == WorkspaceRowStatus::succeeded() && row.originalName == newName(i) &&
               row.sourceURL() == bench.fixture.path("items/" + newName(i));
    };
    // Marks the rows already seen with their result, so each is counted once however often the
    // list announces itself.
    std::vector<bool> shown(count, false);
    std::size_t arrived = 0;
    std::size_t slices = 0;
    // Faults are collected and compared once at the end, so a failure lists every row concerned.
    std::vector<std::string> faults;
    const auto token = viewModel.observe([&](const WorkspacePropertyChange& change) {
        // Only the didChange half is looked at, since the new values are in place by then.
        if (change.property != WorkspacePublishedProperty::rows || change.phase != WorkspaceChangePhase::didChange) return;
        const WorkspaceRowsChange& said = change.rows;
        // A change names a half-open range: first 100 and count 50 mean the rows 100 to 149. A
        // change of another kind names no rows here.
        const auto named = [&](std::size_t i) {
            return said.kind == WorkspaceRowsChange::Kind::updated && i >= said.first && i < said.first + said.count;
        };
        std::size_t fresh = 0;
        // The whole list is searched each time and not just the announced range; otherwise a row
        // that changed without being announced would not be noticed.
        for (std::size_t i = 0; i < count; ++i) {
            if (shown[i] || !showsResult(i)) continue;
            shown[i] = true;
            ++fresh;
            if (!named(i)) faults.push_back("row " + std::to_string(i) + " changed unnamed");
            // The number of rows seen so far is also the index of the next one due. If row 5 turns
            // up when 4 have arrived, row 4 was skipped.
            if (i != arrived) faults.push_back("row " + std::to_string(i) + " came after " + std::to_string(arrived));
            ++arrived;
        }
        // Later passes, such as the new names, announce rows that have shown their result already.
        // They bring nothing fresh and are not counted as slices.
        if (fresh == 0) return;
        ++slices;
        // The opposite direction: each row the change names must show its result by now. The end
        // is held to the length of the list.
        for (std::size_t i = said.first; i < std::min(said.first + said.count, count); ++i) {
            if (!showsResult(i)) faults.push_back("row " + std::to_string(i) + " named before its result");
        }
    });

    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(9), ResultEnvelopeStateV1::partial, items));
    ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel.isBusy(); }));
    EXPECT_EQ(faults, std::vector<std::string>{});
    // Every row got its result, and with the order checked above each got it in turn.
    EXPECT_EQ(arrived, count);
    // A slice's count alone is never under a sixteenth of a first slice, which would make at most
    // half as many slices: these stopped on the clock.
    EXPECT_GT(slices, 2 * (count / (WorkspaceResultsPart::resultSliceRows / 16) + 1));
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::partial));
    EXPECT_EQ(viewModel.operationStatus().succeeded, renamed);
}

struct StateCase {
    const char* name;
    ResultEnvelopeStateV1 state;
    // One entry for each row; the number of entries also decides how many files are listed.
    std::vector<ResultItemStateV1> items;
    // Given only to the failed and not-started items, which are the ones that can have a reason.
    std::optional<std::string> code;
    std::optional<std::string> recoveryAction;
    // A move or copy can fail because of its destination, which in-place renaming has no wording
    // for.
    FileProcessingModeV1 mode;
    WorkspaceOperationPhase phase;
    // The status line. It can say more than the phase, for instance when it includes the reason
    // for a failure.
    std::string message;
    // Empty when the state shows no toast.
    Lines toast;
};

class RenameResultState : public ::testing::TestWithParam<StateCase> {};

TEST_P(RenameResultState, ChoosesPhaseMessageAndToast) {
    const auto& param = GetParam();
    Workbench bench(WorkspaceFeature::fileRename, static_cast<int>(param.items.size()));
    auto& viewModel = bench.viewModel();
    if (param.mode != FileProcessingModeV1::inPlace) {
        // A mode other than in place needs a target folder, so one is made and chosen before the
        // batch starts.
        viewModel.setProcessingMode(param.mode);
        viewModel.applyProcessingDestinationDirectory(bench.fixture.makeFolder("target"));
    }
    bench.runBatch(requestID(8));
    std::vector<ResultItemV1> items;
    const auto ids = bench.rowIDs();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A code on a committed item would make no sense, and it is left off so that the reason
        // comes from the others alone.
        const bool coded = param.items[i] == ResultItemStateV1::failed || param.items[i] == ResultItemStateV1::notStarted;
        items.push_back(item(ids[i], param.items[i], std::nullopt, coded ? param.code : std::nullopt));
    }

    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(8), param.state, std::move(items), planDigest(), param.recoveryAction));

    // The three outputs are checked together because they are chosen from the same inputs and must
    // not contradict each other.
    EXPECT_EQ(viewModel.operationStatus().phase, param.phase);
    EXPECT_EQ(viewModel.operationStatus().message, param.message);
    EXPECT_EQ(bench.toastLines(), param.toast);
}

using S = ResultEnvelopeStateV1;
using I = ResultItemStateV1;
// Short names keep each row of the table below readable as state, item states, code, action and
// mode.
constexpr auto inPlace = FileProcessingModeV1::inPlace;

// The mode changes how a code is read. "insufficient-space" during a move becomes the disk message
// everywhere, while in place it is an ordinary failure with its reason. A partial move that runs
// out of space keeps the partial phase and its counts and only adds the disk message at the end.
// States without a final business result, such as forwarded or planned, show no toast.
INSTANTIATE_TEST_SUITE_P(
    Table, RenameResultState,
    ::testing::Values(
        StateCase{"Succeeded", S::succeeded, {I::committed, I::committed}, {}, {}, inPlace,
                  WorkspaceOperationPhase::of(Phase::succeeded), "全部 2 项处理成功", {{"🎉", "文件命名成功"}}},
        StateCase{"FailedWithoutReason", S::failed, {I::failed}, {}, {}, inPlace,
                  WorkspaceOperationPhase::failed("批量操作失败"), "处理失败", {{"🚫", "1个文件重命名失败"}}},
        StateCase{"Cancelled", S::cancelled, {I::committed, I::cancelled}, {}, {}, inPlace,
                  WorkspaceOperationPhase::of(Phase::cancelled), "操作已在安全点取消", {}},
        StateCase{"Cancelling", S::cancelling, {I::committed, I::notStarted}, {}, {}, inPlace,
                  WorkspaceOperationPhase::of(Phase::cancelling), "将在当前安全点后停止…", {}},
        StateCase{"RecoveryWithAction", S::recoveryRequired, {I::failed}, {}, std::string("resume-from-journal-safe-point"),
                  inPlace, WorkspaceOperationPhase::failed("需要恢复"),
                  "批量操作已在安全点停止，未完成的项目需要恢复：请重新打开程序并按提示处理", {}},
        // An action code without a text is never shown.
        StateCase{"RecoveryWithUnknownAction", S::recoveryRequired, {I::failed}, {}, std::string("some-future-action"),
                  inPlace, WorkspaceOperationPhase::failed("需要恢复"), "检测到未完成操作，请进入恢复流程", {}},
        StateCase{"RecoveryWithoutAction", S::recoveryRequired, {I::failed}, {}, {}, inPlace,
                  WorkspaceOperationPhase::failed("需要恢复"), "检测到未完成操作，请进入恢复流程", {}},
        StateCase{"Rejected", S::rejected, {I::notStarted}, {}, {}, inPlace,
                  WorkspaceOperationPhase::permissionLimited("操作被拒绝"), "操作被拒绝，请检查文件权限后重试", {}},
        StateCase{"Forwarded", S::forwarded, {I::prepared}, {}, {}, inPlace, WorkspaceOperationPhase::of(Phase::running),
                  "请求已转交，等待最终业务结果", {}},
        StateCase{"Planned", S::planned, {I::prepared}, {}, {}, inPlace, WorkspaceOperationPhase::of(Phase::previewReady),
                  "操作计划已就绪", {}},
        StateCase{"MoveOutOfSpace", S::failed, {I::failed, I::failed}, std::string("insufficient-space"), {},
                  FileProcessingModeV1::moveToFolder, WorkspaceOperationPhase::failed("磁盘空间不足"), "磁盘空间不足",
                  {{"🚫", "磁盘空间不足"}}},
        StateCase{"PartialMoveOutOfSpace", S::partial, {I::committed, I::failed}, std::string("disk-full"), {},
                  FileProcessingModeV1::moveToFolder, WorkspaceOperationPhase::of(Phase::partial),
                  "部分完成：成功 1，失败 1（" + WorkspaceRowStatus::taskListFailureLabel("disk-full") + "）（磁盘空间不足）",
                  {{"🚫", "磁盘空间不足"}}},
        StateCase{"InPlaceOutOfSpaceIsAPlainFailure", S::failed, {I::failed}, std::string("insufficient-space"), {},
                  inPlace, WorkspaceOperationPhase::failed("批量操作失败"),
                  "处理失败（" + WorkspaceRowStatus::taskListFailureLabel("insufficient-space") + "）",
                  {{"🚫", "1个文件重命名失败（" + WorkspaceRowStatus::taskListFailureLabel("insufficient-space") + "）"}}},
        StateCase{"CopyUnusableDestination", S::failed, {I::failed}, std::string("destination-unusable"), {},
                  FileProcessingModeV1::copyToFolder, WorkspaceOperationPhase::failed("批量操作失败"),
                  "处理失败（" + WorkspaceRowStatus::taskListFailureLabel("destination-unusable") + "）",
                  {{"🚫", "当前路径无法创建，请更换保存路径"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWorkspaceViewModelResults, AnAttributeBatchWithNothingExecutedIsPermissionLimited) {
    Workbench bench(WorkspaceFeature::fileAttributes, 3);
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    bench.runBatch(requestID(9), "attributes");
    // All three items have the same code, so the summary has one reason to give.
    const std::string code = "attribute.write.permission-denied";

    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(9), ResultEnvelopeStateV1::failed,
                                             {item(ids[0], I::notStarted, std::nullopt, code),
                                              item(ids[1], I::notStarted, std::nullopt, code),
                                              item(ids[2], I::notStarted, std::nullopt, code)}));

    const auto reason = WorkspaceRowStatus::attributeFailureReason(code);
    ASSERT_TRUE(reason);
    // The envelope says failed, but no item was tried. The phase therefore speaks of items that
    // cannot be executed and not of a failed batch.
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::permissionLimited("存在不可执行项目"));
    EXPECT_EQ(viewModel.operationStatus().message, "未执行 3 项（" + *reason + "）");
    EXPECT_EQ(viewModel.operationStatus().completed, 3); // skipped items count as done
    // For attributes a not-started item with a code counts as skipped, and its row keeps the code.
    EXPECT_EQ(bench.statuses(), std::vector<WorkspaceRowStatus>(3, WorkspaceRowStatus::skipped(code)));
    EXPECT_EQ(bench.toastLines(), (Lines{{"🚫", "3个文件未执行（" + *reason + "）"}}));
}

TEST(MainWorkspaceViewModelResults, APartialAttributeBatchCountsWhatWasNotExecuted) {
    Workbench bench(WorkspaceFeature::fileAttributes, 3);
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    bench.runBatch(requestID(10), "attributes");
    const std::string failure = "attribute.write.permission-denied";

    // One item for each outcome: changed, failed and left out by the plan.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(10), ResultEnvelopeStateV1::partial,
                                             {item(ids[0], I::committed, std::nullopt, std::nullopt, true),
                                              item(ids[1], I::failed, std::nullopt, failure),
                                              item(ids[2], I::notStarted, std::nullopt, "attribute.plan.ineligible")}));

    const auto reason = WorkspaceRowStatus::attributeFailureReason(failure);
    ASSERT_TRUE(reason);
    // The three counts are listed separately, followed by the single reason, which is the failed
    // item's.
    EXPECT_EQ(viewModel.operationStatus().message, "部分完成：成功 1，失败 1，未执行 1（" + *reason + "）");
    EXPECT_EQ(viewModel.operationStatus().completed, 3);
    // Each outcome has a line of its own, and the failed and the not-executed line end with the
    // same reason.
    EXPECT_EQ(bench.toastLines(), (Lines{{"🎉", "1个文件修改成功"},
                                          {"🚫", "1个文件修改失败（" + *reason + "）"},
                                          {"🚫", "1个文件未执行（" + *reason + "）"}}));
}

// Brings a creation batch of three planned folders to the point where it runs, so each test only
// has to deliver the answer.
class CreationResults : public ::testing::Test {
protected:
    CreationResults() : bench(WorkspaceFeature::createFolders, 0) {
        auto& viewModel = bench.viewModel();
        out = bench.fixture.makeFolder("out");
        std::vector<WorkspaceFileRow> rows;
        for (int i = 1; i <= 3; ++i) {
            // The row ids are c1 to c3 while the plan and the answers speak of item-1 to item-3,
            // so only the position can connect them.
            rows.push_back(WorkspaceFileRow::planned("c" + std::to_string(i), "新建文件夹" + std::to_string(i), out, true));
        }
        viewModel.setRows(std::move(rows));
        const auto previewed = workspaceResultsPartRequest(requestID(11), "create");
        viewModel.results().applyPreview(previewed, plan(previewed, {{"item-1"}, {"item-2"}, {"item-3"}}), {});
        // Creation executes the bound plan at the start press.
        viewModel.executePreviewedPlan();
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // failure here is reported and the test goes on.
        EXPECT_EQ(viewModel.results().runningBatchRequestID(), requestID(11));
    }
    Workbench bench;
    std::string out;
};

TEST_F(CreationResults, ItemsFindTheirRowsByPositionAndUnansweredRowsFail) {
    auto& viewModel = bench.viewModel();
    // Only the first and the last of these items name a row. Position 0 does not exist because
    // counting starts at 1, "abc" is no number, and "x-item-9" belongs to none of the three rows.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(11), ResultEnvelopeStateV1::partial,
                                             {item("create-item-1", I::committed, "新建文件夹1 (2)"),
                                              item("create-item-0", I::committed, "ignored"), item("x-item-9", I::failed),
                                              item("create-item-abc", I::failed), item("create-item-2", I::notStarted)}));

    // The second row was reported as not started and the third was not mentioned. Since the batch
    // was not cancelled, both count as failed.
    EXPECT_EQ(bench.statuses(), (std::vector<WorkspaceRowStatus>{WorkspaceRowStatus::succeeded(),
                                                                 WorkspaceRowStatus::failed("effect-failed"),
                                                                 WorkspaceRowStatus::failed("effect-failed")}));
    EXPECT_EQ(viewModel.rows()[0].originalName, "新建文件夹1 (2)");
    ASSERT_TRUE(viewModel.creation().creationResultPresentation());
    // The envelope counts two committed items, but one of them has no row. The dialog counts rows
    // and therefore says one.
    EXPECT_EQ(viewModel.creation().creationResultPresentation()->successCount(), 1);
    EXPECT_EQ(viewModel.creation().creationResultPresentation()->failureCount(), 2);
    EXPECT_EQ(viewModel.creation().creationResultPresentation()->outputDirectoryPath(),
              viewModel.creation().validCreationOutputDirectoryPath());
}

TEST_F(CreationResults, ACancelledBatchLeavesUnstartedRowsNotStarted) {
    auto& viewModel = bench.viewModel();
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(11), ResultEnvelopeStateV1::cancelled,
                                             {item("create-item-1", I::committed), item("create-item-2", I::cancelled),
                                              item("create-item-3", I::notStarted)}));
    // After a cancellation a row that was not reached is no failure, unlike in the partial result
    // above.
    EXPECT_EQ(bench.statuses(), (std::vector<WorkspaceRowStatus>{WorkspaceRowStatus::succeeded(),
                                                                 WorkspaceRowStatus::cancelled(),
                                                                 WorkspaceRowStatus::notStarted()}));
    EXPECT_EQ(viewModel.operationStatus().message, "操作已在安全点取消");
}

TEST_F(CreationResults, OnlyConflictsShowTheConflictWarningWithoutADialog) {
    auto& viewModel = bench.viewModel();
    // Three different codes that all mean a name already taken; together they count as nothing but
    // conflicts.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(11), ResultEnvelopeStateV1::failed,
                                             {item("create-item-1", I::failed, std::nullopt, "target-occupied"),
                                              item("create-item-2", I::failed, std::nullopt, "conflict"),
                                              item("create-item-3", I::failed, std::nullopt, "duplicate-target")}));
    // Nothing was created, so there is no result worth a dialog, and the toast alone explains it.
    EXPECT_FALSE(viewModel.creation().creationResultPresentation());
    EXPECT_EQ(bench.toastLines(), WorkspaceResultWording::folderCreationConflictToast().lines());
    EXPECT_EQ(viewModel.operationStatus().message, "处理失败（命名冲突）");
}

// The dialog's summary names the conflict: no toast is drawn behind it.
TEST_F(CreationResults, AConflictBesideASuccessShowsTheDialogWithNoToastBehindIt) {
    auto& viewModel = bench.viewModel();
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(11), ResultEnvelopeStateV1::partial,
                                             {item("create-item-1", I::committed),
                                              item("create-item-2", I::failed, std::nullopt, "target-occupied"),
                                              item("create-item-3", I::failed, std::nullopt, "disk-full")}));
    ASSERT_TRUE(viewModel.creation().creationResultPresentation());
    // The failures have two causes, and the dialog names the conflict.
    EXPECT_EQ(viewModel.creation().creationResultPresentation()->failureReason(), "命名冲突");
    EXPECT_EQ(bench.toastLines(), Lines{});
    EXPECT_EQ(viewModel.operationStatus().message, "部分完成：成功 1，失败 2（命名冲突）");
}

// Request 12 is bound in each case, and the answer deviates from it in one point: another request,
// another digest or none. The request is checked first, which gives the first case its own
// message.
TEST(MainWorkspaceViewModelResults, AResultThatIsNotTheBoundPlansIsRefused) {
    struct Case {
        const char* name;
        UUID id;
        std::optional<DigestV1> digest;
        std::string message;
    };
    for (const auto& c : {Case{"AnotherRequest", requestID(13), planDigest(), "收到的结果不属于当前操作"},
                          Case{"AnotherDigest", requestID(12), otherPlanDigest(), "结果计划摘要与预览不一致"},
                          Case{"NoDigest", requestID(12), std::nullopt, "结果计划摘要与预览不一致"}}) {
        SCOPED_TRACE(c.name);
        Workbench bench;
        auto& viewModel = bench.viewModel();
        const auto previewed = workspaceResultsPartRequest(requestID(12));
        // Bound without a start press, so no batch is running. The answer can be judged only
        // against the binding.
        viewModel.results().applyPreview(previewed, eligiblePlan(previewed, bench.rowIDs()), {});
        const auto before = bench.statuses();

        viewModel.results().applyResult(workspaceResultsPartEnvelope(c.id, ResultEnvelopeStateV1::succeeded,
                                                 {item(bench.rowIDs()[0], I::committed, "x.txt")}, c.digest));

        // With no batch to protect, a wrong answer also drops the plan, so the user has to make a
        // new preview before anything can run.
        EXPECT_FALSE(viewModel.preview().activePlan());
        EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::failed(c.message));
        EXPECT_EQ(bench.notice(), c.message);
        // The answer's item fits a real row, yet nothing of it may appear there.
        EXPECT_EQ(bench.statuses(), before);
    }
}

TEST(MainWorkspaceViewModelResults, ProgressOfTheRunningBatchMovesTheCountersAndOthersChangeNothing) {
    Workbench bench(WorkspaceFeature::fileRename, 5);
    auto& viewModel = bench.viewModel();
    bench.runBatch(requestID(14));

    // The total is taken over at once, but "0/5" is not shown; the general message stays until
    // something is completed.
    viewModel.results().applyProgress(progress(requestID(14), 5, 0, 0, 0));
    EXPECT_EQ(viewModel.operationStatus().message, "正在执行批量操作…"); // nothing completed yet
    EXPECT_EQ(viewModel.operationStatus().total, 5);

    viewModel.results().applyProgress(progress(requestID(14), 5, 2, 1, 1));
    auto status = viewModel.operationStatus();
    EXPECT_EQ(status.phase, WorkspaceOperationPhase::of(Phase::running));
    EXPECT_EQ(status.message, "已处理 2/5");
    EXPECT_EQ(std::tuple(status.completed, status.succeeded, status.failed), std::tuple(2, 1, 1));

    // Progress of request 99 must not touch the counters, and the event checked below still being
    // that of request 14 shows that it was not recorded either.
    viewModel.results().applyProgress(progress(requestID(99), 9, 9, 9, 0));
    EXPECT_EQ(viewModel.operationStatus(), status);
    const auto last = bench.fixture.events().back();
    EXPECT_EQ(last.stage(), Stage::workspaceProgressProjected);
    EXPECT_EQ(last.requestID(), requestID(14));

    // A requested stop stays on the status line while the counters go on.
    status.phase = WorkspaceOperationPhase::of(Phase::cancelling);
    status.message = "将在当前安全点后停止…";
    // The stopping state is set directly, so no cancel has to be sent to the operation side.
    viewModel.setOperationStatus(status);
    // The counters move on to 3, while phase and message stay, or the user would think the stop
    // had been forgotten.
    viewModel.results().applyProgress(progress(requestID(14), 5, 3, 2, 1));
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::cancelling));
    EXPECT_EQ(viewModel.operationStatus().message, "将在当前安全点后停止…");
    EXPECT_EQ(viewModel.operationStatus().completed, 3);
}

TEST(MainWorkspaceViewModelResults, ABindingLinksAPendingHandOverOnce) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    // The hand-over waits until a plan is bound, and is then linked to that plan's request.
    viewModel.registerFinderHandoff(requestID(40));
    const auto previewed = workspaceResultsPartRequest(requestID(41));

    viewModel.results().applyPreview(previewed, eligiblePlan(previewed, bench.rowIDs()), {});
    // Binding the same plan again must not produce a second link, since the hand-over was used up
    // by the first.
    viewModel.results().applyPreview(previewed, eligiblePlan(previewed, bench.rowIDs()), {});

    int linked = 0;
    for (const auto& event : bench.fixture.events()) {
        if (event.stage() != Stage::finderRequestLinked) continue;
        ++linked;
        EXPECT_EQ(event.requestID(), requestID(41));
        // The event names both sides: the bound request as its own and the hand-over as the
        // related one.
        EXPECT_EQ(event.relatedRequestID(), requestID(40));
        EXPECT_EQ(event.outcome(), Outcome::attached);
    }
    EXPECT_EQ(linked, 1);
}

TEST(MainWorkspaceViewModelResults, FailureReportsSetTheirPhaseAndSayWhy) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    // The press leaves an execution pending and the next line leaves a progress on screen, so the
    // report has two things to clear away.
    viewModel.startPrimaryAction();
    viewModel.extraction().setExtractionProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::processing, 0.5, false, "x"));

    viewModel.results().reportPermissionLimited("计划摘要已变化，已拒绝执行");
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::permissionLimited("计划摘要已变化，已拒绝执行"));
    EXPECT_EQ(viewModel.operationStatus().message, "计划摘要已变化，已拒绝执行");
    // A report that left this set would let the next plan to arrive run without being asked.
    EXPECT_FALSE(viewModel.pendingExecuteAfterPreview());
    EXPECT_FALSE(viewModel.extraction().extractionProgress());
    EXPECT_EQ(bench.notice(), "计划摘要已变化，已拒绝执行");

    viewModel.results().reportDestinationIssue(WorkspaceDestinationIssue::insufficientSpace);
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::failed("当前路径空间不足，请更换保存路径"));
    EXPECT_EQ(bench.toastLines(), (Lines{{"🚫", "当前路径空间不足，请更换保存路径"}}));
    // A second issue simply replaces the first one's message.
    viewModel.results().reportDestinationIssue(WorkspaceDestinationIssue::cannotCreate);
    EXPECT_EQ(viewModel.operationStatus().message, "当前路径无法创建，请更换保存路径");

    // The same issue in another feature: for extraction the message speaks of the disk and not of
    // the chosen path.
    Workbench extraction(WorkspaceFeature::fileExtraction, 1);
    extraction.viewModel().results().reportDestinationIssue(WorkspaceDestinationIssue::insufficientSpace);
    EXPECT_EQ(extraction.viewModel().operationStatus().message, "磁盘空间不足");
}

// MARK: - Wording

TEST(MainWorkspaceViewModelResultWording, RenameFailureReasonKeepsDistinctSpecificLabels) {
    const std::string occupied = WorkspaceRowStatus::taskListFailureLabel("target-occupied");
    const std::string locked = WorkspaceRowStatus::taskListFailureLabel("source-locked");
    // If both labels read the same, the checks below could not tell whether repeated reasons are
    // left out correctly.
    ASSERT_NE(occupied, locked);
    // The same code twice gives its label once. The failed items without a code, or with a blank
    // one, add nothing.
    EXPECT_EQ(WorkspaceResultWording::renameFailureReason({item("a", I::failed, std::nullopt, "target-occupied"),
                                                           item("b", I::failed), item("c", I::failed, std::nullopt, " "),
                                                           item("d", I::failed, std::nullopt, "target-occupied")}),
              occupied);
    // An item that did not start contributes its reason just as a failed one does. The committed
    // item's code is ignored, so "source-locked" comes from the last item only.
    EXPECT_EQ(WorkspaceResultWording::renameFailureReason({item("a", I::notStarted, std::nullopt, "target-occupied"),
                                                           item("b", I::committed, std::nullopt, "source-locked"),
                                                           item("c", I::failed, std::nullopt, "source-locked")}),
              occupied + "；" + locked);
    // With no code anywhere there is no reason, as opposed to an empty text.
    EXPECT_EQ(WorkspaceResultWording::renameFailureReason({item("a", I::failed)}), std::nullopt);
    // Items a cancellation kept from starting did not fail: they give no reason.
    EXPECT_EQ(WorkspaceResultWording::renameFailureReason(
                  {item("a", I::committed), item("b", I::notStarted, std::nullopt, "request-cancelled-before-start"),
                   item("c", I::notStarted, std::nullopt, "request-cancelled-before-start")}),
              std::nullopt);
}

TEST(MainWorkspaceViewModelResultWording, TransferToastNeedsAMoveOrCopyAndOneDistinctCode) {
    using M = FileProcessingModeV1;
    // No toast is turned into an empty list, so each expectation fits on one line.
    const auto toast = [](M mode, std::vector<std::string> codes) {
        const auto made = WorkspaceResultWording::transferDestinationIssueToast(mode, codes);
        return made ? made->lines() : Lines{};
    };
    // A repeated code still counts as one cause. Two different codes, further down, give no toast
    // because neither would explain the whole failure.
    EXPECT_EQ(toast(M::moveToFolder, {"disk-full", "disk-full"}), (Lines{{"🚫", "磁盘空间不足"}}));
    EXPECT_EQ(toast(M::copyToFolder, {"permission-denied"}), (Lines{{"🚫", "当前路径无法创建，请更换保存路径"}}));
    EXPECT_EQ(toast(M::inPlace, {"disk-full"}), Lines{});
    EXPECT_EQ(toast(M::moveToFolder, {"disk-full", "permission-denied"}), Lines{});
    EXPECT_EQ(toast(M::moveToFolder, {}), Lines{});
    // An occupied target concerns the single file and not the destination, so it is left to the
    // ordinary failure message.
    EXPECT_EQ(toast(M::moveToFolder, {"target-occupied"}), Lines{});
    // The copy has a toast of its own that speaks of the path for the same code, and it gives
    // nothing for a move.
    const auto copy = WorkspaceResultWording::copyDestinationIssueToast(M::copyToFolder, {"disk-full"});
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->lines(), (Lines{{"🚫", "当前路径空间不足，请更换保存路径"}}));
    EXPECT_FALSE(WorkspaceResultWording::copyDestinationIssueToast(M::moveToFolder, {"disk-full"}));
}

TEST(MainWorkspaceViewModelResultWording, RenameAndAttributeToasts) {
    const auto rename = [](std::optional<std::string> operation, S state, std::int64_t ok, std::int64_t bad,
                           std::optional<std::string> reason) {
        const auto made = WorkspaceResultWording::renameSuccessToast(operation, state, ok, bad, reason);
        return made ? made->lines() : Lines{};
    };
    // The operation name decides between file and folder in both lines.
    EXPECT_EQ(rename("rename-folder", S::partial, 3, 1, "R"),
              (Lines{{"🎉", "3个文件夹重命名成功"}, {"🚫", "1个文件夹重命名失败（R）"}}));
    EXPECT_EQ(rename("rename-folder", S::succeeded, 3, 0, std::nullopt), (Lines{{"🎉", "文件夹命名成功"}}));
    // Nothing succeeded and nothing failed, so there is nothing to say. The cancelled state, the
    // creation operation and a missing operation give no toast either.
    EXPECT_EQ(rename("rename-file", S::failed, 0, 0, std::nullopt), Lines{});
    EXPECT_EQ(rename("rename-file", S::cancelled, 1, 0, std::nullopt), Lines{});
    EXPECT_EQ(rename("create", S::succeeded, 1, 0, std::nullopt), Lines{});
    EXPECT_EQ(rename(std::nullopt, S::succeeded, 1, 0, std::nullopt), Lines{});

    const auto attribute = [](WorkspaceFeature feature, std::optional<std::string> operation, S state, std::int64_t ok,
                              std::int64_t bad, std::optional<std::string> reason, std::int64_t notExecuted) {
        // The function takes the two counts before the state, while the lambda takes the state
        // first as the rename one does; the arguments are put in order here.
        const auto made =
            WorkspaceResultWording::attributeSuccessToast(feature, operation, ok, bad, state, reason, notExecuted);
        return made ? made->lines() : Lines{};
    };
    using F = WorkspaceFeature;
    EXPECT_EQ(attribute(F::fileAttributes, "attributes", S::succeeded, 2, 0, std::nullopt, 0), (Lines{{"🎉", "修改成功"}}));
    // A partial state without a failed or skipped item still reads as a plain success.
    EXPECT_EQ(attribute(F::folderAttributes, "attributes", S::partial, 2, 0, std::nullopt, 0), (Lines{{"🎉", "修改成功"}}));
    EXPECT_EQ(attribute(F::fileAttributes, "attributes", S::failed, 0, 0, std::nullopt, 2), (Lines{{"🚫", "2个文件未执行"}}));
    // In the failed state the failure line is the only one; the 4 items that were not executed are
    // not mentioned beside it.
    EXPECT_EQ(attribute(F::folderAttributes, "attributes", S::failed, 0, 1, "R", 4), (Lines{{"🚫", "1个文件夹修改失败（R）"}}));
    EXPECT_EQ(attribute(F::fileAttributes, "attributes", S::failed, 0, 0, std::nullopt, 0), Lines{});
    EXPECT_EQ(attribute(F::fileAttributes, "create", S::succeeded, 1, 0, std::nullopt, 0), Lines{});
    // The feature and the operation must both be about attributes. Either one alone gives no
    // toast.
    EXPECT_EQ(attribute(F::fileRename, "attributes", S::succeeded, 1, 0, std::nullopt, 0), Lines{});
    EXPECT_EQ(attribute(F::fileAttributes, "attributes", S::cancelled, 1, 0, std::nullopt, 0), Lines{});
}

// MARK: - A batch in flight

// Each edit below used to drop the binding of the running batch, so its answer was refused as
// not belonging to the current operation.
TEST(MainWorkspaceViewModelResultsInFlight, ARuleEditWhileTheBatchRunsIsRefusedAndTheResultLands) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    bench.runBatch(requestID(20));
    const auto rulesBefore = viewModel.ruleDraft();
    // The revision is part of the binding. If the refused edit moved it, the plan of the running
    // batch would no longer fit the list.
    const auto revisionBefore = viewModel.sourceRevision();

    auto draft = viewModel.ruleDraft();
    draft.customName = "改了";
    viewModel.setRuleDraft(draft);

    // The edit is dropped as a whole, and the user is told on the status line and with a notice.
    EXPECT_EQ(viewModel.ruleDraft(), rulesBefore);
    EXPECT_EQ(viewModel.sourceRevision(), revisionBefore);
    EXPECT_EQ(viewModel.operationStatus().message, "当前正在处理，请稍候");
    EXPECT_EQ(bench.notice(), "当前正在处理，请稍候");
    EXPECT_TRUE(viewModel.isBusy());

    // The result is accepted although the refusal has overwritten the status message in between.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(20), ResultEnvelopeStateV1::succeeded,
                                             {item(ids[0], I::committed, "a.txt"), item(ids[1], I::committed, "b.txt"),
                                              item(ids[2], I::committed, "c.txt")}));

    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::succeeded));
    EXPECT_EQ(bench.statuses(), std::vector<WorkspaceRowStatus>(3, WorkspaceRowStatus::succeeded()));
    EXPECT_FALSE(viewModel.isBusy());
    // Once it has landed, the rules can be edited again.
    viewModel.setRuleDraft(draft);
    EXPECT_EQ(viewModel.ruleDraft(), draft);
}

TEST(MainWorkspaceViewModelResultsInFlight, AnEditThatSlipsPastTheRefusalsCannotCostTheResult) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    bench.runBatch(requestID(21));

    // A destination chosen meanwhile drops the binding and moves the status line; a feature
    // switch after it is still refused.
    viewModel.applyProcessingDestinationDirectory(bench.fixture.makeFolder("elsewhere"));
    // Refused because the batch is still running, even though the binding has gone; the two are
    // tracked separately.
    viewModel.setSelectedFeature(WorkspaceFeature::folderRename);
    EXPECT_EQ(viewModel.selectedFeature(), WorkspaceFeature::fileRename);
    EXPECT_EQ(viewModel.operationStatus().message, "当前正在处理，无法切换功能");

    // The answer is recognised by the id of the running batch, so it reaches its rows without the
    // binding. Otherwise files would have been renamed while the list still showed the old names.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(21), ResultEnvelopeStateV1::partial,
                                             {item(ids[0], I::committed, "a.txt"), item(ids[1], I::failed, std::nullopt, "x"),
                                              item(ids[2], I::committed, "c.txt")}));

    EXPECT_EQ(bench.statuses(), (std::vector<WorkspaceRowStatus>{WorkspaceRowStatus::succeeded(),
                                                                 WorkspaceRowStatus::failed("x"),
                                                                 WorkspaceRowStatus::succeeded()}));
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::partial));
}

TEST(MainWorkspaceViewModelResultsInFlight, AHandOverWaitsForTheBatchAndItsRowsComeAfterTheResult) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    bench.runBatch(requestID(22));
    const std::string handedOver = bench.fixture.makeFile("later/new.txt");
    bool imported = false;

    // The files are accepted but held back. The callback tells when they have really been
    // imported.
    viewModel.imports().addURLsWithProgress({handedOver}, [&] { imported = true; });
    // An entry let through would run to its end here.
    ASSERT_TRUE(driveUntil(bench.fixture.harness, [&] { return !viewModel.imports().isImporting(); }));
    EXPECT_FALSE(imported);
    // The list must not grow while the batch runs, since its items were planned for exactly these
    // rows.
    EXPECT_EQ(bench.rowIDs(), ids);
    EXPECT_TRUE(viewModel.preview().activePlan());

    // Progress goes on as usual, so the waiting import does not disturb the status line.
    viewModel.results().applyProgress(progress(requestID(22), 3, 1, 1, 0));
    EXPECT_EQ(viewModel.operationStatus().message, "已处理 1/3");
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(22), ResultEnvelopeStateV1::succeeded,
                                             {item(ids[0], I::committed, "a.txt"), item(ids[1], I::committed, "b.txt"),
                                              item(ids[2], I::committed, "c.txt")}));
    EXPECT_EQ(viewModel.operationStatus().message, "全部 3 项处理成功");
    EXPECT_EQ(bench.statuses(), std::vector<WorkspaceRowStatus>(3, WorkspaceRowStatus::succeeded()));

    // The import starts by itself once the result has landed; nobody has to hand the files over
    // again.
    ASSERT_TRUE(driveUntil(bench.fixture.harness, [&] { return imported; }));
    ASSERT_EQ(viewModel.rows().size(), 4u);
    // The new file comes after the rows of the batch, which keep their positions.
    EXPECT_EQ(viewModel.rows()[3].sourceURL(), handedOver);
    EXPECT_EQ(viewModel.rows()[0].status, WorkspaceRowStatus::succeeded()); // the outcome stays on its rows
}

TEST(MainWorkspaceViewModelResultsInFlight, TheSynchronousImportAlsoWaitsAndThenRunsOnce) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    bench.runBatch(requestID(26));
    const std::string added = bench.fixture.makeFile("later/sync.txt");

    // This form of the import normally adds its files within the call, so the unchanged list below
    // shows that it was held back.
    viewModel.imports().addURLs({added});
    EXPECT_EQ(bench.rowIDs(), ids);

    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(26), ResultEnvelopeStateV1::succeeded,
                                             {item(ids[0], I::committed), item(ids[1], I::committed), item(ids[2], I::committed)}));
    // Runs everything that is waiting. A fourth row and not a fifth shows that the import was
    // carried out once.
    bench.fixture.harness.main->runAll();
    ASSERT_EQ(viewModel.rows().size(), 4u);
    EXPECT_EQ(viewModel.rows()[3].sourceURL(), added);
    EXPECT_FALSE(viewModel.imports().isImporting());
}

TEST(MainWorkspaceViewModelResultsInFlight, OtherAnswersWhileTheBatchRunsDisturbNothing) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    const auto ids = bench.rowIDs();
    bench.runBatch(requestID(23));
    const auto binding = viewModel.preview().activePlan();

    // A preview (a redo, say) is not bound over the running batch.
    const auto redo = workspaceResultsPartRequest(requestID(24));
    // The plan is valid and covers the same rows, so only the running batch stands in the way of
    // binding it.
    viewModel.results().applyPreview(redo, eligiblePlan(redo, ids), {});
    EXPECT_EQ(viewModel.preview().activePlan(), binding);
    // Neither an answer nor progress of another request touches it.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(24), ResultEnvelopeStateV1::succeeded, {item(ids[0], I::committed)}));
    viewModel.results().applyProgress(progress(requestID(24), 3, 3, 3, 0));
    // The foreign answer is refused with a message. Unlike without a running batch, the binding
    // and the running phase stay as they are.
    EXPECT_EQ(bench.notice(), "收到的结果不属于当前操作");
    EXPECT_EQ(viewModel.preview().activePlan(), binding);
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::running));
    EXPECT_EQ(viewModel.results().runningBatchRequestID(), requestID(23));

    // The batch's own answer is still accepted after all of these.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(23), ResultEnvelopeStateV1::succeeded,
                                             {item(ids[0], I::committed), item(ids[1], I::committed), item(ids[2], I::committed)}));
    EXPECT_EQ(viewModel.operationStatus().message, "全部 3 项处理成功");
}

TEST(MainWorkspaceViewModelResultsInFlight, RemovingSelectedRowsWaitsForTheBatch) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    bench.runBatch(requestID(25));
    viewModel.list().toggleSelection(bench.rowIDs()[0]);
    // Removing a row now would leave its item in the answer without a place to go.
    viewModel.list().removeSelected();
    EXPECT_EQ(viewModel.rows().size(), 3u);
    EXPECT_TRUE(viewModel.preview().activePlan());
}

TEST_F(CreationResults, AFailedExecutionFreesTheWorkbenchAndALateAnswerStillLands) {
    auto& viewModel = bench.viewModel();
    // Creation rows show as executing from the hand-over on, which is the state this test has to
    // lead them out of.
    EXPECT_EQ(bench.statuses(), std::vector<WorkspaceRowStatus>(3, WorkspaceRowStatus::executing()));
    ASSERT_TRUE(viewModel.isBusy());

    // A failure reported while the batch runs (a refused cancel, say) does not let it go; only
    // the failure of its own execution call does.
    viewModel.results().reportPermissionLimited("计划摘要已变化，已拒绝执行");
    EXPECT_TRUE(viewModel.isBusy());
    EXPECT_EQ(viewModel.results().runningBatchRequestID(), requestID(11));
    // An end reported for another request must not release this batch.
    viewModel.results().endRunningBatchWithoutAnswer(requestID(12));
    EXPECT_TRUE(viewModel.isBusy());
    // The call that was to execute the batch has failed, so no answer can be counted on and the
    // workbench must not stay busy waiting for one.
    viewModel.results().endRunningBatchWithoutAnswer(requestID(11));

    EXPECT_FALSE(viewModel.isBusy());
    EXPECT_FALSE(viewModel.results().runningBatchRequestID());
    // Nothing is known to have run.
    EXPECT_EQ(bench.statuses(), std::vector<WorkspaceRowStatus>(3, WorkspaceRowStatus::notStarted()));

    // If the answer arrives after all, it is still taken: the rows change from not started to
    // succeeded, because the folders do exist.
    viewModel.results().applyResult(workspaceResultsPartEnvelope(requestID(11), ResultEnvelopeStateV1::succeeded,
                                             {item("create-item-1", I::committed), item("create-item-2", I::committed),
                                              item("create-item-3", I::committed)}));
    EXPECT_EQ(bench.statuses(), std::vector<WorkspaceRowStatus>(3, WorkspaceRowStatus::succeeded()));
    EXPECT_EQ(viewModel.operationStatus().message, "全部 3 项处理成功");
}

TEST(MainWorkspaceViewModelResultsInFlight, ARuleEditWhileThePreviewRunsCannotLeaveAStalePlanToExecute) {
    Workbench bench;
    auto& viewModel = bench.viewModel();
    // The press asks for a plan that does not arrive during this test, so the edit meets a preview
    // under way and not yet a batch.
    viewModel.startPrimaryAction();
    const auto rulesBefore = viewModel.ruleDraft();
    auto draft = viewModel.ruleDraft();
    draft.customName = "改了";

    // If the edit were accepted, the plan made for the old rules would be executed as soon as it
    // was bound, with names the list no longer shows.
    viewModel.setRuleDraft(draft);

    // The plan on its way was made for the rules the list still shows.
    EXPECT_EQ(viewModel.ruleDraft(), rulesBefore);
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::previewing));
    EXPECT_EQ(bench.notice(), "当前正在处理，请稍候");
}

} // namespace
} // namespace Testing
} // namespace LQBatchRename
