/*
 * Checks the values that tell the user how an operation is going: its phase and design state, its
 * counts and fraction, the progress text, and the lines of the closing toast. The checks centre on
 * the edges, such as a zero total, a fraction that is not a number or an empty list of lines.
 * Objects are built directly and compared by value, so no operation has to run.
 */
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceProgressPresentation.h"
#include "App/Workspace/WorkspaceSuccessToast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace LQBatchRename {
namespace {

using Phase = WorkspaceOperationPhase;
using WorkspaceOperationFeedbackCase = WorkspaceOperationPhase::Case;
using D = DesignComponentState;

TEST(WorkspaceOperationPhase, MapsEveryPhaseToItsDesignState) {
    struct Row {
        Phase phase;
        D state;
    };
    // Several phases can share one design state: running and cancelling both show progress, since
    // work is still under way. The two phases that carry a message are built through their own
    // factories.
    for (const Row& row : {Row{Phase::of(WorkspaceOperationFeedbackCase::empty), D::empty}, Row{Phase::of(WorkspaceOperationFeedbackCase::editing), D::default_},
                           Row{Phase::of(WorkspaceOperationFeedbackCase::previewing), D::loading}, Row{Phase::of(WorkspaceOperationFeedbackCase::previewReady), D::preview},
                           Row{Phase::of(WorkspaceOperationFeedbackCase::running), D::progress}, Row{Phase::of(WorkspaceOperationFeedbackCase::partial), D::partial},
                           Row{Phase::of(WorkspaceOperationFeedbackCase::succeeded), D::success}, Row{Phase::of(WorkspaceOperationFeedbackCase::cancelling), D::progress},
                           Row{Phase::of(WorkspaceOperationFeedbackCase::cancelled), D::disabled}, Row{Phase::failed("x"), D::error},
                           Row{Phase::permissionLimited("y"), D::permissionLimited}}) {
        EXPECT_EQ(row.phase.designState(), row.state) << static_cast<int>(row.phase.kind);
    }
    // Equality covers both the kind and the message, so two failures with different texts count as
    // a change.
    EXPECT_EQ(Phase::failed("a"), Phase::failed("a"));
    EXPECT_NE(Phase::failed("a"), Phase::failed("b"));
    EXPECT_NE(Phase::failed("a"), Phase::permissionLimited("a"));
}

TEST(WorkspaceOperationStatus, StartsEmptyAndReportsItsFraction) {
    WorkspaceOperationStatus status;
    EXPECT_EQ(status.phase, Phase::of(WorkspaceOperationFeedbackCase::empty));
    EXPECT_EQ(status.message, "添加文件或文件夹以开始");
    EXPECT_FALSE(status.retryEligible());
    EXPECT_FALSE(status.undoEligible || status.redoEligible);
    EXPECT_EQ(status.fractionCompleted(), 0.0);

    status.completed = 7;
    // A total of zero gives 0 instead of dividing by it, even with seven items counted as
    // completed.
    EXPECT_EQ(status.fractionCompleted(), 0.0) << "total 0";
    status.total = 5;
    // 7 of 5 would be 1.4 and is held at 1; the negative count below is held at 0 in the same way.
    // Inside the range the plain quotient is used: 2 / 8 = 0.25.
    EXPECT_EQ(status.fractionCompleted(), 1.0);
    status.completed = -3;
    EXPECT_EQ(status.fractionCompleted(), 0.0);
    status.completed = 2;
    status.total = 8;
    EXPECT_EQ(status.fractionCompleted(), 0.25);

    status.retryEligibleItemIDs = {"b", "a"};
    EXPECT_TRUE(status.retryEligible());
    WorkspaceOperationStatus same = status;
    // The same two IDs in another order must still compare equal, so order carries no meaning in
    // this field.
    same.retryEligibleItemIDs = {"a", "b"};
    EXPECT_EQ(status, same);
    same.message = "其他";
    EXPECT_NE(status, same);
}

TEST(WorkspaceProgressPresentation, ClampsTheFractionAndRoundsHalvesAway) {
    using P = WorkspaceProgressPresentation;
    EXPECT_EQ(P(WorkspaceProgressStage::processing, -0.2, false, {}).fractionCompleted(), 0.0);
    EXPECT_EQ(P(WorkspaceProgressStage::processing, 1.7, false, {}).fractionCompleted(), 1.0);
    // Comparisons with NaN are false, so an ordinary clamp could let it through; it has to end up
    // as 0.
    EXPECT_EQ(P(WorkspaceProgressStage::processing, std::nan(""), false, {}).fractionCompleted(), 0.0);
    // 0.125 is exact in binary and gives 12.5 percent, which rounds up to 13, while 0.4 percent
    // rounds to 0.
    EXPECT_EQ(P(WorkspaceProgressStage::processing, 0.125, false, {}).percentage(), 13);
    EXPECT_EQ(P(WorkspaceProgressStage::processing, 0.004, false, {}).percentage(), 0);
    EXPECT_EQ(P(WorkspaceProgressStage::processing, 0.125, false, {}).displayPercentage(), 13);
    const P indeterminate(WorkspaceProgressStage::importing, 0.5, true, "detail");
    // An indeterminate stage shows no number, yet the fraction stays readable through
    // percentage().
    EXPECT_EQ(indeterminate.displayPercentage(), std::nullopt);
    EXPECT_EQ(indeterminate.percentage(), 50);
    EXPECT_EQ(indeterminate.label(), "导入中...");
    EXPECT_EQ(label(WorkspaceProgressStage::processing), "处理中...");
    EXPECT_EQ(P::largeBatchItemThreshold, 50000);
    EXPECT_NE(indeterminate, P(WorkspaceProgressStage::importing, 0.5, true, std::nullopt));
}

TEST(WorkspaceProgressPresentation, DescribesAFolderScan) {
    EXPECT_EQ(WorkspaceProgressPresentation::importDiscoveryDetail(0), "正在扫描文件夹");
    EXPECT_EQ(WorkspaceProgressPresentation::importDiscoveryDetail(1), "已发现 1 个");
    EXPECT_EQ(WorkspaceProgressPresentation::importDiscoveryDetail(50000), "已发现 50000 个");
    // The threshold itself still shows its count; only one more item switches to the request for
    // patience.
    EXPECT_EQ(WorkspaceProgressPresentation::importDiscoveryDetail(50001), "文件数量过多，请稍等一会");
    // Only exactly zero selects the scanning text, so a negative count is printed as it is.
    EXPECT_EQ(WorkspaceProgressPresentation::importDiscoveryDetail(-4), "已发现 -4 个");
}

TEST(WorkspaceSuccessToast, BuildsItsLines) {
    // Naming the vector type picks the constructor that takes lines. With none given, the symbol
    // falls back to the party popper and the message is empty.
    const WorkspaceSuccessToast empty(std::vector<WorkspaceSuccessToast::Line>{});
    EXPECT_EQ(empty.symbol(), "🎉");
    EXPECT_EQ(empty.message(), "");

    const WorkspaceSuccessToast two(std::vector<WorkspaceSuccessToast::Line>{{"🎉", "3个文件重命名成功"}, {"🚫", "磁盘空间不足"}});
    EXPECT_EQ(two.symbol(), "🎉");
    EXPECT_EQ(two.message(), "3个文件重命名成功");
    // The ID is built from symbol and text, so lines that agree in both have the same ID.
    EXPECT_EQ(two.lines().at(1).id(), "🚫|磁盘空间不足");

    EXPECT_EQ(WorkspaceSuccessToast::countMessage(3, "文件", "重命名成功"), "3个文件重命名成功");
    EXPECT_EQ(WorkspaceSuccessToast::countMessage(2, "文件夹", "失败", "R"), "2个文件夹失败（R）");
    // A reason that is given but empty still prints its brackets; only leaving the argument out
    // removes them.
    EXPECT_EQ(WorkspaceSuccessToast::countMessage(0, "文件", "失败", ""), "0个文件失败（）");

    EXPECT_EQ(WorkspaceSuccessToast::destination(WorkspaceDestinationIssue::insufficientSpace),
              WorkspaceSuccessToast("🚫", "当前路径空间不足，请更换保存路径"));
    EXPECT_EQ(WorkspaceSuccessToast::destination(WorkspaceDestinationIssue::cannotCreate).message(),
              "当前路径无法创建，请更换保存路径");
    EXPECT_EQ(WorkspaceSuccessToast::renameMessage, "文件命名成功");
    EXPECT_EQ(WorkspaceSuccessToast::folderRenameMessage, "文件夹命名成功");
    EXPECT_EQ(WorkspaceSuccessToast::attributeMessage, "修改成功");
    EXPECT_EQ(WorkspaceSuccessToast::transferDiskSpaceMessage, "磁盘空间不足");
    EXPECT_EQ(WorkspaceSuccessToast::extractionDiskSpaceMessage, "磁盘空间不足");
}

TEST(WorkspaceVisualEvidenceState, ReadsOnlyItsRawValue) {
    EXPECT_EQ(rawValue(WorkspaceVisualEvidenceState::pendingHumanReview), "pending-human-review");
    EXPECT_EQ(workspaceVisualEvidenceStateFromRawValue("pending-human-review"), WorkspaceVisualEvidenceState::pendingHumanReview);
    // The text has to match the hyphenated raw value; the name of the enumerator is not accepted.
    EXPECT_EQ(workspaceVisualEvidenceStateFromRawValue("pendingHumanReview"), std::nullopt);
}

} // namespace
} // namespace LQBatchRename
