/*
 * Pins down how raw batch counts, a folder path and a failure reason turn into the values shown
 * when a workspace batch ends. The constructors trim text and clamp negative counts, and the
 * accessors, equality and id work from those normalised values. Creation::terminal chooses between
 * no result, failure and success before it builds such a value, and mixedResultSummary then puts
 * the counts and the reason into words.
 */
#include "App/Workspace/WorkspaceResultPresentations.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Creation = WorkspaceCreationResultPresentation;
using Extraction = WorkspaceExtractionResultPresentation;

TEST(WorkspaceResultPresentation, NormalisesItsInputs) {
    // The numbers are successes, failures and items not started, in that order. A blank reason
    // becomes absent, so the id ends in an empty field after the last colon.
    const Extraction p(Extraction::Kind::partial, "  /tmp/out \n", 3, -1, -7, " \n\t");
    EXPECT_EQ(p.outputDirectoryPath(), "/tmp/out");
    EXPECT_EQ(p.outputDirectoryURL(), "/tmp/out/");
    EXPECT_EQ(p.failureCount(), 0);
    EXPECT_EQ(p.notStartedCount(), 0);
    EXPECT_EQ(p.failureReason(), std::nullopt);
    EXPECT_EQ(p.id(), "partial:/tmp/out:3:0:0:");
    EXPECT_EQ(Creation(Creation::Kind::success, "/Users/a/out", 3, 1, 0, std::nullopt).id(), "success:/Users/a/out:3:1:0:");
    EXPECT_EQ(Creation(Creation::Kind::failure, std::nullopt, 0, 2, 1, " 磁盘已满 ").id(), "failure::0:2:1:磁盘已满");
    EXPECT_EQ(Creation(Creation::Kind::success, "", 1, 0, 0, "").outputDirectoryURL(), std::nullopt);
    // An absent reason and an empty one compare equal because both normalise to no reason.
    EXPECT_EQ(Creation(Creation::Kind::success, "/o", 1, 2, 0, std::nullopt), Creation(Creation::Kind::success, "/o", 1, 2, 0, ""));
    EXPECT_NE(Creation(Creation::Kind::success, "/o", 1, 2, 0, "a"), Creation(Creation::Kind::success, "/o", 1, 2, 0, "b"));

    EXPECT_EQ(BatchRenameCore::fromRawValue<WorkspaceExtractionResultKind>("partial"), WorkspaceExtractionResultKind::partial);
    EXPECT_EQ(BatchRenameCore::fromRawValue<WorkspaceCreationResultKind>("partial"), std::nullopt);
    EXPECT_EQ(BatchRenameCore::fromRawValue<WorkspaceCreationResultKind>("failure"), WorkspaceCreationResultKind::failure);
}

TEST(WorkspaceCreationResultPresentation, TerminalResultOfABatch) {
    // Nine items not started do not make a result by themselves: without a success or a failure
    // there is nothing to report.
    EXPECT_EQ(Creation::terminal(0, 0, 9, "/o", "r"), std::nullopt);
    EXPECT_EQ(Creation::terminal(-1, -1, 0, "/o", "r"), std::nullopt);

    // With no success the kind is failure, and the folder is dropped although one was passed in.
    const auto failure = Creation::terminal(0, 2, -1, "/o", "  原因 ");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Creation::Kind::failure);
    EXPECT_EQ(failure->outputDirectoryPath(), std::nullopt);
    EXPECT_EQ(failure->failureCount(), 2);
    EXPECT_EQ(failure->notStartedCount(), 0);
    EXPECT_EQ(failure->failureReason(), "原因");
    EXPECT_EQ(failure->mixedResultSummary(), std::nullopt);

    const auto clean = Creation::terminal(3, -1, -5, " /o ", std::nullopt);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->kind(), Creation::Kind::success);
    EXPECT_EQ(clean->outputDirectoryPath(), "/o");
    EXPECT_EQ(clean->failureCount(), 0);
    EXPECT_EQ(clean->notStartedCount(), 0);
    EXPECT_EQ(clean->mixedResultSummary(), std::nullopt);
}

TEST(WorkspaceCreationResultPresentation, SummarisesAMixedResult) {
    // The reason is repeated after the failed and the unstarted count, and a part whose count is
    // zero is left out.
    EXPECT_EQ(Creation::terminal(5, 2, 3, "/o", "磁盘已满")->mixedResultSummary(), "成功5个，失败2个（磁盘已满），未开始3个（磁盘已满）");
    EXPECT_EQ(Creation::terminal(4, 0, 1, "/o", std::nullopt)->mixedResultSummary(), "成功4个，未开始1个");
    EXPECT_EQ(Creation::terminal(12345, 1, 0, "/o", "R")->mixedResultSummary(), "成功12345个，失败1个（R）");
}

TEST(WorkspaceExtractionSuccessPresentation, NeedsAFolder) {
    EXPECT_EQ(WorkspaceExtractionSuccessPresentation::make(" \n "), std::nullopt);
    const auto notice = WorkspaceExtractionSuccessPresentation::make("\t/tmp/报告 ");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->outputDirectoryPath(), "/tmp/报告");
    EXPECT_EQ(notice->id(), "/tmp/报告");
    EXPECT_EQ(notice->outputDirectoryURL(), "/tmp/报告/");
}

} // namespace
} // namespace LQBatchRename
