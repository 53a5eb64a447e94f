/*
 * Presses start on a view model over recorded actions and checks where the press ends up: a
 * preview request, an execution, an extraction export or a refusal. Each test builds a
 * StartFixture, sets the feature, drafts and rows it needs, and may bind a plan. It then reads the
 * outcome back from the actions, the operation status, the notice toast, the diagnostic events and
 * the log. A plan is bound after the inputs it covers, because it counts as fresh only while its
 * revision equals the view model's source revision. The last tests skip the press and ask the
 * readiness queries directly.
 */
#include "MainWorkspaceViewModelStartSupport.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/RenameRuleOperationLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace LQBatchRename::Testing {
namespace {

using Stage = RenameDiagnosticStageV1;
using Outcome = RenameDiagnosticOutcomeV1;

// MARK: - Where a start press goes

TEST(MainWorkspaceViewModelStart, RenameTakesAFreshPreviewThatExecutesWhenBoundEvenWithAValidPlan) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    viewModel.setSelectedFeature(WorkspaceFeature::fileRename);
    auto draft = viewModel.ruleDraft();
    draft.customName = "报告";
    viewModel.setRuleDraft(draft);
    fixture.listFiles({"items/a.txt", "items/b.txt"});
    // The plan takes the current source revision, so canExecute holds before the press. Without
    // that precondition the empty execution list below would prove nothing, since there would be
    // no runnable plan to pass over.
    fixture.bindReadyPlan();
    ASSERT_TRUE(viewModel.canExecute());

    viewModel.startPrimaryAction();

    // The press itself executes nothing. It drops the valid plan, asks for one new preview and
    // keeps the wish to execute in pendingExecuteAfterPreview, so the flag and the missing plan
    // have to be checked together.
    EXPECT_TRUE(fixture.harness.actions->executions.empty());
    ASSERT_EQ(fixture.harness.actions->previews.size(), 1u);
    EXPECT_TRUE(viewModel.pendingExecuteAfterPreview());
    EXPECT_FALSE(viewModel.preview().activePlan().has_value());
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::previewing));
    EXPECT_EQ(viewModel.operationStatus().message, "正在生成不可变操作计划…");
    EXPECT_EQ(viewModel.operationStatus().total, 2);

    // The selections keep the list's order, and each carries the row's id, its full path and a
    // flag that is false for these files. Stopping on a wrong size first keeps the two indexed
    // reads in range.
    const auto& intent = fixture.harness.actions->previews[0];
    ASSERT_EQ(intent.selections.size(), 2u);
    EXPECT_EQ(intent.selections[0], (WorkspaceSelection{"r0", fixture.path("items/a.txt"), false}));
    EXPECT_EQ(intent.selections[1], (WorkspaceSelection{"r1", fixture.path("items/b.txt"), false}));
    EXPECT_EQ(intent.pipeline, viewModel.ruleDraft().makePipeline());
    EXPECT_TRUE(intent.localPreviewNames.empty()); // no manual names on the custom tab

    // A start that goes through reports its preflight as started and then the request. No separate
    // event says that the preflight passed, so the request is always events[1] here.
    const std::vector<std::pair<Stage, Outcome>> expected{{Stage::workspacePreflight, Outcome::started},
                                                          {Stage::workspacePreviewRequested, Outcome::started}};
    EXPECT_EQ(fixture.eventKinds(), expected);
    const auto events = fixture.events();
    EXPECT_EQ(events[1].operation(), BatchRenameCore::RenameDiagnosticOperationV1::fileRename);
    EXPECT_EQ(events[1].counts()->total(), 2);
    // A preview request has no request ID in its event, unlike an execution, whose event carries
    // the ID of the bound plan.
    EXPECT_FALSE(events[1].requestID().has_value());
    EXPECT_TRUE(fixture.log.anyMessageContains(
        "rename preview requested tab=自定义 rows=2 manualOverrides=0 explicitNames=0 ruleValid=true stateRevision=0",
        "RenameRuleOperation"));
}

// On the import tab the names cannot be worked out again from the pipeline alone, so the request
// must bring the name shown for each row, keyed by row id. On the custom tab the same map stays
// empty.
TEST(MainWorkspaceViewModelStart, ImportedNamesTabSendsEveryRowsPreviewNameAsAnExplicitName) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    auto draft = viewModel.ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::importRule;
    draft.importedNames = {{1, "甲", std::nullopt}, {2, "乙", std::nullopt}};
    viewModel.setRuleDraft(draft);
    fixture.listFiles({"items/a.txt", "items/b.txt"});

    viewModel.startPrimaryAction();

    ASSERT_EQ(fixture.harness.actions->previews.size(), 1u);
    std::map<std::string, std::string> expected;
    // The expected names are read from the rows rather than written out, which ties the request to
    // what the list shows. The size check then makes sure that both rows, r0 and r1, took part in
    // the comparison.
    for (const auto& row : viewModel.rows()) expected[row.id()] = row.previewName;
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_EQ(fixture.harness.actions->previews[0].localPreviewNames, expected);
}

// Creation differs from rename here: a bound plan that is still fresh runs straight from the
// press, with no new preview and nothing left pending.
TEST(MainWorkspaceViewModelStart, CreationExecutesAStillValidBoundPlanAtOnce) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    viewModel.setSelectedFeature(WorkspaceFeature::createFolders);
    viewModel.creation().setCreationTab(WorkspaceCreationTab::custom);
    const std::string output = fixture.makeFolder("out");
    viewModel.creation().setCreationOutputPath(output);
    viewModel.creation().setCreationOutputGrantID("grant:out");
    viewModel.setRows({WorkspaceFileRow::planned("c0", "1新建文件", output, true),
                       WorkspaceFileRow::planned("c1", "2新建文件", output, true)});
    // Bound last, so the plan carries the revision that the tab, output folder and rows above have
    // led to. Binding earlier could leave it stale, and the press would then ask for a preview.
    fixture.bindReadyPlan();

    viewModel.startPrimaryAction();

    EXPECT_TRUE(fixture.harness.actions->previews.empty());
    ASSERT_EQ(fixture.harness.actions->executions.size(), 1u);
    // The intent names the plan by request ID and plan digest. The fixture's plan digest is 64
    // times 'c' while its request digest is 64 times 'a', so sending the wrong one of the two
    // would fail here.
    EXPECT_EQ(fixture.harness.actions->executions[0],
              (WorkspaceExecutionIntent{StartFixture::requestID(), StartFixture::planDigest()}));
    EXPECT_FALSE(viewModel.pendingExecuteAfterPreview());
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::running));
    EXPECT_EQ(viewModel.operationStatus().message, "正在执行批量操作…");
    // Rows of a creation plan go to executing as soon as the request is made. Rows of a rename
    // plan are marked notStarted instead, as the next test checks.
    for (const auto& row : viewModel.rows()) EXPECT_EQ(row.status, WorkspaceRowStatus::executing());

    const std::vector<std::pair<Stage, Outcome>> expected{{Stage::workspacePreflight, Outcome::started},
                                                          {Stage::workspaceExecutionRequested, Outcome::started}};
    EXPECT_EQ(fixture.eventKinds(), expected);
    EXPECT_EQ(fixture.events()[1].requestID(), StartFixture::requestID());
    EXPECT_EQ(fixture.events()[1].operation(), BatchRenameCore::RenameDiagnosticOperationV1::createFolders);
}

TEST(MainWorkspaceViewModelStart, ExecutingARenamePlanMarksRowsNotStartedAndAStalePlanIsNeverExecuted) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    fixture.listFiles({"items/a.txt"});
    // One past the current revision makes the plan stale while bindReadyPlan still sets the phase
    // and the row to previewReady. The revision is therefore the only thing that can hold the
    // execution back, and the refusal must leave the phase as it was.
    fixture.bindReadyPlan(viewModel.sourceRevision() + 1);
    EXPECT_FALSE(viewModel.canExecute());
    viewModel.executePreviewedPlan();
    EXPECT_TRUE(fixture.harness.actions->executions.empty());
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::previewReady));

    // The same plan bound at the current revision does run, which shows that the refusal above
    // came from the revision and from nothing else in the setup.
    fixture.bindReadyPlan();
    viewModel.executePreviewedPlan();
    ASSERT_EQ(fixture.harness.actions->executions.size(), 1u);
    EXPECT_EQ(viewModel.rows()[0].status, WorkspaceRowStatus::notStarted());
}

// The creation preview is made for one target, the output folder; a folder that does not exist
// yet (or a file in its place) is previewed through its parent, whose grant is asked for anew.
TEST(MainWorkspaceViewModelStart, CreationPreviewTargetsTheOutputFolderOrItsParent) {
    struct Case {
        const char* name;
        std::function<void(StartFixture&)> prepare;
        std::string target; // relative to the scratch folder
    };
    // The last two cases share the output path parent/out, where either nothing exists or a file
    // does. Both must fall back to parent, so the test is whether a folder stands there, not
    // whether the path exists.
    const std::vector<Case> cases{
        {"ExistingFolder", [](StartFixture& f) { f.makeFolder("out"); }, "out"},
        {"MissingFolder", [](StartFixture& f) { f.makeFolder("parent"); }, "parent"},
        {"FileInItsPlace", [](StartFixture& f) { f.makeFile("parent/out"); }, "parent"},
    };
    // A new fixture for each case keeps the recorded previews and authorized directories apart;
    // the exact counts below would not hold over a shared one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartFixture fixture;
        auto& viewModel = *fixture.viewModel;
        c.prepare(fixture);
        viewModel.setSelectedFeature(WorkspaceFeature::createFolders);
        viewModel.creation().setCreationTab(WorkspaceCreationTab::custom);
        const std::string output = std::string(c.name) == "ExistingFolder" ? fixture.path("out") : fixture.path("parent/out");
        viewModel.creation().setCreationOutputPath(output);
        // A recognisable old grant, so the check at the end can tell a grant that was replaced
        // from one that was merely kept.
        viewModel.creation().setCreationOutputGrantID("grant:old");
        viewModel.setRows({WorkspaceFileRow::planned("c0", "1新建文件", output, true)});
        fixture.bindReadyPlan(viewModel.sourceRevision() + 1); // stale: a fresh preview is due

        viewModel.startPrimaryAction();

        ASSERT_EQ(fixture.harness.actions->previews.size(), 1u);
        EXPECT_TRUE(viewModel.pendingExecuteAfterPreview());
        // A creation preview does not send its planned rows as selections. It sends a single
        // folder entry with the fixed id creation-target, whatever the list holds.
        const std::vector<WorkspaceSelection> expected{{"creation-target", fixture.path(c.target), true}};
        EXPECT_EQ(fixture.harness.actions->previews[0].selections, expected);
        // The target is authorized during the press even when the output folder already exists.
        // With parent/out missing, for example, the one directory asked for is parent, and the
        // grant kept afterwards is "grant:" followed by the full path of parent.
        EXPECT_EQ(fixture.harness.actions->authorizedDirectories, std::vector<std::string>{fixture.path(c.target)});
        EXPECT_EQ(viewModel.creation().creationOutputGrantID(), "grant:" + fixture.path(c.target));
    }
}

// Extraction needs no plan: the press goes straight to the export, so no preview is recorded and
// nothing is left pending.
TEST(MainWorkspaceViewModelStart, ExtractionGoesToTheExportWithoutWorkspaceDiagnostics) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    viewModel.setSelectedFeature(WorkspaceFeature::fileExtraction);
    auto draft = viewModel.extractionDraft();
    draft.targetDirectoryPath = fixture.makeFolder("docs");
    draft.targetGrantID = "grant:docs";
    viewModel.setExtractionDraft(draft);
    fixture.listFiles({"items/a.txt", "items/b.txt", "items/c.txt"});

    viewModel.startPrimaryAction();

    EXPECT_EQ(fixture.harness.actions->extractionExports, 1);
    EXPECT_TRUE(fixture.harness.actions->previews.empty());
    EXPECT_FALSE(viewModel.pendingExecuteAfterPreview());
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::running));
    EXPECT_EQ(viewModel.operationStatus().total, 3);
    EXPECT_EQ(viewModel.operationStatus().message, "正在提取…");
    EXPECT_EQ(viewModel.extraction().extractionProgress(),
              WorkspaceProgressPresentation(WorkspaceProgressStage::processing, 0, true, "正在准备提取名称"));
    // Not even the preflight event appears, in line with emitsWorkspaceDiagnostics, which is false
    // for both extraction features.
    EXPECT_TRUE(fixture.events().empty());
}

TEST(MainWorkspaceViewModelStart, ExtractionRefusalsLeaveThePhaseAndShowANotice) {
    struct Case {
        const char* name;
        WorkspaceFeature feature;
        bool rows;
        std::string outputName;
        bool folder;
        std::string message;
        // The attention ID expected after the first press. Zero means that this refusal does not
        // point at the output path.
        std::int64_t attention;
    };
    // Each case lacks exactly one thing and has the others in place, so the message can only come
    // from what is missing. Spaces and a line break count as a blank output name.
    const std::vector<Case> cases{
        {"NoFiles", WorkspaceFeature::fileExtraction, false, "名单", true, "请先添加文件", 0},
        {"NoFolders", WorkspaceFeature::folderExtraction, false, "名单", true, "请先添加文件夹", 0},
        {"BlankOutputName", WorkspaceFeature::fileExtraction, true, "  \n", true, "请输入导出文件名称", 0},
        {"NoOutputFolder", WorkspaceFeature::fileExtraction, true, "名单", false, "请选择导出文件的目录", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartFixture fixture;
        auto& viewModel = *fixture.viewModel;
        viewModel.setSelectedFeature(c.feature);
        auto draft = viewModel.extractionDraft();
        draft.outputName = c.outputName;
        // Path and grant are set together or not at all, so NoOutputFolder starts with neither of
        // them.
        if (c.folder) {
            draft.targetDirectoryPath = fixture.makeFolder("docs");
            draft.targetGrantID = "grant:docs";
        }
        viewModel.setExtractionDraft(draft);
        if (c.rows) fixture.listFiles({"items/a.txt"});
        // Fixes a known phase after the setup, so the check below can tell that the refusal
        // changed the message and left the phase alone.
        fixture.setPhase(Phase::editing);

        viewModel.startPrimaryAction();

        EXPECT_EQ(fixture.harness.actions->extractionExports, 0);
        EXPECT_EQ(viewModel.operationStatus().message, c.message);
        EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::editing));
        EXPECT_EQ(fixture.notice(), c.message);
        EXPECT_EQ(viewModel.extraction().extractionOutputPathAttentionID(), c.attention);
        // The ID works as a counter: it goes from 0 to 1 on the first press and to 2 on the
        // second. A repeated refusal with the same message is therefore still seen as a change.
        if (c.attention > 0) { // each refused press draws attention again
            viewModel.startPrimaryAction();
            EXPECT_EQ(viewModel.extraction().extractionOutputPathAttentionID(), c.attention + 1);
        }
    }
}

// MARK: - Blocked starts

struct BlockedCase {
    // Also used as the suffix of the generated test's name, so it must be unique in the table and
    // made of letters, digits or underscores, as GoogleTest requires.
    const char* name;
    WorkspaceFeature feature;
    // Runs after the case's feature has been selected, so whatever it sets applies to that
    // feature.
    std::function<void(StartFixture&)> prepare;
    std::string message;
    // The error code expected on the blocked event. It can tell apart refusals that show the user
    // the same message.
    std::string code;
};

// GoogleTest finds this through the argument's namespace and prints the case name on failure;
// otherwise it would dump the raw bytes of the struct.
void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class MainWorkspaceViewModelBlockedStart : public ::testing::TestWithParam<BlockedCase> {};

// The shared contract of a blocked start: the reason goes to the status message and the notice,
// and a second preflight event reports it as blocked. Phase, rows, pending flag and recorded
// actions must show no trace of the press.
TEST_P(MainWorkspaceViewModelBlockedStart, WritesTheReasonShowsItAndReportsABlockedPreflight) {
    const auto& c = GetParam();
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    viewModel.setSelectedFeature(c.feature);
    c.prepare(fixture);
    // Taken after the case's setup, because some cases change the phase or the rows themselves.
    // Only what the press does is compared.
    const auto phaseBefore = viewModel.operationStatus().phase;
    const auto rowsBefore = viewModel.rows();

    viewModel.startPrimaryAction();

    EXPECT_EQ(viewModel.operationStatus().message, c.message);
    EXPECT_EQ(fixture.notice(), c.message);
    EXPECT_EQ(viewModel.operationStatus().phase, phaseBefore);
    EXPECT_EQ(viewModel.rows(), rowsBefore);
    EXPECT_FALSE(viewModel.pendingExecuteAfterPreview());
    EXPECT_TRUE(fixture.harness.actions->previews.empty());
    EXPECT_TRUE(fixture.harness.actions->executions.empty());
    const std::vector<std::pair<Stage, Outcome>> expected{{Stage::workspacePreflight, Outcome::started},
                                                          {Stage::workspacePreflight, Outcome::blocked}};
    // Stops the test on a mismatch, since the next line reads events()[1] and would run past the
    // end if the blocked event were missing.
    ASSERT_EQ(fixture.eventKinds(), expected);
    EXPECT_EQ(fixture.events()[1].errorCode()->rawValue(), c.code);
}

void withCustomName(StartFixture& fixture, const std::string& name) {
    auto draft = fixture.viewModel->ruleDraft();
    draft.customName = name;
    fixture.viewModel->setRuleDraft(draft);
}
// Gives the attribute features the one chosen time they need. Without it a listed file is refused
// for having nothing to change, which is the NoTimeChosen case.
void withTimes(StartFixture& fixture) {
    auto draft = fixture.viewModel->attributeDraft();
    draft.changeModificationTime = true;
    fixture.viewModel->setAttributeDraft(draft);
}
// Sets both the path and the grant, because an output folder counts as chosen only when neither is
// blank.
void withCreationOutput(StartFixture& fixture) {
    fixture.viewModel->creation().setCreationOutputPath(fixture.makeFolder("out"));
    fixture.viewModel->creation().setCreationOutputGrantID("grant:out");
}
// Only names the output folder and does not make it, so it can be called before or after the
// folder exists.
void withCreationRows(StartFixture& fixture) {
    fixture.viewModel->setRows({WorkspaceFileRow::planned("c0", "1新建文件", fixture.path("out"), true)});
}

// The table fixes the order of the reasons as well as their wording. NoFoldersToRetime has no time
// chosen either, yet the empty list is what gets reported. Attribute features have their own
// attribute.preflight codes, while rename and creation cases share workspace-preflight-blocked.
INSTANTIATE_TEST_SUITE_P(
    Table, MainWorkspaceViewModelBlockedStart,
    ::testing::Values(
        BlockedCase{"NoFilesToRename", WorkspaceFeature::fileRename, [](StartFixture&) {}, "请先添加文件",
                    "workspace-preflight-blocked"},
        BlockedCase{"NoFoldersToRename", WorkspaceFeature::folderRename, [](StartFixture&) {}, "请先添加文件夹",
                    "workspace-preflight-blocked"},
        BlockedCase{"NoFoldersToRetime", WorkspaceFeature::folderAttributes, [](StartFixture&) {}, "请先添加文件夹",
                    "attribute.preflight.empty-selection"},
        // Rows come first: an empty list reads as an empty selection even while an import runs.
        BlockedCase{"EmptyWhileImporting", WorkspaceFeature::fileAttributes,
                    [](StartFixture& f) {
                        withTimes(f);
                        f.viewModel->imports().setImportProgress(
                            WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, std::nullopt));
                    },
                    "请先添加文件", "attribute.preflight.empty-selection"},
        BlockedCase{"ImportInProgress", WorkspaceFeature::fileAttributes,
                    [](StartFixture& f) {
                        // The same import as in the case before, now with a file listed and a time
                        // chosen, so being busy is the first reason left to report.
                        withTimes(f);
                        f.listFiles({"items/a.txt"});
                        f.viewModel->imports().setImportProgress(
                            WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, std::nullopt));
                    },
                    "当前正在处理，请稍候", "attribute.preflight.busy"},
        BlockedCase{"PreviewRunning", WorkspaceFeature::fileRename,
                    [](StartFixture& f) {
                        withCustomName(f, "报告");
                        f.listFiles({"items/a.txt"});
                        // Set after the rows and the valid name, which leaves the running preview
                        // as the only obstacle. The phase must still be previewing after the
                        // refused press.
                        f.setPhase(Phase::previewing);
                    },
                    "当前正在处理，请稍候", "workspace-preflight-blocked"},
        BlockedCase{"NoTimeChosen", WorkspaceFeature::fileAttributes, [](StartFixture& f) { f.listFiles({"items/a.txt"}); },
                    "请至少勾选一项要修改的时间", "attribute.preflight.no-mutation"},
        BlockedCase{"MoveWithoutDestinationGrant", WorkspaceFeature::fileRename,
                    [](StartFixture& f) {
                        withCustomName(f, "报告");
                        f.viewModel->setProcessingMode(FileProcessingModeV1::moveToFolder);
                        // A destination path without a grant is not enough. The path is a real
                        // folder here, so the refusal cannot come from a missing folder.
                        f.viewModel->setProcessingDestinationPath(f.makeFolder("dest"));
                        f.listFiles({"items/a.txt"});
                    },
                    "请选择目标文件夹", "workspace-preflight-blocked"},
        BlockedCase{"CustomNameNotAFileName", WorkspaceFeature::fileRename,
                    [](StartFixture& f) {
                        withCustomName(f, "报告.");
                        f.listFiles({"items/a.txt"});
                    },
                    "文件名不能以英文点号“.”结尾", "workspace-preflight-blocked"},
        BlockedCase{"FilenameNoticeShowing", WorkspaceFeature::fileRename,
                    [](StartFixture& f) {
                        withCustomName(f, "报告");
                        f.listFiles({"items/a.txt"});
                        // The name itself is valid. The visible notice alone is enough to stop the
                        // start.
                        f.viewModel->notices().setFilenameValidationNoticeVisible(true);
                    },
                    "请完善规则后再开始", "workspace-preflight-blocked"},
        BlockedCase{"AttributesWithAFreshPlan", WorkspaceFeature::fileAttributes,
                    [](StartFixture& f) {
                        withTimes(f);
                        f.listFiles({"items/a.txt"});
                        f.viewModel->notices().setFilenameValidationNoticeVisible(true);
                        // This case and the next differ only in the plan's revision. At revision
                        // n, a plan bound at n gives the code blocked and one bound at n + 1 gives
                        // plan-stale, while the message stays the same.
                        f.bindReadyPlan();
                    },
                    "请完善规则后再开始", "attribute.preflight.blocked"},
        BlockedCase{"AttributesWithAStalePlan", WorkspaceFeature::fileAttributes,
                    [](StartFixture& f) {
                        withTimes(f);
                        f.listFiles({"items/a.txt"});
                        f.viewModel->notices().setFilenameValidationNoticeVisible(true);
                        f.bindReadyPlan(f.viewModel->sourceRevision() + 1);
                    },
                    "请完善规则后再开始", "attribute.preflight.plan-stale"},
        BlockedCase{"NoImportedFolderNames", WorkspaceFeature::createFolders,
                    [](StartFixture& f) {
                        // The creation tab is left as it starts, where the names have to come from
                        // an imported table. The rows and the output are in place, so neither of
                        // them can be the reason. The later creation cases switch to the custom
                        // tab to get past this check.
                        withCreationOutput(f);
                        withCreationRows(f);
                    },
                    "请先导入文件夹名称表格", "workspace-preflight-blocked"},
        BlockedCase{"NoImportedFileNames", WorkspaceFeature::createFiles,
                    [](StartFixture& f) {
                        f.viewModel->creation().setCreationKind(CreationOutputKindV1::textFile);
                        withCreationOutput(f);
                        withCreationRows(f);
                    },
                    "请先导入文件夹名称表格", "workspace-preflight-blocked"},
        BlockedCase{"NoTemplate", WorkspaceFeature::createFiles,
                    [](StartFixture& f) {
                        f.viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
                        // The PDF kind is refused until a template file has been imported. The
                        // custom tab, output and rows are already set, so the template is what
                        // remains.
                        f.viewModel->creation().setCreationKind(CreationOutputKindV1::pdfDocument);
                        withCreationOutput(f);
                        withCreationRows(f);
                    },
                    "请导入模板文件", "workspace-preflight-blocked"},
        BlockedCase{"NoOutputGrant", WorkspaceFeature::createFolders,
                    [](StartFixture& f) {
                        f.viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
                        withCreationRows(f);
                        f.viewModel->creation().setCreationOutputPath(f.makeFolder("out"));
                        // A grant of only a space and a tab counts as none, even though the path
                        // names a folder that exists.
                        f.viewModel->creation().setCreationOutputGrantID(" \t");
                    },
                    "请选择创建目录", "workspace-preflight-blocked"},
        BlockedCase{"NoCreationRows", WorkspaceFeature::createFolders,
                    [](StartFixture& f) {
                        f.viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
                        withCreationOutput(f);
                        // Emptied last, so the list is empty whatever the tab and output setters
                        // have left in it.
                        f.viewModel->setRows({});
                    },
                    "暂无文件信息", "workspace-preflight-blocked"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWorkspaceViewModelStart, BlockedCreationStartWritesOneErrorLineWithoutPathsOrNames) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    viewModel.setSelectedFeature(WorkspaceFeature::createFolders);
    viewModel.creation().setCreationTab(WorkspaceCreationTab::custom);
    const std::string output = fixture.makeFolder("out");
    viewModel.creation().setCreationOutputPath(output);
    viewModel.creation().setCreationOutputGrantID("grant:out");
    viewModel.setRows({});

    viewModel.startPrimaryAction();

    std::vector<Fakes::LogLine> lines;
    // Other categories may log during the same press, so only the creation lines are kept before
    // checking that there is exactly one.
    for (const auto& line : fixture.log.sink().lines()) {
        if (line.category == "CreationOperation") lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u);
    // The output folder appears only as its opaque label, built here with the same function, so a
    // raw path in the line would fail the comparison. The comparison covers the whole message, so
    // an added name would fail it too.
    EXPECT_EQ(lines[0].message, "creation workspace start blocked feature=批量新建文件夹 dest=" +
                                    RenameRuleOperationLog::opaqueLabel(output) +
                                    " tab=自定义创建 rows=0 reason=暂无文件信息");
    EXPECT_EQ(lines[0].level, LogLevel::error);
}

TEST(MainWorkspaceViewModelStart, CustomNameRefusalIsLoggedWithTheRevision) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    withCustomName(fixture, "报告.");
    // No feature is selected in this test: the view model starts on one that takes the rename
    // route, as the logged text shows.
    fixture.listFiles({"items/a.txt"});
    viewModel.startPrimaryAction();
    EXPECT_TRUE(fixture.log.anyMessageContains(
        "rename preview blocked tab=自定义 rows=1 reason=文件名不能以英文点号“.”结尾 stateRevision=0",
        "RenameRuleOperation"));
}

// Calls requestPreview directly instead of pressing start, so no preflight event is sent and the
// status stays untouched. A refusal on this path can be seen only in the log.
TEST(MainWorkspaceViewModelStart, APreviewThatMayNotBeRequestedOnlyLogs) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    const auto status = viewModel.operationStatus();
    viewModel.requestPreview();
    EXPECT_TRUE(fixture.harness.actions->previews.empty());
    EXPECT_EQ(viewModel.operationStatus(), status);
    EXPECT_TRUE(fixture.events().empty());
    // Compares the category's whole list of messages, so a second line would fail as well as a
    // wrong one.
    EXPECT_EQ(fixture.log.messages("RenameRuleOperation"),
              std::vector<std::string>{"rename preview blocked tab=自定义 rows=0 reason=preflight stateRevision=0"});
}

// MARK: - Readiness

TEST(MainWorkspaceViewModelReadiness, BusyWhileImportingOrWhileAnOperationRuns) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    for (auto phase : {Phase::empty, Phase::editing, Phase::previewReady, Phase::partial, Phase::succeeded,
                       Phase::cancelled}) {
        fixture.setPhase(phase);
        EXPECT_FALSE(viewModel.isBusy()) << static_cast<int>(phase);
    }
    for (auto phase : {Phase::previewing, Phase::running, Phase::cancelling}) {
        fixture.setPhase(phase);
        EXPECT_TRUE(viewModel.isBusy()) << static_cast<int>(phase);
    }
    // Back to a phase that was not busy in the first loop, so the running import is the only thing
    // that can make the answer true.
    fixture.setPhase(Phase::editing);
    viewModel.imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0, true, std::nullopt));
    EXPECT_TRUE(viewModel.isBusy());
}

TEST(MainWorkspaceViewModelReadiness, ExecutableOnlyWithAFreshPlanAReadyPhaseAndAnExecutableRow) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    fixture.listFiles({"items/a.txt", "items/b.txt"});
    EXPECT_FALSE(viewModel.canExecute()); // no plan

    // Brings all three conditions at once: a plan at the current revision, the previewReady phase
    // and rows marked previewReady. The steps below take them away one at a time.
    fixture.bindReadyPlan();
    EXPECT_TRUE(viewModel.canExecute());

    auto rows = viewModel.rows();
    // Neither blocked nor awaitingPreview counts as executable. When the second row then becomes a
    // warning, canExecute returns although the first is still blocked, so one executable row is
    // enough. Changing only statuses does not make the plan stale.
    rows[0].status = WorkspaceRowStatus::blocked();
    rows[1].status = WorkspaceRowStatus::awaitingPreview();
    viewModel.setRows(rows);
    EXPECT_FALSE(viewModel.canExecute());
    rows[1].status = WorkspaceRowStatus::warning();
    viewModel.setRows(rows);
    EXPECT_TRUE(viewModel.canExecute());

    fixture.setPhase(Phase::editing);
    EXPECT_FALSE(viewModel.canExecute());
    // Binding makes the phase and the rows ready again, which leaves the revision as the only
    // condition not met.
    fixture.bindReadyPlan(viewModel.sourceRevision() + 1);
    EXPECT_FALSE(viewModel.canExecute());
}

TEST(MainWorkspaceViewModelReadiness, RestrictedNamesAreOnlyThoseTheWorkbenchGenerated) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    EXPECT_FALSE(viewModel.preview().hasRestrictedGeneratedNames());
    fixture.listFiles({"items/a.txt"});
    auto rows = viewModel.rows();
    // Its own name, untouched: not the rules' doing, even though it would not pass as a new name.
    rows[0].originalName = "旧.";
    rows[0].previewName = "旧.";
    viewModel.setRows(rows);
    EXPECT_FALSE(viewModel.preview().hasRestrictedGeneratedNames());

    viewModel.setSelectedFeature(WorkspaceFeature::createFiles);
    // The same rows are put back under the new feature. The name still equals the original, so the
    // changed answer comes from the feature and not from the names.
    viewModel.setRows(rows);
    EXPECT_TRUE(viewModel.preview().hasRestrictedGeneratedNames()); // creation generates every name

    viewModel.setSelectedFeature(WorkspaceFeature::fileRename);
    // Now the shown name differs from the original, so it counts as generated, and its final dot
    // makes it a restricted name.
    rows[0].previewName = "新.";
    viewModel.setRows(rows);
    EXPECT_TRUE(viewModel.preview().hasRestrictedGeneratedNames());
}

TEST(MainWorkspaceViewModelReadiness, MovedOrCopiedRenamesNeedADestinationPathAndGrant) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    withCustomName(fixture, "报告");
    fixture.listFiles({"items/a.txt"});
    EXPECT_TRUE(viewModel.canRequestPreview());

    viewModel.setProcessingMode(FileProcessingModeV1::copyToFolder);
    // The grant goes in before the path, so the blank path is the only thing missing. Setting a
    // real path afterwards must keep this grant, or the check that follows would fail.
    viewModel.setProcessingDestinationGrantID("destination:x");
    viewModel.setProcessingDestinationPath(" \n");
    EXPECT_FALSE(viewModel.canRequestPreview());
    viewModel.setProcessingDestinationPath(fixture.makeFolder("dest"));
    EXPECT_TRUE(viewModel.canRequestPreview());
    viewModel.setProcessingDestinationGrantID("");
    EXPECT_FALSE(viewModel.canRequestPreview());
}

TEST(MainWorkspaceViewModelReadiness, CreationOutputCountsOnlyWithAPathAndAGrantBothNotBlank) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    EXPECT_FALSE(viewModel.hasAuthorizedCreationOutputDirectory());
    // The test does not make this folder: the answer is expected from the path and grant texts
    // alone.
    viewModel.creation().setCreationOutputPath("/data/out");
    viewModel.creation().setCreationOutputGrantID(" ");
    EXPECT_FALSE(viewModel.hasAuthorizedCreationOutputDirectory());
    viewModel.creation().setCreationOutputGrantID("grant:1");
    EXPECT_TRUE(viewModel.hasAuthorizedCreationOutputDirectory());
    viewModel.creation().setCreationOutputPath("\t");
    EXPECT_FALSE(viewModel.hasAuthorizedCreationOutputDirectory());
}

TEST(MainWorkspaceViewModelReadiness, DiagnosticCountsComeFromTheStatusAndTheRows) {
    StartFixture fixture;
    auto& viewModel = *fixture.viewModel;
    fixture.listFiles({"items/a.txt", "items/b.txt", "items/c.txt"});
    auto rows = viewModel.rows();
    rows[1].status = WorkspaceRowStatus::skipped("target-occupied");
    viewModel.setRows(rows);
    auto status = viewModel.operationStatus();
    status.total = 2;
    status.completed = 5;
    status.succeeded = 1;
    status.failed = 1;
    viewModel.setOperationStatus(status);
    // The status says 2 in total and 5 completed, but 3 rows are listed. The total rises to 3,
    // completed is cut to 3 and nothing remains. The skipped count of 1 comes from the row's
    // status, not from the operation status.
    EXPECT_EQ(viewModel.workspaceDiagnosticCounts(), BatchRenameCore::RenameDiagnosticCountsV1(3, 3, 1, 1, 0, 1, 0));

    status.total = 10;
    status.completed = -4;
    viewModel.setOperationStatus(status);
    // With a total of 10 the status outweighs the 3 rows. Completed is raised from -4 to 0, so the
    // last count, what remains, is 10 - 0 = 10.
    EXPECT_EQ(viewModel.workspaceDiagnosticCounts(), BatchRenameCore::RenameDiagnosticCountsV1(10, 0, 1, 1, 0, 1, 10));
}

TEST(MainWorkspaceViewModelReadiness, EveryFeatureButExtractionReportsUnderItsOwnOperation) {
    using Operation = BatchRenameCore::RenameDiagnosticOperationV1;
    // Each entry holds the feature, the operation it reports under and whether it sends workspace
    // diagnostics. Both attribute features share one operation. The extraction features have
    // operations of their own although they send nothing.
    const std::vector<std::tuple<WorkspaceFeature, Operation, bool>> table{
        {WorkspaceFeature::fileRename, Operation::fileRename, true},
        {WorkspaceFeature::folderRename, Operation::folderRename, true},
        {WorkspaceFeature::fileAttributes, Operation::attributes, true},
        {WorkspaceFeature::folderAttributes, Operation::attributes, true},
        {WorkspaceFeature::fileExtraction, Operation::extractFileNames, false},
        {WorkspaceFeature::folderExtraction, Operation::extractFolderNames, false},
        {WorkspaceFeature::createFolders, Operation::createFolders, true},
        {WorkspaceFeature::createFiles, Operation::createFiles, true},
    };
    // One fixture serves the whole table, because each pass selects its feature before asking. The
    // case name added to each check tells which feature failed.
    StartFixture fixture;
    for (const auto& [feature, operation, emits] : table) {
        fixture.viewModel->setSelectedFeature(feature);
        EXPECT_EQ(fixture.viewModel->workspaceDiagnosticOperation(), operation) << caseName(feature);
        EXPECT_EQ(fixture.viewModel->emitsWorkspaceDiagnostics(), emits) << caseName(feature);
    }
}

} // namespace
} // namespace LQBatchRename::Testing
