/*
 * Checks what the workbench shows on top of its list: the progress overlay, the success toast, the
 * short operation notice and the file-name notice. The overlay cases feed import progress,
 * extraction progress and an operation status into a real view model and compare the one
 * presentation derived from them. The other cases show a notice and then move time by hand through
 * harness.main, so a deadline is tested to the millisecond without real waiting. Timers are held
 * by the harness and not by the view model, which lets the last test destroy the view model first
 * and run its timers afterwards.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "MainWorkspaceViewModelHarness.h"

#include <gtest/gtest.h>

#include <chrono>

namespace LQBatchRename::Testing {
namespace {

using std::chrono::milliseconds;
using WorkspaceNoticesPartPhase = WorkspaceOperationPhase::Case;

// MARK: - Progress overlay

struct OverlayCase {
    const char* name;
    // An empty value means that no import is under way. When set, it is expected to win over
    // everything else in the row.
    std::optional<WorkspaceProgressPresentation> importProgress;
    std::optional<WorkspaceProgressPresentation> extractionProgress;
    WorkspaceNoticesPartPhase phase;
    // Together with the total this gives the bar's fraction and its text: 5 of 20 becomes 0.25 and
    // "已处理 5/20".
    std::int64_t completed;
    std::int64_t total;
    // An empty value means that no overlay is shown at all.
    std::optional<WorkspaceProgressPresentation> expected;
};

// This and the extraction value differ in stage, fraction and text, so a case that picks the wrong
// source cannot pass by accident.
const WorkspaceProgressPresentation kImporting{WorkspaceProgressStage::importing, 0.4, false, "已发现 12 个"};
const WorkspaceProgressPresentation kExtracting{WorkspaceProgressStage::processing, 0, true, "正在准备提取名称"};
// Every case sets this as the status message. Only the running cases without a usable count expect
// to see it in the overlay; the others prove that their own text replaces it.
constexpr const char* kRunningMessage = "正在执行批量操作…";

// Builds the expected overlay for cases derived from the phase, which share the processing stage.
WorkspaceProgressPresentation processing(double fraction, bool indeterminate, std::string detail) {
    return WorkspaceProgressPresentation(WorkspaceProgressStage::processing, fraction, indeterminate,
                                         std::move(detail));
}

class ProgressOverlay : public ::testing::TestWithParam<OverlayCase> {};

// The progress values are set directly on their parts, so no import or extraction has to run to
// reach a given combination.
TEST_P(ProgressOverlay, IsDerivedFromImportExtractionAndPhase) {
    const auto& c = GetParam();
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->imports().setImportProgress(c.importProgress);
    viewModel->extraction().setExtractionProgress(c.extractionProgress);
    // The status is edited as a copy and set back whole, so phase, counts and message reach the
    // view model as one change.
    auto status = viewModel->operationStatus();
    status.phase = WorkspaceOperationPhase::of(c.phase);
    status.completed = c.completed;
    status.total = c.total;
    status.message = kRunningMessage;
    viewModel->setOperationStatus(status);

    EXPECT_EQ(viewModel->notices().progressPresentation(), c.expected);
}

// The order of precedence is import, extraction, then the phase. The counts cover the edges: 30 of
// 20 is held to a full bar while the text keeps the real numbers, a total of 0 gives fraction 0
// instead of a division, and 50'000 files still get the ordinary preview text while 50'001 get the
// longer-wait one.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressOverlay,
    ::testing::Values(
        OverlayCase{"NothingWhileEditing", {}, {}, WorkspaceNoticesPartPhase::editing, 0, 0, std::nullopt},
        OverlayCase{"NothingOnceAPreviewIsReady", {}, {}, WorkspaceNoticesPartPhase::previewReady, 0, 10, std::nullopt},
        OverlayCase{"NothingAfterABatch", {}, {}, WorkspaceNoticesPartPhase::succeeded, 10, 10, std::nullopt},
        OverlayCase{"ImportWinsOverARunningBatch", kImporting, {}, WorkspaceNoticesPartPhase::running, 5, 20, kImporting},
        OverlayCase{"ImportWinsOverExtraction", kImporting, kExtracting, WorkspaceNoticesPartPhase::empty, 0, 0, kImporting},
        OverlayCase{"ExtractionWinsOverThePhase", {}, kExtracting, WorkspaceNoticesPartPhase::previewing, 0, 9, kExtracting},
        OverlayCase{"PreviewOfExactlyFiftyThousand", {}, {}, WorkspaceNoticesPartPhase::previewing, 0, 50'000,
                    processing(0, true, "正在生成预览，请稍等")},
        OverlayCase{"PreviewOfMoreThanFiftyThousand", {}, {}, WorkspaceNoticesPartPhase::previewing, 0, 50'001,
                    processing(0, true, "文件数量过多，请稍等一会")},
        OverlayCase{"BatchBeforeItsFirstItemShowsTheStatusLine", {}, {}, WorkspaceNoticesPartPhase::running, 0, 20,
                    processing(0, true, kRunningMessage)},
        OverlayCase{"BatchShowsItsCount", {}, {}, WorkspaceNoticesPartPhase::running, 5, 20, processing(0.25, false, "已处理 5/20")},
        OverlayCase{"CancellingShowsItsCount", {}, {}, WorkspaceNoticesPartPhase::cancelling, 3, 10, processing(0.3, false, "已处理 3/10")},
        OverlayCase{"MoreDoneThanTotalIsAFullBar", {}, {}, WorkspaceNoticesPartPhase::running, 30, 20,
                    processing(1, false, "已处理 30/20")},
        OverlayCase{"NoTotalShowsTheStatusLineAtZero", {}, {}, WorkspaceNoticesPartPhase::running, 3, 0,
                    processing(0, false, kRunningMessage)}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Success toast

WorkspaceSuccessToast toast(const char* message) { return WorkspaceSuccessToast("🎉", message); }

TEST(MainWorkspaceViewModelNotices, ToastShowsForTwoPointTwoSecondsAndIsPublished) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    // Attached after the view model is made, so it records only what the toast itself publishes.
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->notices().showSuccessToast(toast("文件命名成功"));
    EXPECT_EQ(viewModel->notices().successToast(), toast("文件命名成功"));
    // One millisecond short of the 2200 the toast is given.
    harness.main->advance(milliseconds(2199));
    EXPECT_EQ(viewModel->notices().successToast(), toast("文件命名成功"));
    harness.main->advance(milliseconds(1));
    EXPECT_FALSE(viewModel->notices().successToast().has_value());
    // Showing the toast and its expiry each publish the property once.
    EXPECT_EQ(recorder.changedProperties(),
              (std::vector{WorkspacePublishedProperty::successToast, WorkspacePublishedProperty::successToast}));
}

// The second toast is shown at 1500 and so lasts until 3700. The first one's timer still falls due
// at 2200 and must not take the second down with it.
TEST(MainWorkspaceViewModelNotices, ASecondToastReplacesTheFirstAndGetsTheFullTime) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();

    viewModel->notices().showSuccessToast(toast("一"));
    harness.main->advance(milliseconds(1500));
    viewModel->notices().showSuccessToast(toast("二"));
    harness.main->advance(milliseconds(1500)); // the first toast's time is long over
    EXPECT_EQ(viewModel->notices().successToast(), toast("二"));
    // Now 2199 milliseconds after the second toast was shown, or 3699 in all.
    harness.main->advance(milliseconds(699));
    EXPECT_EQ(viewModel->notices().successToast(), toast("二"));
    harness.main->advance(milliseconds(1));
    EXPECT_FALSE(viewModel->notices().successToast().has_value());
}

// The first toast would have ended at 2200 but is hidden at 500. The second, shown at 1000, must
// last until 3200, so the check at 2300 fails if the hidden toast's timer still acts.
TEST(MainWorkspaceViewModelNotices, AToastHiddenEarlyLeavesALaterToastItsOwnTime) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();

    viewModel->notices().showSuccessToast(toast("一"));
    harness.main->advance(milliseconds(500));
    viewModel->notices().hideSuccessToast();
    EXPECT_FALSE(viewModel->notices().successToast().has_value());
    harness.main->advance(milliseconds(500));
    viewModel->notices().showSuccessToast(toast("二"));
    harness.main->advance(milliseconds(1300)); // past the hidden toast's old deadline
    EXPECT_EQ(viewModel->notices().successToast(), toast("二"));
    harness.main->advance(milliseconds(900));
    EXPECT_FALSE(viewModel->notices().successToast().has_value());
}

TEST(MainWorkspaceViewModelNotices, OperationNoticeIsATrimmedOneLineNoEntryToast) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();

    viewModel->notices().reportOperationNotice(" \t请先添加文件\n　");
    ASSERT_TRUE(viewModel->notices().successToast().has_value());
    // Tabs, line breaks and the full-width space are trimmed from both ends, and the symbol is
    // added by the notices part; the caller gives only the text.
    EXPECT_EQ(viewModel->notices().successToast()->lines(), (std::vector{WorkspaceSuccessToast::Line{"🚫", "请先添加文件"}}));

    // A blank notice shows nothing and leaves the toast on screen alone, timer included.
    harness.main->advance(milliseconds(2000));
    viewModel->notices().reportOperationNotice(" \n\t　");
    EXPECT_EQ(viewModel->notices().successToast(), WorkspaceSuccessToast("🚫", "请先添加文件"));
    // The toast is now 2200 milliseconds old. Had the blank notice restarted its timer, it would
    // still be visible here.
    harness.main->advance(milliseconds(200));
    EXPECT_FALSE(viewModel->notices().successToast().has_value());

    viewModel->notices().reportOperationNotice("");
    EXPECT_FALSE(viewModel->notices().successToast().has_value());
}

// MARK: - File-name notice

TEST(MainWorkspaceViewModelNotices, FilenameNoticeHidesAfterTwoPointFourSecondsAndKeepsItsText) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    // The first row's name is fine and the other two break different rules, so the message shows
    // that the earliest problem in list order is reported.
    std::vector<WorkspaceFileRow> rows{WorkspaceFileRow("a", WorkspaceFileImportMetadata{"/x/a.txt"}),
                                       WorkspaceFileRow("b", WorkspaceFileImportMetadata{"/x/b.txt"}),
                                       WorkspaceFileRow("c", WorkspaceFileImportMetadata{"/x/c.txt"})};
    rows[0].previewName = "fine.txt";
    rows[1].previewName = ".hidden";
    rows[2].previewName = "a:b";
    viewModel->setRows(rows);

    viewModel->notices().reportFilenameValidationNotice();
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
    EXPECT_EQ(viewModel->notices().filenameValidationNoticeMessage(), "文件名不能以英文点号“.”开头"); // the first row's problem
    harness.main->advance(milliseconds(2000));
    viewModel->notices().reportFilenameValidationNotice(); // restarts the full time
    // The second report came at 2000, so the notice lasts until 4400. The first report's timer,
    // due at 2400, passes in this step and must leave it visible.
    harness.main->advance(milliseconds(2399));
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
    harness.main->advance(milliseconds(1));
    EXPECT_FALSE(viewModel->notices().filenameValidationNoticeVisible());
    // Only the visibility is reset; the text stays as it was.
    EXPECT_EQ(viewModel->notices().filenameValidationNoticeMessage(), "文件名不能以英文点号“.”开头");
}

TEST(MainWorkspaceViewModelNotices, FilenameNoticeWithoutAProblemRowNamesTheForbiddenCharacters) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    WorkspaceFileRow row("a", WorkspaceFileImportMetadata{"/x/a.txt"});
    row.previewName = "fine.txt";
    viewModel->setRows({row});
    // An older message is put in place first, so the check below shows that the report replaces it
    // even when no row has a problem.
    viewModel->notices().setFilenameValidationNoticeMessage("上一次的提示");

    viewModel->notices().reportFilenameValidationNotice();
    EXPECT_EQ(viewModel->notices().filenameValidationNoticeMessage(), "文件名不能包含下列任意字符：\n\\/|\"*:?<>");
}

// MARK: - Lifetime

TEST(MainWorkspaceViewModelNotices, TimersOfADestroyedViewModelDoNothingWhenTheyFallDue) {
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->notices().showSuccessToast(toast("一"));
    viewModel->notices().reportFilenameValidationNotice();
    // This replaces the toast on screen and starts a timer of its own, which makes three with the
    // first toast's and the file-name notice's.
    viewModel->notices().reportOperationNotice("失败");
    viewModel.reset();

    // Under AddressSanitizer a timer touching the destroyed view model would stop the run here.
    EXPECT_EQ(harness.main->pendingTimers(), 3u); // the replaced toast's timer too
    // Well past the 2200 and 2400 millisecond deadlines, so all three timers run after the view
    // model is gone.
    harness.main->advance(milliseconds(10'000));
    EXPECT_EQ(harness.main->pendingTimers(), 0u);
}

} // namespace
} // namespace LQBatchRename::Testing
