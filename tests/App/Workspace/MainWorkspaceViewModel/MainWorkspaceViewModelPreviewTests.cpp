/*
 * Checks how a rule draft becomes preview names, how names typed by hand override them, and what
 * makes a bound plan invalid. For short lists setRuleDraft() has named the rows when it returns;
 * above a row threshold the work goes to threads, whose results come back through a main executor
 * that the tests drain by hand. Long-list tests compare the result with a reference view model
 * that gets no threads, so both routes must agree. Rows, status line and source revision are
 * shared by the view model's parts, and a later edit must replace work still under way. The
 * computation and its worker pool are also tested alone.
 */
#include "MainWorkspaceViewModelHarness.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceLocalPreviewComputation.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewWorkerPool.h"
#include "support/RecordingLogSink.h"
#include "support/RefusingWorkerThreadStarting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace LQBatchRename::Testing {
namespace {

using namespace std::chrono_literals;
using BatchRenameCore::RuleDate;
using MainWorkspaceViewModelPreviewPhase = WorkspaceOperationPhase::Case;
using Property = WorkspacePublishedProperty;

// Also tells the long-list tests that a refresh has ended, as it is written once the rows have
// their names.
constexpr std::string_view kPreviewUpdated = "规则预览已更新；生成操作计划后方可执行";

// Counts milliseconds from the start of 1970; a negative value is a date before it.
RuleDate date(std::int64_t milliseconds) { return RuleDate{std::chrono::milliseconds(milliseconds)}; }

// The one date given fills both date fields of the metadata; without it, the row has neither.
WorkspaceFileRow fileRow(std::string id, const std::string& path, bool isDirectory = false,
                         std::optional<RuleDate> created = std::nullopt) {
    return WorkspaceFileRow(std::move(id), WorkspaceFileImportMetadata{path, isDirectory, created, created});
}

WorkspaceFileRow withStatus(WorkspaceFileRow row, WorkspaceRowStatus status) {
    row.status = std::move(status);
    return row;
}

std::vector<std::string> mainWorkspaceViewModelPreviewPreviewNames(const MainWorkspaceViewModel& viewModel) {
    std::vector<std::string> names;
    for (const auto& row : viewModel.rows()) names.push_back(row.previewName);
    return names;
}

// Builds the smallest plan that can be bound. Request and plan share one id and one digest; the
// caller chooses just the revision the plan is bound to.
WorkspacePlanBinding boundPlan(std::int64_t revision) {
    using namespace BatchRenameCore;
    // The dereference relies on the text being a well-formed id.
    const auto requestID = *UUID::parse("11111111-1111-4111-8111-111111111111");
    const OperationRequestV1 request(requestID, OperationEntrypointV1::gui, "rename-file", {}, OperationModeV1::preview,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     DigestV1(std::string(64, 'a')));
    const BatchPlanV1 plan(requestID, DigestV1(std::string(64, 'a')), DigestV1(std::string(64, 'c')), {});
    return WorkspacePlanBinding(request, plan, revision);
}

// Numbering is switched off so that the inserted text is the whole change: 前 turns a.txt into
// 前a.txt.
WorkspaceRuleDraft insertDraft(std::string text) {
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = std::move(text);
    draft.sequenceEnabled = false;
    return draft;
}

// Leaves the tab at its default, which is the custom one. The name replaces the base name of each
// row, so 新 gives 新.txt for a.txt and b.txt alike.
WorkspaceRuleDraft customDraft(std::string name) {
    WorkspaceRuleDraft draft;
    draft.customName = std::move(name);
    draft.sequenceEnabled = false;
    return draft;
}

// Fills the phase, the message and a retry id with values that are not the defaults, so that a
// reset or an overwrite of any of them can be seen.
WorkspaceOperationStatus statusWithMessage(std::string message) {
    WorkspaceOperationStatus status;
    status.phase = WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::previewReady);
    status.message = std::move(message);
    status.retryEligibleItemIDs = {"a"};
    return status;
}

class PreviewTest : public ::testing::Test {
protected:
    // Declared before the view model so that it is built first and destroyed last; the view model
    // is made from it.
    MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel = harness.make();
};

// MARK: - Plan invalidation

TEST_F(PreviewTest, InvalidationWithoutABoundPlanLeavesRowsAndStatusLineAlone) {
    viewModel->setRows({withStatus(fileRow("a", "/x/a.txt"), WorkspaceRowStatus::previewReady())});
    viewModel->setOperationStatus(statusWithMessage("已生成"));
    // Created after the setup, so it hears just what the call under test publishes.
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->preview().invalidateAuthoritativePlan("规则已更改，请重新预览");

    // Without a bound plan the call publishes nothing at all, not even a status equal to the one
    // already there.
    EXPECT_TRUE(recorder.changes.empty());
    EXPECT_EQ(viewModel->rows()[0].status, WorkspaceRowStatus::previewReady());
    EXPECT_EQ(viewModel->operationStatus(), statusWithMessage("已生成"));
}

TEST_F(PreviewTest, InvalidationOfABoundPlanKeepsOutcomesAndReopensEveryOtherRow) {
    // Pairs of the status before and after. Failed, skipped, succeeded and cancelled are outcomes
    // and stay as they are, with their reason; the other five belonged to the dropped plan and go
    // back to awaiting a preview.
    const std::vector<std::pair<WorkspaceRowStatus, WorkspaceRowStatus>> cases{
        {WorkspaceRowStatus::failed("target-occupied"), WorkspaceRowStatus::failed("target-occupied")},
        {WorkspaceRowStatus::skipped(std::nullopt), WorkspaceRowStatus::skipped(std::nullopt)},
        {WorkspaceRowStatus::succeeded(), WorkspaceRowStatus::succeeded()},
        {WorkspaceRowStatus::cancelled(), WorkspaceRowStatus::cancelled()},
        {WorkspaceRowStatus::previewReady(), WorkspaceRowStatus::awaitingPreview()},
        {WorkspaceRowStatus::warning(), WorkspaceRowStatus::awaitingPreview()},
        {WorkspaceRowStatus::blocked(), WorkspaceRowStatus::awaitingPreview()},
        {WorkspaceRowStatus::executing(), WorkspaceRowStatus::awaitingPreview()},
        {WorkspaceRowStatus::notStarted(), WorkspaceRowStatus::awaitingPreview()},
    };
    std::vector<WorkspaceFileRow> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        rows.push_back(withStatus(fileRow(std::to_string(i), "/x/" + std::to_string(i) + ".txt"), cases[i].first));
    }
    viewModel->setRows(rows);
    viewModel->setOperationStatus(statusWithMessage("已生成"));
    // A new view model has source revision 0, so this plan belongs to the list as it stands.
    viewModel->preview().setActivePlan(boundPlan(0));

    viewModel->preview().invalidateAuthoritativePlan("设置已更改");

    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(viewModel->rows()[i].status, cases[i].second) << i;
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::editing));
    EXPECT_EQ(viewModel->operationStatus().message, "设置已更改");
    // The status set above carried the id "a". A retry offered for a dropped plan would refer to
    // work that no longer applies.
    EXPECT_TRUE(viewModel->operationStatus().retryEligibleItemIDs.empty());
}

// With no rows the phase becomes empty rather than editing, yet the message still gives the reason
// passed in.
TEST_F(PreviewTest, InvalidationOfABoundPlanOverAnEmptyListEmptiesThePhase) {
    viewModel->setOperationStatus(statusWithMessage("已生成"));
    viewModel->preview().setActivePlan(boundPlan(0));

    viewModel->preview().invalidateAuthoritativePlan("设置已更改");

    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::empty));
    EXPECT_EQ(viewModel->operationStatus().message, "设置已更改");
}

// MARK: - Local preview of every feature

TEST_F(PreviewTest, RefreshOfAnEmptyListResetsTheStatusLineInEveryFeature) {
    // Goes through all features, because each one builds its own status text for a list with rows;
    // for an empty list they must agree.
    for (const auto feature : BatchRenameCore::allCases<WorkspaceFeature>()) {
        viewModel->setSelectedFeature(feature);
        viewModel->setRows({});
        viewModel->setOperationStatus(statusWithMessage("已生成"));
        viewModel->preview().refreshLocalPreview();
        // Comparing with a default status shows that the retry id and the phase are reset too, not
        // just the message.
        EXPECT_EQ(viewModel->operationStatus(), WorkspaceOperationStatus{}) << rawValue(feature);
        EXPECT_EQ(viewModel->operationStatus().message, "添加文件或文件夹以开始");
    }
}

TEST_F(PreviewTest, RenameRefreshNamesEveryRowAndKeepsAnOutcomeOnlyWhileItsRowKeepsItsName) {
    // This row already shows the name the rule is about to give it, e新.txt, so the refresh leaves
    // its name unchanged and its failure must survive.
    auto unchanged = withStatus(fileRow("e", "/x/e.txt"), WorkspaceRowStatus::failed("io"));
    unchanged.previewName = "e新.txt";
    viewModel->setRows({withStatus(fileRow("a", "/x/a.txt"), WorkspaceRowStatus::succeeded()),
                        withStatus(fileRow("b", "/x/b.tar.gz"), WorkspaceRowStatus::previewReady()),
                        withStatus(fileRow("c", "/x/my.folder", true), WorkspaceRowStatus::failed("io")),
                        fileRow("d", "/x/README"), unchanged});
    viewModel->setOperationStatus(statusWithMessage("已生成"));

    // Inserting at the end means the end of the base name: b.tar.gz splits at its last dot and
    // becomes b.tar新.gz, while the folder my.folder is not split.
    viewModel->setRuleDraft([] {
        auto draft = insertDraft("新");
        draft.insertPosition = WorkspaceRulePosition::end;
        return draft;
    }());

    // A folder's whole name is its base name; a file keeps its last extension.
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel),
              (std::vector<std::string>{"a新.txt", "b.tar新.gz", "my.folder新", "README新", "e新.txt"}));
    // An outcome was for the name its row showed: a row given another name waits for a start.
    EXPECT_EQ(viewModel->rows()[0].status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_EQ(viewModel->rows()[1].status, WorkspaceRowStatus::awaitingPreview());
    // Even a failure is reopened, since the folder changed from my.folder to my.folder新.
    EXPECT_EQ(viewModel->rows()[2].status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_EQ(viewModel->rows()[4].status, WorkspaceRowStatus::failed("io"));
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::editing));
    EXPECT_EQ(viewModel->operationStatus().total, 5);
    EXPECT_EQ(viewModel->operationStatus().message, kPreviewUpdated);
}

// With a start of 8 and a width of 2 the three rows get 08, 09 and 10. The width pads short
// numbers.
TEST_F(PreviewTest, SequenceNumbersFollowTheRowsPositions) {
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt"), fileRow("c", "/x/c.txt")});
    auto draft = customDraft("报告");
    draft.sequenceEnabled = true;
    draft.sequencePosition = WorkspaceSequencePosition::end;
    draft.sequenceStart = 8;
    draft.sequenceWidth = 2;
    viewModel->setRuleDraft(draft);

    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"报告08.txt", "报告09.txt", "报告10.txt"}));
}

// Imported names are handed out by place in the list, one per row from the top; three names for
// five rows leave the last two with their own.
TEST_F(PreviewTest, ImportedNamesNameTheirRowsAndLaterRowsKeepTheirNames) {
    std::vector<WorkspaceFileRow> rows;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
        rows.push_back(fileRow(std::string(1, name[0]), std::string("/x/") + name));
    }
    viewModel->setRows(rows);
    // The manual names are set first, one on a row that gets an imported name and one on a row
    // that does not.
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("a", "手改.txt"));
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("e", "末行.txt"));

    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::importRule;
    // The numbers 2 to 4 are rows of the sheet. They play no part in the matching: the name from
    // sheet row 2 goes to the first listed file.
    draft.importedNames = {{2, "一", std::nullopt}, {3, "二", std::nullopt}, {4, "三", std::nullopt}};
    viewModel->setRuleDraft(draft);

    // Manual names do not count on the imported-names tab.
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"一.txt", "二.txt", "三.txt", "d.txt", "e.txt"}));

    viewModel->setRuleDraft(customDraft("新"));
    // The manual names were set aside on the imported-names tab, not deleted, so they override the
    // rule again on another tab.
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"手改.txt", "新.txt", "新.txt", "新.txt", "末行.txt"}));
}

TEST_F(PreviewTest, AnIncompleteDraftShowsManualOrOriginalNamesAndSaysWhatIsMissing) {
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt")});
    // A complete draft comes first, so row a shows 新.txt and its return to a.txt below is a real
    // change.
    viewModel->setRuleDraft(customDraft("新"));
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("b", "手改.txt"));
    auto status = viewModel->operationStatus();
    // A total that the two rows could not produce. If the refresh wrote the total for an
    // incomplete draft, it would turn into 2.
    status.total = 99;
    viewModel->setOperationStatus(status);

    // The trailing dot makes the custom name invalid, so no names are generated, and the status
    // line gives the reason in place of the usual text.
    viewModel->setRuleDraft(customDraft("结尾."));
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"a.txt", "手改.txt"}));
    EXPECT_EQ(viewModel->operationStatus().message, "文件名不能以英文点号“.”结尾");
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::editing));
    EXPECT_EQ(viewModel->operationStatus().total, 99); // left as it was

    // The tab without any names has no more precise reason to give, so the general request to
    // complete the rules is shown.
    WorkspaceRuleDraft noNames;
    noNames.selectedTab = WorkspaceRuleTab::importRule;
    viewModel->setRuleDraft(noNames);
    EXPECT_EQ(viewModel->operationStatus().message, "请完善规则");
}

// These features keep the file names; their refresh deals with the statuses and the message.
// Nothing is ticked at first, so the message asks for a time before it gives the count.
TEST_F(PreviewTest, AttributeFeaturesAskForATimeOrCountTheRows) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    std::vector<WorkspaceFileRow> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(fileRow(std::to_string(i), "/x/" + std::to_string(i) + ".txt"));
    rows[0].status = WorkspaceRowStatus::succeeded();
    rows[1].status = WorkspaceRowStatus::previewReady();
    viewModel->setRows(rows);
    viewModel->setOperationStatus(statusWithMessage("已生成"));

    viewModel->preview().refreshLocalPreview();
    EXPECT_EQ(viewModel->operationStatus().message, "请至少勾选一项要修改的时间");
    EXPECT_EQ(viewModel->operationStatus().total, 12);
    // As there is no new name here, an outcome stays, while a row that was ready for a plan waits
    // again.
    EXPECT_EQ(viewModel->rows()[0].status, WorkspaceRowStatus::succeeded());
    EXPECT_EQ(viewModel->rows()[1].status, WorkspaceRowStatus::awaitingPreview());

    auto draft = viewModel->attributeDraft();
    draft.changeModificationTime = true;
    // Bound to the current revision, so that it is the draft's change that drops the plan and not
    // an outdated revision.
    viewModel->preview().setActivePlan(boundPlan(viewModel->sourceRevision()));
    viewModel->setAttributeDraft(draft);
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
    EXPECT_EQ(viewModel->operationStatus().message, "已加载 12 项，确认时间后即可开始修改");
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::editing));
}

TEST_F(PreviewTest, ExtractionFeaturesCountTheRows) {
    viewModel->setSelectedFeature(WorkspaceFeature::folderExtraction);
    // Three folders, so the message and the total must both say 3.
    viewModel->setRows({fileRow("a", "/x/a", true), fileRow("b", "/x/b", true), fileRow("c", "/x/c", true)});
    viewModel->preview().refreshLocalPreview();
    EXPECT_EQ(viewModel->operationStatus().message, "已加载 3 项，确认提取设置后即可开始提取");
    EXPECT_EQ(viewModel->operationStatus().total, 3);
}

// MARK: - The rule draft's reaction

TEST_F(PreviewTest, ARuleEditDropsTheBoundPlanAndRenamesTheRowsAtOnce) {
    // The row is marked ready under a bound plan; the edit alone has to take both back, without a
    // separate call to invalidate or refresh.
    viewModel->setRows({withStatus(fileRow("a", "/x/a.txt"), WorkspaceRowStatus::previewReady())});
    viewModel->preview().setActivePlan(boundPlan(0));
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->setRuleDraft(insertDraft("前"));

    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), std::vector<std::string>{"前a.txt"});
    EXPECT_EQ(viewModel->rows()[0].status, WorkspaceRowStatus::awaitingPreview());
    // Rows are published as index ranges, never as a new list.
    for (const auto& change : recorder.changes) {
        // Each publication of rows is checked by its kind. A reset would make a view rebuild its
        // list at every keystroke.
        if (change.property == Property::rows) {
            EXPECT_NE(change.rows.kind, WorkspaceRowsChange::Kind::reset);
        }
    }
}

// The refused character must not cost the user the rest of the input, nor leave the rows named by
// the unscreened text.
TEST_F(PreviewTest, ATypedForbiddenCharacterPutsTheScreenedDraftInPlace) {
    viewModel->setRows({fileRow("a", "/x/a.txt")});
    viewModel->setRuleDraft(insertDraft("前"));
    ASSERT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), std::vector<std::string>{"前a.txt"});
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->setRuleDraft(insertDraft("前/"));

    // Only the refused character is taken out; the screened draft's own change refreshed the rows.
    EXPECT_EQ(viewModel->ruleDraft().insertText, "前");
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), std::vector<std::string>{"前a.txt"});
    EXPECT_EQ(viewModel->operationStatus().message, kPreviewUpdated);
    const auto properties = recorder.changedProperties();
    // Two changes of the draft are published: the text as typed, with the slash, and then the
    // screened one.
    EXPECT_EQ(std::count(properties.begin(), properties.end(), Property::ruleDraft), 2);
}

TEST_F(PreviewTest, TheRuleLogNotesATabSwitchOrAValidityFlipOnly) {
    // Must exist before the edits, since it records what is logged while it is alive.
    Fakes::ScopedRecordingLog log;
    viewModel->setRows({fileRow("a", "/x/a.txt")});

    // Four edits give three log lines. The first and the third switch tabs, the last turns a valid
    // name into one ending in a dot, and "a" to "ab" changes neither, so it is not noted.
    viewModel->setRuleDraft(insertDraft("a"));
    viewModel->setRuleDraft(insertDraft("ab"));
    viewModel->setRuleDraft(customDraft("好"));
    viewModel->setRuleDraft(customDraft("好."));

    EXPECT_EQ(log.messages("RenameRuleOperation"),
              (std::vector<std::string>{
                  "rule draft changed from=自定义 to=插入 valid=true manualOverrides=0 stateRevision=0",
                  "rule draft changed from=插入 to=自定义 valid=true manualOverrides=0 stateRevision=0",
                  "rule draft changed from=自定义 to=自定义 valid=false manualOverrides=0 stateRevision=0",
              }));
}

// The rule itself is valid; it is the finished names that are too long. With 252 letters before
// the 5 bytes of a.txt they reach 257 bytes, over the limit of 255.
TEST_F(PreviewTest, NewlyGeneratedNamesTheFileSystemRefusesClearTheInsertAndReplaceInputsOnce) {
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt"), fileRow("c", "/x/c.txt")});
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->setRuleDraft(insertDraft(std::string(252, 'x')));

    EXPECT_EQ(viewModel->ruleDraft().insertText, "");
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    const auto properties = recorder.changedProperties();
    // One change for the edit and one for the clearing, although three rows were refused; clearing
    // once per row would give four.
    EXPECT_EQ(std::count(properties.begin(), properties.end(), Property::ruleDraft), 2);
}

// The colon would be refused in a generated name. As "zz" occurs nowhere, the rule changes
// nothing, so the inputs must not be cleared because of a name the file already had.
TEST_F(PreviewTest, AnUnchangedNameThatTheFileSystemWouldRefuseIsNotTheRulesFault) {
    viewModel->setRows({fileRow("a", "/x/a:b.txt")});
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::replace;
    draft.replaceSource = "zz";
    draft.replaceReplacement = "yy";

    viewModel->setRuleDraft(draft);

    EXPECT_EQ(viewModel->ruleDraft().replaceSource, "zz");
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), std::vector<std::string>{"a:b.txt"});
    EXPECT_EQ(viewModel->operationStatus().message, kPreviewUpdated);
}

// MARK: - Coalesced refresh

TEST_F(PreviewTest, TwoScheduledRefreshesInOneTurnRunOneRefresh) {
    // The draft is set while the list is still empty, so the rows added next keep their own names
    // until a refresh runs.
    viewModel->setRuleDraft(insertDraft("前"));
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt")});
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->preview().scheduleLocalPreviewRefresh(viewModel->sourceRevision());
    viewModel->preview().scheduleLocalPreviewRefresh(viewModel->sourceRevision());
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"a.txt", "b.txt"})); // not yet
    // Runs the posted tasks; until this point the scheduled refreshes have done nothing.
    harness.main->runAll();

    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"前a.txt", "前b.txt"}));
    const auto properties = recorder.changedProperties();
    // A single publication shows that the second request joined the first.
    EXPECT_EQ(std::count(properties.begin(), properties.end(), Property::rows), 1);
}

// A scheduled refresh carries the revision it was asked for and does nothing when the list has
// moved on since.
TEST_F(PreviewTest, ARefreshScheduledForAnOlderRevisionIsDropped) {
    viewModel->setRuleDraft(insertDraft("前"));
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt")});

    viewModel->preview().scheduleLocalPreviewRefresh(viewModel->sourceRevision());
    // Raises the source revision from 0 to 1 while the refresh for 0 is still queued. Row b
    // keeping its own name below shows that this refresh was dropped.
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("a", "手改.txt"));
    harness.main->runAll();

    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"手改.txt", "b.txt"}));
}

// MARK: - Manual names

TEST_F(PreviewTest, AnAcceptedManualNameIsTrimmedShownAndRaisesTheRevision) {
    Fakes::ScopedRecordingLog log;
    viewModel->setRows({withStatus(fileRow("a", "/x/a.txt"), WorkspaceRowStatus::succeeded()), fileRow("b", "/x/b.txt")});
    viewModel->preview().setActivePlan(boundPlan(0));
    // Text still being typed for the same row; accepting a name has to discard it, or a later
    // flush would overwrite the accepted one.
    viewModel->preview().notePendingManualPreviewBaseName("a", "typed");

    // Spaces at the start and the line break at the end are cut before the name is checked, stored
    // and shown.
    EXPECT_TRUE(viewModel->preview().updateManualPreviewName("a", "  新名.txt \n"));

    EXPECT_EQ(viewModel->preview().manualPreviewName("a"), "新名.txt");
    EXPECT_EQ(viewModel->preview().manualPreviewOverrideCount(), 1);
    EXPECT_TRUE(viewModel->preview().pendingManualPreviewBaseNames().empty());
    EXPECT_EQ(viewModel->rows()[0].previewName, "新名.txt");
    EXPECT_EQ(viewModel->rows()[0].status, WorkspaceRowStatus::awaitingPreview());
    // The revision rises because a manual name changes what a plan would do, so work prepared for
    // revision 0 no longer fits.
    EXPECT_EQ(viewModel->sourceRevision(), 1);
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::editing));
    EXPECT_EQ(viewModel->operationStatus().message, "已更新「a.txt」的新文件名，请重新预览");
    EXPECT_TRUE(log.anyMessageContains("manual name override committed item="));
    // The log gives revision 0 although sourceRevision() is now 1.
    EXPECT_TRUE(log.anyMessageContains("overrideCount=1 stateRevision=0"));

    // The same name again, or the name the row already shows, changes nothing.
    EXPECT_TRUE(viewModel->preview().updateManualPreviewName("a", "新名.txt"));
    EXPECT_TRUE(viewModel->preview().updateManualPreviewName("b", "b.txt"));
    EXPECT_EQ(viewModel->sourceRevision(), 1);
    // Accepting the name a row already shows returns true but records no override, so row b goes
    // on following the rules.
    EXPECT_FALSE(viewModel->preview().manualPreviewName("b").has_value());
    // An id that is not in the list is refused, with no change to any row.
    EXPECT_FALSE(viewModel->preview().updateManualPreviewName("missing", "x.txt"));
}

struct RefusedName {
    // Ends the generated test name, so it must be unique and free of spaces or punctuation.
    const char* label;
    std::string name;
    // The word in the log line. It tells a blank name from an invalid one, while the message tells
    // the user the exact rule that was broken.
    std::string reason;
    std::string message;
};

// Takes the parameter through the interface class, because the fixture already derives from
// testing::Test and TestWithParam would add that base a second time.
class ManualNameRefusal : public PreviewTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(ManualNameRefusal, LeavesTheRowAndSaysWhy) {
    Fakes::ScopedRecordingLog log;
    viewModel->setRows({fileRow("a", "/x/a.txt")});
    viewModel->setOperationStatus(statusWithMessage("已生成"));

    EXPECT_FALSE(viewModel->preview().updateManualPreviewName("a", GetParam().name));

    EXPECT_EQ(viewModel->rows()[0].previewName, "a.txt");
    EXPECT_FALSE(viewModel->preview().manualPreviewName("a").has_value());
    // A refusal must not raise the revision, as nothing that a plan depends on has changed.
    EXPECT_EQ(viewModel->sourceRevision(), 0);
    EXPECT_EQ(viewModel->operationStatus().message, GetParam().message);
    // The notice gives this name's own reason.
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
    EXPECT_EQ(viewModel->notices().filenameValidationNoticeMessage(), GetParam().message);
    // The message is replaced but the phase is not: a refused name leaves an existing preview
    // valid.
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::previewReady));
    EXPECT_TRUE(log.anyMessageContains("manual name override rejected item="));
    EXPECT_TRUE(log.anyMessageContains(" reason=" + GetParam().reason + " stateRevision=0"));
}

// A lone dot both begins and ends with one and gets the message about the beginning. TooLong has
// 252 + 4 = 256 bytes, one more than allowed. The limit counts bytes, so a name in Chinese reaches
// it with far fewer characters.
INSTANTIATE_TEST_SUITE_P(
    Names, ManualNameRefusal,
    ::testing::Values(RefusedName{"Blank", "  \n", "empty", "文件名不能为空"},
                      RefusedName{"Dot", ".", "invalid-name", "文件名不能以英文点号“.”开头"},
                      RefusedName{"TwoDots", "..", "invalid-name", "文件名不能以英文点号“.”开头"},
                      RefusedName{"Slash", "a/b.txt", "invalid-name", "文件名不能包含下列任意字符：\n\\/|\"*:?<>"},
                      RefusedName{"Backslash", "a\\b.txt", "invalid-name", "文件名不能包含下列任意字符：\n\\/|\"*:?<>"},
                      RefusedName{"TrailingDot", "a.", "invalid-name", "文件名不能以英文点号“.”结尾"},
                      RefusedName{"TooLong", std::string(252, 'n') + ".txt", "invalid-name",
                                  "文件名过长：最多 255 个字节（一个汉字占 3 个字节），请缩短后再确认"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PreviewTest, ANameOf255BytesIsAccepted) {
    viewModel->setRows({fileRow("a", "/x/a.txt")});
    // The extension counts towards the limit: 251 + 4 = 255 bytes, the longest name accepted.
    EXPECT_TRUE(viewModel->preview().updateManualPreviewName("a", std::string(251, 'n') + ".txt"));
}

TEST_F(PreviewTest, ABaseNameKeepsTheExtensionTheRowShows) {
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("d", "/x/my.folder", true)});
    viewModel->setRuleDraft([] {
        auto draft = insertDraft("md");
        // The rule changes the extension too, so the row shows mda.md. That makes the extension on
        // show differ from the file's own .txt.
        draft.appliesToExtension = true;
        draft.extensionEditMode = WorkspaceExtensionEditMode::custom;
        draft.extensionCustomName = "md";
        return draft;
    }());
    ASSERT_EQ(viewModel->rows()[0].previewName, "mda.md");

    // The text is trimmed and joined to the extension on show, giving 报告.md and not 报告.txt.
    EXPECT_TRUE(viewModel->preview().updateManualPreviewBaseName("a", " 报告 "));
    // A folder has no extension, so the dot in new.name is part of the name and nothing is added
    // to it.
    EXPECT_TRUE(viewModel->preview().updateManualPreviewBaseName("d", "new.name"));
    // Blank text is refused before an extension is added; otherwise the result would be a bare
    // .md.
    EXPECT_FALSE(viewModel->preview().updateManualPreviewBaseName("a", " "));
    EXPECT_FALSE(viewModel->preview().updateManualPreviewBaseName("missing", "x"));

    EXPECT_EQ(viewModel->preview().manualPreviewName("a"), "报告.md");
    EXPECT_EQ(viewModel->preview().manualPreviewName("d"), "new.name");
}

TEST(ManualPreviewNameComponents, SplitsAFilesLastExtensionOnly) {
    using Components = WorkspacePreviewPart::ManualPreviewNameComponents;
    // Only the last dot splits, and the extension keeps that dot, so the two parts joined give the
    // name again.
    EXPECT_EQ(WorkspacePreviewPart::manualPreviewNameComponents("a.tar.gz", false), (Components{"a.tar", ".gz"}));
    EXPECT_EQ(WorkspacePreviewPart::manualPreviewNameComponents("README", false), (Components{"README", ""}));
    // A dot at the very start marks a hidden file, not an extension, so the name stays whole.
    EXPECT_EQ(WorkspacePreviewPart::manualPreviewNameComponents(".profile", false), (Components{".profile", ""}));
    // Nothing follows the dot, so there is no extension and the dot stays in the base name.
    EXPECT_EQ(WorkspacePreviewPart::manualPreviewNameComponents("a.", false), (Components{"a.", ""}));
    // For a folder the flag alone decides: the same text as a file would split into my and
    // .folder.
    EXPECT_EQ(WorkspacePreviewPart::manualPreviewNameComponents("my.folder", true), (Components{"my.folder", ""}));
}

TEST_F(PreviewTest, PendingBaseNamesAreCommittedByTheFlushAndThenForgotten) {
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt"), fileRow("c", "/x/c.txt")});
    viewModel->preview().notePendingManualPreviewBaseName("a", "first");
    // The later text replaces the earlier one for the same row, so the flush commits one name for
    // a, not two.
    viewModel->preview().notePendingManualPreviewBaseName("a", "一");
    viewModel->preview().notePendingManualPreviewBaseName("b", "二");
    viewModel->preview().notePendingManualPreviewBaseName("c", "三");
    // Discarding drops the pending text without committing it, so row c must keep c.txt.
    viewModel->preview().discardPendingManualPreviewBaseName("c");

    viewModel->preview().flushPendingManualPreviewEdits();

    EXPECT_TRUE(viewModel->preview().pendingManualPreviewBaseNames().empty());
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), (std::vector<std::string>{"一.txt", "二.txt", "c.txt"}));
    // Two names are committed and each raises the revision by one. A commit of "first" or of the
    // discarded text would have made it 3.
    EXPECT_EQ(viewModel->sourceRevision(), 2);
}

TEST_F(PreviewTest, RestoringTheOriginalNameDropsTheManualName) {
    Fakes::ScopedRecordingLog log;
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt")});
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("a", "手改.txt"));
    viewModel->preview().notePendingManualPreviewBaseName("b", "typed");
    // The manual name has already raised the revision to 1, so the plan is bound to that.
    viewModel->preview().setActivePlan(boundPlan(1));

    EXPECT_TRUE(viewModel->preview().restoreOriginalPreviewName("a"));
    EXPECT_EQ(viewModel->rows()[0].previewName, "a.txt");
    EXPECT_FALSE(viewModel->preview().manualPreviewName("a").has_value());
    // Dropping the manual name changes what a plan would do, so the revision rises again.
    EXPECT_EQ(viewModel->sourceRevision(), 2);
    EXPECT_FALSE(viewModel->preview().activePlan().has_value());
    EXPECT_EQ(viewModel->operationStatus().message, "新文件名为空，已恢复原文件名");
    EXPECT_TRUE(log.anyMessageContains(
        "manual name overrides cleared count=1 reason=empty-name-restored-original stateRevision=1"));

    // A row that shows its own name and has no manual name: only its pending text goes.
    EXPECT_TRUE(viewModel->preview().restoreOriginalPreviewName("b"));
    EXPECT_TRUE(viewModel->preview().pendingManualPreviewBaseNames().empty());
    // Pending text is not part of the state a plan is made from, so discarding it leaves the
    // revision at 2.
    EXPECT_EQ(viewModel->sourceRevision(), 2);
    EXPECT_FALSE(viewModel->preview().restoreOriginalPreviewName("missing"));
}

// MARK: - Long lists: names computed on worker threads

// Queues like the manual executor and tells a waiting test when a worker posts.
class SignallingMainExecutor final : public MainExecutor {
public:
    explicit SignallingMainExecutor(std::shared_ptr<Fakes::ManualMainExecutor> inner) : m_inner(std::move(inner)) {}
    void post(Task task) override {
        // The task is queued before the count goes up, so a waiter that sees the new count finds
        // the task in the queue.
        m_inner->post(std::move(task));
        {
            std::scoped_lock lock(m_mutex);
            ++m_posts;
        }
        // Called after the lock is released, so that a woken thread does not at once block on it.
        m_posted.notify_all();
    }
    // Delayed tasks are passed on without being counted, so they do not wake drainUntil().
    void postAfter(std::chrono::milliseconds delay, Task task) override { m_inner->postAfter(delay, std::move(task)); }

    // Runs the queue until `done` holds, waiting for the workers' posts in between; false when
    // nothing was posted for a minute.
    bool drainUntil(const std::function<bool()>& done) {
        for (;;) {
            std::size_t seen = 0;
            {
                std::scoped_lock lock(m_mutex);
                // The count is read before the queue is run. A post that arrives during or after
                // the run then differs from the value seen, and the wait ends at once; reading it
                // later could miss that post and wait in vain.
                seen = m_posts;
            }
            m_inner->runAll();
            if (done()) return true;
            std::unique_lock lock(m_mutex);
            // The comparison also keeps a spurious wake-up from ending the wait. The lock must be
            // held here because the predicate reads the counter.
            if (!m_posted.wait_for(lock, 60s, [&] { return m_posts != seen; })) return false;
        }
    }

private:
    // Shared with the harness, so harness.main->runAll() and a post to harness.main work on the
    // same queue.
    std::shared_ptr<Fakes::ManualMainExecutor> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_posted;
    // Guarded by the mutex. It is compared for being different and its size has no meaning.
    std::size_t m_posts = 0;
};

// Names of many kinds: Chinese and Latin, several extensions, none, hidden when asked, folders,
// dates before and after 1970, and some rows with outcomes of earlier work.
std::vector<WorkspaceFileRow> variedRows(std::size_t count, bool withHiddenNames = false) {
    // Six stems and five extensions have no common factor, so the pairs repeat after 30 rows. The
    // last stem is empty, which gives names that start with a digit: row 5 is 5.txt and row 1 is
    // IMG_1.JPG.
    static const std::vector<std::string> stems{"会议纪要 第", "IMG_", "Quarterly report ", "旅行照片-", "data.v", ""};
    static const std::vector<std::string> extensions{".txt", ".JPG", ".tar.gz", "", ".docx"};
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        std::string name = stems[i % stems.size()] + n + extensions[i % extensions.size()];
        // Row 5 becomes .5.txt, then rows 216, 427 and so on. The dot in front survives an
        // insertion after two characters.
        if (withHiddenNames && i % 211 == 5) name = "." + name; // a generated name the file system refuses
        // Rows 0, 13, 26 and so on are folders, some with a dot in their names, which must not be
        // split.
        const bool folder = i % 13 == 0;
        // One day per row around row 1,500, with 86,400,000 ms to the day: row 1,499 lies in 1969
        // and row 1,501 in 1970. Each seventh row has no date. The cast comes before the
        // subtraction because an unsigned difference would wrap for rows below 1,500.
        const std::optional<RuleDate> created =
            i % 7 == 0 ? std::nullopt : std::optional(date((static_cast<std::int64_t>(i) - 1500) * 86'400'000LL + 1));
        auto row = fileRow("row-" + n, "/data/" + name, folder, created);
        // Scatters outcomes through the list, such as succeeded on row 3 and failed on row 4, so
        // that a comparison of whole rows covers what a refresh does to statuses as well.
        if (i % 101 == 3) row.status = WorkspaceRowStatus::succeeded();
        if (i % 103 == 4) row.status = WorkspaceRowStatus::failed("io");
        rows.push_back(std::move(row));
    }
    return rows;
}

// Combines several rules so that one draft passes through many stages: insertion after two
// characters, a number of width 5 at the end, pinyin, a capital first letter and .JPG to .jpeg. As
// the number follows the row's place, a row computed at the wrong place gets a visibly wrong name.
WorkspaceRuleDraft fourRuleDraft(std::string insertText) {
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = std::move(insertText);
    draft.insertPosition = WorkspaceRulePosition::custom;
    draft.insertPositionOffset = 2;
    draft.sequenceEnabled = true;
    draft.sequencePosition = WorkspaceSequencePosition::end;
    draft.sequenceWidth = 5;
    draft.pinyinMode = WorkspacePinyinMode::pinyin;
    draft.wordCase = WorkspaceWordCase::uppercaseFirst;
    draft.appliesToExtension = true;
    draft.extensionEditMode = WorkspaceExtensionEditMode::replace;
    draft.extensionFind = "JPG";
    draft.extensionReplacement = "jpeg";
    return draft;
}

class BackgroundPreviewTest : public ::testing::Test {
protected:
    // Builds a view model on the harness's environment with two parts exchanged: the executor that
    // can be waited for, and the source of threads the test chose.
    std::unique_ptr<MainWorkspaceViewModel> make(std::shared_ptr<BatchRenameCore::WorkerThreadStarting> threads) {
        auto environment = harness.environment();
        environment.mainExecutor = executor;
        environment.workerThreads = std::move(threads);
        return std::make_unique<MainWorkspaceViewModel>(BatchRenameCore::RulePipelineProcessor(),
                                                        harness.recordingActions(),
                                                        BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr,
                                                        std::nullopt, environment);
    }
    // Without threads every refresh names the rows before it returns, on the calling thread.
    std::unique_ptr<MainWorkspaceViewModel> makeWithoutThreads() {
        auto refusing = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
        // Set far higher than a view model would ask for, so no later request in the test gets a
        // thread.
        refusing->refuseNext(1'000);
        return make(refusing);
    }
    bool drainUntilPreviewed(MainWorkspaceViewModel& viewModel) {
        // Both conditions are needed. The message may be left over from an earlier refresh while
        // new work is running, and work may also end without a finished preview. Some tests set
        // another message first, so that an old one cannot end the wait.
        return executor->drainUntil([&] {
            return !viewModel.preview().isLocalPreviewUnderWay() && viewModel.operationStatus().message == kPreviewUpdated;
        });
    }

    MainWorkspaceViewModelHarness harness;
    // Wraps the harness's executor, so it has to be declared after the harness.
    std::shared_ptr<SignallingMainExecutor> executor = std::make_shared<SignallingMainExecutor>(harness.main);
    // Far enough above the threshold that the list still counts as long after a row is removed,
    // and that the row positions used by the tests exist.
    const std::size_t count = WorkspacePreviewPart::backgroundLocalPreviewRowThreshold + 7'000;
};

TEST_F(BackgroundPreviewTest, NamesComputedOnWorkersMatchTheOneThreadRefresh) {
    auto reference = makeWithoutThreads();
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    for (auto* model : {reference.get(), viewModel.get()}) {
        model->setRows(variedRows(count));
        // Set before the rule edit on both view models, so the workers must also respect a manual
        // name.
        ASSERT_TRUE(model->preview().updateManualPreviewName("row-10", "手改.txt"));
        model->setOperationStatus(statusWithMessage("已生成"));
    }
    PublishedChangeRecorder recorder(*viewModel);

    // Finished when the call returns, as this one has no threads; the same call on the other view
    // model just starts the work.
    reference->setRuleDraft(fourRuleDraft("新_"));
    viewModel->setRuleDraft(fourRuleDraft("新_"));
    // The edit returned before the rows changed.
    EXPECT_EQ(viewModel->rows()[1].previewName, viewModel->rows()[1].originalName);
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));

    EXPECT_EQ(viewModel->rows(), reference->rows());
    EXPECT_EQ(viewModel->rows()[10].previewName, "手改.txt");
    EXPECT_EQ(viewModel->operationStatus(), reference->operationStatus());
    // Applied in slices, one after the other, each naming its own rows.
    std::size_t covered = 0;
    int slices = 0;
    for (const auto& change : recorder.changes) {
        if (change.property != Property::rows || change.phase != WorkspaceChangePhase::didChange) continue;
        EXPECT_EQ(change.rows.kind, WorkspaceRowsChange::Kind::updated);
        // Each slice has to start where the one before ended, so there is neither a gap nor an
        // overlap.
        EXPECT_EQ(change.rows.first, covered);
        covered += change.rows.count;
        ++slices;
    }
    EXPECT_EQ(covered, count);
    // A single slice would hold up the main thread for the whole list, which is what the slicing
    // avoids.
    EXPECT_GT(slices, 1);
}

TEST_F(BackgroundPreviewTest, ALaterEditTakesThePlaceOfOneStillBeingComputed) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));

    // Nothing is drained between the two edits, so the work for the first is still open when the
    // second arrives.
    viewModel->setRuleDraft(fourRuleDraft("一"));
    viewModel->setRuleDraft(fourRuleDraft("二"));
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));

    auto reference = makeWithoutThreads();
    reference->setRows(variedRows(count));
    reference->setRuleDraft(fourRuleDraft("二"));
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
}

TEST_F(BackgroundPreviewTest, AKeystrokeBetweenTwoSlicesLeavesNoRowWithTheEarlierName) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    // The second keystroke lands right after the first slice of the first one's names is shown.
    int slicesOfTheFirst = 0;
    // Hears each slice as it is shown and places the second edit exactly between two of them.
    auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        if (change.property != Property::rows || change.phase != WorkspaceChangePhase::didChange) return;
        // The counter goes up only while the draft still holds the first text. It therefore counts
        // the slices of the first keystroke, and just the first of them posts the edit.
        if (viewModel->ruleDraft().insertText != "一" || slicesOfTheFirst++ > 0) return;
        // Posted instead of called: the edit then runs after the current slice's task has ended
        // and not in the middle of its notification.
        harness.main->post([&] { viewModel->setRuleDraft(fourRuleDraft("二")); });
    });

    viewModel->setRuleDraft(fourRuleDraft("一"));
    ASSERT_TRUE(executor->drainUntil([&] {
        // The text is checked as well, since the wait must not end before the posted edit has been
        // made.
        return viewModel->ruleDraft().insertText == "二" && !viewModel->preview().isLocalPreviewUnderWay() &&
               viewModel->operationStatus().message == kPreviewUpdated;
    }));
    ASSERT_EQ(slicesOfTheFirst, 1); // the first keystroke's names stopped after one slice

    auto reference = makeWithoutThreads();
    reference->setRows(variedRows(count));
    reference->setRuleDraft(fourRuleDraft("二"));
    // Every row, those of the slice shown for the first keystroke included, has the second's name.
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
}

TEST_F(BackgroundPreviewTest, TheRowsOnScreenAreShownFirstAndEveryRowEndsNamedOnce) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    // Well inside the list, so that slices starting at row 0 would not reach these rows first by
    // chance.
    const std::size_t onScreen = 5'000;
    // Takes the first row and a number of rows, here 5,000 to 5,019.
    viewModel->preview().setVisibleRowRange(onScreen, 20);
    auto reference = makeWithoutThreads();
    reference->setRows(variedRows(count));
    reference->setRuleDraft(fourRuleDraft("新_"));
    // What the rows on screen show when the first names are published.
    std::vector<std::string> firstShown;
    PublishedChangeRecorder recorder(*viewModel);
    auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        if (change.property != Property::rows || change.phase != WorkspaceChangePhase::didChange) return;
        // Looks at the first publication alone; by the later ones these rows would have their
        // names in any case.
        if (!firstShown.empty()) return;
        for (std::size_t i = onScreen; i < onScreen + 20; ++i) firstShown.push_back(viewModel->rows()[i].previewName);
        // The list is not said to be previewed while rows still wait for their names.
        EXPECT_NE(viewModel->operationStatus().message, kPreviewUpdated);
    });

    viewModel->setRuleDraft(fourRuleDraft("新_"));
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));

    const auto expected = mainWorkspaceViewModelPreviewPreviewNames(*reference);
    EXPECT_EQ(firstShown, std::vector<std::string>(expected.begin() + onScreen, expected.begin() + onScreen + 20));
    // Every row, numbered by its place in the whole list, ends with the one-thread refresh's name.
    EXPECT_EQ(viewModel->rows(), reference->rows());
    EXPECT_EQ(viewModel->operationStatus(), reference->operationStatus());
    // The first publication is the rows on screen; the others name each remaining row once.
    std::vector<int> named(count, 0);
    bool first = true;
    for (const auto& change : recorder.changes) {
        if (change.property != Property::rows || change.phase != WorkspaceChangePhase::didChange) continue;
        if (first) {
            EXPECT_EQ(change.rows.first, onScreen);
            EXPECT_EQ(change.rows.count, 20u);
            first = false;
        }
        // Marks the published range, whose end is exclusive.
        for (std::size_t i = change.rows.first; i < change.rows.first + change.rows.count; ++i) ++named[i];
    }
    EXPECT_EQ(std::count(named.begin(), named.end(), 1), static_cast<std::ptrdiff_t>(count));
}

TEST_F(BackgroundPreviewTest, TheRowsOnScreenShowTheirNamesAsTheEditIsMadeWhileTheWorkersHaveTheRest) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    const std::size_t onScreen = 6'000;
    viewModel->preview().setVisibleRowRange(onScreen, 25);
    auto reference = makeWithoutThreads();
    reference->setRows(variedRows(count));
    // The first edit meets rows whose rule inputs nobody copied yet; the second, the inputs kept
    // from the first.
    for (const std::string text : {"一_", "二_"}) {
        SCOPED_TRACE(text);
        reference->setRuleDraft(fourRuleDraft(text));
        const auto expected = mainWorkspaceViewModelPreviewPreviewNames(*reference);
        // Row 1 is outside the visible range. In the second round it shows a name made with 一_, so
        // the check below compares with that and not with the original name.
        const std::string offScreenBefore = viewModel->rows()[1].previewName;

        viewModel->setRuleDraft(fourRuleDraft(text));
        // Named, and numbered by their places in the whole list, before any worker's turn came.
        for (std::size_t i = onScreen; i < onScreen + 25; ++i) EXPECT_EQ(viewModel->rows()[i].previewName, expected[i]);
        // The rest of the list must not be named by the edit itself, or the keystroke would take
        // as long as the whole refresh.
        EXPECT_EQ(viewModel->rows()[1].previewName, offScreenBefore);
        // In the second round the message is still that of the first, so it is the check for work
        // under way that makes this wait.
        ASSERT_TRUE(drainUntilPreviewed(*viewModel));
        EXPECT_EQ(viewModel->rows(), reference->rows());
    }
}

TEST_F(BackgroundPreviewTest, AKeystrokeRightAfterTheRowsOnScreenAreShownLeavesNoRowWithTheEarlierName) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    // The visible rows start at row 0, where the first ordinary slice would start too, so skipping
    // them a second time has to work at the very start.
    viewModel->preview().setVisibleRowRange(0, 30);
    int publicationsOfTheFirst = 0;
    auto token = viewModel->observe([&](const WorkspacePropertyChange& change) {
        if (change.property != Property::rows || change.phase != WorkspaceChangePhase::didChange) return;
        // As in the test between two slices, the first publication made for the first text posts
        // the second edit; here that publication is the visible rows.
        if (viewModel->ruleDraft().insertText != "一" || publicationsOfTheFirst++ > 0) return;
        harness.main->post([&] { viewModel->setRuleDraft(fourRuleDraft("二")); });
    });

    viewModel->setRuleDraft(fourRuleDraft("一"));
    ASSERT_TRUE(executor->drainUntil([&] {
        return viewModel->ruleDraft().insertText == "二" && !viewModel->preview().isLocalPreviewUnderWay() &&
               viewModel->operationStatus().message == kPreviewUpdated;
    }));
    ASSERT_EQ(publicationsOfTheFirst, 1); // only the rows on screen showed the first keystroke's names

    auto reference = makeWithoutThreads();
    reference->setRows(variedRows(count));
    reference->setRuleDraft(fourRuleDraft("二"));
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
}

TEST_F(BackgroundPreviewTest, AManualNameTypedMeanwhileIsKeptAndTheRowsAreNamedForTheNewRevision) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));

    viewModel->setRuleDraft(fourRuleDraft("新"));
    // Raises the source revision while the workers still compute for the earlier one. Their names
    // must not be shown as they are, or row 5 would lose the name just typed.
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("row-5", "手改.txt"));
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));

    auto reference = makeWithoutThreads();
    reference->setRows(variedRows(count));
    // The reference gets the manual name before the rule, the other way round; the result must not
    // depend on that order.
    ASSERT_TRUE(reference->preview().updateManualPreviewName("row-5", "手改.txt"));
    reference->setRuleDraft(fourRuleDraft("新"));
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
    EXPECT_EQ(viewModel->rows()[5].previewName, "手改.txt");
}

TEST_F(BackgroundPreviewTest, RefusedGeneratedNamesClearTheInsertTextAsInTheOneThreadRefresh) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    auto reference = makeWithoutThreads();
    for (auto* model : {reference.get(), viewModel.get()}) {
        // Includes rows such as .5.txt. The insertion goes in after two characters, so the
        // generated name still begins with the dot and is refused.
        model->setRows(variedRows(count, true));
        model->setRuleDraft(fourRuleDraft("新"));
    }
    // The names without the insert text still start with a dot: the status line says so.
    ASSERT_TRUE(executor->drainUntil([&] {
        // Waits for the emptied insert text instead of the usual message, which never comes here:
        // the refresh that follows is refused as well.
        return !viewModel->preview().isLocalPreviewUnderWay() && viewModel->ruleDraft().insertText.empty();
    }));

    EXPECT_EQ(viewModel->operationStatus().message, "文件名不能以英文点号“.”开头");
    EXPECT_EQ(viewModel->operationStatus(), reference->operationStatus());
    EXPECT_EQ(viewModel->ruleDraft(), reference->ruleDraft());
    EXPECT_EQ(viewModel->rows(), reference->rows());
}

TEST_F(BackgroundPreviewTest, ARowMovedOnDiskSinceTheLastEditIsReadAgain) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    viewModel->setRuleDraft(fourRuleDraft("一"));
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));
    // A committed rename moves a row to its new name in place.
    viewModel->editRows({WorkspaceRowsChange::Kind::updated, 7, 1}, [](std::vector<WorkspaceFileRow>& rows) {
        // Changes the row in place under the same id, so inputs copied for the first edit no
        // longer fit it.
        rows[7].applyCommittedLocation("/data/改名后.txt");
    });
    // Replaces the message of the first refresh, so that the wait below cannot end on it.
    viewModel->setOperationStatus(statusWithMessage("已生成"));

    viewModel->setRuleDraft(fourRuleDraft("二"));
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));

    auto reference = makeWithoutThreads();
    // The reference starts from the rows as they now are, with the moved one among them.
    reference->setRows(viewModel->rows());
    reference->setRuleDraft(fourRuleDraft("二"));
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
    // "改名后" with "二" inserted after two characters, in pinyin, the first letter upper-cased,
    // numbered 8 at the end.
    EXPECT_EQ(viewModel->rows()[7].previewName, "Gaimingerhou00008.txt");
}

// The first edit over a list copies the rows' rule inputs on the workers, while the main thread goes
// on; a row that changes meanwhile stops the copy, and the rows are named as they are now. This test
// runs across threads.
TEST_F(BackgroundPreviewTest, ARowChangedWhileTheWorkersCopyTheRowsIsNamedAsItIsNow) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    viewModel->setRuleDraft(fourRuleDraft("一"));
    // Makes sure that the row is changed while the work is still open; otherwise the test would
    // pass without covering the case.
    EXPECT_TRUE(viewModel->preview().isLocalPreviewUnderWay());
    viewModel->editRows({WorkspaceRowsChange::Kind::updated, 7, 1}, [](std::vector<WorkspaceFileRow>& rows) {
        rows[7].applyCommittedLocation("/data/改名后.txt");
    });
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));

    auto reference = makeWithoutThreads();
    reference->setRows(viewModel->rows());
    reference->setRuleDraft(fourRuleDraft("一"));
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
    // 改名后 with 一 after two characters is 改名一后. The number is 8 because the row at index 7 is the
    // eighth in the list.
    EXPECT_EQ(viewModel->rows()[7].previewName, "Gaimingyihou00008.txt");

    // The inputs copied are kept: the next edit names the rows from them, and as the one-thread refresh does.
    viewModel->setOperationStatus(statusWithMessage("已生成"));
    viewModel->setRuleDraft(fourRuleDraft("二"));
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));
    reference->setRuleDraft(fourRuleDraft("二"));
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
}

// After a batch and after its undo, the moved rows are named on the workers, which make the rows'
// rule inputs as they go. Those inputs are kept for the next rule edit, which names every row from
// them as the one-thread refresh does. A batch lengthened the names past what a string holds in
// itself, not their base names: each kept input holds its base name inside its string.
TEST_F(BackgroundPreviewTest, RowsNamedAfterABatchAndItsUndoKeepTheirRuleInputsForTheNextEdit) {
    using Naming = WorkspacePreviewPart::MovedRowsNaming;
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    // The lengths matter. file-10005.txt has 14 characters and file-10005-x.txt has 16, which is
    // past the 15 that common standard libraries keep inside a string, while the base name
    // file-10005-x has just 12.
    const auto stem = [](std::size_t i) { return "file-" + std::to_string(10000 + i); };
    // Rows 4, 13, 22 and so on fail in both moves and keep their place on disk, so moved and
    // unmoved rows are mixed through the whole list.
    const auto failed = [](std::size_t i) { return i % 9 == 4; };
    std::vector<WorkspaceFileRow> listed;
    for (std::size_t i = 0; i < count; ++i) {
        listed.push_back(fileRow("row-" + std::to_string(i), "/data/" + stem(i) + ".txt", false,
                                 date(static_cast<std::int64_t>(i) * 1000)));
    }
    viewModel->setRows(std::move(listed));
    auto draft = insertDraft("-x");
    draft.insertPosition = WorkspaceRulePosition::end;
    viewModel->setRuleDraft(draft);
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));
    ASSERT_EQ(viewModel->rows()[5].previewName, stem(5) + "-x.txt");
    // Moves the rows a batch or an undo moved and names them, as the end of either does.
    const auto moveAndName = [&](Naming naming, const std::function<std::string(std::size_t)>& nameAfter) {
        // Publishes the whole list as one updated range, since the loop touches each row.
        viewModel->editRows({WorkspaceRowsChange::Kind::updated, 0, count}, [&](std::vector<WorkspaceFileRow>& rows) {
            for (std::size_t i = 0; i < count; ++i) {
                // A failed row gets its status but no new location, as its file was not moved.
                if (failed(i)) {
                    rows[i].status = WorkspaceRowStatus::failed("io");
                    continue;
                }
                rows[i].moveToCommittedLocation("/data/" + nameAfter(i));
                rows[i].status = WorkspaceRowStatus::succeeded();
            }
        });
        // Returns a step to be called again and again; driving it lets the main queue and the
        // workers go on between the calls.
        auto step = viewModel->preview().nameMovedRowsInSteps(naming);
        return driveUntil(harness, step);
    };
    // The kept inputs are those of the rows as they are now, with no room for a whole name.
    const auto expectKeptInputsOfTheRows = [&] {
        // A fatal check inside a lambda leaves just the lambda. The calls are therefore wrapped in
        // ASSERT_NO_FATAL_FAILURE, which ends the test.
        ASSERT_TRUE(viewModel->preview().keepsCurrentRuleInputs());
        const auto inputs = viewModel->preview().keptRuleInputs();
        ASSERT_EQ(inputs->size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ((*inputs)[i], viewModel->rows()[i].ruleInput()) << i;
            // An empty string's capacity is what a string holds without allocating. An equal
            // capacity shows that the base name did not bring along the larger buffer of a whole
            // file name.
            ASSERT_EQ((*inputs)[i].baseName.capacity(), std::string().capacity()) << i;
        }
    };

    ASSERT_TRUE(moveAndName(Naming::keepingStatuses, [&](std::size_t i) { return stem(i) + "-x.txt"; }));
    for (std::size_t i = 0; i < count; ++i) {
        const auto& row = viewModel->rows()[i];
        // A failed row shows the name it was meant to get; a renamed one what the rules make of its new name.
        ASSERT_EQ(row.originalName, stem(i) + (failed(i) ? ".txt" : "-x.txt")) << i;
        // File 10005 is now called file-10005-x.txt, and the rule adds its -x once more:
        // file-10005-x-x.txt. Failed row 4 still shows file-10004-x.txt, the name it was meant to
        // get.
        ASSERT_EQ(row.previewName, stem(i) + (failed(i) ? "-x.txt" : "-x-x.txt")) << i;
    }
    ASSERT_NO_FATAL_FAILURE(expectKeptInputsOfTheRows());

    // The undo moves the files back. As the failed rows never left their names, the whole list
    // then has the original names and the same previews as before the batch.
    ASSERT_TRUE(moveAndName(Naming::keepingOutcomes, [&](std::size_t i) { return stem(i) + ".txt"; }));
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(viewModel->rows()[i].originalName, stem(i) + ".txt") << i;
        ASSERT_EQ(viewModel->rows()[i].previewName, stem(i) + "-x.txt") << i;
    }
    ASSERT_NO_FATAL_FAILURE(expectKeptInputsOfTheRows());

    // Only its address: a reference held here would keep the workbench from updating it in place.
    const void* const kept = viewModel->preview().keptRuleInputs().get();
    viewModel->setOperationStatus(statusWithMessage("已生成"));
    draft.insertText = "-y";
    viewModel->setRuleDraft(draft);
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));
    // The same address shows that the inputs made during the undo served this edit and were not
    // built a second time.
    EXPECT_EQ(viewModel->preview().keptRuleInputs().get(), kept) << "the rule inputs were made again";
    auto reference = makeWithoutThreads();
    reference->setRows(viewModel->rows());
    reference->setRuleDraft(draft);
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
    EXPECT_EQ(viewModel->rows()[5].previewName, stem(5) + "-y.txt");
}

TEST_F(BackgroundPreviewTest, AFeatureLeftWhileItsNamesAreComputedKeepsThemForTheReturn) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    viewModel->setRuleDraft(fourRuleDraft("新"));

    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    // Waits only for the work to end. The usual message cannot be expected, because the feature
    // now selected has a status text of its own.
    ASSERT_TRUE(executor->drainUntil([&] { return !viewModel->preview().isLocalPreviewUnderWay(); }));
    // The names dropped with the switch are computed again for the rows brought back.
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));

    auto reference = makeWithoutThreads();
    reference->setRows(variedRows(count));
    reference->setRuleDraft(fourRuleDraft("新"));
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), mainWorkspaceViewModelPreviewPreviewNames(*reference));
    // The return has to write the rename side's message again, not just its names.
    EXPECT_EQ(viewModel->operationStatus().message, kPreviewUpdated);
}

TEST_F(BackgroundPreviewTest, ARefreshThatMustFinishNowTakesThePlaceOfOneUnderWay) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    viewModel->setRuleDraft(fourRuleDraft("新"));

    // Called on a long list with work under way, it must name the rows before it returns, so the
    // names are read without draining anything.
    viewModel->preview().refreshLocalPreview();
    const auto names = mainWorkspaceViewModelPreviewPreviewNames(*viewModel);
    EXPECT_NE(names[1], viewModel->rows()[1].originalName);
    EXPECT_EQ(viewModel->operationStatus().message, kPreviewUpdated);
    PublishedChangeRecorder recorder(*viewModel);
    // The condition holds at once, so this runs the queue a single time for what the workers have
    // posted so far.
    ASSERT_TRUE(executor->drainUntil([] { return true; }));
    // Whatever the workers still post changes nothing.
    viewModel->setOperationStatus(statusWithMessage("已生成"));
    harness.main->runAll();
    EXPECT_EQ(mainWorkspaceViewModelPreviewPreviewNames(*viewModel), names);
    // The recorder was created after the refresh, so any change of rows it heard would come from
    // the replaced work.
    EXPECT_FALSE(recorder.changed(Property::rows));
}

TEST_F(BackgroundPreviewTest, AViewModelGoneBeforeItsWorkersFinishIsNotCalledBack) {
    auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
    viewModel->setRows(variedRows(count));
    PublishedChangeRecorder recorder(*viewModel);
    viewModel->setRuleDraft(fourRuleDraft("新"));
    const auto heard = recorder.changes.size();
    viewModel.reset(); // joins the workers
    // Runs what the workers queued before they ended. Those tasks outlive the view model and must
    // do nothing instead of reaching into it.
    harness.main->runAll();
    EXPECT_EQ(recorder.changes.size(), heard);
}

// MARK: - The computation and its threads

TEST(WorkspaceLocalPreviewComputation, AnySplitOfTheRowsGivesTheNamesOfOnePass) {
    // Includes refused names, so the comparison covers results that carry a refusal as well as
    // ordinary ones.
    const auto rows = variedRows(3'000, true);
    std::vector<BatchRenameCore::RuleInput> inputs;
    for (const auto& row : rows) inputs.push_back(row.ruleInput());
    // Each computation gets the same draft, inputs and fixed date, so a difference can come from
    // the split alone.
    const auto make = [&] {
        return WorkspaceLocalPreviewComputation(fourRuleDraft("新_"), BatchRenameCore::RulePipelineProcessor(),
                                                date(1'683'353'000'000), inputs);
    };
    auto onePass = make();
    onePass.computeAll();
    ASSERT_TRUE(onePass.result(1).name.has_value());
    // Makes sure that the rules changed something; otherwise equal results would prove little.
    EXPECT_NE(*onePass.result(1).name, rows[1].originalName);

    WorkspacePreviewWorkerPool pool(BatchRenameCore::systemWorkerThreadStarting(), 4);
    ASSERT_EQ(pool.threadCount(), 4u);
    // A chunk of 1 gives the most hand-overs, 7 leaves a last chunk of 4 out of 3,000 rows, and
    // 5,000 is larger than the list and so makes one chunk.
    for (const std::size_t chunk : {1u, 7u, 256u, 5'000u}) {
        auto split = make();
        // Threads call compute() on the same object at once, each on its own half-open range, so
        // no row is written by two of them.
        pool.run(split.count(), chunk, [&](std::size_t first, std::size_t last) { split.compute(first, last); });
        for (std::size_t i = 0; i < split.count(); ++i) ASSERT_EQ(split.result(i), onePass.result(i)) << chunk << " " << i;
    }
}

TEST(WorkspaceLocalPreviewComputation, ImportedNamesAndSequenceOverflowLeaveRowsUnnamed) {
    WorkspaceRuleDraft imported;
    imported.selectedTab = WorkspaceRuleTab::importRule;
    // One name for two rows: the first gets it with its extension, the second has no name left and
    // gives a default result, which shows as keeping its own name.
    imported.importedNames = {{2, "甲", std::nullopt}};
    WorkspaceLocalPreviewComputation byName(imported, BatchRenameCore::RulePipelineProcessor(), date(0),
                                            {fileRow("a", "/x/a.txt").ruleInput(), fileRow("b", "/x/b.txt").ruleInput()});
    byName.computeAll();
    EXPECT_EQ(byName.result(0), (WorkspaceLocalPreviewComputation::GeneratedName{"甲.txt", false}));
    EXPECT_EQ(byName.result(1), WorkspaceLocalPreviewComputation::GeneratedName{});

    auto huge = customDraft("n");
    huge.sequenceEnabled = true;
    // The first row takes the largest number there is. The second would need one more, which a
    // 64-bit integer cannot hold, so it stays unnamed instead of wrapping to a negative number.
    huge.sequenceStart = std::numeric_limits<std::int64_t>::max();
    WorkspaceLocalPreviewComputation overflow(huge, BatchRenameCore::RulePipelineProcessor(), date(0),
                                              {fileRow("a", "/x/a.txt").ruleInput(), fileRow("b", "/x/b.txt").ruleInput()});
    overflow.computeAll();
    EXPECT_TRUE(overflow.result(0).name.has_value());
    EXPECT_FALSE(overflow.result(1).name.has_value());
}

// A system that refuses threads makes the work slower but must not lose it: run() then does all
// the chunks on the calling thread.
TEST(WorkspacePreviewWorkerPool, RunsOnTheCallerAloneWhenNoThreadCanBeStarted) {
    auto refusing = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
    refusing->refuseNext(2);
    WorkspacePreviewWorkerPool pool(refusing, 3);
    EXPECT_EQ(pool.threadCount(), 0u);
    // Needs no lock, as the chunks run on the caller alone.
    std::vector<int> seen(100, 0);
    // 100 rows in chunks of 8 make twelve full chunks and a last one of 4, which must stop at the
    // end of the list.
    pool.run(seen.size(), 8, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) ++seen[i];
    });
    EXPECT_EQ(seen, std::vector<int>(100, 1));
}

TEST(WorkspacePreviewWorkerPool, ReportsAFailedChunkAndSkipsACancelledJob) {
    WorkspacePreviewWorkerPool pool(BatchRenameCore::systemWorkerThreadStarting(), 2);
    // run() waits for the job, so it can pass a chunk's exception on to its caller.
    EXPECT_THROW(pool.run(10, 1,
                          [](std::size_t first, std::size_t) {
                              if (first == 3) throw std::runtime_error("chunk");
                          }),
                 std::runtime_error);

    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> outcome;
    // start() returns at once, so there is no caller left to throw to; the failure reaches the
    // completion as false. Here it happens in the last chunk, after nine that succeed.
    pool.start(
        10, 1, [](std::size_t first, std::size_t) { if (first == 9) throw std::runtime_error("chunk"); },
        [&](bool succeeded) {
            // The completion runs on a worker, so the result is written under the lock that the
            // waiting test reads it with.
            std::scoped_lock lock(mutex);
            outcome = succeeded;
            changed.notify_all();
        });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return outcome.has_value(); }));
        EXPECT_FALSE(*outcome);
    }

    // A job cancelled before it starts never runs its chunks nor its completion. One thread takes
    // the jobs in order: held by the first, it reaches the last only after the cancelled one.
    WorkspacePreviewWorkerPool single(BatchRenameCore::systemWorkerThreadStarting(), 1);
    // Guarded by the mutex, as are the other plain flags shared with the worker.
    bool open = false;
    bool lastFinished = false;
    // Occupies the single thread until the test opens the gate, so the jobs started next stay
    // queued.
    single.start(1, 1, [&](std::size_t, std::size_t) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
    }, nullptr);
    // Atomic because a worker would write them and the test reads them without the lock.
    std::atomic<int> ran{0};
    std::atomic<bool> cancelledFinished{false};
    // Cancelled while the thread is still held, so the job cannot have begun. Without the gate
    // this would be a race.
    single.start(5, 1, [&](std::size_t, std::size_t) { ++ran; }, [&](bool) { cancelledFinished = true; })->cancel();
    // Finishing this job proves that the thread has gone past the cancelled one, so the checks at
    // the end cannot come too early.
    single.start(1, 1, [](std::size_t, std::size_t) {}, [&](bool) {
        std::scoped_lock lock(mutex);
        lastFinished = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        open = true;
        changed.notify_all();
        // Waiting gives up the mutex, which the held job needs to see the open gate and the last
        // completion needs to report.
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return lastFinished; }));
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(cancelledFinished.load());
}

// MARK: - Removing rows of a long list

WorkspaceRuleDraft withoutNumbering(WorkspaceRuleDraft draft) {
    // Without a number, a name no longer depends on the row's place, so a removal leaves the names
    // of the later rows valid.
    draft.sequenceEnabled = false;
    return draft;
}

// Collects the row changes in the order they were published, leaving out the notices given before
// a change is made.
std::vector<WorkspaceRowsChange> mainWorkspaceViewModelPreviewRowsChanges(const PublishedChangeRecorder& recorder) {
    std::vector<WorkspaceRowsChange> changes;
    for (const auto& change : recorder.changes) {
        if (change.property == Property::rows && change.phase == WorkspaceChangePhase::didChange) {
            changes.push_back(change.rows);
        }
    }
    return changes;
}

class LongListRemovalTest : public BackgroundPreviewTest {
protected:
    // The list named under `draft` on one thread, with row `removed` never listed.
    std::vector<WorkspaceFileRow> namedWithout(const WorkspaceRuleDraft& draft, std::size_t removed) {
        // Builds the expected list by a route without any removal. The row is taken out before the
        // list is set, and the others keep their ids, so row-10 is still found.
        auto reference = makeWithoutThreads();
        auto rows = variedRows(count);
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(removed));
        reference->setRows(std::move(rows));
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(reference->preview().updateManualPreviewName("row-10", "手改.txt"));
        reference->setRuleDraft(draft);
        return reference->rows();
    }
    // Gives a view model whose long list is fully named, so that what a test hears afterwards
    // belongs to the removal.
    std::unique_ptr<MainWorkspaceViewModel> listed(const WorkspaceRuleDraft& draft) {
        auto viewModel = make(BatchRenameCore::systemWorkerThreadStarting());
        viewModel->setRows(variedRows(count));
        EXPECT_TRUE(viewModel->preview().updateManualPreviewName("row-10", "手改.txt"));
        viewModel->setRuleDraft(draft);
        EXPECT_TRUE(drainUntilPreviewed(*viewModel));
        return viewModel;
    }
    const std::size_t removed = 4'000;
};

TEST_F(LongListRemovalTest, NamesThatDoNotFollowPlacesStayAndOnlyTheRemovalIsPublished) {
    const auto draft = withoutNumbering(fourRuleDraft("新_"));
    auto viewModel = listed(draft);
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->list().remove("row-" + std::to_string(removed));
    // If the removal starts no work, both conditions already hold and this returns after one run
    // of the queue.
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));
    EXPECT_EQ(viewModel->rows(), namedWithout(draft, removed));
    // One change for the row that left and none for the others, as their names stay the same.
    EXPECT_EQ(mainWorkspaceViewModelPreviewRowsChanges(recorder),
              (std::vector<WorkspaceRowsChange>{{WorkspaceRowsChange::Kind::removed, removed, 1}}));
    // The counter has to follow the removal although no names are computed again.
    EXPECT_EQ(viewModel->operationStatus().total, static_cast<std::int64_t>(count - 1));
}

TEST_F(LongListRemovalTest, LaterRowsAreRenumberedOffTheMainThreadAndOnlyTheyArePublished) {
    const auto draft = fourRuleDraft("新_");
    auto viewModel = listed(draft);
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->list().remove("row-" + std::to_string(removed));
    // The removal returned before the later rows were numbered again.
    EXPECT_TRUE(viewModel->preview().isLocalPreviewUnderWay());
    // The later rows take over lower numbers off the main thread, and the wait ends when the last
    // of them has been shown.
    ASSERT_TRUE(drainUntilPreviewed(*viewModel));
    EXPECT_EQ(viewModel->rows(), namedWithout(draft, removed));
    const auto changes = mainWorkspaceViewModelPreviewRowsChanges(recorder);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), (WorkspaceRowsChange{WorkspaceRowsChange::Kind::removed, removed, 1}));
    for (std::size_t i = 1; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].kind, WorkspaceRowsChange::Kind::updated);
        // The row that moves up to index 4,000 changes its number from 04002 to 04001. Rows before
        // it keep both place and number.
        EXPECT_GE(changes[i].first, removed) << "a row before the removed one was published again";
    }
}

TEST_F(LongListRemovalTest, ARemovalDuringAPreviewLeavesNoStaleRow) {
    for (const auto& draft : {withoutNumbering(fourRuleDraft("新_")), fourRuleDraft("新_")}) {
        // The list first shows names made with 旧_, so a row missed by either the edit or the
        // removal would stand out.
        auto viewModel = listed(fourRuleDraft("旧_"));
        viewModel->setRuleDraft(draft);
        ASSERT_TRUE(viewModel->preview().isLocalPreviewUnderWay());
        // Removes a row while the names of the whole list are being computed. Results worked out
        // for the old places must not be shown one row off.
        viewModel->list().remove("row-" + std::to_string(removed));
        ASSERT_TRUE(drainUntilPreviewed(*viewModel));
        EXPECT_EQ(viewModel->rows(), namedWithout(draft, removed));
    }
}

TEST_F(LongListRemovalTest, ClearingEmptiesTheList) {
    auto viewModel = listed(fourRuleDraft("新_"));
    PublishedChangeRecorder recorder(*viewModel);
    viewModel->list().clear();
    EXPECT_TRUE(viewModel->rows().empty());
    // Clearing publishes one default change for the whole list and not one removal per row.
    EXPECT_EQ(mainWorkspaceViewModelPreviewRowsChanges(recorder), (std::vector<WorkspaceRowsChange>{WorkspaceRowsChange{}}));
    ASSERT_TRUE(executor->drainUntil([] { return true; }));
    // Checked again after the queue has run, so that a late task cannot bring rows back.
    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(MainWorkspaceViewModelPreviewPhase::empty));
}

} // namespace
} // namespace LQBatchRename::Testing
