#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceFakePartHost.h"

#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceListDragTypes.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Role = WorkspaceFileTableModel::Role;

// Every character 5 px wide, lines 20 px high.
WorkspaceMeasuringFont workspaceFileTableModelTestFont() {
    WorkspaceMeasuringFont font;
    font.key = {"Test", 14, 0};
    font.lineHeight = 20;
    font.characterWidth = [](std::string_view) { return 5.0; };
    return font;
}

WorkspaceFileRow plannedRow(const std::string& id, const std::string& name = {}) {
    return WorkspaceFileRow::planned(id, name.empty() ? id + ".txt" : name, "/scratch/", false);
}

std::vector<WorkspaceFileRow> rowsOf(const std::vector<std::string>& ids) {
    std::vector<WorkspaceFileRow> rows;
    for (const auto& id : ids) rows.push_back(plannedRow(id));
    return rows;
}

// The model over a harness view model, checked by QAbstractItemModelTester throughout.
class WorkspaceFileTableModelTest : public ::testing::Test {
protected:
    WorkspaceFileTableModelTest() { Testing::qtTestApplication(); }

    void list(const std::vector<std::string>& ids) { viewModel->setRows(rowsOf(ids)); }
    std::vector<std::string> shownIDs() const {
        std::vector<std::string> ids;
        for (int row = 0; row < model.rowCount(); ++row) {
            ids.push_back(model.index(row, 0).data(WorkspaceTaskListView::rowIDRole).toString().toStdString());
        }
        return ids;
    }
    std::vector<std::string> viewModelIDs() const {
        std::vector<std::string> ids;
        for (const auto& row : viewModel->rows()) ids.push_back(row.id());
        return ids;
    }
    void makeBusy() {
        viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
    }
    QMimeData* rowDrag(const std::string& id) {
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kWorkspaceReorderRowMimeType), QByteArray::fromStdString(id));
        m_mimeData.emplace_back(data);
        return data;
    }

    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel = harness.make();
    WorkspaceFileTableModel model{{*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()}};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};

private:
    std::vector<std::unique_ptr<QMimeData>> m_mimeData;
};

// How one change of the row list reaches the view.
struct SignalCase {
    const char* name;
    std::vector<std::string> before;
    std::function<void(MainWorkspaceViewModel&)> change;
    std::vector<std::string> after;
    int inserted;
    int removed;
    int moved;
    int reset;
};

class WorkspaceFileTableModelSignalTest : public WorkspaceFileTableModelTest,
                                          public ::testing::WithParamInterface<SignalCase> {};

TEST_P(WorkspaceFileTableModelSignalTest, ReachesTheViewAsNarrowlyAsItCan) {
    const SignalCase& param = GetParam();
    list(param.before);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    const QPersistentModelIndex tracked = model.index(0, 1);
    const std::string trackedID = param.before.empty() ? std::string{} : param.before.front();

    param.change(*viewModel);

    EXPECT_EQ(viewModelIDs(), param.after);
    EXPECT_EQ(shownIDs(), param.after);
    EXPECT_EQ(inserted.count(), param.inserted);
    EXPECT_EQ(removed.count(), param.removed);
    EXPECT_EQ(moved.count(), param.moved);
    EXPECT_EQ(reset.count(), param.reset);
    // Without a reset, an index the view holds (its editor, its scroll anchor) follows its row.
    if (param.reset == 0 && tracked.isValid()) {
        EXPECT_EQ(tracked.data(WorkspaceTaskListView::rowIDRole).toString().toStdString(), trackedID);
    }
}

std::vector<WorkspaceFileRow> with(const std::vector<WorkspaceFileRow>& rows, const std::vector<std::string>& extra) {
    auto result = rows;
    for (const auto& id : extra) result.push_back(plannedRow(id));
    return result;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WorkspaceFileTableModelSignalTest,
    ::testing::Values(
        SignalCase{"appendThroughAnEdit", {"a", "b"},
                   [](MainWorkspaceViewModel& vm) {
                       vm.editRows({WorkspaceRowsChange::Kind::inserted, 2, 2},
                                   [](auto& rows) { rows = with(rows, {"c", "d"}); });
                   },
                   {"a", "b", "c", "d"}, 1, 0, 0, 0},
        SignalCase{"appendThroughANewList", {"a", "b"},
                   [](MainWorkspaceViewModel& vm) { vm.setRows(with(vm.rows(), {"c"})); },
                   {"a", "b", "c"}, 1, 0, 0, 0},
        SignalCase{"removeOne", {"a", "b", "c"}, [](MainWorkspaceViewModel& vm) { vm.list().remove("b"); },
                   {"a", "c"}, 0, 1, 0, 0},
        SignalCase{"removeTheTrackedRow", {"a", "b"}, [](MainWorkspaceViewModel& vm) { vm.list().remove("a"); },
                   {"b"}, 0, 1, 0, 0},
        SignalCase{"moveDown", {"a", "b", "c", "d"},
                   [](MainWorkspaceViewModel& vm) { vm.list().moveRow("a", std::string("d")); },
                   {"b", "c", "a", "d"}, 0, 0, 1, 0},
        SignalCase{"moveToTheEnd", {"a", "b", "c"},
                   [](MainWorkspaceViewModel& vm) { vm.list().moveRow("a", std::nullopt); },
                   {"b", "c", "a"}, 0, 0, 1, 0},
        SignalCase{"moveUp", {"a", "b", "c", "d"},
                   [](MainWorkspaceViewModel& vm) { vm.list().moveRow("d", std::string("b")); },
                   {"a", "d", "b", "c"}, 0, 0, 1, 0},
        SignalCase{"contentOnly", {"a", "b"},
                   [](MainWorkspaceViewModel& vm) {
                       auto rows = vm.rows();
                       rows[1].previewName = "renamed.txt";
                       vm.setRows(rows);
                   },
                   {"a", "b"}, 0, 0, 0, 0},
        SignalCase{"newOrder", {"a", "b", "c"},
                   [](MainWorkspaceViewModel& vm) { vm.setRows(rowsOf({"c", "b", "a"})); },
                   {"c", "b", "a"}, 0, 0, 0, 1},
        SignalCase{"editClaimingTheWrongPlace", {"a", "b"},
                   [](MainWorkspaceViewModel& vm) {
                       // Says "appended at the end" but puts the row first: the model trusts the ids.
                       vm.editRows({WorkspaceRowsChange::Kind::inserted, 2, 1},
                                   [](auto& rows) { rows.insert(rows.begin(), plannedRow("z")); });
                   },
                   {"z", "a", "b"}, 1, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkspaceFileTableModelTest, ContentChangesRepaintOnlyTheChangedRows) {
    list({"a", "b", "c"});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    viewModel->editRows({WorkspaceRowsChange::Kind::updated, 1, 1},
                        [](auto& rows) { rows[1].previewName = "b-new.txt"; });
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(model.index(1, 2).data().toString(), QStringLiteral("b-new.txt"));
}

TEST_F(WorkspaceFileTableModelTest, ColumnsTextsAndStatusRolesFollowTheListKind) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    auto rows = rowsOf({"a"});
    rows[0].previewName = "new.txt";
    rows[0].status = WorkspaceRowStatus::failed("disk-full");
    viewModel->setRows(rows);
    ASSERT_EQ(model.columns(), columns(WorkspaceListKind::rename));
    const auto text = [&](WorkspaceListColumn column, int role = Qt::DisplayRole) {
        const auto& shown = model.columns();
        const auto at = std::find(shown.begin(), shown.end(), column) - shown.begin();
        return model.index(0, static_cast<int>(at)).data(role).toString().toStdString();
    };
    EXPECT_EQ(text(WorkspaceListColumn::sort), "");
    EXPECT_EQ(text(WorkspaceListColumn::originalName), "a.txt");
    EXPECT_EQ(text(WorkspaceListColumn::newName), "new.txt");
    EXPECT_EQ(text(WorkspaceListColumn::status), rows[0].status.statusColumnLabel(WorkspaceListKind::rename));
    EXPECT_EQ(text(WorkspaceListColumn::status, Role::statusIconRole), "WorkspaceFileStatusNotice");
    // The column shows the user text; the tooltip keeps the code.
    EXPECT_EQ(text(WorkspaceListColumn::status, Role::statusTooltipRole), "磁盘空间不足，错误码：disk-full");
    // A screen reader hears the status once, in the user's words.
    EXPECT_EQ(text(WorkspaceListColumn::status, Qt::AccessibleTextRole), "磁盘空间不足");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString().toStdString(), "原文件名");

    // Switching to the attribute lists resets the model onto their columns; failures show their code.
    QSignalSpy kindChanged(&model, &WorkspaceFileTableModel::listKindChanged);
    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    auto attributeRows = rowsOf({"a"});
    attributeRows[0].status = WorkspaceRowStatus::failed(" attribute.write.permission-denied\n");
    viewModel->setRows(attributeRows);
    EXPECT_EQ(kindChanged.count(), 1);
    ASSERT_EQ(model.columns(), columns(WorkspaceListKind::attributes));
    EXPECT_EQ(model.columnCount(), static_cast<int>(columns(WorkspaceListKind::attributes).size()));
    const std::string tooltip = text(WorkspaceListColumn::status, Role::statusTooltipRole);
    EXPECT_NE(tooltip.find("，错误码：attribute.write.permission-denied"), std::string::npos) << tooltip;
    EXPECT_EQ(tooltip.back(), 'd');
    EXPECT_EQ(text(WorkspaceListColumn::status, Qt::AccessibleTextRole),
              attributeRows[0].status.taskListLabel(WorkspaceListKind::attributes));
    // A row the change left as it was still reads its outcome once, without its code.
    attributeRows[0].status = WorkspaceRowStatus::succeeded("attribute.plan.ineligible");
    viewModel->setRows(attributeRows);
    const std::string spoken = text(WorkspaceListColumn::status, Qt::AccessibleTextRole);
    EXPECT_EQ(spoken, attributeRows[0].status.statusColumnLabel(WorkspaceListKind::attributes));
    EXPECT_EQ(spoken.find("错误码"), std::string::npos) << spoken;
}

TEST_F(WorkspaceFileTableModelTest, RowActionsActOnTheirRowWhereverItMoved) {
    list({"a", "b", "c"});
    WorkspaceFileRowActions forB = model.actions(model.index(1, 0));
    viewModel->list().remove("a"); // "b" is now row 0, "c" row 1
    forB.remove();
    EXPECT_EQ(viewModelIDs(), (std::vector<std::string>{"c"}));
    // Once its row is gone an action does nothing.
    forB.remove();
    forB.notePendingBaseName("typed");
    EXPECT_FALSE(forB.commitBaseName("x"));
    EXPECT_FALSE(forB.restoreOriginalName());
    EXPECT_EQ(viewModelIDs(), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(viewModel->preview().pendingManualPreviewBaseNames().empty());
}

TEST_F(WorkspaceFileTableModelTest, CommittedNamesAreAcceptedOrRefusedWithTheNotice) {
    list({"a"});
    WorkspaceFileRowActions actions = model.actions(std::string("a"));
    actions.notePendingBaseName("draft");
    EXPECT_EQ(viewModel->preview().pendingManualPreviewBaseNames().at("a"), "draft");
    actions.discardPendingBaseName();
    EXPECT_TRUE(viewModel->preview().pendingManualPreviewBaseNames().empty());

    EXPECT_FALSE(viewModel->notices().filenameValidationNoticeVisible());
    EXPECT_FALSE(actions.commitBaseName("bad/name"));
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
    EXPECT_FALSE(model.isManualOverride(0));

    EXPECT_TRUE(actions.commitBaseName("chosen"));
    EXPECT_EQ(viewModel->rows()[0].previewName, "chosen.txt");
    EXPECT_TRUE(model.isManualOverride(0));
    EXPECT_TRUE(model.index(0, 2).data(Role::manualOverrideRole).toBool());
    EXPECT_TRUE(actions.restoreOriginalName());
    EXPECT_FALSE(model.isManualOverride(0));
}

using RecordingRevealer = Fakes::RecordingFileManager;

// The table over a stand-in workbench and real parts, without the view model: it lists the
// workbench's rows, its rows' actions reach the part that owns them (the preview part's names, the
// notices part's file-name notice, the list part's removal), and it follows what the workbench
// announces (rows, busy), not what it was not told.
TEST(WorkspaceFileTableModelOverParts, ShowsTheWorkbenchsRowsAndActsThroughItsParts) {
    Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    Testing::WorkspaceFakePartHost host(harness);
    WorkspaceListPart list(host);
    WorkspacePreviewPart preview(host);
    WorkspaceNoticesPart notices(host);
    host.previewPart = &preview;
    host.rowList = rowsOf({"a", "b", "c"});
    WorkspaceFileTableModel model({host, list, preview, notices});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.index(0, 0).data(Role::editableRole).toBool());

    EXPECT_TRUE(model.actions("a").commitBaseName("手改"));
    EXPECT_EQ(preview.manualPreviewOverrideCount(), 1);
    EXPECT_EQ(host.rowList[0].previewName, "手改.txt");
    EXPECT_TRUE(model.index(0, 0).data(Role::manualOverrideRole).toBool());
    model.actions("a").invalidKeystroke();
    EXPECT_TRUE(notices.filenameValidationNoticeVisible());

    model.actions("b").remove();
    ASSERT_EQ(host.rowList.size(), 2U);
    EXPECT_EQ(model.rowCount(), 3); // the workbench has not announced it yet
    host.announce(WorkspacePublishedProperty::rows);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.rowOf("c"), 1);

    host.busy = true;
    host.announce(WorkspacePublishedProperty::isBusy);
    EXPECT_FALSE(model.index(0, 0).data(Role::editableRole).toBool());
    EXPECT_FALSE(model.actions("a").commitBaseName("再改"));
}

TEST_F(WorkspaceFileTableModelTest, RevealShowsTheRowsOwnItem) {
    list({"a", "b"});
    auto revealer = std::make_shared<RecordingRevealer>();
    WorkspaceFileRowActions forB = model.actions(std::string("b"));
    forB.reveal(); // no port yet: nothing happens
    model.setItemRevealing(revealer);
    viewModel->list().moveRow("b", std::string("a"));
    forB.reveal();
    EXPECT_EQ(revealer->revealed, (std::vector<std::string>{viewModel->rows()[0].sourceURL()}));
    EXPECT_TRUE(revealer->opened.empty());
    EXPECT_EQ(viewModel->rows()[0].id(), "b");
}

TEST_F(WorkspaceFileTableModelTest, ReorderDropsTakeOnlyThePrivateRowTypeWhileIdle) {
    list({"a", "b", "c"});
    EXPECT_EQ(model.mimeTypes(), QStringList{QString::fromLatin1(kWorkspaceReorderRowMimeType)});
    std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(2, 0)}));
    ASSERT_TRUE(dragged);
    EXPECT_FALSE(dragged->hasText()); // nothing another application could drop as text

    // A plain text equal to a row id is not a reorder.
    QMimeData text;
    text.setText("c");
    EXPECT_FALSE(model.canDropMimeData(&text, Qt::MoveAction, 0, 0, {}));
    EXPECT_FALSE(model.dropMimeData(&text, Qt::MoveAction, 0, 0, {}));
    EXPECT_FALSE(model.dropMimeData(rowDrag("zz"), Qt::MoveAction, 0, 0, {}));
    EXPECT_FALSE(model.dropMimeData(rowDrag("c"), Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(viewModelIDs(), (std::vector<std::string>{"a", "b", "c"}));

    EXPECT_TRUE(model.dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(viewModelIDs(), (std::vector<std::string>{"c", "a", "b"}));
    // Onto a row (the parent index) means in front of it; past the end means after the last row.
    EXPECT_TRUE(model.dropMimeData(rowDrag("b"), Qt::MoveAction, -1, -1, model.index(1, 0)));
    EXPECT_EQ(viewModelIDs(), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_TRUE(model.dropMimeData(rowDrag("c"), Qt::MoveAction, 3, 0, {}));
    EXPECT_EQ(viewModelIDs(), (std::vector<std::string>{"b", "a", "c"}));

    makeBusy();
    EXPECT_EQ(model.mimeData({model.index(0, 0)}), nullptr);
    EXPECT_FALSE(model.canDropMimeData(rowDrag("a"), Qt::MoveAction, 0, 0, {}));
    EXPECT_FALSE(model.dropMimeData(rowDrag("a"), Qt::MoveAction, 0, 0, {}));
    EXPECT_EQ(viewModelIDs(), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(WorkspaceFileTableModelTest, BusyTurnsEditingAndRowButtonsOffAndRepaints) {
    list({"a", "b"});
    EXPECT_TRUE(model.index(0, 2).data(Role::editableRole).toBool());
    EXPECT_TRUE(model.index(0, 2).flags().testFlag(Qt::ItemIsEditable)); // the new name
    EXPECT_FALSE(model.index(0, 1).flags().testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(model.index(0, 0).data(Role::removeEnabledRole).toBool());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    makeBusy();
    EXPECT_TRUE(model.isBusy());
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last()[1].toModelIndex().row(), 1);
    EXPECT_FALSE(model.index(0, 2).data(Role::editableRole).toBool());
    EXPECT_FALSE(model.index(0, 2).flags().testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(model.index(1, 0).data(Role::removeEnabledRole).toBool());
    EXPECT_FALSE(model.index(1, 0).flags().testFlag(Qt::ItemIsDragEnabled));
}

TEST_F(WorkspaceFileTableModelTest, HeightsAreKeptPerRowAndOnlyNewRowsAreReported) {
    const std::string longName(50, 'x');
    viewModel->setRows({plannedRow("short"), plannedRow("long", longName + ".txt")});
    QSignalSpy heights(&model, &WorkspaceFileTableModel::rowHeightsChanged);
    model.setRowLayout(734, workspaceFileTableModelTestFont());
    ASSERT_EQ(heights.count(), 1);
    EXPECT_TRUE(heights[0][0].value<QList<int>>().isEmpty()); // every row
    const int least = model.rowHeight(0);
    const int tall = model.rowHeight(1);
    EXPECT_EQ(least, static_cast<int>(model.minimumRowHeight()));
    EXPECT_GT(tall, least);

    // The same layout again measures nothing.
    model.setRowLayout(734, workspaceFileTableModelTestFont());
    EXPECT_EQ(heights.count(), 1);

    // Streaming rows in: only the appended ones are reported.
    heights.clear();
    viewModel->editRows({WorkspaceRowsChange::Kind::inserted, 2, 2},
                        [](auto& rows) { rows = with(rows, {"c", "d"}); });
    ASSERT_EQ(heights.count(), 1);
    EXPECT_EQ(heights[0][0].value<QList<int>>(), (QList<int>{2, 3}));

    // A new order (a reset) keeps each row's height with its row and reports every row.
    heights.clear();
    auto reordered = viewModel->rows();
    std::swap(reordered[0], reordered[1]);
    std::swap(reordered[2], reordered[3]);
    viewModel->setRows(reordered);
    EXPECT_EQ(model.rowHeight(0), tall);
    EXPECT_EQ(model.rowHeight(1), least);
    ASSERT_EQ(heights.count(), 1);
    EXPECT_TRUE(heights[0][0].value<QList<int>>().isEmpty());

    // A move reports the rows it shifted.
    heights.clear();
    viewModel->list().moveRow("long", std::nullopt);
    EXPECT_EQ(model.rowHeight(3), tall);
    ASSERT_EQ(heights.count(), 1);
    EXPECT_EQ(heights[0][0].value<QList<int>>(), (QList<int>{0, 1, 2, 3}));

    // A narrower table wraps the long name onto more lines.
    model.setRowLayout(500, workspaceFileTableModelTestFont());
    EXPECT_GT(model.rowHeight(3), tall);
}

TEST_F(WorkspaceFileTableModelTest, ClearingEmptiesTheTableAndForgetsEveryHeight) {
    const std::string longName(50, 'x');
    viewModel->setRows({plannedRow("a"), plannedRow("b", longName + ".txt"), plannedRow("c")});
    model.setRowLayout(734, workspaceFileTableModelTestFont());
    const int least = model.rowHeight(0);
    const int tall = model.rowHeight(1);
    ASSERT_GT(tall, least);

    viewModel->list().clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(shownIDs().empty());
    EXPECT_TRUE(viewModel->rows().empty());

    // The same ids listed again with other contents take their new heights, each row reported.
    QSignalSpy heights(&model, &WorkspaceFileTableModel::rowHeightsChanged);
    viewModel->setRows({plannedRow("a", longName + ".txt"), plannedRow("b"), plannedRow("c")});
    EXPECT_EQ(shownIDs(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(model.rowHeight(0), tall);
    EXPECT_EQ(model.rowHeight(1), least);
    EXPECT_EQ(model.rowHeight(2), least);
    ASSERT_EQ(heights.count(), 1);
    const auto reported = heights[0][0].value<QList<int>>();
    EXPECT_TRUE(reported.isEmpty() || reported == (QList<int>{0, 1, 2})) << reported.size();
}

// A long list added at the end (an import) is shown whole at once while the table takes its ids a
// slice per turn: every row shown is the view model's own before, during and after, a row is found
// by its id all along, and the rows changing before the table has taken every id (a row removed
// among them, a move, more rows added) are shown right.
TEST_F(WorkspaceFileTableModelTest, ALongListAddedAtTheEndIsShownWholeAndEveryRowStaysItsOwn) {
    list({"a", "b"});
    const std::size_t count = WorkspaceFileTableModel::idsCopiedPerTurn + 100;
    const auto append = [&](const std::string& prefix, std::size_t n) {
        const std::size_t first = viewModel->rows().size();
        viewModel->editRows({WorkspaceRowsChange::Kind::inserted, first, n}, [&](std::vector<WorkspaceFileRow>& rows) {
            for (std::size_t i = 0; i < n; ++i) rows.push_back(plannedRow(prefix + std::to_string(i)));
        });
    };
    append("n", count);
    ASSERT_EQ(static_cast<std::size_t>(model.rowCount()), count + 2);
    EXPECT_EQ(shownIDs(), viewModelIDs());
    const std::string last = "n" + std::to_string(count - 1);
    EXPECT_EQ(model.rowOf(last), static_cast<int>(count + 1));

    // Removed before the table took its id: the rows after it move up.
    const std::string gone = "n" + std::to_string(count - 50);
    viewModel->editRows({WorkspaceRowsChange::Kind::removed, count - 48, 1}, [&](std::vector<WorkspaceFileRow>& rows) {
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(count - 48));
    });
    EXPECT_EQ(shownIDs(), viewModelIDs());
    EXPECT_EQ(model.rowOf(gone), -1);
    EXPECT_EQ(model.rowOf(last), static_cast<int>(count));

    // More rows at the end, one moved from among them to the top, and the turns that take the rest.
    append("m", count);
    EXPECT_EQ(shownIDs(), viewModelIDs());
    ASSERT_TRUE(viewModel->list().moveRow("m7", std::string("a")));
    EXPECT_EQ(model.rowOf("m7"), 0);
    EXPECT_EQ(shownIDs(), viewModelIDs());
    append("k", count);
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(shownIDs(), viewModelIDs());
    EXPECT_EQ(model.rowOf("k0"), static_cast<int>(2 * count + 1));
}

TEST_F(WorkspaceFileTableModelTest, CreationListsHaveOneRowHeightNoEditingAndRevealOnceCreated) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    auto rows = rowsOf({"a", "b"});
    rows[1] = WorkspaceFileRow::planned("b", std::string(200, 'y'), "/scratch/", true);
    rows[0].status = WorkspaceRowStatus::succeeded();
    viewModel->setRows(rows);
    model.setRowLayout(734, workspaceFileTableModelTestFont());
    EXPECT_EQ(model.listKind(), WorkspaceListKind::create);
    EXPECT_EQ(model.columns(), columns(WorkspaceListKind::create));
    // Every row as tall as the first, whatever its own text.
    EXPECT_EQ(model.rowHeight(1), model.rowHeight(0));
    EXPECT_EQ(model.rowHeights(), (std::vector<int>{model.rowHeight(0), model.rowHeight(0)}));
    EXPECT_FALSE(model.index(0, 1).data(Role::editableRole).toBool());
    EXPECT_TRUE(model.index(0, 0).data(Role::revealVisibleRole).toBool());
    EXPECT_FALSE(model.index(1, 0).data(Role::revealVisibleRole).toBool());
    EXPECT_TRUE(model.index(1, 0).data(Role::removeEnabledRole).toBool());
    // The path column shows the folder the item goes into.
    const auto& shown = model.columns();
    const auto path = std::find(shown.begin(), shown.end(), WorkspaceListColumn::path) - shown.begin();
    EXPECT_EQ(model.index(1, static_cast<int>(path)).data().toString().toStdString(), viewModel->rows()[1].parentPath);
}

// A list long enough for passes over it to be spread over several turns of the event loop.
class WorkspaceFileTableSettlingTest : public WorkspaceFileTableModelTest {
protected:
    static constexpr int count = static_cast<int>(2 * WorkspaceFileTableModel::settleChunkRows + 100);

    WorkspaceFileTableSettlingTest() {
        std::vector<WorkspaceFileRow> rows;
        for (int index = 0; index < count; ++index) {
            rows.push_back(plannedRow("r" + std::to_string(index), std::string(60, 'x') + std::to_string(index)));
        }
        viewModel->setRows(std::move(rows));
        model.setRowLayout(2000, workspaceFileTableModelTestFont());
        wide = model.rowHeights();
    }
    // Every row's height at `width`, measured at once by a model of its own.
    std::vector<int> measuredAt(double width) {
        WorkspaceFileTableModel reference({*viewModel, viewModel->list(), viewModel->preview(), viewModel->notices()});
        reference.setRowLayout(width, workspaceFileTableModelTestFont());
        return reference.rowHeights();
    }
    void settle() {
        for (int turn = 0; turn < 1000 && model.isSettling(); ++turn) QCoreApplication::processEvents();
    }

    std::vector<int> wide;
};

TEST_F(WorkspaceFileTableSettlingTest, ANewWidthMeasuresTheRowsOnScreenFirstAndTheOthersLater) {
    const std::vector<int> narrow = measuredAt(600);
    ASSERT_NE(narrow[8000], wide[8000]); // the names wrap at the narrow width
    QSignalSpy heights(&model, &WorkspaceFileTableModel::rowHeightsChanged);

    model.setRowLayout(600, workspaceFileTableModelTestFont(), 100, 300);
    ASSERT_TRUE(model.isSettling());
    ASSERT_EQ(heights.count(), 1);
    const auto shown = heights[0][0].value<QList<int>>();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.front(), 100);
    int filled = 0;
    for (const int row : shown) {
        EXPECT_EQ(model.rowHeight(row), narrow[static_cast<std::size_t>(row)]) << row;
        filled += model.rowHeight(row);
    }
    EXPECT_GE(filled, 600); // the screen and one more
    EXPECT_EQ(model.rowHeight(8000), wide[8000]); // not measured yet: its height so far

    settle();
    EXPECT_FALSE(model.isSettling());
    EXPECT_EQ(model.rowHeights(), narrow);
    ASSERT_GE(heights.count(), 2);
    // The rows whose heights changed, once: not every row of the list.
    const auto reported = heights.last()[0].value<QList<int>>();
    EXPECT_TRUE(std::binary_search(reported.begin(), reported.end(), 8000));

    // A later layout replaces a pass under way.
    model.setRowLayout(2000, workspaceFileTableModelTestFont(), 0, 300);
    model.setRowLayout(900, workspaceFileTableModelTestFont(), 0, 300);
    settle();
    EXPECT_EQ(model.rowHeights(), measuredAt(900));
}

TEST_F(WorkspaceFileTableSettlingTest, RowChangesDuringAPassJoinItAndEveryRowEndsRight) {
    model.setRowLayout(600, workspaceFileTableModelTestFont(), 0, 300);
    ASSERT_TRUE(model.isSettling());
    viewModel->editRows({WorkspaceRowsChange::Kind::removed, 5, 1}, [](auto& rows) { rows.erase(rows.begin() + 5); });
    viewModel->editRows({WorkspaceRowsChange::Kind::inserted, 7000, 1}, [](auto& rows) {
        rows.insert(rows.begin() + 7000, plannedRow("added", std::string(150, 'z')));
    });
    viewModel->editRows({WorkspaceRowsChange::Kind::updated, 2, 1},
                        [](auto& rows) { rows[2].previewName = std::string(300, 'y'); });
    EXPECT_TRUE(model.isSettling()); // the pass goes on, with the changed rows in it
    EXPECT_EQ(model.rowHeight(2), measuredAt(600)[2]); // on screen: measured at once
    settle();
    EXPECT_EQ(model.rowHeights(), measuredAt(600));
    EXPECT_EQ(model.rowCount(), static_cast<int>(viewModel->rows().size()));
}

TEST_F(WorkspaceFileTableSettlingTest, APreviewPublishedInSlicesIsMeasuredInOnePass) {
    model.setVisibleRows(0, 300);
    QSignalSpy heights(&model, &WorkspaceFileTableModel::rowHeightsChanged);
    // New names for every row, published a slice at a time as a background preview does.
    const std::size_t slice = WorkspaceFileTableModel::settleChunkRows + 1;
    for (std::size_t first = 0; first < static_cast<std::size_t>(count); first += slice) {
        const std::size_t sliceCount = std::min(slice, static_cast<std::size_t>(count) - first);
        viewModel->editRows({WorkspaceRowsChange::Kind::updated, first, sliceCount}, [&](auto& rows) {
            for (std::size_t i = first; i < first + sliceCount; ++i) rows[i].previewName = std::string(200, 'y');
        });
        // Each slice joins the pass the first one started; none measures the whole list at once.
        EXPECT_TRUE(model.isSettling()) << first;
    }
    EXPECT_GT(model.rowHeight(0), wide[0]); // the screen shows the new names' heights at once
    settle();
    EXPECT_EQ(model.rowHeights(), measuredAt(2000));
    // Every row whose height changed was reported, and the view was never told to take every row.
    for (const auto& signal : heights) EXPECT_FALSE(signal[0].value<QList<int>>().isEmpty());
}

TEST_F(WorkspaceFileTableSettlingTest, HeightsAPassTookStayTiedToTheRowsContents) {
    model.setVisibleRows(0, 300);
    const std::string before = viewModel->rows()[8000].previewName;
    const std::string longName(200, 'y');
    const auto publish = [&](std::size_t first, std::size_t rowCount, const std::string& name) {
        viewModel->editRows({WorkspaceRowsChange::Kind::updated, first, rowCount}, [&](auto& rows) {
            for (std::size_t i = first; i < first + rowCount; ++i) rows[i].previewName = name;
        });
    };
    // Long names for every row in two slices; before the pass is over, short ones for the first half.
    const std::size_t half = static_cast<std::size_t>(count) / 2;
    publish(0, half, longName);
    publish(half, static_cast<std::size_t>(count) - half, longName);
    QCoreApplication::processEvents(); // one turn of the pass
    ASSERT_TRUE(model.isSettling());
    publish(0, half, "short");
    settle();
    EXPECT_EQ(model.rowHeights(), measuredAt(2000));
    ASSERT_NE(model.rowHeight(8000), wide[8000]);

    // The heights kept belong to the names shown now: a row given its earlier name again is
    // measured again, and one given the name it has is not.
    QSignalSpy heights(&model, &WorkspaceFileTableModel::rowHeightsChanged);
    publish(8000, 1, before);
    publish(8001, 1, longName);
    settle();
    EXPECT_EQ(model.rowHeight(8000), wide[8000]);
    EXPECT_EQ(model.rowHeights(), measuredAt(2000));
    ASSERT_EQ(heights.count(), 1);
    EXPECT_EQ(heights[0][0].value<QList<int>>(), QList<int>{8000});
}

TEST_F(WorkspaceFileTableSettlingTest, NewContentsOfTheWholeListPaintTheScreenFirst) {
    model.setVisibleRows(40, 300);
    auto renamed = viewModel->rows();
    for (auto& row : renamed) row.previewName = std::string(200, 'y');
    viewModel->setRows(std::move(renamed));
    ASSERT_TRUE(model.isSettling());
    EXPECT_GT(model.rowHeight(40), wide[40]);
    settle();
    EXPECT_EQ(model.rowHeights(), measuredAt(2000));
}


TEST_F(WorkspaceFileTableSettlingTest, AListPutBackByAFeatureSwitchIsMeasuredByAPassScreenFirst) {
    model.setVisibleRows(0, 300);
    const auto rows = viewModel->rows();
    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    EXPECT_EQ(model.rowCount(), 0);
    settle();

    viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
    ASSERT_EQ(viewModel->rows(), rows);
    EXPECT_EQ(model.rowCount(), count);
    // The rows on screen have their heights at once; the others come on later turns.
    ASSERT_TRUE(model.isSettling());
    EXPECT_EQ(model.rowHeight(0), wide[0]);
    settle();
    EXPECT_FALSE(model.isSettling());
    EXPECT_EQ(model.rowHeights(), measuredAt(2000));
}

} // namespace
} // namespace LQBatchRename
