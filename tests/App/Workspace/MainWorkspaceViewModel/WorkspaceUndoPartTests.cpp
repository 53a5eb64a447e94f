#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "MainWorkspaceViewModelStartSupport.h"
#include "WorkspacePreviewPartTestAccess.h"

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace LQBatchRename {

// Seeds and reads the undo memory the way result application leaves it.
struct MainWorkspaceViewModelUndoTestAccess {
    using UUID = BatchRenameCore::UUID;

    // A rename batch executed over `rowsBefore` (as they were when it was previewed).
    static void rememberRename(MainWorkspaceViewModel& viewModel, const UUID& requestID,
                               const std::vector<WorkspaceFileRow>& rowsBefore, bool requiresFilesystem) {
        viewModel.undoHistory().m_renameUndoSourceRowsByRequestID[requestID] = WorkspaceUndoRowSnapshot::capture(rowsBefore);
        viewModel.undoHistory().m_renameUndoRequiresFilesystemByRequestID[requestID] = requiresFilesystem;
        std::erase(viewModel.undoHistory().m_renameRecoveryRequestHistory, requestID);
        viewModel.undoHistory().m_renameRecoveryRequestHistory.push_back(requestID);
        viewModel.undoHistory().m_recoveryRequestID = requestID;
        viewModel.undoHistory().m_redoRecoveryRequestID.reset();
    }
    static void rememberAttribute(MainWorkspaceViewModel& viewModel, WorkspaceFeature feature, const UUID& requestID,
                                  const std::vector<WorkspaceFileRow>& rowsBefore) {
        if (!rowsBefore.empty()) {
            viewModel.undoHistory().m_attributeUndoSourceRowsByRequestID[requestID] = WorkspaceUndoRowSnapshot::capture(rowsBefore);
        }
        viewModel.undoHistory().m_attributeRecoveryRequestHistoryByFeature[feature].push_back(requestID);
    }
    static void setRedoTarget(MainWorkspaceViewModel& viewModel, const UUID& requestID) {
        viewModel.undoHistory().m_redoRecoveryRequestID = requestID;
    }
    static std::map<WorkspaceFeature, WorkspaceFeatureSession>& featureSessions(MainWorkspaceViewModel& viewModel) {
        return viewModel.m_featureSessions;
    }
    static std::unordered_map<std::string, std::string>& manualPreviewNames(MainWorkspaceViewModel& viewModel) {
        return WorkspacePreviewPartTestAccess::manualPreviewNames(viewModel.preview());
    }
    static const std::optional<UUID>& recoveryRequestID(const MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_recoveryRequestID;
    }
    static const std::optional<UUID>& redoRecoveryRequestID(const MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_redoRecoveryRequestID;
    }
    static const std::vector<UUID>& renameHistory(const MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_renameRecoveryRequestHistory;
    }
    static bool hasRenameRows(const MainWorkspaceViewModel& viewModel, const UUID& requestID) {
        return viewModel.undoHistory().m_renameUndoSourceRowsByRequestID.contains(requestID);
    }
    static bool hasRenameDiskFlag(const MainWorkspaceViewModel& viewModel, const UUID& requestID) {
        return viewModel.undoHistory().m_renameUndoRequiresFilesystemByRequestID.contains(requestID);
    }
    static std::vector<UUID> attributeHistory(const MainWorkspaceViewModel& viewModel, WorkspaceFeature feature) {
        const auto found = viewModel.undoHistory().m_attributeRecoveryRequestHistoryByFeature.find(feature);
        return found == viewModel.undoHistory().m_attributeRecoveryRequestHistoryByFeature.end() ? std::vector<UUID>{} : found->second;
    }
    static bool hasAttributeRows(const MainWorkspaceViewModel& viewModel, const UUID& requestID) {
        return viewModel.undoHistory().m_attributeUndoSourceRowsByRequestID.contains(requestID);
    }
};

namespace Testing {
namespace {

using WorkspaceUndoPartAccess = MainWorkspaceViewModelUndoTestAccess;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::ResultItemV1;
using BatchRenameCore::RuleDate;
using BatchRenameCore::UUID;

// What the undo, redo and cancel slots of the table were given.
struct UndoSlots {
    std::vector<UUID> undos;
    std::vector<UUID> redos;
    std::vector<UUID> cancels;
};

RuleDate at(std::int64_t seconds) { return RuleDate(std::chrono::seconds(seconds)); }

struct ItemAnswer {
    std::string id;
    ResultItemStateV1 state = ResultItemStateV1::committed;
    std::optional<std::string> errorCode = std::nullopt;
    bool undoEligible = false;
    bool redoEligible = false;
};

ResultEnvelopeV1 workspaceUndoPartEnvelope(ResultEnvelopeStateV1 state, const std::vector<ItemAnswer>& answers,
                          std::optional<std::string> recoveryAction = std::nullopt) {
    std::vector<ResultItemV1> items;
    std::int64_t succeeded = 0, failed = 0, cancelled = 0, notStarted = 0;
    for (const auto& answer : answers) {
        items.emplace_back(answer.id, BatchRenameCore::StableOutcomeIDV1::out037, answer.state, std::nullopt,
                           answer.errorCode, false, answer.undoEligible, answer.redoEligible);
        switch (answer.state) {
        case ResultItemStateV1::failed: ++failed; break;
        case ResultItemStateV1::cancelled: ++cancelled; break;
        case ResultItemStateV1::notStarted: ++notStarted; break;
        default: ++succeeded; break;
        }
    }
    const auto total = static_cast<std::int64_t>(items.size());
    return ResultEnvelopeV1(UUID::random(), BatchRenameCore::DigestV1(std::string(64, 'e')), state,
                            BatchRenameCore::ResultCountsV1(total, succeeded, failed, cancelled, notStarted),
                            std::move(items), std::move(recoveryAction), std::nullopt);
}

class UndoFixture : public StartFixture {
public:
    explicit UndoFixture(StartFixtureOptions options = {}) : StartFixture(std::move(options)) {
        auto router = harness.recordingActions();
        router.undo = [slots = slots](const UUID& id) { slots->undos.push_back(id); };
        router.redo = [slots = slots](const UUID& id) { slots->redos.push_back(id); };
        router.cancel = [slots = slots](const UUID& id) { slots->cancels.push_back(id); };
        viewModel->updateActions(std::move(router));
    }

    // A row at `relative` (a real file) carrying `status`.
    WorkspaceFileRow rowAt(const std::string& id, const std::string& relative,
                           WorkspaceRowStatus status = WorkspaceRowStatus::succeeded()) {
        WorkspaceFileRow made(id, WorkspaceFileImportMetadata{makeFile(relative)});
        made.status = std::move(status);
        return made;
    }
    // `count` rows "r<i>" at old<i>.txt before a batch, and the same rows at new<i>.txt after it.
    struct RenamedRows {
        std::vector<WorkspaceFileRow> before;
        std::vector<WorkspaceFileRow> renamed;
    };
    RenamedRows renamedRows(std::size_t count) {
        RenamedRows rows;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = "r" + std::to_string(i);
            rows.before.push_back(rowAt(id, "old" + std::to_string(i) + ".txt"));
            rows.renamed.push_back(rowAt(id, "new" + std::to_string(i) + ".txt"));
        }
        return rows;
    }
    void setEligibility(bool undo, bool redo) {
        auto status = viewModel->operationStatus();
        status.undoEligible = undo;
        status.redoEligible = redo;
        viewModel->setOperationStatus(std::move(status));
    }
    // Keeps a session of `feature` listing `rows` at `sourceRevision`, as a feature left earlier does.
    void storeSession(WorkspaceFeature feature, std::vector<WorkspaceFileRow> rows, std::int64_t sourceRevision) {
        WorkspaceFeatureSession session(harness.clock->now());
        session.rows = std::move(rows);
        session.sourceRevision = sourceRevision;
        WorkspaceUndoPartAccess::featureSessions(*viewModel).insert_or_assign(feature, std::move(session));
    }
    const WorkspaceFileRow& listed(const std::string& id) const {
        const auto& rows = viewModel->rows();
        return *std::find_if(rows.begin(), rows.end(), [&](const WorkspaceFileRow& row) { return row.id() == id; });
    }

    std::shared_ptr<UndoSlots> slots = std::make_shared<UndoSlots>();
    const UUID requestA = UUID::random();
    const UUID requestB = UUID::random();
};

// MARK: - Rename undo

TEST(WorkspaceRenameUndo, ABatchThatChangedNothingOnDiskIsUndoneWithoutTheOperationSide) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    // A renamed a.txt to b.txt on disk; B then committed its items without changing anything on disk.
    const auto before = std::vector{fixture.rowAt("r0", "a.txt"), fixture.rowAt("r1", "c.txt")};
    const auto afterA = std::vector{fixture.rowAt("r0", "b.txt"), fixture.rowAt("r1", "c.txt")};
    WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, before, true);
    WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestB, afterA, false);
    viewModel.setRows(afterA);
    WorkspaceUndoPartAccess::manualPreviewNames(viewModel)["r1"] = "manual.txt";
    fixture.setEligibility(true, false);
    const auto revision = viewModel.sourceRevision();
    ASSERT_TRUE(viewModel.undoHistory().isUndoEnabled());

    viewModel.undoHistory().undo();

    EXPECT_TRUE(fixture.slots->undos.empty());
    EXPECT_EQ(fixture.listed("r0").sourceURL(), fixture.path("b.txt"));
    EXPECT_EQ(fixture.listed("r0").status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_EQ(fixture.listed("r1").status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_FALSE(WorkspaceUndoPartAccess::manualPreviewNames(viewModel).contains("r1"));
    EXPECT_EQ(viewModel.sourceRevision(), revision); // nothing moved
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::succeeded));
    EXPECT_EQ(viewModel.operationStatus().message, "已安全撤回，可生成全新恢复预览");
    EXPECT_FALSE(WorkspaceUndoPartAccess::hasRenameRows(viewModel, fixture.requestB));
    EXPECT_FALSE(WorkspaceUndoPartAccess::hasRenameDiskFlag(viewModel, fixture.requestB));
    EXPECT_EQ(WorkspaceUndoPartAccess::renameHistory(viewModel), std::vector{fixture.requestA});
    EXPECT_EQ(WorkspaceUndoPartAccess::recoveryRequestID(viewModel), fixture.requestA);
    EXPECT_FALSE(WorkspaceUndoPartAccess::redoRecoveryRequestID(viewModel).has_value());
    EXPECT_TRUE(viewModel.operationStatus().undoEligible);
    EXPECT_FALSE(viewModel.operationStatus().redoEligible);

    // A touched the disk: its undo goes to the operation side, and the rows stay until it answers;
    // meanwhile the workbench is busy and offers no second undo.
    const auto rowsBeforeAnswer = viewModel.rows();
    viewModel.undoHistory().undo();
    EXPECT_EQ(fixture.slots->undos, std::vector{fixture.requestA});
    EXPECT_EQ(viewModel.rows(), rowsBeforeAnswer);
    EXPECT_TRUE(viewModel.isBusy());
    EXPECT_FALSE(viewModel.undoHistory().isUndoEnabled());
}

// The undo button and every control locked while the workbench is busy hear only these two
// announcements: each must come when, and only when, what it announces changes, also when the
// flag behind it drops without a change of its own.
TEST(WorkspaceRenameUndo, TheUndoCommandAndTheBusyStateAreAnnouncedWhenTheyChangeAndOnlyThen) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    const auto before = std::vector{fixture.rowAt("r0", "a.txt")};
    WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, before, true);
    viewModel.setRows({fixture.rowAt("r0", "b.txt")});
    fixture.harness.main->runAll();

    std::vector<bool> undoHeard; // isUndoEnabled() at each announcement of the undo part
    std::vector<WorkspacePublishedProperty> undoPartHeard;
    auto undoToken = viewModel.undoHistory().observe([&](const WorkspacePropertyChange& change) {
        if (change.phase != WorkspaceChangePhase::didChange) return;
        undoPartHeard.push_back(change.property);
        undoHeard.push_back(viewModel.undoHistory().isUndoEnabled());
    });
    std::vector<bool> busyHeard; // isBusy() at each announcement
    auto busyToken = viewModel.observe({WorkspacePublishedProperty::isBusy}, [&](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) busyHeard.push_back(viewModel.isBusy());
    });

    fixture.setEligibility(true, false);
    EXPECT_EQ(undoHeard, std::vector{true});
    // A new status message changes neither.
    auto status = viewModel.operationStatus();
    status.message = "另一条消息";
    viewModel.setOperationStatus(std::move(status));
    fixture.harness.main->runAll();
    EXPECT_EQ(undoHeard, std::vector{true});
    EXPECT_TRUE(busyHeard.empty());

    // The undo goes to the operation side: busy, and no second undo offered.
    viewModel.undoHistory().undo();
    ASSERT_EQ(fixture.slots->undos, std::vector{fixture.requestA});
    EXPECT_EQ(busyHeard, std::vector{true});
    EXPECT_EQ(undoHeard, (std::vector{true, false}));

    // The status line goes back first; then the undo's hold drops without a change of its own, and
    // the next turn announces it.
    status = viewModel.operationStatus();
    status.phase = WorkspaceOperationPhase::of(Phase::succeeded);
    viewModel.setOperationStatus(std::move(status));
    viewModel.undoHistory().endUndoUnderWay();
    EXPECT_EQ(busyHeard, std::vector{true});
    EXPECT_EQ(undoHeard, (std::vector{true, false}));
    fixture.harness.main->runAll();
    EXPECT_EQ(busyHeard, (std::vector{true, false}));
    EXPECT_EQ(undoHeard, (std::vector{true, false, true}));
    EXPECT_EQ(undoPartHeard, std::vector(3, WorkspacePublishedProperty::undoAvailability));
}

TEST(WorkspaceRenameUndo, TheAnswerPutsRowsBackByItemStateAndTheStoredSessionsFollow) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    const auto before = std::vector{fixture.rowAt("r0", "old0.txt"), fixture.rowAt("r1", "old1.txt"),
                                    fixture.rowAt("r2", "old2.txt"), fixture.rowAt("r3", "old3.txt")};
    WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, before, true);
    const auto renamed = std::vector{fixture.rowAt("r0", "new0.txt"), fixture.rowAt("r1", "new1.txt"),
                                     fixture.rowAt("r2", "new2.txt"), fixture.rowAt("r3", "new3.txt")};
    viewModel.setRows(renamed);
    // The folder rename session lists r1 where the batch left it; the file attribute session lists
    // r2 at its recorded place, failed by an earlier batch.
    fixture.storeSession(WorkspaceFeature::folderRename, {renamed[1]}, 5);
    WorkspaceFileRow statusOnly = before[3];
    statusOnly.status = WorkspaceRowStatus::succeeded();
    fixture.storeSession(WorkspaceFeature::fileAttributes, {statusOnly}, 9);
    auto& sessions = WorkspaceUndoPartAccess::featureSessions(viewModel);
    fixture.setEligibility(true, false);
    const auto revision = viewModel.sourceRevision();

    // A partial undo: r0 could not be taken back, r1 was, r2 was stopped; r3 has no item.
    viewModel.undoHistory().markUndoResult(workspaceUndoPartEnvelope(ResultEnvelopeStateV1::partial,
                                                    {{"r0", ResultItemStateV1::failed, "identity-changed", true},
                                                     {"r1", ResultItemStateV1::committed},
                                                     {"r2", ResultItemStateV1::cancelled}},
                                                    "undo-guard-failed"));
    EXPECT_EQ(fixture.listed("r0").sourceURL(), fixture.path("new0.txt"));
    EXPECT_EQ(fixture.listed("r0").status, WorkspaceRowStatus::failed("identity-changed"));
    EXPECT_EQ(fixture.listed("r1").sourceURL(), fixture.path("old1.txt"));
    EXPECT_EQ(fixture.listed("r1").originalName, "old1.txt");
    EXPECT_EQ(fixture.listed("r1").status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_EQ(fixture.listed("r2").sourceURL(), fixture.path("new2.txt"));
    EXPECT_EQ(fixture.listed("r2").status, WorkspaceRowStatus::cancelled());
    EXPECT_EQ(fixture.listed("r3").sourceURL(), fixture.path("new3.txt")); // no item, not a success
    EXPECT_EQ(fixture.listed("r3").status, WorkspaceRowStatus::succeeded());
    EXPECT_EQ(viewModel.sourceRevision(), revision + 1);
    EXPECT_EQ(sessions.at(WorkspaceFeature::folderRename).rows[0].sourceURL(), fixture.path("old1.txt"));
    EXPECT_EQ(sessions.at(WorkspaceFeature::folderRename).sourceRevision, 6);
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileAttributes).sourceRevision, 9);
    // The request stays, and undo stays offered for the item that can still be taken back.
    EXPECT_EQ(WorkspaceUndoPartAccess::recoveryRequestID(viewModel), fixture.requestA);
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::partial));
    // The recovery action's words, never its code.
    EXPECT_EQ(viewModel.operationStatus().message, "部分项目未能撤回，已安全停止：失败的项目保持现在的名称，处理后可再次撤回");
    EXPECT_TRUE(viewModel.operationStatus().undoEligible);
    EXPECT_FALSE(viewModel.undoHistory().isRedoEnabled());

    // The undo again, now complete: the row without an item goes back too, and the status-only
    // change reaches the stored session without making its plan stale.
    viewModel.undoHistory().markUndoResult(workspaceUndoPartEnvelope(ResultEnvelopeStateV1::succeeded,
                                                    {{"r0", ResultItemStateV1::committed, std::nullopt, false, true},
                                                     {"r2", ResultItemStateV1::committed}}));
    for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
             {"r0", "old0.txt"}, {"r1", "old1.txt"}, {"r2", "old2.txt"}, {"r3", "old3.txt"}}) {
        EXPECT_EQ(fixture.listed(id).sourceURL(), fixture.path(name)) << id;
        EXPECT_EQ(fixture.listed(id).status, WorkspaceRowStatus::awaitingPreview()) << id;
    }
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileAttributes).rows[0].status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileAttributes).sourceRevision, 9);
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::succeeded));
    EXPECT_EQ(viewModel.operationStatus().message, "已安全撤回，可生成全新恢复预览");
    EXPECT_FALSE(WorkspaceUndoPartAccess::recoveryRequestID(viewModel).has_value());
    EXPECT_TRUE(WorkspaceUndoPartAccess::renameHistory(viewModel).empty());
    EXPECT_FALSE(viewModel.operationStatus().undoEligible);
    EXPECT_FALSE(viewModel.undoHistory().isUndoEnabled());
    // An item that can be redone makes the request the redo target.
    EXPECT_EQ(WorkspaceUndoPartAccess::redoRecoveryRequestID(viewModel), fixture.requestA);
    ASSERT_TRUE(viewModel.undoHistory().isRedoEnabled());
    viewModel.undoHistory().redo();
    EXPECT_EQ(fixture.slots->redos, std::vector{fixture.requestA});
}

// The undo of a long list: the rows go back at once, the listed and the stored ones; the grants and
// the listed rows' dates follow on the worker threads (this test runs across threads), read once
// for both lists, and the workbench stays busy until the last slice of dates is applied. The dates
// come a slice per turn, each slice telling the table exactly the rows it dated; when no slice has
// any time, each stops after a few rows and the rows still all end with their dates.
TEST(WorkspaceRenameUndo, ALongListGoesBackAtOnceAndItsDatesFollowFromTheWorkers) {
    for (const auto budget : {std::optional<std::chrono::microseconds>{}, std::optional(std::chrono::microseconds{0})}) {
        SCOPED_TRACE(budget ? "no time for a slice" : "a slice's usual time");
        UndoFixture fixture({.sliceBudget = budget});
        auto& viewModel = *fixture.viewModel;
        const std::size_t count = MainWorkspaceViewModel::backgroundCommittedMoveThreshold + 40;
        const auto rows = fixture.renamedRows(count);
        std::vector<ItemAnswer> items;
        for (const auto& row : rows.before) items.push_back({row.id(), ResultItemStateV1::committed});
        WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, rows.before, true);
        viewModel.setRows(rows.renamed);
        fixture.storeSession(WorkspaceFeature::folderRename, {rows.renamed[1]}, 5);
        fixture.setEligibility(true, false);

        // Each rows change that dates rows names a range whose first and last rows it dated, and
        // every row it dated lies in it.
        std::vector<bool> dated(count, false);
        std::size_t datingChanges = 0;
        std::vector<std::string> faults;
        const auto token = viewModel.observe([&](const WorkspacePropertyChange& change) {
            if (change.property != WorkspacePublishedProperty::rows || change.phase != WorkspaceChangePhase::didChange) return;
            const WorkspaceRowsChange& said = change.rows;
            std::optional<std::size_t> first;
            std::size_t last = 0;
            for (std::size_t i = 0; i < viewModel.rows().size(); ++i) {
                if (dated[i] || !viewModel.rows()[i].modifiedAt) continue;
                dated[i] = true;
                if (!first) first = i;
                last = i;
                if (said.kind != WorkspaceRowsChange::Kind::updated || i < said.first || i >= said.first + said.count) {
                    faults.push_back("row " + std::to_string(i) + " dated outside the change");
                }
            }
            if (!first) return;
            ++datingChanges;
            if (said.first != *first || said.first + said.count != last + 1) {
                faults.push_back("change of rows " + std::to_string(said.first) + "+" + std::to_string(said.count) +
                                 " dated rows " + std::to_string(*first) + "-" + std::to_string(last));
            }
        });

        viewModel.undoHistory().markUndoResult(workspaceUndoPartEnvelope(ResultEnvelopeStateV1::succeeded, items));
        EXPECT_EQ(fixture.listed("r7").sourceURL(), fixture.path("old7.txt"));
        EXPECT_EQ(fixture.listed("r7").status, WorkspaceRowStatus::awaitingPreview());
        EXPECT_FALSE(fixture.listed("r7").modifiedAt.has_value()); // not read on the main thread
        auto& sessions = WorkspaceUndoPartAccess::featureSessions(viewModel);
        EXPECT_EQ(sessions.at(WorkspaceFeature::folderRename).rows[0].sourceURL(), fixture.path("old1.txt"));
        EXPECT_EQ(viewModel.operationStatus().message, "已安全撤回，可生成全新恢复预览");
        EXPECT_TRUE(viewModel.isBusy());

        ASSERT_TRUE(driveUntil(fixture.harness, [&] { return !viewModel.isCommittedLocationCheckUnderWay(); }));
        EXPECT_FALSE(viewModel.isBusy());
        EXPECT_EQ(faults, std::vector<std::string>{});
        if (budget) {
            // A slice's count alone is never under a sixteenth of a first slice, which would make
            // at most half as many slices: these stopped on the clock.
            EXPECT_GT(datingChanges, 2 * (count / (MainWorkspaceViewModel::committedFactsSliceRows / 16) + 1));
        }
        for (std::size_t i = 0; i < count; ++i) {
            const auto& row = viewModel.rows()[i];
            const std::string location = fixture.path("old" + std::to_string(i) + ".txt");
            ASSERT_EQ(row.sourceURL(), location);
            ASSERT_EQ(row.originalName, "old" + std::to_string(i) + ".txt");
            ASSERT_EQ(row.status, WorkspaceRowStatus::awaitingPreview());
            const auto facts = LinuxWorkspaceFileFactsReader::shared().read(location);
            ASSERT_TRUE(facts.has_value());
            ASSERT_EQ(row.modifiedAt, facts->modificationDate) << row.id();
        }
    }
}

// The undo of a list longer than a slice puts its rows back a slice per main-thread turn, then names
// them from the rules a slice per turn (named on the workers): the status line and the undo memory
// stay as they were and the workbench busy (the undo button off) until the last slice of names; a
// rule edit meanwhile is refused. The rows then end exactly as the one-piece restoration of the
// same answer leaves them (locations, names, statuses, manual names), each showing the name the
// rules give it now, and the status line and undo memory as after a short list's undo (the naming
// does not overwrite it). The same holds when every slice runs out of time after a few rows. This
// test runs across threads.
TEST(WorkspaceRenameUndo, ALongListGoesBackASliceAtATimeAndEndsAsInOnePiece) {
    for (const auto budget : {std::optional<std::chrono::microseconds>{}, std::optional(std::chrono::microseconds{0})}) {
        SCOPED_TRACE(budget ? "no time for a slice" : "a slice's usual time");
        UndoFixture fixture({.sliceBudget = budget});
        auto& viewModel = *fixture.viewModel;
        // Longer than a slice, and long enough to be named on the workers.
        const std::size_t count = std::max(2 * WorkspaceUndoPart::undoSliceRows, WorkspacePreviewPart::backgroundLocalPreviewRowThreshold) + 3;
        std::vector<WorkspaceFileRow> before;
        std::vector<WorkspaceFileRow> renamed;
        std::vector<ItemAnswer> items;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = "r" + std::to_string(i);
            before.push_back(fixture.rowAt(id, "old" + std::to_string(i) + ".txt"));
            renamed.push_back(fixture.rowAt(id, "new" + std::to_string(i) + ".txt"));
            renamed.back().status = WorkspaceRowStatus::succeeded();
            // Failed, cancelled, never reached, and (every thirteenth) no item at all.
            if (i % 13 == 12) continue;
            const ResultItemStateV1 state = i % 9 == 1   ? ResultItemStateV1::failed
                                            : i % 9 == 2 ? ResultItemStateV1::cancelled
                                            : i % 9 == 3 ? ResultItemStateV1::notStarted
                                                         : ResultItemStateV1::committed;
            items.push_back({id, state, state == ResultItemStateV1::failed ? std::optional<std::string>("identity-changed")
                                                                           : std::nullopt});
        }
        WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, before, true);
        viewModel.setRows(renamed);
        WorkspaceUndoPartAccess::manualPreviewNames(viewModel)["r4"] = "manual4.txt";
        WorkspaceUndoPartAccess::manualPreviewNames(viewModel)["r1"] = "manual1.txt";
        fixture.setEligibility(true, false);
        const auto answer = workspaceUndoPartEnvelope(ResultEnvelopeStateV1::partial, items);
        // The one-piece restoration of the same answer, on a copy of the rows.
        std::vector<WorkspaceFileRow> expected = renamed;
        std::vector<WorkspaceCommittedMove> expectedMoves;
        viewModel.undoHistory().restoreRenameRowsAfterUndo(expected, WorkspaceUndoRowSnapshot::capture(before), answer,
                                                           &expectedMoves, true);
        const WorkspaceOperationStatus statusBefore = viewModel.operationStatus();

        viewModel.undoHistory().markUndoResult(answer);
        EXPECT_TRUE(viewModel.isBusy());
        EXPECT_FALSE(viewModel.undoHistory().isUndoEnabled());
        EXPECT_EQ(viewModel.operationStatus(), statusBefore);
        ASSERT_TRUE(turnUntil(fixture.harness, [&] { return fixture.listed("r0").sourceURL() == fixture.path("old0.txt"); }));
        EXPECT_EQ(viewModel.rows().back().sourceURL(), renamed.back().sourceURL());
        WorkspaceRuleDraft edited = viewModel.ruleDraft();
        edited.insertText = "改";
        viewModel.setRuleDraft(edited);
        EXPECT_NE(viewModel.ruleDraft(), edited);
        EXPECT_EQ(WorkspaceUndoPartAccess::recoveryRequestID(viewModel), fixture.requestA);

        // The first slice of names is shown (the default numbering), the last row not yet: the status
        // line and the undo memory still wait.
        ASSERT_TRUE(turnUntil(fixture.harness, [&] { return viewModel.rows()[0].previewName == "1old0.txt"; }));
        EXPECT_EQ(viewModel.rows().back().previewName, viewModel.rows().back().originalName);
        EXPECT_TRUE(viewModel.isBusy());
        // (the refused edit's message aside)
        EXPECT_EQ(viewModel.operationStatus().phase, statusBefore.phase);
        EXPECT_EQ(viewModel.operationStatus().undoEligible, statusBefore.undoEligible);
        EXPECT_EQ(WorkspaceUndoPartAccess::recoveryRequestID(viewModel), fixture.requestA);

        ASSERT_TRUE(driveUntil(fixture.harness, [&] { return !viewModel.isBusy(); }));
        ASSERT_EQ(viewModel.rows().size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto& row = viewModel.rows()[i];
            ASSERT_EQ(row.id(), expected[i].id());
            ASSERT_EQ(row.sourceURL(), expected[i].sourceURL()) << i;
            ASSERT_EQ(row.originalName, expected[i].originalName) << i;
            ASSERT_EQ(row.status, expected[i].status) << i;
            ASSERT_EQ(row.previewName, i == 1 ? "manual1.txt" : std::to_string(i + 1) + row.originalName) << i;
        }
        EXPECT_EQ(fixture.listed("r1").status, WorkspaceRowStatus::failed("identity-changed"));
        EXPECT_EQ(fixture.listed("r3").sourceURL(), fixture.path("new3.txt"));
        // A row put back loses its manual name; one the undo could not put back keeps it.
        EXPECT_FALSE(WorkspaceUndoPartAccess::manualPreviewNames(viewModel).contains("r4"));
        EXPECT_TRUE(WorkspaceUndoPartAccess::manualPreviewNames(viewModel).contains("r1"));
        EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::partial));
        EXPECT_EQ(WorkspaceUndoPartAccess::recoveryRequestID(viewModel), fixture.requestA);
    }
}

TEST(WorkspaceRenameUndo, AnUndoItemTheUndoNeverReachedKeepsItsRowWhereTheBatchLeftIt) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    const auto before = std::vector{fixture.rowAt("r0", "old0.txt")};
    std::vector<WorkspaceFileRow> rows{fixture.rowAt("r0", "new0.txt")};
    EXPECT_FALSE(viewModel.undoHistory().restoreRenameRowsAfterUndo(
                      rows, WorkspaceUndoRowSnapshot::capture(before),
                      workspaceUndoPartEnvelope(ResultEnvelopeStateV1::partial, {{"r0", ResultItemStateV1::notStarted}})));
    EXPECT_EQ(rows[0].sourceURL(), fixture.path("new0.txt"));
    EXPECT_EQ(rows[0].status, WorkspaceRowStatus::succeeded());
}

TEST(WorkspaceRenameUndo, ARefusalDropsTheRequestAndTheOneBeforeBecomesCurrent) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    const auto rows = std::vector{fixture.rowAt("r0", "a.txt")};
    WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, rows, true);
    WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestB, rows, true);
    WorkspaceUndoPartAccess::setRedoTarget(viewModel, fixture.requestB);
    fixture.setEligibility(true, true);

    viewModel.undoHistory().discardCurrentUndoRecoveryContext();
    EXPECT_FALSE(WorkspaceUndoPartAccess::hasRenameRows(viewModel, fixture.requestB));
    EXPECT_FALSE(WorkspaceUndoPartAccess::hasRenameDiskFlag(viewModel, fixture.requestB));
    EXPECT_EQ(WorkspaceUndoPartAccess::renameHistory(viewModel), std::vector{fixture.requestA});
    EXPECT_EQ(WorkspaceUndoPartAccess::recoveryRequestID(viewModel), fixture.requestA);
    EXPECT_FALSE(WorkspaceUndoPartAccess::redoRecoveryRequestID(viewModel).has_value());
    EXPECT_TRUE(viewModel.operationStatus().undoEligible);
    EXPECT_FALSE(viewModel.operationStatus().redoEligible);

    viewModel.undoHistory().discardCurrentUndoRecoveryContext();
    viewModel.undoHistory().discardCurrentUndoRecoveryContext(); // nothing left: both flags stay false
    EXPECT_TRUE(WorkspaceUndoPartAccess::renameHistory(viewModel).empty());
    EXPECT_FALSE(viewModel.operationStatus().undoEligible);
    EXPECT_FALSE(viewModel.operationStatus().redoEligible);
}

TEST(WorkspaceRenameUndo, OtherFeaturesNeitherOfferUndoNorTouchTheRenameMemory) {
    for (const auto feature : {WorkspaceFeature::createFolders, WorkspaceFeature::createFiles,
                               WorkspaceFeature::fileExtraction, WorkspaceFeature::folderExtraction}) {
        UndoFixture fixture;
        auto& viewModel = *fixture.viewModel;
        WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, {fixture.rowAt("r0", "a.txt")}, true);
        viewModel.setSelectedFeature(feature);
        fixture.setEligibility(true, true);
        EXPECT_FALSE(viewModel.undoHistory().isUndoEnabled()) << rawValue(feature);
        viewModel.undoHistory().undo();
        EXPECT_FALSE(viewModel.undoHistory().isRedoEnabled());
        viewModel.undoHistory().discardCurrentUndoRecoveryContext();
        EXPECT_TRUE(fixture.slots->undos.empty());
        EXPECT_EQ(WorkspaceUndoPartAccess::recoveryRequestID(viewModel), fixture.requestA) << rawValue(feature);
        EXPECT_FALSE(viewModel.operationStatus().undoEligible);
    }
}

TEST(WorkspaceRenameUndo, NoUndoWhileTheListIsBusy) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, {fixture.rowAt("r0", "a.txt")}, true);
    fixture.setEligibility(true, false);
    fixture.setPhase(Phase::running);
    EXPECT_FALSE(viewModel.undoHistory().isUndoEnabled());
    viewModel.undoHistory().undo();
    EXPECT_TRUE(fixture.slots->undos.empty());
    fixture.setPhase(Phase::succeeded);
    EXPECT_TRUE(viewModel.undoHistory().isUndoEnabled());
}

TEST(WorkspaceRenameUndo, WhileTheAnswerIsAwaitedTheFeatureStaysAndTheAnswerLandsOnIt) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    const auto before = std::vector{fixture.rowAt("r0", "old0.txt")};
    viewModel.setRows({fixture.rowAt("r0", "new0.txt")});
    WorkspaceUndoPartAccess::rememberRename(viewModel, fixture.requestA, before, true);
    fixture.setEligibility(true, false);
    viewModel.undoHistory().undo();
    ASSERT_EQ(fixture.slots->undos, std::vector{fixture.requestA});
    EXPECT_TRUE(viewModel.isBusy());

    // While the operation side works, the undo holds the workbench as a batch does.
    viewModel.setSelectedFeature(WorkspaceFeature::fileAttributes);
    EXPECT_EQ(viewModel.selectedFeature(), WorkspaceFeature::fileRename);
    EXPECT_EQ(viewModel.operationStatus().message, "当前正在处理，无法切换功能");

    viewModel.undoHistory().markUndoResult(workspaceUndoPartEnvelope(ResultEnvelopeStateV1::succeeded, {{"r0", ResultItemStateV1::committed}}));
    EXPECT_FALSE(viewModel.isBusy());
    EXPECT_EQ(viewModel.operationStatus().message, "已安全撤回，可生成全新恢复预览");
    EXPECT_TRUE(WorkspaceUndoPartAccess::renameHistory(viewModel).empty());
    EXPECT_EQ(fixture.listed("r0").sourceURL(), fixture.path("old0.txt"));
    EXPECT_EQ(fixture.listed("r0").status, WorkspaceRowStatus::awaitingPreview());
    viewModel.setSelectedFeature(WorkspaceFeature::fileAttributes);
    EXPECT_EQ(viewModel.selectedFeature(), WorkspaceFeature::fileAttributes);
}

// MARK: - Attribute undo

TEST(WorkspaceAttributeUndo, DatesComeBackOnTheListAndTheAttributeSessionsAndTheRequestLeaves) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    viewModel.setSelectedFeature(WorkspaceFeature::fileAttributes);
    auto dated = [&](const std::string& id, std::int64_t created, std::int64_t modified) {
        auto made = fixture.rowAt(id, id + ".txt");
        made.createdAt = at(created);
        made.modifiedAt = at(modified);
        return made;
    };
    const auto before = std::vector{dated("r0", 100, 200), dated("r1", 100, 200), dated("r2", 100, 200),
                                    dated("r3", 100, 200)};
    const auto changed = std::vector{dated("r0", 500, 600), dated("r1", 500, 600), dated("r2", 500, 600),
                                     dated("r3", 500, 600)};
    const UUID older = UUID::random();
    WorkspaceUndoPartAccess::rememberAttribute(viewModel, WorkspaceFeature::fileAttributes, older, before);
    WorkspaceUndoPartAccess::rememberAttribute(viewModel, WorkspaceFeature::fileAttributes, fixture.requestA, before);
    viewModel.setRows(changed);
    fixture.storeSession(WorkspaceFeature::folderAttributes, {changed[0]}, 3);
    // A rename session listing the same item keeps its dates: only attribute lists take them back.
    fixture.storeSession(WorkspaceFeature::fileRename, {changed[0]}, 7);
    auto& sessions = WorkspaceUndoPartAccess::featureSessions(viewModel);
    fixture.setEligibility(true, false);
    const auto revision = viewModel.sourceRevision();
    ASSERT_TRUE(viewModel.undoHistory().isUndoEnabled());

    viewModel.undoHistory().undo();
    EXPECT_EQ(fixture.slots->undos, std::vector{fixture.requestA});

    // Partly undone: r0 back, r1 failed, r2 never reached, r3 without an item.
    viewModel.undoHistory().markUndoResult(workspaceUndoPartEnvelope(ResultEnvelopeStateV1::partial,
                                                    {{"r0", ResultItemStateV1::committed},
                                                     {"r1", ResultItemStateV1::failed, "attribute.write.permission-denied"},
                                                     {"r2", ResultItemStateV1::notStarted}}));
    EXPECT_EQ(fixture.listed("r0").createdAt, at(100));
    EXPECT_EQ(fixture.listed("r0").modifiedAt, at(200));
    EXPECT_EQ(fixture.listed("r0").status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_EQ(fixture.listed("r1").createdAt, at(500));
    EXPECT_EQ(fixture.listed("r1").status, WorkspaceRowStatus::failed("attribute.write.permission-denied"));
    EXPECT_EQ(fixture.listed("r2").modifiedAt, at(600));
    EXPECT_EQ(fixture.listed("r2").status, WorkspaceRowStatus::succeeded());
    EXPECT_EQ(fixture.listed("r3").modifiedAt, at(600));
    EXPECT_EQ(fixture.listed("r3").status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_EQ(viewModel.sourceRevision(), revision);
    EXPECT_EQ(sessions.at(WorkspaceFeature::folderAttributes).rows[0].createdAt, at(100));
    EXPECT_EQ(sessions.at(WorkspaceFeature::folderAttributes).sourceRevision, 4);
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileRename).rows[0].createdAt, at(500));
    EXPECT_EQ(sessions.at(WorkspaceFeature::fileRename).sourceRevision, 7);
    // Gone from the memory although only partly undone; the older request becomes current.
    EXPECT_FALSE(WorkspaceUndoPartAccess::hasAttributeRows(viewModel, fixture.requestA));
    EXPECT_EQ(WorkspaceUndoPartAccess::attributeHistory(viewModel, WorkspaceFeature::fileAttributes), std::vector{older});
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::partial));
    EXPECT_EQ(viewModel.operationStatus().message, "撤回未完成：请查看列表中失败的项目");
    ASSERT_TRUE(viewModel.notices().successToast());
    EXPECT_EQ(*viewModel.notices().successToast(), WorkspaceSuccessToast("🚫", "撤回未完成：请查看列表中失败的项目"));
    EXPECT_TRUE(viewModel.operationStatus().undoEligible);
    EXPECT_FALSE(viewModel.operationStatus().redoEligible);

    viewModel.undoHistory().markUndoResult(workspaceUndoPartEnvelope(ResultEnvelopeStateV1::succeeded, {{"r1", ResultItemStateV1::committed,
                                                                                        std::nullopt, false, true}}));
    EXPECT_EQ(viewModel.operationStatus().message, "已撤回时间属性修改");
    EXPECT_TRUE(WorkspaceUndoPartAccess::attributeHistory(viewModel, WorkspaceFeature::fileAttributes).empty());
    EXPECT_FALSE(viewModel.operationStatus().undoEligible);
    EXPECT_FALSE(viewModel.operationStatus().redoEligible); // an attribute undo never offers redo
    WorkspaceUndoPartAccess::setRedoTarget(viewModel, fixture.requestA);
    fixture.setEligibility(false, true);
    EXPECT_FALSE(viewModel.undoHistory().isRedoEnabled());
    viewModel.undoHistory().redo();
    EXPECT_TRUE(fixture.slots->redos.empty());
}

TEST(WorkspaceAttributeUndo, RowRuleReportsOnlyDatesThatDiffered) {
    UndoFixture fixture;
    auto source = fixture.rowAt("r0", "a.txt");
    source.createdAt = at(1);
    source.modifiedAt = std::nullopt;
    const auto sourceRows = WorkspaceUndoRowSnapshot::capture({source});
    const auto committed = workspaceUndoPartEnvelope(ResultEnvelopeStateV1::succeeded, {{"r0", ResultItemStateV1::committed}});

    std::vector<WorkspaceFileRow> same{source};
    same[0].status = WorkspaceRowStatus::succeeded();
    EXPECT_FALSE(WorkspaceUndoPart::restoreAttributeRowsAfterUndo(same, sourceRows, committed));
    EXPECT_EQ(same[0].status, WorkspaceRowStatus::awaitingPreview());

    std::vector<WorkspaceFileRow> presentWhereAbsent{source};
    presentWhereAbsent[0].modifiedAt = at(2);
    EXPECT_TRUE(WorkspaceUndoPart::restoreAttributeRowsAfterUndo(presentWhereAbsent, sourceRows, committed));
    EXPECT_FALSE(presentWhereAbsent[0].modifiedAt.has_value());

    std::vector<WorkspaceFileRow> unknown{fixture.rowAt("other", "b.txt")};
    EXPECT_FALSE(WorkspaceUndoPart::restoreAttributeRowsAfterUndo(unknown, sourceRows, committed));
    EXPECT_EQ(unknown[0].status, WorkspaceRowStatus::succeeded());
}

TEST(WorkspaceAttributeUndo, ARefusalDropsTheCurrentRequestOnly) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    viewModel.setSelectedFeature(WorkspaceFeature::folderAttributes);
    const auto rows = std::vector{fixture.rowAt("r0", "a.txt")};
    const UUID withoutRows = UUID::random();
    WorkspaceUndoPartAccess::rememberAttribute(viewModel, WorkspaceFeature::folderAttributes, withoutRows, {});
    WorkspaceUndoPartAccess::rememberAttribute(viewModel, WorkspaceFeature::folderAttributes, fixture.requestA, rows);
    WorkspaceUndoPartAccess::rememberAttribute(viewModel, WorkspaceFeature::fileAttributes, fixture.requestB, rows);
    fixture.setEligibility(true, true);

    viewModel.undoHistory().discardCurrentUndoRecoveryContext();
    EXPECT_EQ(WorkspaceUndoPartAccess::attributeHistory(viewModel, WorkspaceFeature::folderAttributes), std::vector{withoutRows});
    EXPECT_FALSE(WorkspaceUndoPartAccess::hasAttributeRows(viewModel, fixture.requestA));
    EXPECT_TRUE(WorkspaceUndoPartAccess::hasAttributeRows(viewModel, fixture.requestB));
    // The request left has no recorded rows, so undo is not offered for it.
    EXPECT_FALSE(viewModel.operationStatus().undoEligible);
    EXPECT_FALSE(viewModel.operationStatus().redoEligible);
}

// MARK: - Cancel

TEST(WorkspaceCancel, OnlyARunningBatchIsAskedToStopAndTheStatusSaysSoAtOnce) {
    UndoFixture fixture;
    auto& viewModel = *fixture.viewModel;
    fixture.listFiles({"a.txt"});
    const auto idle = viewModel.operationStatus();
    viewModel.results().cancel(); // nothing bound
    fixture.bindReadyPlan();
    viewModel.results().cancel(); // bound but idle
    EXPECT_TRUE(fixture.slots->cancels.empty());
    EXPECT_EQ(viewModel.operationStatus().message, idle.message);
    EXPECT_TRUE(fixture.events().empty());

    fixture.setPhase(Phase::running);
    viewModel.results().cancel();
    EXPECT_EQ(fixture.slots->cancels, std::vector{StartFixture::requestID()});
    EXPECT_EQ(viewModel.operationStatus().phase, WorkspaceOperationPhase::of(Phase::cancelling));
    EXPECT_EQ(viewModel.operationStatus().message, "将在当前安全点后停止…");
    const auto events = fixture.events();
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];
    EXPECT_EQ(event.stage(), RenameDiagnosticStageV1::workspaceExecutionRequested);
    EXPECT_EQ(event.outcome(), RenameDiagnosticOutcomeV1::cancelled);
    EXPECT_EQ(event.requestID(), StartFixture::requestID());
    ASSERT_TRUE(event.flags().has_value());
    EXPECT_TRUE(event.flags()->cancellationRequested);
    EXPECT_FALSE(event.flags()->retryEligible);
}

} // namespace
} // namespace Testing
} // namespace LQBatchRename
