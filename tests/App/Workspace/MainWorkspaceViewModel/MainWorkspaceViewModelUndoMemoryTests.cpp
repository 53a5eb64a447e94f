#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "MainWorkspaceViewModelListedItems.h"
#include "WorkspacePreviewPartTestAccess.h"

#include "support/InMemoryColdByteStore.h"
#include "support/RefusingWorkerThreadStarting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include <sys/stat.h>

namespace LQBatchRename {

// Reaches the undo memory the result application fills.
struct MainWorkspaceViewModelUndoMemoryTestAccess {
    static std::map<BatchRenameCore::UUID, WorkspaceUndoRowSnapshot>& renameRows(MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_renameUndoSourceRowsByRequestID;
    }
    static std::map<BatchRenameCore::UUID, WorkspaceUndoRowSnapshot>& attributeRows(MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_attributeUndoSourceRowsByRequestID;
    }
    static std::vector<BatchRenameCore::UUID>& renameHistory(MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_renameRecoveryRequestHistory;
    }
    static std::map<WorkspaceFeature, std::vector<BatchRenameCore::UUID>>& attributeHistory(MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_attributeRecoveryRequestHistoryByFeature;
    }
    static std::map<BatchRenameCore::UUID, bool>& requiresDisk(MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_renameUndoRequiresFilesystemByRequestID;
    }
    static std::optional<BatchRenameCore::UUID>& recoveryRequestID(MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_recoveryRequestID;
    }
    static std::optional<BatchRenameCore::UUID>& redoRequestID(MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_redoRecoveryRequestID;
    }
    static std::unordered_map<std::string, std::string>& manualNames(MainWorkspaceViewModel& viewModel) {
        return WorkspacePreviewPartTestAccess::manualPreviewNames(viewModel.preview());
    }
    // Waits for the threads writing rows aside; what they kept is taken when the main queue runs.
    static void joinSetAsideWriters(MainWorkspaceViewModel& viewModel) {
        for (auto& [writer, thread] : viewModel.undoHistory().m_setAsideWriters) {
            if (thread.joinable()) thread.join();
        }
    }
};

namespace Testing {
namespace {

using MainWorkspaceViewModelUndoMemoryAccess = MainWorkspaceViewModelUndoMemoryTestAccess;
using namespace BatchRenameCore;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::Contains;

UUID uuid(char digit) {
    return *UUID::parse(std::string(8, digit) + "-" + std::string(4, digit) + "-4" + std::string(3, digit) + "-8" +
                        std::string(3, digit) + "-" + std::string(12, digit));
}
const UUID kA = uuid('1');
const UUID kB = uuid('2');
const UUID kC = uuid('3');

OperationRequestV1 request(const UUID& id, const std::string& operation) {
    return OperationRequestV1(id, OperationEntrypointV1::gui, operation, {}, OperationModeV1::preview, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, DigestV1(std::string(64, 'a')));
}

struct Item {
    std::string id;
    ResultItemStateV1 state;
    bool undoEligible = true;
    std::optional<std::string> finalName{};
};

ResultEnvelopeV1 envelope(const UUID& id, const std::vector<Item>& items) {
    std::vector<ResultItemV1> results;
    std::int64_t succeeded = 0, failed = 0;
    for (const auto& item : items) {
        (item.state == ResultItemStateV1::committed ? succeeded : failed) += 1;
        results.emplace_back(item.id, StableOutcomeIDV1::out001,
                             item.state == ResultItemStateV1::committed ? item.state : ResultItemStateV1::failed,
                             item.finalName, std::nullopt, false, item.undoEligible, false);
    }
    const auto count = static_cast<std::int64_t>(results.size());
    return ResultEnvelopeV1(id, std::nullopt, ResultEnvelopeStateV1::partial, ResultCountsV1(count, succeeded, failed, 0, 0),
                            std::move(results), std::nullopt, std::nullopt);
}

class UndoMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewModel = harness.make();
        viewModel->setRows({WorkspaceFileRow::planned("r1", "one.txt", "/tmp/undo-memory", false),
                            WorkspaceFileRow::planned("r2", "two.txt", "/tmp/undo-memory", false)});
    }
    void open(WorkspaceFeature feature) { viewModel->setSelectedFeature(feature); }
    // A request previewed and committed the way result application records it.
    void commit(const UUID& id, const std::string& operation, std::vector<Item> items) {
        viewModel->undoHistory().recordUndoSourceRows(request(id, operation));
        viewModel->undoHistory().rememberRecoveryRequest(envelope(id, items), operation);
    }
    bool undoEligible() const { return viewModel->operationStatus().undoEligible; }
    bool redoEligible() const { return viewModel->operationStatus().redoEligible; }

    MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
};

TEST_F(UndoMemoryTest, RecordsTheRowsOfRenameAndUncommittedAttributeRequestsOnly) {
    viewModel->undoHistory().recordUndoSourceRows(request(kA, "rename-file"));
    viewModel->undoHistory().recordUndoSourceRows(request(kB, "create"));
    ASSERT_EQ(MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).count(kA), 1u);
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(kA).find("r2")->sourceURL, "/tmp/undo-memory/two.txt");
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).count(kB), 0u);
    EXPECT_TRUE(MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).empty());

    // A committed request keeps the rows it had before its own execution.
    MainWorkspaceViewModelUndoMemoryAccess::renameHistory(*viewModel) = {kA};
    MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel) = kA;
    auto rows = viewModel->rows();
    rows[1].setSourceURL("/tmp/undo-memory/changed.txt");
    viewModel->setRows(rows);
    viewModel->undoHistory().recordUndoSourceRows(request(kA, "rename-folder"));
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(kA).find("r2")->sourceURL, "/tmp/undo-memory/two.txt");

    MainWorkspaceViewModelUndoMemoryAccess::attributeHistory(*viewModel)[WorkspaceFeature::fileAttributes] = {kC};
    viewModel->undoHistory().recordUndoSourceRows(request(kC, "attributes"));
    viewModel->undoHistory().recordUndoSourceRows(request(kB, "attributes"));
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).count(kC), 0u);
    ASSERT_EQ(MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).count(kB), 1u);
    EXPECT_EQ(*MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).at(kB).find("r1"), *MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(kA).find("r1"));
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).at(kB).find("r2")->sourceURL, "/tmp/undo-memory/changed.txt");
    // Rows unchanged since the last capture are stored once.
    const UUID kD = uuid('4');
    viewModel->undoHistory().recordUndoSourceRows(request(kD, "attributes"));
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).at(kD).find("r1"), MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).at(kB).find("r1"));
}

TEST_F(UndoMemoryTest, RowsAreSharedWithTheUndoTargetWhenTheLastCaptureWasDropped) {
    commit(kA, "rename-file", {{"r1", ResultItemStateV1::committed}});
    viewModel->undoHistory().recordUndoSourceRows(request(kB, "rename-file"));
    MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).erase(kB); // its plan was dropped without executing
    viewModel->undoHistory().recordUndoSourceRows(request(kC, "rename-file"));
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(kC).find("r1"), MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(kA).find("r1"));
}

TEST_F(UndoMemoryTest, ACommittedRenameIsHeldOnceAtTheEndOfTheHistoryAndBecomesTheUndoTarget) {
    MainWorkspaceViewModelUndoMemoryAccess::redoRequestID(*viewModel) = kC;
    // Committed items that kept their names changed nothing on disk: nothing to undo.
    commit(kA, "rename-file", {{"r1", ResultItemStateV1::committed, false}});
    EXPECT_TRUE(MainWorkspaceViewModelUndoMemoryAccess::renameHistory(*viewModel).empty());
    EXPECT_FALSE(MainWorkspaceViewModelUndoMemoryAccess::requiresDisk(*viewModel).contains(kA));
    EXPECT_FALSE(undoEligible());
    commit(kB, "rename-file", {{"r1", ResultItemStateV1::committed}, {"r2", ResultItemStateV1::failed}});
    commit(kA, "rename-file", {{"r1", ResultItemStateV1::failed}, {"r2", ResultItemStateV1::committed}});

    EXPECT_THAT(MainWorkspaceViewModelUndoMemoryAccess::renameHistory(*viewModel), ElementsAre(kB, kA));
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel), kA);
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::requiresDisk(*viewModel).at(kA), true);
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::requiresDisk(*viewModel).at(kB), true);
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::redoRequestID(*viewModel), std::nullopt);
    EXPECT_TRUE(undoEligible());
    EXPECT_FALSE(redoEligible());
}

TEST_F(UndoMemoryTest, ARenameWithNothingCommittedFallsBackToThePreviousRequestOrForgetsTheRenameMemory) {
    commit(kA, "rename-file", {{"r1", ResultItemStateV1::committed}});
    MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel).reset();
    MainWorkspaceViewModelUndoMemoryAccess::redoRequestID(*viewModel) = kC;
    auto status = viewModel->operationStatus();
    status.undoEligible = false;
    viewModel->setOperationStatus(status);

    // Only failures: the previous request is still undoable, and its redo stays offered.
    commit(kB, "rename-file", {{"r1", ResultItemStateV1::failed}});
    EXPECT_THAT(MainWorkspaceViewModelUndoMemoryAccess::renameHistory(*viewModel), ElementsAre(kA));
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel), kA);
    EXPECT_TRUE(undoEligible());
    EXPECT_TRUE(redoEligible());

    // Without rows to restore there is nothing left to undo: the rename memory is forgotten.
    MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(kA) = WorkspaceUndoRowSnapshot();
    MainWorkspaceViewModelUndoMemoryAccess::attributeHistory(*viewModel)[WorkspaceFeature::fileAttributes] = {kC};
    viewModel->undoHistory().rememberRecoveryRequest(envelope(kB, {{"r1", ResultItemStateV1::failed}}), "rename-file");
    EXPECT_TRUE(MainWorkspaceViewModelUndoMemoryAccess::renameHistory(*viewModel).empty());
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel), std::nullopt);
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::redoRequestID(*viewModel), std::nullopt);
    EXPECT_FALSE(undoEligible());
    EXPECT_THAT(MainWorkspaceViewModelUndoMemoryAccess::attributeHistory(*viewModel).at(WorkspaceFeature::fileAttributes), ElementsAre(kC));
}

TEST_F(UndoMemoryTest, AttributeRequestsAreRememberedPerAttributeFeatureBesideTheRenameMemory) {
    commit(kA, "rename-file", {{"r1", ResultItemStateV1::committed}});
    MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel).reset();
    open(WorkspaceFeature::fileAttributes);
    viewModel->setRows({WorkspaceFileRow::planned("r1", "one.txt", "/tmp/undo-memory", false)});
    EXPECT_EQ(viewModel->undoHistory().currentAttributeRecoveryRequestID(), std::nullopt);

    commit(kB, "attributes", {{"r1", ResultItemStateV1::committed}});
    commit(kC, "attributes", {{"r1", ResultItemStateV1::committed}});
    commit(kB, "attributes", {{"r1", ResultItemStateV1::committed}});
    EXPECT_THAT(MainWorkspaceViewModelUndoMemoryAccess::attributeHistory(*viewModel).at(WorkspaceFeature::fileAttributes), ElementsAre(kC, kB));
    EXPECT_EQ(viewModel->undoHistory().currentAttributeRecoveryRequestID(), kB);
    EXPECT_THAT(viewModel->undoHistory().committedAttributeRequestIDs(), ElementsAre(kB, kC));
    EXPECT_TRUE(undoEligible());
    // The rename memory was brought back to its last request without touching the attribute status.
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel), kA);

    // Nothing undoable committed, and the current request has no rows: undo is not offered.
    MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).erase(kB);
    viewModel->undoHistory().rememberRecoveryRequest(envelope(uuid('4'), {{"r1", ResultItemStateV1::committed, false}}), "attributes");
    EXPECT_THAT(MainWorkspaceViewModelUndoMemoryAccess::attributeHistory(*viewModel).at(WorkspaceFeature::fileAttributes), ElementsAre(kC, kB));
    EXPECT_FALSE(undoEligible());
    EXPECT_FALSE(redoEligible());

    // Another attribute feature has a history of its own; a rename feature has no current request.
    open(WorkspaceFeature::folderAttributes);
    EXPECT_EQ(viewModel->undoHistory().currentAttributeRecoveryRequestID(), std::nullopt);
    open(WorkspaceFeature::fileRename);
    EXPECT_EQ(viewModel->undoHistory().currentAttributeRecoveryRequestID(), std::nullopt);
    EXPECT_FALSE(viewModel->undoHistory().restoreLastAttributeUndoEligibilityIfAvailable());
}

TEST_F(UndoMemoryTest, RestoringRenameEligibilityTakesTheLastRequestAndWritesTheStatusOnlyInARenameFeature) {
    EXPECT_FALSE(viewModel->undoHistory().restoreLastRenameUndoEligibilityIfAvailable());
    commit(kA, "rename-file", {{"r1", ResultItemStateV1::committed}});
    MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel).reset();

    open(WorkspaceFeature::fileAttributes);
    auto status = viewModel->operationStatus();
    status.undoEligible = false;
    viewModel->setOperationStatus(status);
    EXPECT_TRUE(viewModel->undoHistory().restoreLastRenameUndoEligibilityIfAvailable());
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::recoveryRequestID(*viewModel), kA);
    EXPECT_FALSE(undoEligible());

    // Any other operation restores both.
    open(WorkspaceFeature::fileRename);
    viewModel->undoHistory().rememberRecoveryRequest(envelope(kB, {}), "create");
    EXPECT_TRUE(undoEligible());
    MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).erase(kA);
    EXPECT_FALSE(viewModel->undoHistory().restoreLastRenameUndoEligibilityIfAvailable());
}

// MARK: - Older batches' rows kept in a cold store

// Three rename batches over 600 rows of two folders (more than one block of a snapshot), each
// moving every row to a new name, then undone one after another; the same steps run with no
// store, with a store, and with a store that keeps nothing.
class ColdUndoTest : public ::testing::Test {
protected:
    static constexpr int kRows = 600;

    // `rowsOnDiskFrom`: how long a list keeps the newest batch's rows in the store too.
    void make(std::shared_ptr<TestSupport::InMemoryColdByteStore> coldStore,
              std::size_t rowsOnDiskFrom = kUndoKeptOnDiskFromItems) {
        store = coldStore;
        auto environment = harness.environment();
        environment.coldStore = coldStore;
        environment.undoRowsOnDiskFrom = rowsOnDiskFrom;
        if (workers) environment.workerThreads = workers;
        auto router = harness.recordingActions();
        router.undo = [sent = sent](const UUID& id) { sent->push_back(id); };
        viewModel = std::make_unique<MainWorkspaceViewModel>(RulePipelineProcessor(), std::move(router),
                                                             RenameDiagnosticsV1::disabled(), false, nullptr,
                                                             std::nullopt, environment);
        viewModel->setSelectedFeature(WorkspaceFeature::fileRename);
        std::vector<WorkspaceFileRow> rows;
        for (int i = 0; i < kRows; ++i) {
            const std::string folder = i % 3 == 0 ? "/tmp/cold-undo/a" : "/tmp/cold-undo/b/c";
            auto row = WorkspaceFileRow::planned("row-" + std::to_string(i), "f" + std::to_string(i) + ".txt", folder, false);
            if (i % 2 == 0) row.createdAt = RuleDate(std::chrono::milliseconds(1'700'000'000'000 + i));
            rows.push_back(std::move(row));
        }
        viewModel->setRows(rows);
        original = viewModel->rows();
    }
    // Previews and executes a rename batch that moves every row, as result application records it.
    void rename(const UUID& id, int batch) {
        viewModel->undoHistory().recordUndoSourceRows(request(id, "rename-file"));
        auto rows = viewModel->rows();
        std::vector<Item> items;
        for (auto& row : rows) {
            row.setSourceURL(row.parentPath.str() + "/batch" + std::to_string(batch) + "-" + row.id() + ".txt");
            items.push_back({row.id(), ResultItemStateV1::committed});
        }
        viewModel->setRows(rows);
        viewModel->undoHistory().rememberRecoveryRequest(envelope(id, items), "rename-file");
        settle();
    }
    // Lets the writers finish and takes what they kept on the main queue; a long list's moved rows
    // are followed on the workers, and the workbench waits for them too.
    void settle() {
        MainWorkspaceViewModelUndoMemoryAccess::joinSetAsideWriters(*viewModel);
        harness.main->runAll();
        ASSERT_TRUE(driveUntil(harness, [&] { return !viewModel->isCommittedLocationCheckUnderWay(); }));
    }
    // The operation side's answer to the undo sent: every row committed back.
    void answerUndo() {
        std::vector<ResultItemV1> items;
        for (const auto& row : viewModel->rows()) {
            items.emplace_back(row.id(), StableOutcomeIDV1::out001, ResultItemStateV1::committed, std::nullopt,
                               std::nullopt, false, false, false);
        }
        const auto count = static_cast<std::int64_t>(items.size());
        viewModel->undoHistory().markUndoResult(ResultEnvelopeV1(UUID::random(), std::nullopt, ResultEnvelopeStateV1::succeeded,
                                                                 ResultCountsV1(count, count, 0, 0, 0), std::move(items),
                                                                 std::nullopt, std::nullopt));
    }
    bool setAside(const UUID& id) { return MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(id).isSetAside(); }
    void open(WorkspaceFeature feature) { viewModel->setSelectedFeature(feature); }
    // Each row as a line that says where it is, what it is called and its status.
    static std::vector<std::string> described(const std::vector<WorkspaceFileRow>& rows) {
        std::vector<std::string> lines;
        for (const auto& row : rows) {
            lines.push_back(row.id() + " " + row.sourceURL() + " " + row.originalName + " " + row.previewName + " " +
                            std::string(row.status.label()));
        }
        return lines;
    }
    static std::vector<std::string> locations(const std::vector<WorkspaceFileRow>& rows) {
        std::vector<std::string> urls;
        for (const auto& row : rows) urls.push_back(row.sourceURL());
        return urls;
    }
    bool undoEligible() const { return viewModel->operationStatus().undoEligible; }

    // What each step leaves: the rows after each undo, the status line, what was sent.
    struct Run {
        std::vector<std::vector<WorkspaceFileRow>> rowsAfterUndo;
        std::vector<std::string> messages;
        std::vector<UUID> sent;
    };
    Run renameThriceAndUndoThrice() {
        rename(kA, 1);
        rename(kB, 2);
        rename(kC, 3);
        Run run;
        for (int undo = 0; undo < 3; ++undo) {
            EXPECT_TRUE(viewModel->undoHistory().isUndoEnabled());
            viewModel->undoHistory().undo();
            settle(); // rows set aside are read back first
            answerUndo();
            settle();
            run.rowsAfterUndo.push_back(viewModel->rows());
            run.messages.push_back(viewModel->operationStatus().message);
        }
        run.sent = *sent;
        return run;
    }

    MainWorkspaceViewModelHarness harness;
    std::shared_ptr<BatchRenameCore::Fakes::RefusingWorkerThreadStarting> workers; // the system's when null
    std::shared_ptr<std::vector<UUID>> sent = std::make_shared<std::vector<UUID>>();
    std::shared_ptr<TestSupport::InMemoryColdByteStore> store;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::vector<WorkspaceFileRow> original;
};

TEST_F(ColdUndoTest, OnlyTheRowsOfBatchesOlderThanTheNewestAreSetAside) {
    make(std::make_shared<TestSupport::InMemoryColdByteStore>());
    rename(kA, 1);
    EXPECT_EQ(store->kept, 0);
    rename(kB, 2);
    rename(kC, 3);
    EXPECT_EQ(store->kept, 2);
    EXPECT_TRUE(setAside(kA));
    EXPECT_TRUE(setAside(kB));
    EXPECT_FALSE(setAside(kC));
    EXPECT_EQ(MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(kA).size(), static_cast<std::size_t>(kRows));
    EXPECT_EQ(store->reads, 0);
    // A preview records rows without executing: they stay in memory.
    const UUID kD = uuid('4');
    viewModel->undoHistory().recordUndoSourceRows(request(kD, "rename-file"));
    settle();
    EXPECT_FALSE(MainWorkspaceViewModelUndoMemoryAccess::renameRows(*viewModel).at(kD).isSetAside());
    EXPECT_EQ(store->kept, 2);

    // The attribute histories likewise.
    open(WorkspaceFeature::fileAttributes);
    viewModel->setRows(original);
    for (const char digit : {'5', '6', '7'}) {
        viewModel->undoHistory().recordUndoSourceRows(request(uuid(digit), "attributes"));
        viewModel->undoHistory().rememberRecoveryRequest(envelope(uuid(digit), {{"row-0", ResultItemStateV1::committed}}),
                                                         "attributes");
        settle();
    }
    EXPECT_EQ(store->kept, 4);
    EXPECT_TRUE(MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).at(uuid('5')).isSetAside());
    EXPECT_TRUE(MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).at(uuid('6')).isSetAside());
    EXPECT_FALSE(MainWorkspaceViewModelUndoMemoryAccess::attributeRows(*viewModel).at(uuid('7')).isSetAside());
}

TEST_F(ColdUndoTest, UndoingEveryBatchPutsTheRowsBackAsWithoutAStore) {
    make(nullptr);
    const Run inMemory = renameThriceAndUndoThrice();
    EXPECT_EQ(locations(inMemory.rowsAfterUndo.back()), locations(original));
    EXPECT_THAT(inMemory.sent, ElementsAre(kC, kB, kA));

    // A list as long as the bound keeps the newest batch's rows in the store too: every batch's
    // rows are written once, and each undo reads its batch's back.
    const struct {
        const char* name;
        bool refuseToKeep;
        std::size_t rowsOnDiskFrom;
        int kept;
    } stores[] = {
        {"a store", false, kUndoKeptOnDiskFromItems, 2},
        {"a store that keeps nothing", true, kUndoKeptOnDiskFromItems, 0},
        {"a store for a list as long as the bound", false, kRows, 3},
    };
    for (const auto& c : stores) {
        SCOPED_TRACE(c.name);
        sent->clear();
        auto coldStore = std::make_shared<TestSupport::InMemoryColdByteStore>();
        coldStore->refuseToKeep = c.refuseToKeep;
        make(coldStore, c.rowsOnDiskFrom);
        const Run run = renameThriceAndUndoThrice();
        ASSERT_EQ(run.rowsAfterUndo.size(), inMemory.rowsAfterUndo.size());
        for (std::size_t undo = 0; undo < run.rowsAfterUndo.size(); ++undo) {
            EXPECT_EQ(described(run.rowsAfterUndo[undo]), described(inMemory.rowsAfterUndo[undo]));
            EXPECT_TRUE(run.rowsAfterUndo[undo] == inMemory.rowsAfterUndo[undo]);
        }
        EXPECT_EQ(run.messages, inMemory.messages);
        EXPECT_EQ(run.sent, inMemory.sent);
        EXPECT_EQ(store->kept, c.kept);
        EXPECT_EQ(store->reads, c.kept);
    }
}

TEST_F(ColdUndoTest, RowsThatCannotBeReadBackRefuseTheUndoAndSendNothing) {
    make(std::make_shared<TestSupport::InMemoryColdByteStore>());
    rename(kA, 1);
    rename(kB, 2);
    rename(kC, 3);
    viewModel->undoHistory().undo(); // the newest batch's rows are in memory
    answerUndo();
    settle();
    const auto rows = viewModel->rows();
    store->failReads = true;

    viewModel->undoHistory().undo();
    settle();
    EXPECT_THAT(*sent, ElementsAre(kC));
    EXPECT_EQ(viewModel->operationStatus().message, "撤回记录无法读取，这一批及更早的批次无法再撤回，文件未改动；如需改回原名，请重新命名");
    EXPECT_FALSE(undoEligible());
    EXPECT_FALSE(viewModel->undoHistory().isUndoEnabled());
    EXPECT_FALSE(viewModel->undoHistory().isUndoUnderWay());
    EXPECT_TRUE(viewModel->rows() == rows);
    EXPECT_TRUE(MainWorkspaceViewModelUndoMemoryAccess::renameHistory(*viewModel).empty());
}

// A long list's newest batch keeps its rows in the store from the moment it has run. Its undo reads
// them back on a worker: until they are back the workbench is held and the status line says the
// undo runs; then the undo is sent, the rows held in memory until its answer. Rows found unreadable
// there refuse the undo, and the status line is as before the press but for that.
TEST_F(ColdUndoTest, ALongNewestBatchsRowsAreReadBackOffTheMainThreadWhileTheWorkbenchIsHeld) {
    make(std::make_shared<TestSupport::InMemoryColdByteStore>(), kRows);
    store->watchedThread = std::this_thread::get_id();
    rename(kA, 1);
    ASSERT_TRUE(setAside(kA));

    viewModel->undoHistory().undo();
    EXPECT_TRUE(sent->empty());
    EXPECT_TRUE(viewModel->undoHistory().isUndoUnderWay());
    EXPECT_TRUE(viewModel->isBusy());
    EXPECT_FALSE(viewModel->undoHistory().isUndoEnabled());
    EXPECT_EQ(viewModel->operationStatus().message, "正在撤回…");
    settle();
    EXPECT_THAT(*sent, ElementsAre(kA));
    EXPECT_TRUE(viewModel->undoHistory().isUndoUnderWay());
    EXPECT_FALSE(setAside(kA));
    EXPECT_EQ(store->reads, 1);
    answerUndo();
    settle();
    EXPECT_EQ(locations(viewModel->rows()), locations(original));

    rename(kB, 2);
    ASSERT_TRUE(setAside(kB));
    const auto rows = viewModel->rows();
    const auto phase = viewModel->operationStatus().phase.kind;
    store->failReads = true;
    viewModel->undoHistory().undo();
    EXPECT_TRUE(viewModel->isBusy());
    settle();
    EXPECT_THAT(*sent, ElementsAre(kA));
    EXPECT_EQ(viewModel->operationStatus().message, "撤回记录无法读取，这一批及更早的批次无法再撤回，文件未改动；如需改回原名，请重新命名");
    EXPECT_EQ(viewModel->operationStatus().phase.kind, phase);
    EXPECT_FALSE(undoEligible());
    EXPECT_FALSE(viewModel->undoHistory().isUndoUnderWay());
    EXPECT_FALSE(viewModel->isBusy());
    EXPECT_TRUE(viewModel->rows() == rows);
    EXPECT_EQ(store->readsOnWatchedThread, 0);
}

// Without a thread for the read, the rows are read back on the main thread. A read there that finds
// no memory refuses the undo as on a worker, instead of throwing out of it: nothing is sent, a
// notice says why, and the undo stays offered and goes on once the rows can be read.
TEST_F(ColdUndoTest, ARowsReadOnTheMainThreadThatFindsNoMemoryRefusesTheUndoAndSaysSo) {
    workers = std::make_shared<BatchRenameCore::Fakes::RefusingWorkerThreadStarting>();
    make(std::make_shared<TestSupport::InMemoryColdByteStore>(), kRows);
    rename(kA, 1);
    ASSERT_TRUE(setAside(kA));
    const auto rows = viewModel->rows();
    store->readsRunOutOfMemory = true;
    workers->refuseNext(1);

    EXPECT_NO_THROW(viewModel->undoHistory().undo());
    EXPECT_EQ(store->reads, 1);
    EXPECT_TRUE(sent->empty());
    ASSERT_TRUE(viewModel->notices().successToast().has_value());
    EXPECT_EQ(*viewModel->notices().successToast(),
              WorkspaceSuccessToast("🚫", "内存不足，撤回记录暂时无法读回，文件未改动；请关闭其他程序后再点撤回"));
    EXPECT_TRUE(viewModel->rows() == rows);
    EXPECT_TRUE(viewModel->undoHistory().isUndoEnabled());

    store->readsRunOutOfMemory = false;
    viewModel->undoHistory().undo();
    settle();
    EXPECT_THAT(*sent, ElementsAre(kA));
}

// An undo that reached a batch while its rows were being written keeps them in memory until its
// answer is applied.
TEST_F(ColdUndoTest, RowsAnUndoIsUsingAreNotSetAsideUnderIt) {
    make(std::make_shared<TestSupport::InMemoryColdByteStore>());
    rename(kA, 1);
    rename(kB, 2);
    viewModel->undoHistory().recordUndoSourceRows(request(kC, "rename-file"));
    viewModel->undoHistory().rememberRecoveryRequest(envelope(kC, {{"row-0", ResultItemStateV1::committed}}), "rename-file");
    MainWorkspaceViewModelUndoMemoryAccess::joinSetAsideWriters(*viewModel); // B's rows are written; not taken yet
    viewModel->undoHistory().undo();
    answerUndo();
    viewModel->undoHistory().undo();
    EXPECT_THAT(*sent, ElementsAre(kC, kB));
    harness.main->runAll();
    EXPECT_FALSE(setAside(kB));
    EXPECT_TRUE(setAside(kA));
    answerUndo();
    EXPECT_EQ(viewModel->rows()[1].sourceURL(), "/tmp/cold-undo/b/c/batch1-row-1.txt");
}

// MARK: - Promotion of renamed rows

class PromotionTest : public ListedItemsTest {
protected:
    // Lists the items (each with its grant) in the open feature, their previews ready.
    void list(WorkspaceFeature feature, const std::vector<std::pair<std::string, std::string>>& idsAndPaths) {
        ListedItemsTest::list(feature, idsAndPaths, WorkspaceRowStatus::previewReady());
    }
    std::vector<std::string> grantKeys() { return viewModel->importedAccess().snapshot().grantKeys; }
};

TEST_F(PromotionTest, CommittedFilesMoveToTheirNewNamesWithTheirGrants) {
    makeFile("a.txt");
    makeFile("b.txt");
    makeFile("c.txt");
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}, {"b", "b.txt"}, {"c", "c.txt"}});
    MainWorkspaceViewModelUndoMemoryAccess::manualNames(*viewModel) = {{"a", "typed.txt"}, {"c", "kept.txt"}};
    auto rows = viewModel->rows();
    rows[1].previewName = "b-preview.txt"; // no committed name: the preview name is taken
    rows[2].previewName = "   ";           // a blank name promotes nothing
    viewModel->setRows(rows);
    moveOnDisk("a.txt", "A1.txt");
    moveOnDisk("b.txt", "b-preview.txt");
    const auto revision = viewModel->sourceRevision();

    viewModel->results().promoteSuccessfulRenameRows({"a", "b", "c"}, {{"a", " A1.txt\n"}});

    EXPECT_EQ(row("a").sourceURL(), path("A1.txt"));
    EXPECT_EQ(row("a").originalName, "A1.txt");
    EXPECT_EQ(row("a").previewName, "1A1.txt"); // what a start makes of its new name now
    EXPECT_EQ(row("a").parentPath, root);
    EXPECT_EQ(row("a").status, WorkspaceRowStatus::previewReady());
    EXPECT_EQ(row("b").sourceURL(), path("b-preview.txt"));
    EXPECT_EQ(row("c").sourceURL(), path("c.txt"));
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_FALSE(MainWorkspaceViewModelUndoMemoryAccess::manualNames(*viewModel).contains("a"));
    EXPECT_TRUE(MainWorkspaceViewModelUndoMemoryAccess::manualNames(*viewModel).contains("c"));
    EXPECT_THAT(grantKeys(), IsSupersetOf({path("A1.txt"), path("b-preview.txt"), path("c.txt")}));
    EXPECT_THAT(grantKeys(), Not(Contains(path("a.txt"))));
}

TEST_F(PromotionTest, NothingMovesForCopiesOrOutsideTheRenameFeatures) {
    makeFile("a.txt");
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}});
    viewModel->setProcessingMode(FileProcessingModeV1::copyToFolder);
    const auto revision = viewModel->sourceRevision();
    viewModel->results().promoteSuccessfulRenameRows({"a"}, {{"a", "b.txt"}});
    EXPECT_EQ(row("a").sourceURL(), path("a.txt"));
    EXPECT_EQ(viewModel->sourceRevision(), revision);

    viewModel->setProcessingMode(FileProcessingModeV1::inPlace);
    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    list(WorkspaceFeature::fileAttributes, {{"a", "a.txt"}});
    viewModel->results().promoteSuccessfulRenameRows({"a"}, {{"a", "b.txt"}});
    EXPECT_EQ(row("a").sourceURL(), path("a.txt"));
}

TEST_F(PromotionTest, FilesMovedToAFolderFollowToTheGrantedDestination) {
    makeFile("a.txt");
    makeFolder("out");
    list(WorkspaceFeature::fileRename, {{"a", "a.txt"}});
    viewModel->setProcessingMode(FileProcessingModeV1::moveToFolder);
    viewModel->setProcessingDestinationPath(" " + path("typed") + " ");
    viewModel->setProcessingDestinationGrantID("destination:" + path("out")); // resolved by the action table
    moveOnDisk("a.txt", "out/a.txt");

    viewModel->results().promoteSuccessfulRenameRows({"a"}, {{"a", "a.txt"}});
    EXPECT_EQ(row("a").sourceURL(), path("out/a.txt"));
    EXPECT_EQ(row("a").parentPath, path("out"));

    // A blank destination tells nothing.
    viewModel->setProcessingDestinationPath("  ");
    viewModel->results().promoteSuccessfulRenameRows({"a"}, {{"a", "b.txt"}});
    EXPECT_EQ(row("a").sourceURL(), path("out/a.txt"));
}

// A renamed folder A (to B) holding a renamed folder C (to C2) and an unrenamed folder D, beside
// a folder whose name shares A's prefix: parents first, the deepest renamed ancestor wins, and
// the neighbour stays.
TEST_F(PromotionTest, FoldersInsideRenamedFoldersFollowTheDeepestRenamedAncestor) {
    for (const char* folder : {"A", "A/C", "A/C/D", "A/E", "AB", "AB/F"}) makeFolder(folder);
    list(WorkspaceFeature::folderRename,
         {{"d", "A/C/D"}, {"c", "A/C"}, {"a", "A"}, {"e", "A/E"}, {"ab", "AB"}, {"f", "AB/F"}});
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "P-";
    draft.sequenceEnabled = false;
    viewModel->setRuleDraft(draft);
    auto rows = viewModel->rows();
    for (auto& r : rows) r.status = WorkspaceRowStatus::previewReady();
    rows[3].status = WorkspaceRowStatus::failed(std::string("target-occupied"));
    rows[3].previewName = "kept";
    viewModel->setRows(rows);
    MainWorkspaceViewModelUndoMemoryAccess::manualNames(*viewModel) = {{"d", "typed"}};
    moveOnDisk("A", "B");
    moveOnDisk("B/C", "B/C2");
    const auto revision = viewModel->sourceRevision();

    viewModel->results().promoteSuccessfulRenameRows({"a", "c"}, {{"a", "B"}, {"c", "C2"}});

    EXPECT_EQ(row("a").sourceURL(), path("B"));
    EXPECT_EQ(row("c").sourceURL(), path("B/C2"));
    EXPECT_EQ(row("d").sourceURL(), path("B/C2/D"));
    EXPECT_EQ(row("d").originalName, "D");
    EXPECT_EQ(row("e").sourceURL(), path("B/E"));
    EXPECT_EQ(row("ab").sourceURL(), path("AB"));
    EXPECT_EQ(row("f").sourceURL(), path("AB/F"));
    // Descendants keep their status and manual name; the previews are recomputed, except for a
    // row whose status is terminal.
    EXPECT_EQ(row("d").status, WorkspaceRowStatus::previewReady());
    EXPECT_EQ(row("d").previewName, "typed");
    EXPECT_EQ(row("e").previewName, "kept");
    EXPECT_EQ(row("a").previewName, "P-B");
    EXPECT_EQ(row("f").previewName, "P-F");
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_THAT(grantKeys(), IsSupersetOf({path("B"), path("B/C2"), path("B/C2/D"), path("AB")}));
    EXPECT_THAT(grantKeys(), Not(Contains(path("A/C/D"))));
    // E was listed under the granted A: it stays an inherited entry, under B now.
    const auto inherited = viewModel->importedAccess().snapshot().inheritedDescendantKeys;
    EXPECT_THAT(inherited, Contains(path("B/E")));
    EXPECT_THAT(inherited, Not(Contains(path("A/E"))));
}

TEST_F(PromotionTest, AFolderMovedToTheDestinationCarriesItsRenamedChildAlong) {
    for (const char* folder : {"A", "A/C", "out"}) makeFolder(folder);
    list(WorkspaceFeature::folderRename, {{"a", "A"}, {"c", "A/C"}});
    viewModel->setProcessingMode(FileProcessingModeV1::moveToFolder);
    viewModel->setProcessingDestinationPath(path("out"));
    moveOnDisk("A", "out/B");
    moveOnDisk("out/B/C", "out/B/C2");

    viewModel->results().promoteSuccessfulRenameRows({"c", "a"}, {{"a", "B"}, {"c", "C2"}});

    EXPECT_EQ(row("a").sourceURL(), path("out/B"));
    EXPECT_EQ(row("c").sourceURL(), path("out/B/C2"));
}

TEST_F(PromotionTest, RefreshingPreviewNamesKeepsStatusesAndTheImportedNamesRule) {
    for (const char* folder : {"x", "y", "z"}) makeFolder(folder);
    list(WorkspaceFeature::folderRename, {{"x", "x"}, {"y", "y"}, {"z", "z"}});
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::importRule;
    draft.importedNames = {WorkspaceImportedRuleName{1, "first"}};
    viewModel->setRuleDraft(draft);
    auto rows = viewModel->rows();
    for (auto& r : rows) {
        r.status = WorkspaceRowStatus::succeeded();
        r.previewName = "stale";
    }
    rows[1].status = WorkspaceRowStatus::cancelled();
    viewModel->setRows(rows);
    MainWorkspaceViewModelUndoMemoryAccess::manualNames(*viewModel) = {{"x", "manual"}}; // imported names win over manual names

    viewModel->refreshRenamePreviewNamesPreservingStatus();

    EXPECT_EQ(row("x").previewName, "first");
    EXPECT_EQ(row("y").previewName, "stale");
    EXPECT_EQ(row("z").previewName, "z"); // past the imported names: the original name
    EXPECT_EQ(row("x").status, WorkspaceRowStatus::succeeded());
    EXPECT_EQ(row("y").status, WorkspaceRowStatus::cancelled());
}

} // namespace
} // namespace Testing
} // namespace LQBatchRename
