/*
 * Shows a task list view with a plain item model in place of real rows and checks that its scroll
 * controller follows the table's size and scroll bars. Events are processed after showing and
 * after resizing, because the viewport gets its real height only then.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/Workspace/WorkspaceLeadingScrollOffset.h"
#include "App/Views/Workspace/WorkspaceListViewportAnchor.h"
#include "App/Views/Workspace/WorkspaceNativeScrollController.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

// The task list's table carries its scroll controller in table mode from the start: an always
// shown scroll bar without a groove, no top-pinning clip, and the viewport's height and horizontal
// offset published as the table changes.
TEST(WorkspaceTaskListScrollTest, TheTableCarriesItsScrollControllerInTableMode) {
    QApplication& application = Testing::qtTestApplication();
    (void)application;
    Testing::MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    Fakes::ManualMainExecutor executor;
    // With the sizes set below, two columns of 400 are wider than the 400 wide view, so there is
    // something to scroll sideways.
    QStandardItemModel model(60, 2);
    // Declared last, so it is destroyed before the model, the executor and the view model it uses.
    WorkspaceTaskListView view(*viewModel, viewModel->list(), executor);
    view.setModel(&model);
    view.verticalHeader()->setDefaultSectionSize(40);
    view.horizontalHeader()->setDefaultSectionSize(400);
    view.resize(400, 300);
    view.show();
    QCoreApplication::processEvents();

    WorkspaceNativeScrollController& controller = view.scrollController();
    EXPECT_EQ(controller.scrollView(), &view);
    EXPECT_FALSE(controller.allowsShortDocumentPin());
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_NE(WorkspacePersistentScroller::of(*view.verticalScrollBar()), nullptr);
    EXPECT_EQ(WorkspaceListViewportAnchor::topPinningClipView(view), nullptr);
    EXPECT_EQ(controller.measuredClipHeight(), view.viewport()->height());

    view.resize(400, 250);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.measuredClipHeight(), view.viewport()->height());
    view.verticalScrollBar()->setValue(205);
    // The value asked for is 205 but the published offset is 192, so the two cannot be used
    // interchangeably.
    EXPECT_EQ(controller.documentOffsetFromTop(), 192);
    view.horizontalScrollBar()->setValue(30);
    EXPECT_EQ(controller.leadingOffset().value(), view.horizontalScrollBar()->value());
    // Rules out a bar that never moved, for which 0 would equal 0 above.
    EXPECT_GT(controller.leadingOffset().value(), 0);
}

} // namespace
} // namespace LQBatchRename
