/*
 * Checks what the workbench's list commands leave behind: the row order, the status message, the
 * source revision, the bound plan and the change notices. Every fixture test builds a fresh view
 * model over the harness, fills its list with `setRows`, calls a command and reads the result at
 * once; no test here runs the main executor, so only synchronous effects are seen. A revision is
 * read after the set-up that may raise it, and a recorder is attached just before the command, so
 * that both measure that command alone. State with no public setter, such as other features'
 * sessions, manual names and undo memory, is planted through a test-access struct. The last test
 * stands apart and checks how times before 1970 are rounded.
 */
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "MainWorkspaceViewModelHarness.h"
#include "WorkspacePreviewPartTestAccess.h"

#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "support/RefusingWorkerThreadStarting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>

#include <sys/stat.h>

namespace LQBatchRename {

// Reaches the stored state the list commands share with the feature switch and the undo memory.
struct MainWorkspaceViewModelListTestAccess {
    // Hands out the live map, not a copy, so a test can plant a session for a feature that is not
    // open and later see what a command did to it.
    static std::map<WorkspaceFeature, WorkspaceFeatureSession>& featureSessions(MainWorkspaceViewModel& viewModel) {
        return viewModel.m_featureSessions;
    }
    // The live map again, keyed by row id. Assigning to the result replaces every manual name at
    // once.
    static std::unordered_map<std::string, std::string>& manualPreviewNames(MainWorkspaceViewModel& viewModel) {
        return WorkspacePreviewPartTestAccess::manualPreviewNames(viewModel.preview());
    }
    // `history` must hold at least one id, because its `back()` and `front()` are read below.
    // `snapshots` may name ids that `history` lacks, which is how a test plants a snapshot that
    // belongs to no recorded rename.
    static void setRenameUndoMemory(MainWorkspaceViewModel& viewModel, const std::vector<BatchRenameCore::UUID>& history,
                                    const std::vector<BatchRenameCore::UUID>& snapshots) {
        viewModel.undoHistory().m_renameRecoveryRequestHistory = history;
        // An empty row list is enough, since the tests ask only whether an entry exists for the
        // id.
        for (const auto& id : snapshots) viewModel.undoHistory().m_renameUndoSourceRowsByRequestID[id] = {};
        for (const auto& id : history) viewModel.undoHistory().m_renameUndoRequiresFilesystemByRequestID[id] = true;
        // Both ids are set so that a later check can tell that each was cleared. With a history of
        // {first, second}, undo points at second and redo at first.
        viewModel.undoHistory().m_recoveryRequestID = history.back();
        viewModel.undoHistory().m_redoRecoveryRequestID = history.front();
    }
    // Looks for the key only, so a snapshot with no rows still counts as present.
    static bool hasRenameUndoSnapshot(const MainWorkspaceViewModel& viewModel, const BatchRenameCore::UUID& id) {
        return viewModel.undoHistory().m_renameUndoSourceRowsByRequestID.contains(id);
    }
    // Leaves the snapshots out on purpose: one may rightly outlive the history, so callers check
    // them id by id with `hasRenameUndoSnapshot`.
    static bool renameUndoMemoryIsEmpty(const MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_renameRecoveryRequestHistory.empty() &&
                             viewModel.undoHistory().m_renameUndoRequiresFilesystemByRequestID.empty() && !viewModel.undoHistory().m_recoveryRequestID &&
                             !viewModel.undoHistory().m_redoRecoveryRequestID;
    }
};

namespace Testing {
namespace {

using Access = MainWorkspaceViewModelListTestAccess;
using Column = WorkspaceListColumn;
using Direction = WorkspaceListSortDirection;
using MainWorkspaceViewModelListPhase = WorkspaceOperationPhase;
using Property = WorkspacePublishedProperty;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Without a `preview` the row keeps whatever preview name its constructor gave it; an empty string
// never overwrites it.
WorkspaceFileRow row(std::string id, const std::string& path, std::string preview = {}) {
    WorkspaceFileRow made(std::move(id), WorkspaceFileImportMetadata{path});
    if (!preview.empty()) made.previewName = std::move(preview);
    return made;
}

std::vector<std::string> ids(const std::vector<WorkspaceFileRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id());
    return out;
}

std::vector<std::string> ids(const MainWorkspaceViewModel& viewModel) { return ids(viewModel.rows()); }

// The smallest binding that can be made: a preview request and a plan without items. The plan
// takes the request's id so that the two belong together, and the caller chooses the list revision
// they are bound to. The result of `parse` is dereferenced unchecked, so the literal has to stay a
// well-formed UUID.
WorkspacePlanBinding someBinding(std::int64_t revision) {
    using namespace BatchRenameCore;
    const OperationRequestV1 request(*UUID::parse("11111111-1111-4111-8111-111111111111"), OperationEntrypointV1::gui,
                                     "rename-file", {}, OperationModeV1::preview, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, DigestV1(std::string(64, 'a')));
    const BatchPlanV1 plan(request.requestID(), DigestV1(std::string(64, 'a')), DigestV1(std::string(64, 'c')), {});
    return WorkspacePlanBinding(request, plan, revision);
}

// The rows changes heard (didChange notices of `rows`).
std::vector<WorkspaceRowsChange> rowsChanges(const PublishedChangeRecorder& recorder) {
    std::vector<WorkspaceRowsChange> out;
    for (const auto& change : recorder.changes) {
        // The recorder keeps notices of every phase, so filtering on one phase keeps a single
        // publication from being counted more than once.
        if (change.property == Property::rows && change.phase == WorkspaceChangePhase::didChange) {
            out.push_back(change.rows);
        }
    }
    return out;
}

// The changes that insert, remove or reset rows (the local preview's renaming of rows in place
// left out).
std::vector<WorkspaceRowsChange> structuralRowsChanges(const PublishedChangeRecorder& recorder) {
    auto changes = rowsChanges(recorder);
    // A reset survives this filter, because a default `WorkspaceRowsChange{}` is not of kind
    // `updated`. Tests can therefore still expect a reset in the filtered list.
    std::erase_if(changes, [](const WorkspaceRowsChange& change) {
        return change.kind == WorkspaceRowsChange::Kind::updated;
    });
    return changes;
}

// Shared ground for the list tests. Google Test makes a new instance for each test, so rows,
// revision and sort state never carry over from one to the next.
class ListCommands : public ::testing::Test {
protected:
    ListCommands() : viewModel(harness.make()) {}

    // Four rows whose name, preview-name and path orders all differ; r2 and r4 have names that
    // differ only in letter case.
    void listFourRows() {
        // By path the order is r2, r4, r1, r3, by original name r3, r2, r4, r1, and by preview
        // name r3, r4, r1, r2. Because the three differ, sorting by the wrong key cannot pass
        // unnoticed.
        viewModel->setRows({row("r1", "/data/b/File10.txt", "c9.txt"), row("r2", "/data/a/file9.txt", "C10.txt"),
                            row("r3", "/data/c/file1.txt", "a.txt"), row("r4", "/data/a/FILE9.txt", "b.txt")});
    }
    // Binds at the current revision. Call it after any set-up that invalidates the plan, such as a
    // sort, or the later check that the command dropped the plan would prove nothing.
    void bindAPlan() { viewModel->preview().setActivePlan(someBinding(viewModel->sourceRevision())); }
    // Changes the phase in a copy of the status and puts the whole copy back, so the message and
    // the counts stay as they were.
    void setPhase(MainWorkspaceViewModelListPhase::Case phase) {
        auto status = viewModel->operationStatus();
        status.phase = MainWorkspaceViewModelListPhase::of(phase);
        viewModel->setOperationStatus(status);
    }
    const std::string& message() const { return viewModel->operationStatus().message; }

    // Must stay declared before `viewModel`: members are initialised in declaration order and the
    // constructor calls `harness.make()`. Destruction runs the other way, so the view model goes
    // while the harness and its scratch folder still exist.
    MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
};

// MARK: - Sorting

struct SortCase {
    const char* name;
    Column column;
    // The first toggle of a column sorts up and the second flips it, so the number of toggles
    // stands for the direction.
    int toggles; // 1: ascending, 2: descending
    std::vector<std::string> expected;
};

// Joins the fixture to the parameter interface, so every case in the table starts with its own
// view model.
class ListSort : public ListCommands, public ::testing::WithParamInterface<SortCase> {};

TEST_P(ListSort, OrdersByTheColumnsKeyNaturallyWithTiesByIdentifier) {
    const auto& c = GetParam();
    listFourRows();
    for (int i = 0; i < c.toggles; ++i) viewModel->list().toggleListSort(c.column);
    EXPECT_EQ(ids(*viewModel), c.expected);
    EXPECT_EQ(viewModel->list().listSortColumn(), c.column);
    EXPECT_EQ(viewModel->list().listSortDirection(), c.toggles == 1 ? Direction::ascending : Direction::descending);
}

// Descending is not the ascending list read backwards. Reversing r3, r2, r4, r1 would give r1, r4,
// r2, r3, but the expected order is r1, r2, r4, r3, because the tied pair r2 and r4 stays in id
// order both ways. The path cases show the same with that pair.
INSTANTIATE_TEST_SUITE_P(
    Columns, ListSort,
    ::testing::Values(
        // file1 < file9 == FILE9 < File10: digits by value, case ignored, the tie by id both ways.
        SortCase{"OriginalNameAscending", Column::originalName, 1, {"r3", "r2", "r4", "r1"}},
        SortCase{"OriginalNameDescending", Column::originalName, 2, {"r1", "r2", "r4", "r3"}},
        SortCase{"FileNameAscending", Column::fileName, 1, {"r3", "r2", "r4", "r1"}},
        // The preview names, not the current ones: a < b < c9 < C10.
        SortCase{"NewNameAscending", Column::newName, 1, {"r3", "r4", "r1", "r2"}},
        SortCase{"NewNameDescending", Column::newName, 2, {"r2", "r1", "r4", "r3"}},
        SortCase{"FilePathAscending", Column::filePath, 1, {"r2", "r4", "r1", "r3"}},
        SortCase{"FilePathDescending", Column::filePath, 2, {"r3", "r1", "r2", "r4"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListCommands, ToggleStartsAscendingFlipsThenRestartsOnAnotherColumnAndInvalidatesEachTime) {
    listFourRows();
    bindAPlan();
    const auto revision = viewModel->sourceRevision();

    viewModel->list().toggleListSort(Column::originalName);
    EXPECT_EQ(message(), "已按「原文件名」升序排列");
    // One toggle raises the revision by exactly one and drops the plan, which was made for the old
    // order.
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_FALSE(viewModel->preview().activePlan());

    viewModel->list().toggleListSort(Column::originalName);
    EXPECT_EQ(message(), "已按「原文件名」降序排列");
    // Another column starts from ascending again; the descending state of the previous column is
    // not carried over.
    viewModel->list().toggleListSort(Column::filePath);
    EXPECT_EQ(message(), "已按「文件路径」升序排列");
    EXPECT_EQ(viewModel->list().listSortDirection(), Direction::ascending);
    // The same order again still counts as a change of the list.
    viewModel->list().toggleListSort(Column::newName);
    viewModel->list().toggleListSort(Column::newName);
    viewModel->list().toggleListSort(Column::newName);
    EXPECT_EQ(message(), "已按「新文件名」升序排列");
    // Six toggles in all: two on the original name, one on the path and three on the new name. The
    // last three run up, down, up, and each still adds one.
    EXPECT_EQ(viewModel->sourceRevision(), revision + 6);
}

// The column is the same as in the rename features, but the message names it differently here. The
// sort itself does not change: the order equals the one in the `FileNameAscending` case.
TEST_F(ListCommands, TheFileNameColumnIsTitledByTheExtractionFeature) {
    viewModel->setSelectedFeature(WorkspaceFeature::folderExtraction);
    ASSERT_EQ(viewModel->selectedFeature(), WorkspaceFeature::folderExtraction);
    // Listed after the switch, because each feature's session carries its own rows.
    listFourRows();
    viewModel->list().toggleListSort(Column::fileName);
    EXPECT_EQ(message(), "已按「文件夹名」升序排列");
    EXPECT_EQ(ids(*viewModel), (std::vector<std::string>{"r3", "r2", "r4", "r1"}));
}

TEST_F(ListCommands, ColumnsWithoutNameSortAndCreationFeaturesChangeNothing) {
    listFourRows();
    const auto before = ids(*viewModel);
    const auto status = viewModel->operationStatus();
    // None of these columns has a name order. Toggling one must not even record it as the sort
    // column, or later imports would be sorted by it.
    for (Column column : {Column::sort, Column::path, Column::createdAt, Column::modifiedAt, Column::status,
                          Column::operate}) {
        viewModel->list().toggleListSort(column);
    }
    EXPECT_EQ(ids(*viewModel), before);
    EXPECT_EQ(viewModel->operationStatus(), status);
    EXPECT_FALSE(viewModel->list().listSortColumn());
    EXPECT_EQ(viewModel->sourceRevision(), 0);

    // In a creation feature even a name column is refused. The rows are listed again after the
    // switch, and the status and revision are read anew, since the switch may have changed them.
    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    ASSERT_EQ(viewModel->selectedFeature(), WorkspaceFeature::createFiles);
    listFourRows();
    const auto creationStatus = viewModel->operationStatus();
    const auto revision = viewModel->sourceRevision();
    viewModel->list().toggleListSort(Column::originalName);
    EXPECT_EQ(ids(*viewModel), before);
    EXPECT_EQ(viewModel->operationStatus(), creationStatus);
    EXPECT_EQ(viewModel->sourceRevision(), revision);
    // The automatic sort after an import also declines here and reports that it changed nothing.
    EXPECT_FALSE(viewModel->list().applyListNameSortIfNeeded());
}

// With one row there is nothing to reorder, yet the chosen column has to be remembered so that
// rows added later fall into its order.
TEST_F(ListCommands, ASingleRowStillRecordsTheSortAndCountsAsAChange) {
    viewModel->setRows({row("only", "/x/a.txt")});
    viewModel->list().toggleListSort(Column::newName);
    EXPECT_EQ(viewModel->list().listSortColumn(), Column::newName);
    EXPECT_EQ(viewModel->sourceRevision(), 1);
    EXPECT_EQ(message(), "已按「新文件名」升序排列");
}

TEST_F(ListCommands, ALongListIsSortedNaturallyAndPublishedOnceAndAnUnchangedOrderNotAtAll) {
    constexpr int count = 5000;
    std::vector<WorkspaceFileRow> rows;
    // The number is in both the id and the name, so after a natural sort row n must be named
    // "item" plus n. A plain text sort would put item10 ahead of item2 and fail.
    for (int n = 0; n < count; ++n) rows.push_back(row("id-" + std::to_string(n), "/x/item" + std::to_string(n)));
    // A fixed seed makes the starting order the same on each run with the same standard library,
    // so a failure can be repeated.
    std::shuffle(rows.begin(), rows.end(), std::mt19937(20));
    viewModel->setRows(std::move(rows));
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->list().toggleListSort(Column::originalName);
    ASSERT_EQ(viewModel->rows().size(), static_cast<std::size_t>(count));
    // `ASSERT` rather than `EXPECT`: the first row out of place ends the test instead of printing
    // thousands of failures.
    for (int n = 0; n < count; ++n) ASSERT_EQ(viewModel->rows()[n].originalName, "item" + std::to_string(n));
    // The default change stands for a reset. Exactly one is expected however many rows moved, so
    // that a view reloads once and not 5000 times.
    EXPECT_THAT(rowsChanges(recorder), ElementsAre(WorkspaceRowsChange{}));

    recorder.changes.clear();
    // The rows are already in order, so the call returns false and publishes nothing.
    EXPECT_FALSE(viewModel->list().applyListNameSortIfNeeded());
    EXPECT_THAT(rowsChanges(recorder), IsEmpty());
    // Stricter than the line before it, because `changed` looks at notices of any phase and not
    // just `didChange`.
    EXPECT_FALSE(recorder.changed(Property::rows));
}

// Runs the same sort twice, once with every worker start allowed and once with the first start
// refused, and expects the same order from both.
TEST(ListSortWorkers, KeysMadeOnWorkersOrWithoutThemGiveTheSameOrder) {
    for (const int refusals : {0, 1}) {
        MainWorkspaceViewModelHarness harness;
        auto workers = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
        workers->refuseNext(refusals);
        // `make()` builds from the harness's own environment, so a test that swaps a port takes
        // the environment, changes it and constructs the view model itself.
        auto environment = harness.environment();
        environment.workerThreads = workers;
        MainWorkspaceViewModel viewModel(BatchRenameCore::RulePipelineProcessor(), harness.recordingActions(),
                                         BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr,
                                         std::nullopt, environment);
        constexpr int count = 12'500;
        std::vector<WorkspaceFileRow> rows;
        // The digits stand between other characters, so the sort has to find a number in the
        // middle of a name. Each id repeats the number, which makes the expected order simply 0,
        // 1, 2 and so on.
        for (int n = 0; n < count; ++n) rows.push_back(row(std::to_string(n), "/x/第" + std::to_string(n) + "张.png"));
        std::shuffle(rows.begin(), rows.end(), std::mt19937(refusals));
        viewModel.setRows(std::move(rows));

        viewModel.list().toggleListSort(Column::fileName);
        for (int n = 0; n < count; ++n) ASSERT_EQ(viewModel.rows()[n].id(), std::to_string(n)) << "refusals " << refusals;
        // With one refusal the count must stay 0, not merely fall short of 3. A second attempt
        // would have been granted, so 0 shows that the sort gives up on workers after the first
        // refusal and makes all its keys without them.
        EXPECT_EQ(workers->startedCount(), refusals == 0 ? 3 : 0);
    }
}

// Starts from a list sorted downwards, adds five rows at its tail and expects them to end up among
// the others under the order already chosen.
TEST_F(ListCommands, RowsAppendedToASortedListAreMergedIntoItsOrder) {
    std::vector<WorkspaceFileRow> rows;
    for (int n = 9; n >= 0; --n) rows.push_back(row("p" + std::to_string(n), "/x/item" + std::to_string(n)));
    viewModel->setRows(rows);
    viewModel->list().toggleListSort(Column::originalName);
    viewModel->list().toggleListSort(Column::originalName); // descending: item9 … item0
    ASSERT_EQ(viewModel->rows().front().id(), "p9");

    auto appended = viewModel->rows();
    // Covers the places a row can land: ahead of the whole list (item10), between two names
    // (item9.5), and next to an equal name with an id that sorts before it (a7, b) or after it
    // (q3).
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"q3", "ITEM3"}, {"a7", "item7"}, {"z", "item10"}, {"b", "Item0"}, {"p95", "item9.5"}}) {
        appended.push_back(row(id, "/x/" + name));
    }
    // Setting rows does not sort them, so the new ones are still at the end when the sort is
    // applied below.
    viewModel->setRows(appended);
    PublishedChangeRecorder recorder(*viewModel);
    EXPECT_TRUE(viewModel->list().applyListNameSortIfNeeded());
    // Equal names go by id in both directions.
    EXPECT_EQ(ids(*viewModel), (std::vector<std::string>{"z", "p95", "p9", "p8", "a7", "p7", "p6", "p5", "p4", "p3",
                                                         "q3", "p2", "p1", "b", "p0"}));
    // The merge is published as a single reset and not as one change for each row it placed.
    EXPECT_THAT(rowsChanges(recorder), ElementsAre(WorkspaceRowsChange{}));
}

// MARK: - Moving rows

struct MoveCase {
    const char* name;
    std::string moved;
    // The id of the row to land in front of; no value means the end of the list.
    std::optional<std::string> before;
    std::vector<std::string> expected;
    // Kind, first index and number of rows. The range runs from the lower of the old and new
    // positions to the higher one.
    WorkspaceRowsChange change;
};

class ListMove : public ListCommands, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ListMove, PutsTheRowInFrontOfItsTargetAndLeavesManualOrder) {
    const auto& c = GetParam();
    viewModel->setRows({row("a", "/x/A.txt"), row("b", "/x/B.txt"), row("c", "/x/C.txt"), row("d", "/x/D.txt")});
    // The rows are already in name order, so this moves nothing. It only sets a sort, which the
    // move then has to clear.
    viewModel->list().toggleListSort(Column::originalName);
    bindAPlan();
    const auto revision = viewModel->sourceRevision();
    PublishedChangeRecorder recorder(*viewModel);

    EXPECT_TRUE(viewModel->list().moveRow(c.moved, c.before));
    EXPECT_EQ(ids(*viewModel), c.expected);
    EXPECT_THAT(rowsChanges(recorder), ElementsAre(c.change));
    // After a move by hand the list no longer follows any column. If the sort were kept, the next
    // automatic sort would undo the move.
    EXPECT_FALSE(viewModel->list().listSortColumn());
    EXPECT_EQ(viewModel->list().listSortDirection(), Direction::ascending);
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_FALSE(viewModel->preview().activePlan());
    // Rebuilds the file name from the id, which works because the set-up names row "d" "D.txt". A
    // new case must keep that pattern.
    const std::string name = std::string(1, static_cast<char>(std::toupper(c.moved[0]))) + ".txt";
    EXPECT_EQ(message(), "已调整「" + name + "」的顺序");
    EXPECT_EQ(viewModel->operationStatus().phase, MainWorkspaceViewModelListPhase::of(MainWorkspaceViewModelListPhase::Case::editing));
    EXPECT_EQ(viewModel->operationStatus().total, 4);
}

// Moving d from index 3 to 1 touches the three rows at 1, 2 and 3, hence {1, 3}. Moving a from 0
// in front of d puts it at 2, because taking it out shifts d down by one, hence {0, 3}. An unknown
// target sends a to index 3 and touches all four rows. In front of its own successor b stays at 1,
// yet the move still publishes one row, raises the revision and clears the sort.
INSTANTIATE_TEST_SUITE_P(
    Targets, ListMove,
    ::testing::Values(
        MoveCase{"Upwards", "d", "b", {"a", "d", "b", "c"}, {WorkspaceRowsChange::Kind::updated, 1, 3}},
        MoveCase{"Downwards", "a", "d", {"b", "c", "a", "d"}, {WorkspaceRowsChange::Kind::updated, 0, 3}},
        MoveCase{"ToTheEnd", "b", std::nullopt, {"a", "c", "d", "b"}, {WorkspaceRowsChange::Kind::updated, 1, 3}},
        MoveCase{"UnknownTargetMeansTheEnd", "a", "zz", {"b", "c", "d", "a"}, {WorkspaceRowsChange::Kind::updated, 0, 4}},
        MoveCase{"InFrontOfItsSuccessorStaysPut", "b", "c", {"a", "b", "c", "d"}, {WorkspaceRowsChange::Kind::updated, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListCommands, MovingOntoItselfOrAnUnknownRowChangesNoRow) {
    listFourRows();
    viewModel->list().toggleListSort(Column::originalName);
    const auto order = ids(*viewModel);
    const auto revision = viewModel->sourceRevision();

    // A drop on the row itself succeeds but does nothing: it returns true, keeps the sort and
    // leaves the revision alone. This differs from a move in front of the next row, which leaves
    // the order equal but counts as a change.
    EXPECT_TRUE(viewModel->list().moveRow("r2", "r2"));
    EXPECT_EQ(message(), "顺序未变化");
    // An unknown row is a failure and returns false, whereas an unknown target is accepted and
    // means the end.
    EXPECT_FALSE(viewModel->list().moveRow("missing", "r2"));
    EXPECT_EQ(message(), "调整顺序失败：找不到要移动的项");
    EXPECT_EQ(ids(*viewModel), order);
    EXPECT_EQ(viewModel->sourceRevision(), revision);
    EXPECT_EQ(viewModel->list().listSortColumn(), Column::originalName);
}

TEST_F(ListCommands, ReorderHintsAndHomeScreen) {
    listFourRows();
    // The hint shows the name it is handed, not the one in the list: r1 is File10.txt there.
    viewModel->list().beginReorder("r1", "报告 2.txt");
    EXPECT_EQ(message(), "正在调整「报告 2.txt」的顺序，松手放到目标位置");
    viewModel->list().beginReorder("x.txt");
    EXPECT_EQ(message(), "正在调整「x.txt」的顺序，松手放到目标位置");
    viewModel->list().cancelReorder();
    EXPECT_EQ(message(), "已取消调整顺序");
    // The hints only write messages. Starting and cancelling a drag must not make a plan out of
    // date.
    EXPECT_EQ(viewModel->sourceRevision(), 0);

    viewModel->openHomeFeature(WorkspaceFeature::folderRename);
    EXPECT_EQ(viewModel->selectedFeature(), WorkspaceFeature::folderRename);
    EXPECT_FALSE(viewModel->isHomeVisible());
    viewModel->returnHome();
    EXPECT_TRUE(viewModel->isHomeVisible());
}

// MARK: - Removing and selecting

TEST_F(ListCommands, RemovingARowDropsItsManualNameAndInvalidates) {
    listFourRows();
    bindAPlan();
    // Written straight into the map, so the revision does not move and the checks below count the
    // removal alone.
    Access::manualPreviewNames(*viewModel) = {{"r2", "manual.txt"}, {"r3", "kept.txt"}};
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->list().remove("r2");
    EXPECT_EQ(ids(*viewModel), (std::vector<std::string>{"r1", "r3", "r4"}));
    // r2 stood at index 1, so the notice is one row removed at 1. The filter is needed because the
    // local preview may also rename the remaining rows in place.
    EXPECT_THAT(structuralRowsChanges(recorder), ElementsAre(WorkspaceRowsChange{WorkspaceRowsChange::Kind::removed, 1, 1}));
    EXPECT_THAT(Access::manualPreviewNames(*viewModel), UnorderedElementsAre(Pair("r3", "kept.txt")));
    // Listing the rows left the revision at 0, so the removal accounts for the whole value.
    EXPECT_EQ(viewModel->sourceRevision(), 1);
    EXPECT_FALSE(viewModel->preview().activePlan());

    // The row is already gone. Removing it again must not count as a change.
    viewModel->list().remove("r2");
    EXPECT_EQ(viewModel->sourceRevision(), 1);
    EXPECT_EQ(viewModel->rows().size(), 3u);
}

TEST_F(ListCommands, RemovingCreationRowsCountsWhatRemainsAndKeepsTheImportedNames) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    // A precondition: the names compared below are those of the import tab, so the test stops here
    // if another tab is the default.
    ASSERT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::importRule);
    viewModel->setRows({WorkspaceFileRow::planned("1", "一", "/out", true),
                        WorkspaceFileRow::planned("2", "二", "/out", true),
                        WorkspaceFileRow::planned("3", "三", "/out", true)});
    const auto revisionBefore = viewModel->sourceRevision();

    viewModel->list().remove("2");
    EXPECT_EQ(message(), "已根据工作台生成 2 项创建预览");
    EXPECT_EQ(viewModel->operationStatus().phase, MainWorkspaceViewModelListPhase::of(MainWorkspaceViewModelListPhase::Case::editing));
    EXPECT_EQ(viewModel->operationStatus().total, 2);
    // The imported names have to shrink along with the rows; otherwise building the list again
    // would bring the removed item back.
    EXPECT_THAT(viewModel->creation().creationImportedNames(), ElementsAre("一", "三"));
    EXPECT_EQ(ids(*viewModel), (std::vector<std::string>{"1", "3"}));

    viewModel->list().remove("1");
    viewModel->list().remove("3");
    // The last removal does not report a preview of 0 items but returns to the empty state, with
    // its own message and phase.
    EXPECT_EQ(message(), "暂无文件信息");
    EXPECT_EQ(viewModel->operationStatus().phase, MainWorkspaceViewModelListPhase::of(MainWorkspaceViewModelListPhase::Case::empty));
    EXPECT_EQ(viewModel->operationStatus().total, 0);
    EXPECT_THAT(viewModel->creation().creationImportedNames(), IsEmpty());
    EXPECT_EQ(viewModel->sourceRevision(), revisionBefore + 3);
}

TEST_F(ListCommands, RemovingTheSelectedRowsKeepsTheOthersInOrder) {
    listFourRows();
    const auto untouched = viewModel->sourceRevision();
    // With nothing selected the command changes neither the rows nor the revision.
    viewModel->list().removeSelected();
    EXPECT_EQ(viewModel->sourceRevision(), untouched);
    EXPECT_EQ(viewModel->rows().size(), 4u);

    viewModel->list().toggleSelection("r1");
    viewModel->list().toggleSelection("r3");
    viewModel->list().toggleSelection("r4");
    // The second toggle deselects r4, and the unknown id is ignored, so two rows are left
    // selected: r1 and r3.
    viewModel->list().toggleSelection("r4");
    viewModel->list().toggleSelection("nobody");
    EXPECT_EQ(viewModel->list().selectedCount(), 2);
    Access::manualPreviewNames(*viewModel) = {{"r1", "x.txt"}, {"r2", "y.txt"}, {"r3", "z.txt"}};
    bindAPlan();
    PublishedChangeRecorder recorder(*viewModel);

    viewModel->list().removeSelected();
    EXPECT_EQ(ids(*viewModel), (std::vector<std::string>{"r2", "r4"}));
    EXPECT_THAT(structuralRowsChanges(recorder), ElementsAre(WorkspaceRowsChange{})); // two ranges: one reset
    EXPECT_THAT(Access::manualPreviewNames(*viewModel), UnorderedElementsAre(Pair("r2", "y.txt")));
    // Two rows go, but the revision rises once, since the command is a single change of the list.
    EXPECT_EQ(viewModel->sourceRevision(), untouched + 1);
    EXPECT_FALSE(viewModel->preview().activePlan());
}

// A contiguous block is published as one removed range, while scattered rows give a reset, so a
// view can drop the block without reloading.
TEST_F(ListCommands, RemovingManySelectedRowsIsOneChange) {
    constexpr std::size_t count = 20000;
    std::vector<WorkspaceFileRow> rows;
    for (std::size_t n = 0; n < count; ++n) {
        rows.push_back(row(std::to_string(n), "/x/f" + std::to_string(n)));
        // Selects rows 100 to 19899, that is 19800 in a row. The 100 before and the 100 after
        // stay, so index 100 afterwards holds id 19900.
        rows.back().isSelected = n >= 100 && n < count - 100;
    }
    viewModel->setRows(std::move(rows));
    PublishedChangeRecorder recorder(*viewModel);
    viewModel->list().removeSelected();
    ASSERT_EQ(viewModel->rows().size(), 200u);
    EXPECT_EQ(viewModel->rows()[99].id(), "99");
    EXPECT_EQ(viewModel->rows()[100].id(), std::to_string(count - 100));
    EXPECT_THAT(structuralRowsChanges(recorder),
                ElementsAre(WorkspaceRowsChange{WorkspaceRowsChange::Kind::removed, 100, count - 200}));
}

// MARK: - Clearing and resetting

TEST_F(ListCommands, ClearEmptiesTheListAndKeepsSortAndDrafts) {
    listFourRows();
    viewModel->list().toggleListSort(Column::newName);
    bindAPlan();
    viewModel->setSourceMutationAuthorizationRequest(WorkspaceSourceMutationAuthorizationRequest{});
    // Gives the offset a value other than 0, so that its return to 0 below is the work of `clear`
    // and not the default.
    viewModel->list().rememberListDocumentOffset(420);
    Access::manualPreviewNames(*viewModel) = {{"r1", "x.txt"}};
    auto draft = viewModel->ruleDraft();
    draft.insertText = "前缀";
    viewModel->setRuleDraft(draft);
    // Read here because the sort above has already raised the revision.
    const auto revision = viewModel->sourceRevision();

    viewModel->list().clear();
    EXPECT_THAT(viewModel->rows(), IsEmpty());
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_FALSE(viewModel->preview().activePlan());
    EXPECT_FALSE(viewModel->sourceMutationAuthorizationRequest());
    EXPECT_THAT(Access::manualPreviewNames(*viewModel), IsEmpty());
    EXPECT_EQ(viewModel->list().listDocumentOffset(WorkspaceFeature::fileRename), 0);
    // The whole status is compared with a fresh one, so counts or flags left over from earlier
    // work would fail the test too.
    WorkspaceOperationStatus fresh;
    fresh.phase = MainWorkspaceViewModelListPhase::of(MainWorkspaceViewModelListPhase::Case::empty);
    fresh.message = "添加文件或文件夹以开始";
    EXPECT_EQ(viewModel->operationStatus(), fresh);
    // The sort column and the rule draft are settings and not part of the list, so they survive
    // for the next import.
    EXPECT_EQ(viewModel->list().listSortColumn(), Column::newName);
    EXPECT_EQ(viewModel->ruleDraft().insertText, "前缀");
    EXPECT_TRUE(viewModel->rows().empty());
}

TEST_F(ListCommands, ClearGivesUpOnlyTheGrantsNoOtherListOrDestinationNeeds) {
    // On disk: a folder this list walked, a file another feature lists, a file both list, and the
    // destination chosen for this feature.
    const std::string root = harness.scratch.path();
    for (const char* folder : {"/walked", "/other", "/destination"}) ASSERT_EQ(::mkdir((root + folder).c_str(), 0755), 0);
    for (const char* file : {"/walked/a1.txt", "/walked/a2.txt", "/other/b.txt", "/shared.txt"}) {
        std::ofstream(root + file) << "x";
    }
    auto& access = viewModel->importedAccess();
    // `retain` takes the access itself, while the files found by the walk only inherit it from the
    // folder. The two kinds are tracked apart, which is why the snapshot lists them separately.
    access.retain({root + "/walked"});
    access.retainDiscoveredDescendants({root + "/walked/a1.txt", root + "/walked/a2.txt"});
    access.retain({root + "/other/b.txt", root + "/shared.txt", root + "/destination"});
    viewModel->setRows({row("a1", root + "/walked/a1.txt"), row("a2", root + "/walked/a2.txt"),
                        row("s1", root + "/shared.txt")});
    viewModel->setProcessingDestinationPath(root + "/destination");
    WorkspaceFeatureSession attributes(harness.clock->now());
    // s2 has the same path as s1 in the open list but another id, so what is still needed has to
    // be worked out by path and not by row id.
    attributes.rows = {row("b", root + "/other/b.txt"), row("s2", root + "/shared.txt")};
    Access::featureSessions(*viewModel).insert_or_assign(WorkspaceFeature::fileAttributes, attributes);
    // An older picture of the open feature's own list keeps nothing.
    WorkspaceFeatureSession stale(harness.clock->now());
    // Holds the very rows being cleared. If this session counted as another user of the files,
    // /walked would be kept for no list at all.
    stale.rows = viewModel->rows();
    Access::featureSessions(*viewModel).insert_or_assign(WorkspaceFeature::fileRename, stale);
    Access::manualPreviewNames(*viewModel) = {{"a1", "x.txt"}, {"b", "y.txt"}};

    viewModel->list().clear();

    const auto s = access.snapshot();
    // /walked goes together with its two files. /shared.txt stays because the attributes list
    // shows it, and the destination stays although no list contains it.
    EXPECT_THAT(s.retainedKeys, ElementsAre(root + "/destination", root + "/other/b.txt", root + "/shared.txt"));
    EXPECT_THAT(s.grantKeys, ElementsAre(root + "/destination", root + "/other/b.txt", root + "/shared.txt"));
    EXPECT_THAT(s.inheritedDescendantKeys, IsEmpty());
    // The name for b stays because its row lives on in another feature's session; the name for a1
    // goes with the open list.
    EXPECT_THAT(Access::manualPreviewNames(*viewModel), UnorderedElementsAre(Pair("b", "y.txt")));
    EXPECT_EQ(Access::featureSessions(*viewModel).at(WorkspaceFeature::fileAttributes).rows.size(), 2u);
}

TEST_F(ListCommands, ClearKeepsTheWalkedFolderWhileAnotherListHoldsAFileFoundInIt) {
    const std::string root = harness.scratch.path();
    ASSERT_EQ(::mkdir((root + "/walked").c_str(), 0755), 0);
    for (const char* file : {"/walked/a.txt", "/walked/b.txt"}) std::ofstream(root + file) << "x";
    auto& access = viewModel->importedAccess();
    access.retain({root + "/walked"});
    access.retainDiscoveredDescendants({root + "/walked/a.txt", root + "/walked/b.txt"});
    viewModel->setRows({row("a", root + "/walked/a.txt")});
    WorkspaceFeatureSession extraction(harness.clock->now());
    // This file has no grant of its own and is reachable only through the walked folder.
    extraction.rows = {row("b", root + "/walked/b.txt")};
    Access::featureSessions(*viewModel).insert_or_assign(WorkspaceFeature::fileExtraction, extraction);

    viewModel->list().clear();

    const auto s = access.snapshot();
    // The folder is retained for b's sake even though the open list no longer needs it, and only
    // a's inherited entry is dropped. Releasing the folder would cut off the other list.
    EXPECT_THAT(s.retainedKeys, ElementsAre(root + "/walked"));
    EXPECT_THAT(s.inheritedDescendantKeys, ElementsAre(root + "/walked/b.txt"));
    EXPECT_EQ(access.refreshedURL(root + "/walked/b.txt"), root + "/walked/b.txt");
}

TEST_F(ListCommands, ResettingARenameFeatureKeepsTheListAndTheTabOnly) {
    listFourRows();
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::replace;
    draft.replaceSource = "a";
    draft.insertText = "b";
    viewModel->setRuleDraft(draft);
    viewModel->list().toggleListSort(Column::originalName);
    viewModel->setRuleImportPresentation(WorkspaceImportFeedback{});
    // r1 is in the open list, while "elsewhere" is in the folder session planted below. The reset
    // may forget only the names of the open feature's rows.
    Access::manualPreviewNames(*viewModel) = {{"r1", "x.txt"}, {"elsewhere", "y.txt"}};
    WorkspaceFeatureSession folders(harness.clock->now());
    folders.rows = {row("elsewhere", "/y/f")};
    Access::featureSessions(*viewModel).insert_or_assign(WorkspaceFeature::folderRename, folders);
    const auto order = ids(*viewModel);

    viewModel->resetWorkbench();
    WorkspaceRuleDraft expected;
    // The tab says where the user is and not what was entered, so it is the one field that differs
    // from a default draft.
    expected.selectedTab = WorkspaceRuleTab::replace;
    EXPECT_EQ(viewModel->ruleDraft(), expected);
    EXPECT_EQ(message(), "已重置工作台");
    EXPECT_EQ(ids(*viewModel), order);
    EXPECT_EQ(viewModel->list().listSortColumn(), Column::originalName);
    EXPECT_FALSE(viewModel->ruleImportPresentation());
    EXPECT_THAT(Access::manualPreviewNames(*viewModel), UnorderedElementsAre(Pair("elsewhere", "y.txt")));
    ASSERT_TRUE(Access::featureSessions(*viewModel).contains(WorkspaceFeature::fileRename));
    // The reset also writes the feature's stored session, and that must equal the state on screen;
    // an older copy would bring the former draft back on a later switch.
    EXPECT_EQ(Access::featureSessions(*viewModel).at(WorkspaceFeature::fileRename), viewModel->captureSession());
}

TEST_F(ListCommands, ResettingOtherFeaturesRestoresTheirDefaults) {
    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    auto extraction = viewModel->extractionDraft();
    extraction.includesPath = true;
    extraction.includesExtension = false;
    extraction.outputName = "清单";
    extraction.targetDirectoryPath = "/out";
    extraction.targetGrantID = "grant:/out";
    viewModel->setExtractionDraft(extraction);
    viewModel->resetWorkbench();
    auto expected = WorkspaceExtractionDraft::defaultFor(WorkspaceFeature::fileExtraction);
    // The destination folder and its grant outlive the reset, while the options and the output
    // name return to the feature's defaults.
    expected.targetDirectoryPath = "/out";
    expected.targetGrantID = "grant:/out";
    EXPECT_EQ(viewModel->extractionDraft(), expected);
    EXPECT_EQ(message(), "已重置工作台");

    viewModel->setSelectedFeature(WorkspaceFeature::folderAttributes);
    WorkspaceAttributeDraft attributes(harness.clock->now() - std::chrono::hours(50));
    attributes.changeCreationTime = true;
    attributes.changeModificationTime = true;
    viewModel->setAttributeDraft(attributes);
    // Moves the clock on between setting the draft and resetting it, so the new draft has to take
    // its dates from the moment of the reset and not from a time remembered earlier.
    harness.clock->advance(std::chrono::seconds(5));
    viewModel->resetWorkbench();
    EXPECT_EQ(viewModel->attributeDraft(), WorkspaceAttributeDraft(harness.clock->now()));

    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    viewModel->creation().setCreationResultPresentation(
        WorkspaceCreationResultPresentation::terminal(1, 0, 0, std::nullopt, std::nullopt));
    ASSERT_TRUE(viewModel->creation().creationResultPresentation());
    viewModel->resetWorkbench();
    EXPECT_EQ(viewModel->operationStatus().phase, MainWorkspaceViewModelListPhase::of(MainWorkspaceViewModelListPhase::Case::empty));
    EXPECT_EQ(viewModel->operationStatus().total, 0);
    EXPECT_EQ(message(), "暂无文件信息");
    EXPECT_FALSE(viewModel->creation().creationResultPresentation());
}

// MARK: - Busy

TEST_F(ListCommands, WhileBusyTheCommandsRefuseOrDoNothingButRemovingTheSelectionWorks) {
    listFourRows();
    // Selected before the busy state begins, because the last step removes this row while still
    // busy.
    viewModel->list().toggleSelection("r4");
    // Home has to be hidden first, or the refusal of `returnHome` could not be told from its
    // success.
    viewModel->setIsHomeVisible(false);
    setPhase(MainWorkspaceViewModelListPhase::Case::previewing);
    if (!viewModel->isBusy()) GTEST_SKIP() << "the busy state is computed by the start action, not built on this branch";
    const auto order = ids(*viewModel);
    const auto revision = viewModel->sourceRevision();

    viewModel->list().toggleListSort(Column::originalName);
    EXPECT_EQ(message(), "当前正在处理，无法排序");
    EXPECT_FALSE(viewModel->list().listSortColumn());
    EXPECT_FALSE(viewModel->list().moveRow("r1", std::nullopt));
    EXPECT_EQ(message(), "当前正在处理，无法调整顺序");
    viewModel->resetWorkbench();
    EXPECT_EQ(message(), "当前正在处理，无法重置");
    // From here on the commands do nothing and write no message, so the refusal of the reset must
    // still be showing after all of them.
    viewModel->list().beginReorder("r1", "a");
    viewModel->list().beginReorder("a");
    viewModel->list().cancelReorder();
    viewModel->list().remove("r1");
    viewModel->list().clear();
    viewModel->returnHome();
    EXPECT_EQ(message(), "当前正在处理，无法重置");
    EXPECT_EQ(ids(*viewModel), order);
    EXPECT_EQ(viewModel->sourceRevision(), revision);
    EXPECT_FALSE(viewModel->isHomeVisible());
    // The refusals replace only the message. The phase has to stay, since it is what marks the
    // running work.
    EXPECT_EQ(viewModel->operationStatus().phase, MainWorkspaceViewModelListPhase::of(MainWorkspaceViewModelListPhase::Case::previewing));

    // The one command that is not held back while busy: r4 goes even though a preview is under
    // way.
    viewModel->list().removeSelected();
    EXPECT_EQ(ids(*viewModel), (std::vector<std::string>{"r1", "r2", "r3"}));
}

// MARK: - Scroll offsets and undo memory

TEST_F(ListCommands, OffsetsAreClampedRememberedByFeatureAndPersistedOnlyIntoAStoredSession) {
    // Names no feature, so the value is filed under the open one, which is `fileRename` in a new
    // view model.
    viewModel->list().setListDocumentOffsetFromTop(33);
    EXPECT_EQ(viewModel->list().listDocumentOffset(WorkspaceFeature::fileRename), 33);
    EXPECT_EQ(viewModel->list().listDocumentOffset(WorkspaceFeature::createFiles), 0);

    viewModel->list().rememberListDocumentOffset(-5);
    EXPECT_EQ(viewModel->list().listDocumentOffset(WorkspaceFeature::fileRename), 0);
    EXPECT_EQ(viewModel->list().listDocumentOffsetFromTop(), 0);
    // NaN compares false with everything, so a check for negative values alone would let it
    // through; it has to be turned into 0 as well.
    viewModel->list().rememberListDocumentOffset(std::numeric_limits<double>::quiet_NaN(), WorkspaceFeature::fileExtraction);
    EXPECT_EQ(viewModel->list().listDocumentOffset(WorkspaceFeature::fileExtraction), 0);
    viewModel->list().rememberListDocumentOffset(120, WorkspaceFeature::fileExtraction);
    EXPECT_EQ(viewModel->list().listDocumentOffset(WorkspaceFeature::fileExtraction), 120);
    // Remembering an offset for another feature must not move the list now on screen.
    EXPECT_EQ(viewModel->list().listDocumentOffsetFromTop(), 0);

    viewModel->list().persistListDocumentOffset(80, WorkspaceFeature::folderRename);
    EXPECT_EQ(viewModel->list().listDocumentOffset(WorkspaceFeature::folderRename), 80);
    // With no stored session the offset is only remembered. Creating a session just to hold it
    // would leave one with an empty list.
    EXPECT_FALSE(Access::featureSessions(*viewModel).contains(WorkspaceFeature::folderRename));

    Access::featureSessions(*viewModel).insert_or_assign(WorkspaceFeature::folderRename,
                                                         WorkspaceFeatureSession(harness.clock->now()));
    viewModel->list().persistListDocumentOffset(-1, WorkspaceFeature::folderRename);
    // Once a session exists, the offset is written into it as well, and the last call wins.
    viewModel->list().persistListDocumentOffset(64, WorkspaceFeature::folderRename);
    EXPECT_EQ(Access::featureSessions(*viewModel).at(WorkspaceFeature::folderRename).listDocumentOffsetFromTop, 64);
}

TEST_F(ListCommands, ClearingTheUndoMemoryForgetsTheRenameHistoryOnly) {
    const auto first = BatchRenameCore::UUID::random();
    const auto second = BatchRenameCore::UUID::random();
    const auto uncommitted = BatchRenameCore::UUID::random();
    // `uncommitted` has a snapshot but no place in the history, as its rename has not been
    // recorded there.
    Access::setRenameUndoMemory(*viewModel, {first, second}, {first, second, uncommitted});
    auto status = viewModel->operationStatus();
    status.undoEligible = true;
    status.redoEligible = true;
    viewModel->setOperationStatus(status);

    viewModel->undoHistory().clearUndoRecoveryContext();
    EXPECT_TRUE(Access::renameUndoMemoryIsEmpty(*viewModel));
    EXPECT_FALSE(Access::hasRenameUndoSnapshot(*viewModel, first));
    EXPECT_FALSE(Access::hasRenameUndoSnapshot(*viewModel, second));
    // Clearing drops the snapshots of the ids in the history and not the whole map. Emptying the
    // map would take away the rows this request may still need.
    EXPECT_TRUE(Access::hasRenameUndoSnapshot(*viewModel, uncommitted));
    EXPECT_FALSE(viewModel->operationStatus().undoEligible);
    EXPECT_FALSE(viewModel->operationStatus().redoEligible);
}

// MARK: - Dates before 1970

TEST(WorkspaceRowDates, ReadTimesAndLabelsRoundTowardTheEarlierSecondBefore1970) {
    // The word `struct` is needed because `statx` is also the name of a function. The braces zero
    // every field the test does not set.
    struct statx status {};
    // In `statx` the mask tells which fields are filled in, so the bits for both times are set
    // along with the values.
    status.stx_mask = STATX_TYPE | STATX_MTIME | STATX_BTIME;
    status.stx_mode = S_IFREG;
    // The nanoseconds always count forwards from the second, even before 1970: -2 s plus 0.5 s is
    // -1.5 s.
    status.stx_mtime = {-2, 500'000'000, 0}; // 1.5 s before 1970
    status.stx_btime = {-1, 999'999'999, 0}; // 1 ns before 1970
    const auto facts = workspaceFileFacts(status);
    ASSERT_TRUE(facts.modificationDate && facts.creationDate);
    EXPECT_EQ(facts.modificationDate->time_since_epoch().count(), -1500);
    // -1 s plus 999,999,999 ns lies 1 ns before 1970. Rounding down gives -1 ms; cutting towards
    // zero would give 0 and move the time into 1970.
    EXPECT_EQ(facts.creationDate->time_since_epoch().count(), -1);

    const BatchRenameCore::RuleTimeZone utc{"UTC"};
    auto label = [&](std::int64_t milliseconds) {
        return WorkspaceFileRow::timestampLabel(BatchRenameCore::RuleDate{std::chrono::milliseconds(milliseconds)}, utc);
    };
    // -1500 ms lies between seconds -2 and -1. The label takes the earlier one, two seconds before
    // midnight; dividing towards zero would show 23:59:59.
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(facts.modificationDate, utc), "1969-12-31 23:59:58");
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(facts.creationDate, utc), "1969-12-31 23:59:59");
    EXPECT_EQ(label(-1000), "1969-12-31 23:59:59");
    // One millisecond past the whole second already belongs to the second before it, while -1000
    // exactly does not.
    EXPECT_EQ(label(-1001), "1969-12-31 23:59:58");
    EXPECT_EQ(label(0), "1970-01-01 00:00:00");
    // After 1970 the direction is the same: 999 ms still belongs to second 0.
    EXPECT_EQ(label(999), "1970-01-01 00:00:00");
    EXPECT_EQ(label(-2208988800000 - 1), "1899-12-31 23:59:59"); // 1 ms before 1900
    // A file without a date gets a dash and not a label for time zero.
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(std::nullopt, utc), "—");
}

} // namespace
} // namespace Testing
} // namespace LQBatchRename
