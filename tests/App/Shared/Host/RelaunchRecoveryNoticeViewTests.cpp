// The notice of what an earlier run left, drawn over a window's content: its words for batches the
// program knows little of, and what stays drawn after the user answers.

#include "App/Views/Workspace/RelaunchRecoveryNoticeView.h"

#include "App/ViewModels/AppOperationWorkspaceViewModel/RelaunchRecoveryViewModel.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace LQBatchRename {
namespace {

UnfinishedBatchV1 noticeBatch(std::int64_t done, std::int64_t notStarted, std::int64_t uncertain) {
    UnfinishedBatchV1 batch;
    batch.requestID = BatchRenameCore::UUID::random();
    batch.done = done;
    batch.notStarted = notStarted;
    batch.uncertain = uncertain;
    batch.offer = UnfinishedBatchV1::Offer::confirm;
    batch.items.push_back({"item-0", {}, {}, UnfinishedBatchV1::ItemState::uncertain});
    return batch;
}

// The view model after its look found `findings`.
std::shared_ptr<RelaunchRecoveryViewModel> noticeModel(RelaunchRecoveryFindingsV1 findings,
                                                      const std::shared_ptr<Fakes::ManualMainExecutor>& main) {
    auto model = std::make_shared<RelaunchRecoveryViewModel>(
        nullptr, [findings] { return findings; }, [](const BatchRenameCore::UUID&, const std::string&) {},
        [](const std::string&) { return false; }, main);
    model->start();
    for (int i = 0; i < 60000 && !model->hasInspected(); ++i) {
        main->runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return model;
}

TEST(RelaunchRecoveryNoticeTexts, ABatchKnownOnlyByItsJournalIsCountedByWhatIsKnown) {
    // A creation's record names no items: how many were not started is unknown, and not shown.
    EXPECT_EQ(RelaunchRecoveryViewModel::countsLine(noticeBatch(3, -1, 1)), "已完成 3 项，无法确定 1 项");
    EXPECT_EQ(RelaunchRecoveryViewModel::countsLine(noticeBatch(3, 5, 1)), "已完成 3 项，未开始 5 项，无法确定 1 项");

    // No record and nothing done: the record could not be written, and the batch says it changed nothing.
    const UnfinishedBatchV1 unwritten = noticeBatch(0, -1, 0);
    EXPECT_EQ(RelaunchRecoveryViewModel::headline(unwritten), "批处理 · 没有改动任何文件");
    EXPECT_EQ(RelaunchRecoveryViewModel::countsLine(unwritten), "没有改动任何文件");
    EXPECT_TRUE(RelaunchRecoveryViewModel::offerLine(unwritten).starts_with("程序数据文件夹无法写入"))
        << RelaunchRecoveryViewModel::offerLine(unwritten);
    // One that may have changed something is not said to have changed nothing.
    EXPECT_EQ(RelaunchRecoveryViewModel::headline(noticeBatch(0, -1, 1)), "批处理 · 位置未记录");
}

TEST(RelaunchRecoveryNoticeTexts, AnUndoCutOffIsNamedAndCountedAsAnUndo) {
    UnfinishedBatchV1 undo = noticeBatch(1, 2, 0);
    undo.kind = UnfinishedBatchV1::Kind::undo;
    undo.manifest = OperationBatchManifestV1{};
    undo.manifest->kind = OperationBatchManifestV1::Kind::undo;
    undo.manifest->family = AppOperationFamilyV1::fileRename;
    undo.manifest->items.push_back({"item-0", "/work/files/new-f0", "f0", false, {}});
    EXPECT_EQ(RelaunchRecoveryViewModel::headline(undo), "撤销文件重命名 · /work/files");
    EXPECT_EQ(RelaunchRecoveryViewModel::countsLine(undo), "已撤销 1 项，未撤销 2 项，无法确定 0 项");
}

TEST(RelaunchRecoveryNoticeView, AfterTheRepairsAreAcknowledgedNoButtonOfThemStaysDrawn) {
    Testing::qtTestApplication();
    auto main = std::make_shared<Fakes::ManualMainExecutor>();
    RelaunchRecoveryFindingsV1 findings;
    findings.repairs.push_back("已删除上次中断的导出在 /tmp/x 留下的 1 个未完成文件");
    findings.batches.push_back(noticeBatch(2, 3, 1));
    const auto model = noticeModel(findings, main);
    ASSERT_TRUE(model->hasInspected());

    QWidget window;
    window.resize(1000, 700);
    auto* notice = new RelaunchRecoveryNoticeView(model, &window);
    window.show();
    QCoreApplication::processEvents();
    auto* acknowledge = notice->findChild<QPushButton*>(QStringLiteral("relaunch-recovery-acknowledge-repairs"));
    ASSERT_NE(acknowledge, nullptr);
    ASSERT_TRUE(acknowledge->isVisibleTo(&window));

    acknowledge->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_TRUE(notice->isVisible()) << "the batch's card is still shown";
    for (auto* button : notice->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isVisibleTo(&window) && button->text() == QStringLiteral("知道了"))
            << button->objectName().toStdString() << " stays drawn";
    }
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("relaunch-recovery-repairs")), nullptr);
}

} // namespace
} // namespace LQBatchRename
