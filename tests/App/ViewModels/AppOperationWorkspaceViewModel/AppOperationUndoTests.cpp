/*
 * Follows an undo or a redo from the workbench's history through the operation view model to the
 * runtime, and checks what the answer does to the rows, the status and the next offer. A test
 * makes the runtime first, then lists renamed rows and seeds the history with the batch's request
 * ID, since without that memory there is nothing to undo. The call returns before the answer is
 * there, so the main queue is driven until a recovery result, a plan or an error appears. Most
 * tests script the runtime's answer; the last one renames and restores real files.
 */
#include "App/Operation/RuntimeTestSupport.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"

#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

namespace LQBatchRename {

// Seeds the workbench's undo memory the way result application leaves it after a rename batch.
struct MainWorkspaceViewModelUndoTestAccess {
    using UUID = BatchRenameCore::UUID;

    // The rows must be those from before the rename, because an undo puts them back. The same
    // request ID goes into all four records so that the history, the snapshot and the current undo
    // target agree.
    static void rememberRename(MainWorkspaceViewModel& viewModel, const UUID& requestID,
                               const std::vector<WorkspaceFileRow>& rowsBefore) {
        viewModel.undoHistory().m_renameUndoSourceRowsByRequestID[requestID] = WorkspaceUndoRowSnapshot::capture(rowsBefore);
        viewModel.undoHistory().m_renameUndoRequiresFilesystemByRequestID[requestID] = true;
        viewModel.undoHistory().m_renameRecoveryRequestHistory.push_back(requestID);
        viewModel.undoHistory().m_recoveryRequestID = requestID;
        // The status is changed in a copy and set back whole, so its phase and message stay as
        // they were.
        auto status = viewModel.operationStatus();
        status.undoEligible = true;
        viewModel.setOperationStatus(std::move(status));
    }
    // Sets the redo target alone and leaves the undo target as it is, so after rememberRename both
    // can name the same request.
    static void setRedoTarget(MainWorkspaceViewModel& viewModel, const UUID& requestID) {
        viewModel.undoHistory().m_redoRecoveryRequestID = requestID;
        auto status = viewModel.operationStatus();
        status.redoEligible = true;
        viewModel.setOperationStatus(std::move(status));
    }
    // Returns a reference into the live history, so a later undo or redo changes what it shows.
    static const std::optional<UUID>& recoveryRequestID(const MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_recoveryRequestID;
    }
    static const std::optional<UUID>& redoRecoveryRequestID(const MainWorkspaceViewModel& viewModel) {
        return viewModel.undoHistory().m_redoRecoveryRequestID;
    }
};

namespace Testing {
namespace {

using Access = MainWorkspaceViewModelUndoTestAccess;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::ResultEnvelopeV1;
using BatchRenameCore::ResultItemStateV1;
using BatchRenameCore::UUID;

// An ofstream does not create missing folders, so the parent is made first. The stream is a
// temporary and closes at the end of its statement, so the content is on disk when the path is
// returned. An existing file is overwritten.
std::string makeFile(const std::string& path, const std::string& content = "x") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << content;
    return path;
}

// Builds the answer of an undo that succeeded for each given item: {"r0", "r1"} gives two
// committed items and the counts 2, 2, 0, 0, 0. The envelope gets a request ID of its own, not
// that of the batch being undone.
ResultEnvelopeV1 undoEnvelope(const std::vector<std::string>& committedIDs) {
    std::vector<BatchRenameCore::ResultItemV1> items;
    for (const auto& id : committedIDs) {
        items.emplace_back(id, BatchRenameCore::StableOutcomeIDV1::out037, ResultItemStateV1::committed, std::nullopt,
                           std::nullopt, false, false, true);
    }
    // Taken before the return statement moves the items away. The order in which arguments are
    // evaluated is not fixed, so the size must not be read there.
    const auto total = static_cast<std::int64_t>(items.size());
    return ResultEnvelopeV1(UUID::random(), BatchRenameCore::DigestV1(std::string(64, 'e')),
                            ResultEnvelopeStateV1::succeeded, BatchRenameCore::ResultCountsV1(total, total, 0, 0, 0),
                            std::move(items), std::nullopt, std::nullopt);
}

// A fresh rename preview of `itemIDs` under a new request, as the runtime's redo answers it.
AppOperationPreviewProjectionV1 freshRenamePreview(const std::vector<std::string>& itemIDs, const UUID& redoOf) {
    // The new request ID lets a test tell this plan from the batch it redoes, which is named in
    // redoOf.
    return RuntimeTesting::makeProjection(UUID::random(), "rename-file", itemIDs, {.redoOf = redoOf});
}

// The workbench lists r0 and r1 where a rename batch `requestID` put them (new-*.txt), having
// recorded them where they were before (old-*.txt).
class UndoFixture : public AppOperationWorkspaceViewModelHarness {
public:
    // A row has the same ID in both lists, with the old path in the remembered one and the new
    // path in the listed one. Files are created at both paths, so either location exists on disk
    // whichever way the rows point.
    void listRenamedRows(const UUID& requestID) {
        std::vector<WorkspaceFileRow> before, after;
        for (const std::string id : {"r0", "r1"}) {
            before.emplace_back(id, WorkspaceFileImportMetadata{makeFile(folder("old-" + id + ".txt"))});
            after.emplace_back(id, WorkspaceFileImportMetadata{makeFile(folder("new-" + id + ".txt"))});
            after.back().status = WorkspaceRowStatus::succeeded();
        }
        workspace->setRows(after);
        Access::rememberRename(*workspace, requestID, before);
    }
    std::string folder(const std::string& name) const { return workbench.scratch.path() + "/work/" + name; }
    // Keeps the order of the list, so comparing the result also checks that the rows were not
    // reordered.
    std::vector<std::string> rowURLs() const {
        std::vector<std::string> urls;
        for (const auto& row : workspace->rows()) urls.push_back(row.sourceURL());
        return urls;
    }
    // The scripted runtime may record a call on another thread while the test polls, so the count
    // is read under its mutex.
    std::size_t undoCalls() {
        std::lock_guard lock(scripted->mutex);
        return scripted->undos.size();
    }
    std::size_t redoCalls() {
        std::lock_guard lock(scripted->mutex);
        return scripted->redos.size();
    }

    const UUID requestID = UUID::random();
};

TEST(AppOperationUndo, TheUndoAnswerIsKeptAndPutsTheRowsBack) {
    UndoFixture fixture;
    fixture.makeScripted();
    fixture.listRenamedRows(fixture.requestID);
    const auto answer = undoEnvelope({"r0", "r1"});
    fixture.scripted->onUndo = [&](const UUID&) { return answer; };

    fixture.workspace->undoHistory().undo();
    // Nothing has been driven yet, so an error here would mean the view model refused the undo at
    // once instead of sending it.
    EXPECT_TRUE(fixture.operations->integrationError() == std::nullopt);
    ASSERT_TRUE(fixture.driveUntil([&] { return fixture.operations->lastRecoveryResult() != nullptr; }));

    EXPECT_EQ(fixture.scripted->undos, std::vector{fixture.requestID});
    EXPECT_EQ(*fixture.operations->lastRecoveryResult(), answer);
    // The script moves nothing on disk. The old paths come from the rows remembered for this
    // request, for the items the answer calls committed.
    EXPECT_EQ(fixture.rowURLs(), (std::vector{fixture.folder("old-r0.txt"), fixture.folder("old-r1.txt")}));
    EXPECT_EQ(fixture.workspace->operationStatus().message, "已安全撤回，可生成全新恢复预览");
    // The undo is used up by its success, and the same batch can now be redone.
    EXPECT_FALSE(fixture.workspace->undoHistory().isUndoEnabled());
    EXPECT_TRUE(fixture.workspace->undoHistory().isRedoEnabled());
    EXPECT_FALSE(fixture.operations->integrationError().has_value());
}

// Once the runtime says that a request cannot be undone, asking again is pointless and the offer
// goes away. Another exception says nothing about the request itself, so it stays remembered and
// the user can try again. In neither case do the rows change.
TEST(AppOperationUndo, ARefusalOfTheRuntimeDropsTheRequestAnErrorOfTheFamilyKeepsIt) {
    struct Case {
        const char* name;
        std::function<ResultEnvelopeV1(const UUID&)> answer;
        bool undoStaysOffered;
        const char* notice; // what the notice over the list says
    };
    const std::vector<Case> cases{
        {"runtime refusal", [](const UUID& id) -> ResultEnvelopeV1 { throw AppOperationRuntimeErrorV1::undoUnavailable(id); },
         false, "当前结果不可安全撤销"},
        {"family error", [](const UUID&) -> ResultEnvelopeV1 { throw std::runtime_error("undo handler failed"); }, true,
         "文件操作失败，请检查文件状态后重试"},
    };
    for (const auto& testCase : cases) {
        UndoFixture fixture;
        fixture.makeScripted();
        fixture.listRenamedRows(fixture.requestID);
        fixture.scripted->onUndo = testCase.answer;
        // A copy, so that the rows after the failed undo can be compared with it.
        const auto rowsBefore = fixture.workspace->rows();

        fixture.workspace->undoHistory().undo();
        ASSERT_TRUE(fixture.driveUntil([&] { return fixture.operations->integrationError().has_value(); }))
            << testCase.name;

        EXPECT_EQ(fixture.workspace->rows(), rowsBefore) << testCase.name;
        EXPECT_FALSE(fixture.operations->lastRecoveryResult() != nullptr) << testCase.name;
        EXPECT_EQ(fixture.workspace->undoHistory().isUndoEnabled(), testCase.undoStaysOffered) << testCase.name;
        EXPECT_EQ(Access::recoveryRequestID(*fixture.workspace).has_value(), testCase.undoStaysOffered) << testCase.name;
        EXPECT_EQ(fixture.workspace->notices().successToast(), WorkspaceSuccessToast("🚫", testCase.notice))
            << testCase.name;
    }
    // Runs the refusal once more to compare the view model's error with the runtime's own
    // description, which is built from this fixture's request ID.
    UndoFixture fixture;
    fixture.makeScripted();
    fixture.listRenamedRows(fixture.requestID);
    fixture.scripted->onUndo = cases[0].answer;
    fixture.workspace->undoHistory().undo();
    ASSERT_TRUE(fixture.driveUntil([&] { return fixture.operations->integrationError().has_value(); }));
    EXPECT_EQ(fixture.operations->integrationError(),
              AppOperationRuntimeErrorV1::undoUnavailable(fixture.requestID).errorDescription());
}

TEST(AppOperationUndo, ASecondUndoOfARequestWhileTheFirstRunsIsNotSent) {
    UndoFixture fixture;
    fixture.makeScripted();
    fixture.listRenamedRows(fixture.requestID);
    // Declared after the fixture and so destroyed before it. If an ASSERT leaves the test early,
    // the abandoned promise makes the future ready, and the waiting script ends instead of
    // blocking the fixture's destruction.
    std::promise<void> release;
    // A std::function needs a callable that can be copied, which a plain future is not; a shared
    // one is.
    auto released = release.get_future().share();
    fixture.scripted->onUndo = [released](const UUID&) {
        released.wait();
        return undoEnvelope({"r0", "r1"});
    };

    // Both calls go straight to the view model, because the history stops offering the undo while
    // one is running and would hide the second call.
    fixture.operations->undo(fixture.requestID);
    fixture.operations->undo(fixture.requestID);
    // The call is counted while the script still waits, so a count of one shows that the undo is
    // under way and not yet answered.
    ASSERT_TRUE(fixture.driveUntil([&] { return fixture.undoCalls() == 1; }));
    release.set_value();
    ASSERT_TRUE(fixture.driveUntil([&] { return fixture.operations->lastRecoveryResult() != nullptr; }));
    fixture.workbench.main->runAll();
    const auto rows = fixture.rowURLs();
    fixture.operations.reset(); // waits for every runtime call
    // The view model has waited for its runtime calls by now, so a second one that started late
    // would be in this count.
    EXPECT_EQ(fixture.undoCalls(), 1u);
    EXPECT_EQ(rows, (std::vector{fixture.folder("old-r0.txt"), fixture.folder("old-r1.txt")}));
}

// Both endings must free the workbench again: an undo that failed may not leave it busy for good.
TEST(AppOperationUndo, AnUndoUnderWayHoldsTheWorkbenchUntilItIsAnswered) {
    struct Case {
        const char* name;
        std::function<ResultEnvelopeV1(const UUID&)> answer;
        // Empty when the final message must be the view model's own error text.
        std::string finalMessage;
    };
    const std::vector<Case> cases{
        {"answered", [](const UUID&) { return undoEnvelope({"r0", "r1"}); }, "已安全撤回，可生成全新恢复预览"},
        {"failed", [](const UUID&) -> ResultEnvelopeV1 { throw std::runtime_error("undo handler failed"); }, ""},
    };
    for (const auto& testCase : cases) {
        UndoFixture fixture;
        fixture.makeScripted();
        fixture.listRenamedRows(fixture.requestID);
        std::promise<void> release;
        auto released = release.get_future().share();
        // Waits before it answers, so the failing case also goes through the busy state. The
        // answer is copied into the script.
        fixture.scripted->onUndo = [released, answer = testCase.answer](const UUID& id) {
            released.wait();
            return answer(id);
        };

        fixture.workspace->undoHistory().undo();
        ASSERT_TRUE(fixture.driveUntil([&] { return fixture.undoCalls() == 1; })) << testCase.name;
        // Lets what is already queued take effect, so the checks see the settled state during the
        // undo and not a state in between.
        fixture.workbench.main->runAll();
        // While it runs, the workbench is busy: a start is refused and says so, and nothing is
        // previewed or executed over the rows the undo is moving.
        EXPECT_TRUE(fixture.workspace->isBusy()) << testCase.name;
        EXPECT_EQ(fixture.workspace->operationStatus().phase.kind, WorkspaceOperationPhase::Case::running) << testCase.name;
        // The refused start changes the message but sends nothing; the empty lists of previews and
        // executions at the end confirm it.
        fixture.workspace->startPrimaryAction();
        fixture.workbench.main->runAll();
        EXPECT_EQ(fixture.workspace->operationStatus().message, "当前正在处理，请稍候") << testCase.name;
        EXPECT_FALSE(fixture.workspace->undoHistory().isUndoEnabled()) << testCase.name;

        release.set_value();
        // One case ends with a result and the other with an error, so either one ends the wait.
        ASSERT_TRUE(fixture.driveUntil([&] {
            return fixture.operations->lastRecoveryResult() != nullptr || fixture.operations->integrationError().has_value();
        })) << testCase.name;
        fixture.workbench.main->runAll();
        EXPECT_FALSE(fixture.workspace->isBusy()) << testCase.name;
        if (!testCase.finalMessage.empty()) {
            EXPECT_EQ(fixture.workspace->operationStatus().message, testCase.finalMessage) << testCase.name;
        } else {
            EXPECT_EQ(fixture.workspace->operationStatus().message, *fixture.operations->integrationError())
                << testCase.name;
        }
        std::lock_guard lock(fixture.scripted->mutex);
        EXPECT_TRUE(fixture.scripted->previews.empty()) << testCase.name;
        EXPECT_TRUE(fixture.scripted->executions.empty()) << testCase.name;
    }
}

// A redo sends the old request ID and gets back a plan under a new one. That plan becomes the
// active preview and waits there; running it is a separate step.
TEST(AppOperationRedo, TheFreshPreviewIsBoundAndNothingExecutes) {
    UndoFixture fixture;
    fixture.makeScripted();
    fixture.listRenamedRows(fixture.requestID);
    Access::setRedoTarget(*fixture.workspace, fixture.requestID);
    const auto fresh = freshRenamePreview({"r0", "r1"}, fixture.requestID);
    fixture.scripted->onRedo = [&](const UUID&) { return fresh; };

    fixture.workspace->undoHistory().redo();
    ASSERT_TRUE(fixture.driveUntil([&] {
        const auto& plan = fixture.workspace->preview().activePlan();
        return plan && plan->requestID() == fresh.request.requestID();
    }));
    EXPECT_EQ(fixture.scripted->redos, std::vector{fixture.requestID});
    EXPECT_EQ(fixture.workspace->preview().activePlan()->planDigest(), fresh.plan.planDigest());
    // Gives an execution that was wrongly queued the chance to reach the runtime before the list
    // is checked.
    fixture.workbench.main->runAll();
    EXPECT_TRUE(fixture.scripted->executions.empty());
    EXPECT_FALSE(fixture.operations->integrationError().has_value());
}

// Unlike a refused undo, which drops its request, a refused redo leaves both the redo and the undo
// target in place and binds no plan.
TEST(AppOperationRedo, ARefusedRedoIsReportedAndLeavesTheRedoTarget) {
    UndoFixture fixture;
    fixture.makeScripted();
    fixture.listRenamedRows(fixture.requestID);
    Access::setRedoTarget(*fixture.workspace, fixture.requestID);
    fixture.scripted->onRedo = [](const UUID& id) -> AppOperationPreviewProjectionV1 {
        throw AppOperationRuntimeErrorV1::redoUnavailable(id);
    };

    fixture.workspace->undoHistory().redo();
    ASSERT_TRUE(fixture.driveUntil([&] { return fixture.operations->integrationError().has_value(); }));
    EXPECT_EQ(fixture.operations->integrationError(),
              AppOperationRuntimeErrorV1::redoUnavailable(fixture.requestID).errorDescription());
    EXPECT_FALSE(fixture.workspace->preview().activePlan().has_value());
    EXPECT_EQ(Access::redoRecoveryRequestID(*fixture.workspace), fixture.requestID);
    EXPECT_EQ(Access::recoveryRequestID(*fixture.workspace), fixture.requestID);
}

TEST(AppOperationUndo, ARealRenameIsUndoneOnDiskThroughTheViewModel) {
    UndoFixture fixture;
    fixture.makeReal();
    // The batch runs through the runtime alone: a.txt and b.txt become a-x.txt and b-x.txt.
    std::vector<WorkspaceFileRow> before;
    AppOperationPreviewCommandV1 command;
    command.family = AppOperationFamilyV1::fileRename;
    command.rulePipeline = BatchRenameCore::RenameRulePipeline{};
    // The name serves as row ID, file name and file content, so after the undo each file can be
    // traced back to its row. For "a" the new name is a-x.txt.
    for (const std::string name : {"a", "b"}) {
        const auto path = makeFile(fixture.folder(name + ".txt"), name);
        before.emplace_back(name, WorkspaceFileImportMetadata{path});
        command.sources.push_back({name, path, false});
        command.localPreviewNames[name] = name + "-x.txt";
    }
    auto runtime = fixture.runtime;
    // Runs on another thread so that this one stays free to drive the main queue in the meantime.
    // The execution names the plan by the request ID and digest of its preview.
    auto executed = std::async(std::launch::async, [runtime, command] {
        const auto projection = runtime->preview(command);
        const auto result = runtime->execute(projection.request.requestID(), projection.plan.planDigest(), {});
        return std::pair{projection.request.requestID(), result};
    });
    // A wait of zero seconds just asks whether the batch is done, without blocking the queue.
    ASSERT_TRUE(fixture.driveUntil(
        [&] { return executed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    // Rethrows here what the preview or the execution threw on the other thread.
    const auto [requestID, result] = executed.get();
    ASSERT_EQ(result.state(), ResultEnvelopeStateV1::succeeded);
    ASSERT_TRUE(std::filesystem::exists(fixture.folder("a-x.txt")));

    auto after = before;
    // Moves the listed rows to where the batch put the files, for example from a.txt to a-x.txt,
    // while the list from before keeps the old paths.
    for (auto& row : after) row.applyCommittedLocation(fixture.folder(row.id() + "-x.txt"));
    fixture.workspace->setRows(after);
    // The history has to hold the request ID the runtime gave this batch, since the undo is asked
    // for by that ID.
    Access::rememberRename(*fixture.workspace, requestID, before);

    fixture.workspace->undoHistory().undo();
    ASSERT_TRUE(fixture.driveUntil([&] { return fixture.operations->lastRecoveryResult() != nullptr; }));
    EXPECT_EQ(fixture.operations->lastRecoveryResult()->state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_FALSE(fixture.operations->integrationError().has_value());
    for (const std::string name : {"a", "b"}) {
        EXPECT_TRUE(std::filesystem::exists(fixture.folder(name + ".txt"))) << name;
        EXPECT_FALSE(std::filesystem::exists(fixture.folder(name + "-x.txt"))) << name;
        // The content shows that the right file came back under each name; a swap of the two would
        // pass the checks on existence.
        std::ifstream file(fixture.folder(name + ".txt"));
        std::string content;
        std::getline(file, content);
        EXPECT_EQ(content, name);
    }
    EXPECT_EQ(fixture.rowURLs(), (std::vector{fixture.folder("a.txt"), fixture.folder("b.txt")}));
    EXPECT_EQ(fixture.workspace->operationStatus().phase, WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::succeeded));
}

} // namespace
} // namespace Testing
} // namespace LQBatchRename
