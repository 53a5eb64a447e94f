#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/Workspace/WorkspaceFileTable.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Views/Workspace/WorkspaceListDragTypes.h"
#include "App/Views/Workspace/WorkspaceNativeScrollController.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

// Every tenth row has a name long enough to wrap.
std::vector<WorkspaceFileRow> listedRows(int count) {
    std::vector<WorkspaceFileRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        const std::string id = "r" + std::to_string(index);
        const std::string name = index % 10 == 3 ? std::string(120, 'w') + ".txt" : id + ".txt";
        rows.push_back(WorkspaceFileRow::planned(id, name, "/scratch/", false));
    }
    return rows;
}

// The table as the task list puts it together, over `count` rows.
class WorkspaceFileTableTest : public ::testing::TestWithParam<int> {
protected:
    WorkspaceFileTableTest() {
        viewModel->setRows(listedRows(GetParam()));
        view.resize(800, 500);
        view.show();
        QCoreApplication::processEvents();
    }

    // The view shows each row at the model's height for it.
    void expectHeightsApplied() {
        ASSERT_EQ(view.model()->rowCount(), static_cast<int>(viewModel->rows().size()));
        for (int row = 0; row < model.rowCount(); ++row) {
            ASSERT_EQ(view.rowHeight(row), model.rowHeight(row)) << "row " << row;
        }
    }
    // The list's scroll controller expects at least every row at the model's default height.
    void expectDocumentHeightNoted() {
        ASSERT_GT(model.rowCount(), 0);
        EXPECT_EQ(view.scrollController().expectedMinimumDocumentHeight(),
                  static_cast<double>(model.defaultRowHeight()) * model.rowCount());
    }
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const auto& row : viewModel->rows()) ids.push_back(row.id());
        return ids;
    }

    QApplication& application = Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel = harness.make();
    Fakes::ManualMainExecutor executor;
    WorkspaceTaskListView view{*viewModel, viewModel->list(), executor};
    WorkspaceFileTableModel model{{*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()}};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    WorkspaceFileTable table{view, model};
};

TEST_P(WorkspaceFileTableTest, BehavesTheSameAtEveryRowCount) {
    const int count = GetParam();
    EXPECT_EQ(view.model(), &model);
    EXPECT_EQ(view.horizontalHeader()->count(), static_cast<int>(model.columns().size()));
    expectHeightsApplied();
    if (count > 3) {
        EXPECT_GT(view.rowHeight(3), view.rowHeight(0)); // a wrapped name makes its row taller
    }
    EXPECT_EQ(view.rowHeight(0), static_cast<int>(model.minimumRowHeight()));
    expectDocumentHeightNoted();

    // Rows stream in: the new ones get their heights, the others keep theirs.
    viewModel->editRows({WorkspaceRowsChange::Kind::inserted, static_cast<std::size_t>(count), 5}, [](auto& rows) {
        for (int extra = 0; extra < 5; ++extra) {
            rows.push_back(WorkspaceFileRow::planned("n" + std::to_string(extra), std::string(90, 'n'), "/scratch/",
                                                     false));
        }
    });
    expectHeightsApplied();
    expectDocumentHeightNoted();
    EXPECT_GT(view.rowHeight(count), view.rowHeight(0));

    // The last row is dragged to the top through the model's drop; the heights move with the rows.
    const std::string last = order().back();
    QMimeData dragged;
    dragged.setData(QString::fromLatin1(kWorkspaceReorderRowMimeType), QByteArray::fromStdString(last));
    ASSERT_TRUE(model.dropMimeData(&dragged, Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(order().front(), last);
    expectHeightsApplied();

    // The row's own remove action, then a narrower viewport measures every row again.
    model.actions(std::string(last)).remove();
    EXPECT_EQ(static_cast<int>(viewModel->rows().size()), count + 4);
    expectDocumentHeightNoted();
    view.resize(560, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.tableWidth(), std::max(view.viewport()->width(), WorkspaceListColumns::leastTableWidth(model.listKind())));
    expectHeightsApplied();
}

INSTANTIATE_TEST_SUITE_P(RowCounts, WorkspaceFileTableTest, ::testing::Values(1, 499, 500),
                         [](const auto& info) { return "rows" + std::to_string(info.param); });

// A list long enough for every row's height to go in over several turns: the rows on screen show
// the model's heights on every turn once the model has measured them, and in the end every row does,
// after the list arrives and after a narrower window wraps more names.
TEST(WorkspaceFileTableLongList, EveryRowTakesItsHeightAndTheRowsOnScreenNeverWait) {
    QApplication& application = Testing::qtTestApplication();
    (void)application;
    Testing::MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    Fakes::ManualMainExecutor executor;
    WorkspaceTaskListView view{*viewModel, viewModel->list(), executor};
    WorkspaceFileTableModel model{{*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()}};
    WorkspaceFileTable table{view, model};
    const int count = 2 * WorkspaceFileTable::heightSliceRows + 100;
    view.resize(800, 500);
    view.show();
    QCoreApplication::processEvents();

    const auto onScreenShown = [&] {
        const int first = std::max(view.rowAt(0), 0);
        for (int row = first, filled = 0; row < model.rowCount() && filled <= view.viewport()->height(); ++row) {
            if (view.rowHeight(row) != model.rowHeight(row)) return false;
            filled += model.rowHeight(row);
        }
        return true;
    };
    const auto settle = [&] {
        for (int turn = 0; turn < 1000 && (model.isSettling() || table.isApplyingHeights()); ++turn) {
            QCoreApplication::processEvents();
            if (!model.isSettling()) {
                ASSERT_TRUE(onScreenShown()) << "turn " << turn;
            }
        }
        ASSERT_FALSE(model.isSettling());
        ASSERT_FALSE(table.isApplyingHeights());
        for (int row = 0; row < model.rowCount(); ++row) ASSERT_EQ(view.rowHeight(row), model.rowHeight(row)) << row;
    };

    viewModel->setRows(listedRows(count));
    QCoreApplication::processEvents();
    settle();
    ASSERT_EQ(model.rowCount(), count);
    EXPECT_GT(view.rowHeight(count - 5), view.rowHeight(count - 4)); // a wrapped name near the end

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    const int wideHeight = view.rowHeight(count - 5);
    view.resize(560, 500);
    QCoreApplication::processEvents();
    settle();
    EXPECT_GE(view.rowHeight(count - 5), wideHeight);
}

// What a screen reader gets from the shown table: every cell says what it shows and carries the
// row's summary (names and status) as its description; each row carries the list's row identifier.
TEST(WorkspaceFileTableAccessibility, EveryCellSaysWhatItShowsWithItsRowsSummaryAndTheRowIdentifier) {
    QApplication& application = Testing::qtTestApplication();
    (void)application;
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel = harness.make();
    viewModel->setRows({WorkspaceFileRow::planned("r0", "holiday.jpg", "/scratch/", false),
                        WorkspaceFileRow::planned("r1", "notes.txt", "/scratch/", false)});
    Fakes::ManualMainExecutor executor;
    WorkspaceTaskListView view{*viewModel, viewModel->list(), executor};
    WorkspaceFileTableModel model{{*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()}};
    WorkspaceFileTable table{view, model};
    view.resize(800, 400);
    view.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(model.listKind(), WorkspaceListKind::rename);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTableInterface* cells = accessible->tableInterface();
    ASSERT_NE(cells, nullptr);
    ASSERT_EQ(cells->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const std::string original = row == 0 ? "holiday.jpg" : "notes.txt";
        for (int column = 0; column < cells->columnCount(); ++column) {
            QAccessibleInterface* cell = cells->cellAt(row, column);
            ASSERT_NE(cell, nullptr);
            // The cell says what it shows; its description is the row's summary.
            const std::string description = cell->text(QAccessible::Description).toStdString();
            EXPECT_EQ(description.rfind(original + "，新名称为 ", 0), 0u)
                << "row " << row << " column " << column << ": " << description;
            if (model.column(column) == WorkspaceListColumn::originalName) {
                EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), original);
            }
            EXPECT_EQ(model.index(row, column).data(WorkspaceFileTableModel::accessibilityIdentifierRole).toString(),
                      QStringLiteral("workspace-virtualized-row"));
        }
    }
}

} // namespace
} // namespace LQBatchRename
