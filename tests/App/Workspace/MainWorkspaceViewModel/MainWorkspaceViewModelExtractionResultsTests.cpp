/*
 * These tests drive the extraction part of a workspace view model through progress reports and
 * export results, then read back what a user would see: overlay progress, operation status, row
 * statuses, the result dialog and the toast. ExtractionWorkbench builds a view model over a
 * scratch directory and a recording file manager, so the tests can inspect which folders were
 * opened. Progress comes first and a result ends it. The dialog and the success presentation
 * follow from that same result, and dismissing either one or opening the folder clears it. A table
 * of outcomes covers the mapping from result arguments to visible state, and later tests cover
 * folder choice and dismissal.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "support/RecordingFileManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace LQBatchRename::Testing {
namespace {

using MainWorkspaceViewModelExtractionResultsKind = WorkspaceExtractionResultKind;
using Phase = WorkspaceOperationPhase::Case;

using RecordingFileManager = Fakes::RecordingFileManager;

// A workbench on the file extraction feature listing `rowCount` rows, with an existing output folder.
struct ExtractionWorkbench {
    explicit ExtractionWorkbench(std::size_t rowCount = 3, WorkspaceFeature feature = WorkspaceFeature::fileExtraction) {
        auto environment = harness.environment();
        // The recording file manager has to be in the environment before the view model is
        // constructed from it, because the tests later read the opened paths from this same
        // object.
        environment.fileManager = fileManager;
        workspace = std::make_unique<MainWorkspaceViewModel>(BatchRenameCore::RulePipelineProcessor(),
                                                             harness.recordingActions(),
                                                             BatchRenameCore::RenameDiagnosticsV1::disabled(), false,
                                                             nullptr, std::nullopt, environment);
        // The feature is chosen before rows and draft are set because a switch swaps in the list
        // and settings of the new feature. Rows set earlier would stay behind with the feature
        // that was left.
        workspace->setSelectedFeature(feature);
        // The folder must really exist: a success whose folder is missing shows no dialog, as the
        // "folder removed meanwhile" case expects.
        std::filesystem::create_directories(output);
        std::vector<WorkspaceFileRow> rows;
        for (std::size_t index = 0; index < rowCount; ++index) {
            // The source files sit beside the output folder and not in it, so the output folder
            // stays empty and a plain non-recursive remove can delete it in later tests.
            const std::string path = harness.scratch.path() + "/item" + std::to_string(index) + ".txt";
            std::ofstream(path) << "x";
            rows.emplace_back("row" + std::to_string(index), path);
        }
        workspace->setRows(std::move(rows));
        auto draft = workspace->extractionDraft();
        draft.targetDirectoryPath = output;
        draft.targetGrantID = "grant";
        workspace->setExtractionDraft(draft);
    }

    // Each row's status as "succeeded" or "failed:code".
    std::vector<std::string> rowStatuses() const {
        std::vector<std::string> statuses;
        for (const auto& row : workspace->rows()) {
            if (row.status.kind == WorkspaceRowStatus::Case::succeeded) {
                statuses.push_back("succeeded");
            } else if (row.status.kind == WorkspaceRowStatus::Case::failed) {
                statuses.push_back("failed:" + row.status.code.value_or("-"));
            } else {
                statuses.push_back("other");
            }
        }
        return statuses;
    }
    // An empty string means that no toast is shown, which lets the result table express "no
    // notice" without an optional.
    std::string notice() const {
        const auto& toast = workspace->notices().successToast();
        return toast ? toast->message() : "";
    }

    MainWorkspaceViewModelHarness harness;
    std::shared_ptr<RecordingFileManager> fileManager = std::make_shared<RecordingFileManager>();
    std::string output = harness.scratch.path() + "/out";
    std::unique_ptr<MainWorkspaceViewModel> workspace;
};

std::vector<std::string> repeated(const std::string& value, std::size_t count) {
    return std::vector<std::string>(count, value);
}

// Out-of-range fractions are clamped: -1 becomes 0.0 and 2 becomes 1.0. Within one export the
// fraction is also monotonic, so a lower report cannot pull the bar back.
TEST(ExtractionProgressInTheWorkbench, TheBarStaysWithinBoundsAndNeverMovesBack) {
    ExtractionWorkbench bench;
    auto& workspace = *bench.workspace;
    workspace.extraction().applyExtractionProgress(-1, "正在准备提取 3 项", false);
    ASSERT_TRUE(workspace.extraction().extractionProgress().has_value());
    EXPECT_EQ(workspace.extraction().extractionProgress()->fractionCompleted(), 0.0);
    EXPECT_EQ(workspace.extraction().extractionProgress()->stage(), WorkspaceProgressStage::processing);
    EXPECT_EQ(workspace.operationStatus().phase.kind, Phase::running);
    EXPECT_EQ(workspace.operationStatus().message, "正在准备提取 3 项");

    workspace.extraction().applyExtractionProgress(0.4, "正在整理提取内容", false);
    // The fraction 0.3 is below the 0.4 already reached, so the bar holds at 0.4. The rest of the
    // report still takes effect: the detail text, the indeterminate flag and the status message
    // all come from this later call.
    workspace.extraction().applyExtractionProgress(0.3, "正在编码并写入文件", true);
    EXPECT_EQ(workspace.extraction().extractionProgress()->fractionCompleted(), 0.4);
    EXPECT_TRUE(workspace.extraction().extractionProgress()->isIndeterminate());
    EXPECT_EQ(workspace.extraction().extractionProgress()->detail(), "正在编码并写入文件");
    EXPECT_EQ(workspace.operationStatus().message, "正在编码并写入文件");
    // The notices part has to present the same progress that the extraction part holds, or the
    // overlay and the bar would disagree.
    EXPECT_EQ(workspace.notices().progressPresentation(), workspace.extraction().extractionProgress());

    workspace.extraction().applyExtractionProgress(2, "正在校验导出结果", false);
    EXPECT_EQ(workspace.extraction().extractionProgress()->fractionCompleted(), 1.0);

    // A result ends the overlay; the next export starts from the bottom again.
    workspace.extraction().applyExtractionResult(true, "导出成功，文件已重新打开验证", std::nullopt, std::nullopt, true);
    EXPECT_FALSE(workspace.extraction().extractionProgress().has_value());
    // The previous export reached 1.0. If that maximum survived the result, this 0.02 would be
    // held at 1.0, so the check shows that the floor is dropped together with the progress.
    workspace.extraction().applyExtractionProgress(0.02, "正在准备提取 3 项", false);
    EXPECT_EQ(workspace.extraction().extractionProgress()->fractionCompleted(), 0.02);
}

// On file rename a progress report must leave no trace. The status is copied before the call so
// that the whole value can be compared afterwards, not just its message.
TEST(ExtractionProgressInTheWorkbench, ReportsAreDroppedOutsideTheExtractionFeatures) {
    ExtractionWorkbench bench(1, WorkspaceFeature::fileRename);
    const auto status = bench.workspace->operationStatus();
    bench.workspace->extraction().applyExtractionProgress(0.5, "正在读取名称 1/1", false);
    EXPECT_FALSE(bench.workspace->extraction().extractionProgress().has_value());
    EXPECT_EQ(bench.workspace->operationStatus(), status);
}

// One outcome as the export reports it, and what the workbench shows.
struct ResultCase {
    const char* name;
    std::size_t rows;
    WorkspaceFeature feature;
    bool succeeded;
    std::string message;
    std::optional<std::string> failureCode;
    std::optional<std::string> failureReason;
    std::optional<bool> isCompleteSuccess;
    std::optional<std::int64_t> successCount;
    std::optional<std::int64_t> failureCount;
    bool removeOutputFolder;
    // Expectations.
    Phase phase;
    std::string statusMessage;
    std::int64_t statusSucceeded;
    std::int64_t statusFailed;
    // Explicit counts are spread over the rows in list order: 1 success and 2 failures over 3 rows
    // mark the first row succeeded and the last two failed. Without a failure code the rows carry
    // "extract-failed".
    std::vector<std::string> rowStatuses;
    // Empty means that no dialog may appear. That is expected when the folder is gone, when the
    // folder cannot be created or is full, and on a feature outside extraction; the failures among
    // these are told by the notice alone.
    std::optional<MainWorkspaceViewModelExtractionResultsKind> dialog;
    bool dialogNamesFolder;
    std::int64_t dialogSuccesses;
    // This can differ from statusFailed, because a failure dialog reports at least one failure.
    // With no rows the status has 0 failed and the dialog 1; a document written but not reopened
    // has 3 succeeded rows, 0 failed, and the dialog again shows 1.
    std::int64_t dialogFailures;
    // The reason given is used with surrounding whitespace trimmed, so " 有项目失败 \n" becomes
    // "有项目失败". When no reason is given, the message takes its place.
    std::optional<std::string> dialogReason;
    std::string notice;
};

TEST(ExtractionResultInTheWorkbench, EachOutcomeSetsStatusRowsAndDialogOrNotice) {
    const auto F = WorkspaceFeature::fileExtraction;
    const std::string unverifiedReason = "文件已写入，但尚未完成重新打开验证";
    // Lack of space is recognised from the message too: the file rename case passes no code, yet
    // its row ends as "extract-disk-space". Only the extraction feature also replaces the message
    // with the shorter "磁盘空间不足"; file rename keeps the text it was given.
    const ResultCase cases[] = {
        {"verified document", 3, F, true, "导出成功，文件已重新打开验证", {}, {}, true, {}, {}, false,
         Phase::succeeded, "导出成功，文件已重新打开验证", 3, 0, repeated("succeeded", 3), MainWorkspaceViewModelExtractionResultsKind::success, true, 3, 0, {},
         ""},
        {"verified, folder removed meanwhile", 2, F, true, "导出成功，文件已重新打开验证", {}, {}, true, {}, {}, true,
         Phase::succeeded, "导出成功，文件已重新打开验证", 2, 0, repeated("succeeded", 2), {}, false, 0, 0, {}, ""},
        {"written, not reopened", 3, F, true, "文件已写入，等待重新打开验证", "output-not-validated", unverifiedReason,
         false, {}, {}, false, Phase::failed, "文件已写入，等待重新打开验证", 3, 0, repeated("succeeded", 3),
         MainWorkspaceViewModelExtractionResultsKind::failure, false, 3, 1, unverifiedReason, ""},
        {"router not installed", 2, F, false, "提取导出尚未接入", "pipeline-unavailable", "提取导出能力暂不可用，请稍后重试",
         {}, {}, {}, false, Phase::failed, "提取导出尚未接入", 0, 2, repeated("failed:pipeline-unavailable", 2),
         MainWorkspaceViewModelExtractionResultsKind::failure, false, 0, 2, "提取导出能力暂不可用，请稍后重试", "提取导出尚未接入"},
        {"failure with no rows", 0, F, false, "请先添加要提取名称的项目", "empty-sources", {}, {}, {}, {}, false,
         Phase::failed, "请先添加要提取名称的项目", 0, 0, {}, MainWorkspaceViewModelExtractionResultsKind::failure, false, 0, 1, "请先添加要提取名称的项目",
         "请先添加要提取名称的项目"},
        {"folder cannot be created", 2, F, false, "当前路径无法创建，请更换保存路径", "permission-denied",
         "当前路径无法创建，请更换保存路径", {}, {}, {}, false, Phase::failed, "当前路径无法创建，请更换保存路径", 0, 2,
         repeated("failed:permission-denied", 2), {}, false, 0, 0, {}, "当前路径无法创建，请更换保存路径"},
        {"no space on an extraction feature", 2, F, false, "当前路径空间不足，请更换保存路径", "disk-full", {}, {}, {}, {},
         false, Phase::failed, "磁盘空间不足", 0, 2, repeated("failed:extract-disk-space", 2), {}, false, 0, 0, {},
         "磁盘空间不足"},
        {"failure without a code", 1, F, false, "导出失败", {}, {}, {}, {}, {}, false, Phase::failed, "导出失败", 0, 1,
         {"failed:extract-failed"}, MainWorkspaceViewModelExtractionResultsKind::failure, false, 0, 1, "导出失败", "导出失败"},
        {"partial with both counts", 3, F, false, "部分导出失败", "write-failed", " 有项目失败 \n", false, 1, 2, false,
         Phase::failed, "部分导出失败", 1, 2, {"succeeded", "failed:write-failed", "failed:write-failed"}, MainWorkspaceViewModelExtractionResultsKind::partial,
         true, 1, 2, "有项目失败", "部分导出失败"},
        {"no space outside the extraction features", 1, WorkspaceFeature::fileRename, false,
         "当前路径空间不足，请更换保存路径", {}, {}, {}, {}, {}, false, Phase::failed, "当前路径空间不足，请更换保存路径", 0,
         1, {"failed:extract-disk-space"}, {}, false, 0, 0, {}, "当前路径空间不足，请更换保存路径"},
        {"failure outside the extraction features", 1, WorkspaceFeature::fileRename, false, "导出失败", "x", {}, {}, {},
         {}, false, Phase::failed, "导出失败", 0, 1, {"failed:x"}, {}, false, 0, 0, {}, "导出失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractionWorkbench bench(c.rows, c.feature);
        auto& workspace = *bench.workspace;
        // This gives the result an overlay to end. In the file rename cases the report is dropped,
        // so there the later check only confirms that none appeared.
        workspace.extraction().applyExtractionProgress(0.5, "正在读取名称", false);
        // A stale dialog with recognisable values is planted first. Cases that expect no dialog
        // then prove that the result removed the old one, and cases that expect one prove that it
        // was replaced.
        workspace.extraction().setExtractionResultPresentation(WorkspaceExtractionResultPresentation(MainWorkspaceViewModelExtractionResultsKind::failure, std::nullopt, 0, 9, 0, "old"));
        // The draft still names the folder after it is removed, so the view model has to look at
        // the disk to leave the dialog out.
        if (c.removeOutputFolder) std::filesystem::remove(bench.output);
        // The last argument is the output folder reported by the export. It is empty here, so any
        // folder in the dialog must come from the draft.
        workspace.extraction().applyExtractionResult(c.succeeded, c.message, c.failureCode, c.failureReason, c.isCompleteSuccess,
                                        c.successCount, c.failureCount, std::nullopt);

        EXPECT_FALSE(workspace.extraction().extractionProgress().has_value());
        const auto& status = workspace.operationStatus();
        EXPECT_EQ(status.phase.kind, c.phase);
        if (c.phase == Phase::failed) {
            EXPECT_EQ(status.phase.message, c.statusMessage);
        }
        EXPECT_EQ(status.message, c.statusMessage);
        // Completed equals the row count on failure as well: a finished export has dealt with all
        // its rows, and the split into succeeded and failed tells how.
        EXPECT_EQ(status.completed, static_cast<std::int64_t>(c.rows));
        EXPECT_EQ(status.total, static_cast<std::int64_t>(c.rows));
        EXPECT_EQ(status.succeeded, c.statusSucceeded);
        EXPECT_EQ(status.failed, c.statusFailed);
        EXPECT_EQ(bench.rowStatuses(), c.rowStatuses);

        const auto& dialog = workspace.extraction().extractionResultPresentation();
        // This check is fatal because the block below dereferences c.dialog whenever a dialog is
        // present.
        ASSERT_EQ(dialog.has_value(), c.dialog.has_value());
        if (dialog) {
            EXPECT_EQ(dialog->kind(), *c.dialog);
            EXPECT_EQ(dialog->outputDirectoryPath(), c.dialogNamesFolder ? std::optional(bench.output) : std::nullopt);
            EXPECT_EQ(dialog->successCount(), c.dialogSuccesses);
            EXPECT_EQ(dialog->failureCount(), c.dialogFailures);
            EXPECT_EQ(dialog->notStartedCount(), 0);
            EXPECT_EQ(dialog->failureReason(), c.dialogReason);
        }
        EXPECT_EQ(bench.notice(), c.notice);
        if (!c.notice.empty()) {
            EXPECT_EQ(workspace.notices().successToast()->symbol(), WorkspaceSuccessToast::failureSymbol);
        }
    }
}

TEST(ExtractionResultInTheWorkbench, AGivenFolderWinsOverTheDraftsAndASuccessHidesTheToast) {
    ExtractionWorkbench bench(1);
    auto& workspace = *bench.workspace;
    // The subfolder differs from the draft's target, which is bench.output, so the expectations
    // can tell which of the two was used. It is passed with spaces and a newline around it and
    // must come back trimmed.
    const std::string subfolder = bench.output + "/LQBatchRename";
    std::filesystem::create_directories(subfolder);
    workspace.notices().reportOperationNotice("旧的提示");
    ASSERT_TRUE(workspace.notices().successToast().has_value());
    workspace.extraction().applyExtractionResult(true, "导出成功，文件已重新打开验证", std::nullopt, std::nullopt, true, std::nullopt,
                                    std::nullopt, "  " + subfolder + "\n");
    EXPECT_FALSE(workspace.notices().successToast().has_value());
    ASSERT_TRUE(workspace.extraction().extractionResultPresentation().has_value());
    EXPECT_EQ(workspace.extraction().extractionResultPresentation()->outputDirectoryPath(), subfolder);
    ASSERT_TRUE(workspace.extraction().extractionSuccessPresentation().has_value());
    EXPECT_EQ(workspace.extraction().extractionSuccessPresentation()->outputDirectoryPath(), subfolder);

    // A path that names a file is not a folder to show.
    const std::string file = bench.output + "/names.xlsx";
    std::ofstream(file) << "x";
    workspace.extraction().applyExtractionResult(true, "导出成功，文件已重新打开验证", std::nullopt, std::nullopt, true, std::nullopt,
                                    std::nullopt, file);
    // The dialog of the first result was still open, so its absence shows that a result without a
    // usable folder also clears what was there, and does not fall back to the draft's folder.
    EXPECT_FALSE(workspace.extraction().extractionResultPresentation().has_value());
    EXPECT_FALSE(workspace.extraction().extractionSuccessPresentation().has_value());
}

TEST(ExtractionResultInTheWorkbench, DialogsAreDismissedAndTheFolderIsShownOnlyWhileItIsAFolder) {
    ExtractionWorkbench bench(2);
    auto& workspace = *bench.workspace;
    // The lambda returns nothing because ASSERT_TRUE leaves its function with a bare return. A
    // failure inside it ends only the lambda, not the test around it.
    auto succeed = [&] {
        workspace.extraction().applyExtractionResult(true, "导出成功，文件已重新打开验证", std::nullopt, std::nullopt, true);
        ASSERT_TRUE(workspace.extraction().extractionSuccessPresentation().has_value());
    };

    succeed();
    // Dismissing the success view clears the underlying result, so the two dismiss calls have the
    // same effect on this dialog.
    workspace.extraction().dismissExtractionSuccess();
    EXPECT_FALSE(workspace.extraction().extractionResultPresentation().has_value());
    succeed();
    workspace.extraction().dismissExtractionResult();
    EXPECT_FALSE(workspace.extraction().extractionResultPresentation().has_value());

    // A failure dialog is no success dialog.
    workspace.extraction().applyExtractionResult(false, "导出失败");
    ASSERT_TRUE(workspace.extraction().extractionResultPresentation().has_value());
    EXPECT_FALSE(workspace.extraction().extractionSuccessPresentation().has_value());
    EXPECT_FALSE(workspace.extraction().openExtractionExportFolder()); // no folder: nothing shown, dialog closed
    EXPECT_FALSE(workspace.extraction().extractionResultPresentation().has_value());

    succeed();
    EXPECT_TRUE(workspace.extraction().openExtractionExportFolder());
    // Comparing the whole vector also proves that the earlier call on the failure dialog opened
    // nothing.
    EXPECT_EQ(bench.fileManager->opened, std::vector<std::string>{bench.output});
    EXPECT_FALSE(workspace.extraction().extractionResultPresentation().has_value());

    // The folder was replaced by a file after the result: the file is never handed over.
    succeed();
    std::filesystem::remove(bench.output);
    // The same path now names a regular file, so a check for mere existence would pass. The folder
    // test has to be repeated at the moment of opening, not remembered from when the result
    // arrived.
    std::ofstream(bench.output) << "not a folder";
    EXPECT_FALSE(workspace.extraction().openExtractionExportFolder());
    // The count is still 1 from the earlier opening, and the dialog closes even though nothing was
    // opened.
    EXPECT_EQ(bench.fileManager->opened.size(), 1u);
    EXPECT_FALSE(workspace.extraction().extractionResultPresentation().has_value());

    // The creation result is held by another part and has its own dismissal, so it is set directly
    // here instead of going through an export.
    workspace.creation().setCreationResultPresentation(WorkspaceCreationResultPresentation::terminal(2, 0, 0, bench.output, std::nullopt));
    ASSERT_TRUE(workspace.creation().creationResultPresentation().has_value());
    workspace.creation().dismissCreationResult();
    EXPECT_FALSE(workspace.creation().creationResultPresentation().has_value());
}

} // namespace
} // namespace LQBatchRename::Testing
