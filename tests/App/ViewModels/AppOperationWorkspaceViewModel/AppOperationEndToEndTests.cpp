// The workbench and its operation side driven as a user would, without a window, on real folders
// with the real runtime and journal store: items imported, previewed, executed, undone and redone
// for every family; a batch cancelled in the middle; a target that appears between preview and
// execution; edits made while a batch runs.

#include "AppOperationWorkspaceViewModelHarness.h"

#include "App/Documents/ExtractionDocumentRouterV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticReceivingV1.h"
#include "Packages/Support/FileSystemCalling.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using Phase = WorkspaceOperationPhase::Case;
using RowCase = WorkspaceRowStatus::Case;
using Names = std::set<std::string>;
using Paths = std::vector<std::string>;

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Names namesIn(const fs::path& folder) {
    Names names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A path without the trailing "/" the workbench writes after a folder.
std::string plain(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::int64_t modificationSeconds(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mtim.tv_sec;
}

void setModificationSeconds(const fs::path& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::optional<BatchRenameCore::RuleDate> dateOf(std::int64_t seconds) {
    return BatchRenameCore::RuleDate(std::chrono::seconds(seconds));
}

bool isTerminal(Phase phase) {
    return phase == Phase::succeeded || phase == Phase::partial || phase == Phase::failed ||
           phase == Phase::cancelled || phase == Phase::permissionLimited;
}

// A receiver of the runtime's diagnostics that holds the engine's thread at its first progress
// after an item has run, until the test lets it go: the batch is then certainly under way, with
// items left to run.
class EngineGate final : public BatchRenameCore::RenameDiagnosticReceivingV1 {
public:
    void receive(const BatchRenameCore::RenameDiagnosticEventV1& event) override {
        if (event.stage() != BatchRenameCore::RenameDiagnosticStageV1::engineProgress || !event.counts() ||
            event.counts()->completed() < 1) {
            return;
        }
        std::unique_lock lock(m_mutex);
        if (m_held) return;
        m_held = true;
        m_reached.store(true);
        // Bounded, so that a fault shows as a failed test rather than a hang.
        m_released.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }
    bool reached() const { return m_reached.load(); }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
    bool m_open = false;
    std::atomic<bool> m_reached{false};
};

// The real runtime with every call passed on; it tells when a cancel has been answered.
class CancelWatchingRuntime final : public AppOperationRuntimeV1 {
public:
    using UUID = BatchRenameCore::UUID;

    explicit CancelWatchingRuntime(std::shared_ptr<AppOperationRuntimeV1> inner) : m_inner(std::move(inner)) {}
    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) override {
        return m_inner->preview(command);
    }
    BatchRenameCore::ResultEnvelopeV1 execute(const UUID& requestID, const BatchRenameCore::DigestV1& planDigest,
                                              ProgressCallback onProgress) override {
        return m_inner->execute(requestID, planDigest, std::move(onProgress));
    }
    bool cancel(const UUID& requestID) override {
        const bool accepted = m_inner->cancel(requestID);
        cancelAnswered.store(true);
        return accepted;
    }
    AppOperationPreviewProjectionV1 retryFailed(const UUID& requestID) override { return m_inner->retryFailed(requestID); }
    BatchRenameCore::ResultEnvelopeV1 undo(const UUID& requestID) override { return m_inner->undo(requestID); }
    AppOperationPreviewProjectionV1 redo(const UUID& requestID) override { return m_inner->redo(requestID); }

    std::atomic<bool> cancelAnswered{false};

private:
    std::shared_ptr<AppOperationRuntimeV1> m_inner;
};

// The real runtime, with a cancel that reaches it only once the batch has ended (so that it is
// refused, as a cancel pressed at the very end is), and a result held back until the test lets
// it go: the refusal is then certainly answered first.
class LateCancelRuntime final : public AppOperationRuntimeV1 {
public:
    using UUID = BatchRenameCore::UUID;

    explicit LateCancelRuntime(std::shared_ptr<AppOperationRuntimeV1> inner) : m_inner(std::move(inner)) {}
    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) override {
        return m_inner->preview(command);
    }
    BatchRenameCore::ResultEnvelopeV1 execute(const UUID& requestID, const BatchRenameCore::DigestV1& planDigest,
                                              ProgressCallback onProgress) override {
        auto result = m_inner->execute(requestID, planDigest, std::move(onProgress));
        std::unique_lock lock(m_mutex);
        m_executed = true;
        m_changed.notify_all();
        // Bounded, so that a fault shows as a failed test rather than a hang.
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
        return result;
    }
    bool cancel(const UUID& requestID) override {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_executed; });
        }
        const bool accepted = m_inner->cancel(requestID);
        cancelRefused.store(!accepted);
        cancelAnswered.store(true);
        return accepted;
    }
    AppOperationPreviewProjectionV1 retryFailed(const UUID& requestID) override { return m_inner->retryFailed(requestID); }
    BatchRenameCore::ResultEnvelopeV1 undo(const UUID& requestID) override { return m_inner->undo(requestID); }
    AppOperationPreviewProjectionV1 redo(const UUID& requestID) override { return m_inner->redo(requestID); }

    bool executed() {
        std::lock_guard lock(m_mutex);
        return m_executed;
    }
    void releaseResult() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    std::atomic<bool> cancelAnswered{false};
    std::atomic<bool> cancelRefused{false};

private:
    std::shared_ptr<AppOperationRuntimeV1> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_executed = false;
    bool m_released = false;
};

// The real runtime, with its preview or its execution held at the door until the test lets it go:
// a start is then certainly still being prepared (its plan being made, or its batch on its way to
// the engine) when the test cancels it.
class HeldRuntime final : public AppOperationRuntimeV1 {
public:
    using UUID = BatchRenameCore::UUID;
    enum class Door { preview, execution };

    HeldRuntime(std::shared_ptr<AppOperationRuntimeV1> inner, Door door) : m_inner(std::move(inner)), m_door(door) {}
    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) override {
        if (m_door == Door::preview) {
            hold();
            previewStopAsked.store(command.stop.stop_requested());
        }
        return m_inner->preview(command);
    }
    BatchRenameCore::ResultEnvelopeV1 execute(const UUID& requestID, const BatchRenameCore::DigestV1& planDigest,
                                              ProgressCallback onProgress) override {
        executions.fetch_add(1);
        if (m_door == Door::execution) hold();
        return m_inner->execute(requestID, planDigest, std::move(onProgress));
    }
    bool cancel(const UUID& requestID) override {
        const bool accepted = m_inner->cancel(requestID);
        cancelAccepted.store(accepted);
        cancelAnswered.store(true);
        return accepted;
    }
    AppOperationPreviewProjectionV1 retryFailed(const UUID& requestID) override { return m_inner->retryFailed(requestID); }
    BatchRenameCore::ResultEnvelopeV1 undo(const UUID& requestID) override { return m_inner->undo(requestID); }
    AppOperationPreviewProjectionV1 redo(const UUID& requestID) override { return m_inner->redo(requestID); }

    bool held() {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

    std::atomic<int> executions{0};
    // Whether the held preview was asked to stop by the time it was let go.
    std::atomic<bool> previewStopAsked{false};
    std::atomic<bool> cancelAnswered{false};
    std::atomic<bool> cancelAccepted{false};

private:
    void hold() {
        std::unique_lock lock(m_mutex);
        m_held = true;
        // Bounded, so that a fault shows as a failed test rather than a hang.
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_released; });
    }

    std::shared_ptr<AppOperationRuntimeV1> m_inner;
    const Door m_door;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_released = false;
};

class WorkbenchOperationsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(harness.workbench.scratch.path()) / "work";
        fs::create_directories(root);
        harness.makeReal();
        observe();
    }

    // The real composition again, its diagnostics going to `gate`, under the same journal folder.
    void makeGatedReal() {
        AppOperationCompositionOptionsV1 options;
        options.dataDirectory = harness.workbench.scratch.path() + "/data";
        options.mainExecutor = harness.workbench.main;
        options.destinationGrantStore = harness.destinationGrants;
        options.diagnostics = BatchRenameCore::RenameDiagnosticsV1(gate);
        harness.composition.emplace(AppOperationCompositionV1::make(options));
        watched = std::make_shared<CancelWatchingRuntime>(harness.composition->runtime());
        remakeOperationsRecording(harness, std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>(), watched);
        observe();
    }

    void observe() {
        m_workspaceToken = workspace().observe([this](const WorkspacePropertyChange& change) {
            if (change.phase != WorkspaceChangePhase::didChange) return;
            if (change.property == WorkspacePublishedProperty::operationStatus) {
                phases.push_back(workspace().operationStatus().phase.kind);
            }
            if (change.property == WorkspacePublishedProperty::activePlan) ++planBindings;
        });
        m_operationsToken = harness.operations->observe([this](AppOperationPublishedProperty property) {
            if (property == AppOperationPublishedProperty::lastRecoveryResult) ++recoveryResults;
            if (property == AppOperationPublishedProperty::integrationError && harness.operations->integrationError()) {
                ++integrationErrors;
            }
        });
    }

    MainWorkspaceViewModel& workspace() { return *harness.workspace; }
    AppOperationWorkspaceViewModel& operations() { return *harness.operations; }

    void importItems(std::vector<std::string> urls) {
        bool ended = false;
        workspace().imports().addURLsWithProgress(std::move(urls), [&] { ended = true; });
        ASSERT_TRUE(harness.driveUntil([&] { return ended && !workspace().isBusy(); }));
        harness.workbench.main->runAll();
    }

    // An insert of `text` at the end of each base name, without the sequence number.
    void useInsertRule(const std::string& text) {
        auto draft = workspace().ruleDraft();
        draft.selectedTab = WorkspaceRuleTab::insert;
        draft.insertText = text;
        draft.insertPosition = WorkspaceRulePosition::end;
        draft.sequenceEnabled = false;
        workspace().setRuleDraft(draft);
        harness.workbench.main->runAll();
    }

    bool endedSince(std::size_t from) const {
        for (std::size_t index = from; index < phases.size(); ++index) {
            if (isTerminal(phases[index])) return true;
        }
        return false;
    }

    // The start button, then the main executor until the batch (or export) it began has ended.
    Phase startAndWait() {
        const std::size_t from = phases.size();
        workspace().startPrimaryAction();
        EXPECT_TRUE(harness.driveUntil([&] {
            return endedSince(from) && !workspace().isBusy() && !workspace().extraction().extractionProgress();
        })) << workspace().operationStatus().message;
        harness.workbench.main->runAll();
        return workspace().operationStatus().phase.kind;
    }

    // The undo command, then the main executor until the runtime has answered it.
    Phase undoAndWait() {
        EXPECT_TRUE(workspace().undoHistory().isUndoEnabled());
        const int results = recoveryResults;
        const int errors = integrationErrors;
        workspace().undoHistory().undo();
        EXPECT_TRUE(harness.driveUntil([&] { return recoveryResults > results || integrationErrors > errors; }))
            << workspace().operationStatus().message << " busy=" << workspace().isBusy();
        harness.workbench.main->runAll();
        EXPECT_FALSE(operations().integrationError().has_value()) << *operations().integrationError();
        return workspace().operationStatus().phase.kind;
    }

    // The redo command: the fresh plan is bound, nothing runs.
    void redoAndWait() {
        EXPECT_TRUE(workspace().undoHistory().isRedoEnabled());
        const int bindings = planBindings;
        const int errors = integrationErrors;
        workspace().undoHistory().redo();
        EXPECT_TRUE(harness.driveUntil([&] {
            return (planBindings > bindings && workspace().preview().activePlan()) || integrationErrors > errors;
        }));
        harness.workbench.main->runAll();
        EXPECT_FALSE(operations().integrationError().has_value()) << *operations().integrationError();
        EXPECT_EQ(workspace().operationStatus().phase.kind, Phase::previewReady);
    }

    Paths rowPaths() {
        Paths paths;
        for (const auto& row : workspace().rows()) paths.push_back(plain(row.sourceURL()));
        return paths;
    }
    std::vector<RowCase> rowStatuses() {
        std::vector<RowCase> statuses;
        for (const auto& row : workspace().rows()) statuses.push_back(row.status.kind);
        return statuses;
    }
    Paths under(const fs::path& folder, const std::vector<std::string>& names) {
        Paths paths;
        for (const auto& name : names) paths.push_back((folder / name).string());
        return paths;
    }

    // The real document router and output store, as the application installs them.
    void installExtractionExport() {
        auto store = std::make_shared<ProductDocumentOutputStoreV1>(Infrastructure::LinuxFileSystemCalls::shared());
        operations().installExtractionExport(
            std::make_shared<ExtractionDocumentRouterV1>(ExtractionDocumentBridgeV1{},
                                                         SupportedDocumentOutputPipelineFactoryV1::make(store, store, store),
                                                         BatchRenameCore::RenameDiagnosticsV1::disabled()),
            store);
    }

    AppOperationWorkspaceViewModelHarness harness;
    fs::path root;
    std::shared_ptr<EngineGate> gate = std::make_shared<EngineGate>();
    std::shared_ptr<CancelWatchingRuntime> watched;
    std::vector<Phase> phases;
    int planBindings = 0;
    int recoveryResults = 0;
    int integrationErrors = 0;

private:
    WorkspaceObservationToken m_workspaceToken;
    std::shared_ptr<void> m_operationsToken;
};

// MARK: - Renames of files: in place, moved, copied

struct FileRenameCase {
    const char* name;
    FileProcessingModeV1 mode;
};

class FileRenameRoundTrip : public WorkbenchOperationsEndToEnd,
                            public ::testing::WithParamInterface<FileRenameCase> {};

TEST_P(FileRenameRoundTrip, ExecutesUndoesAndRedoesOnDiskWithTheRowsFollowing) {
    const FileProcessingModeV1 mode = GetParam().mode;
    const fs::path source = root / "来源";
    const fs::path destination = root / "目标";
    fs::create_directories(destination);
    writeFile(source / "a.txt", "A");
    writeFile(source / "b.txt", "B");
    importItems(under(source, {"a.txt", "b.txt"}));
    ASSERT_EQ(rowPaths(), under(source, {"a.txt", "b.txt"}));
    useInsertRule("-x");
    if (mode != FileProcessingModeV1::inPlace) {
        workspace().setProcessingMode(mode);
        workspace().applyProcessingDestinationDirectory(destination.string());
        ASSERT_EQ(workspace().processingDestinationPath(), destination.string());
        ASSERT_FALSE(workspace().processingDestinationGrantID().empty());
    }
    const fs::path renamedIn = mode == FileProcessingModeV1::inPlace ? source : destination;
    // Where the rows stand after a batch: a copy leaves them on the originals.
    const Paths rowsAfterRun = mode == FileProcessingModeV1::copyToFolder ? under(source, {"a.txt", "b.txt"})
                                                                          : under(renamedIn, {"a-x.txt", "b-x.txt"});
    const auto expectExecuted = [&] {
        EXPECT_EQ(readFile(renamedIn / "a-x.txt"), "A");
        EXPECT_EQ(readFile(renamedIn / "b-x.txt"), "B");
        switch (mode) {
        case FileProcessingModeV1::inPlace: EXPECT_EQ(namesIn(source), (Names{"a-x.txt", "b-x.txt"})); break;
        case FileProcessingModeV1::moveToFolder:
            EXPECT_EQ(namesIn(source), Names{});
            EXPECT_EQ(namesIn(destination), (Names{"a-x.txt", "b-x.txt"}));
            break;
        case FileProcessingModeV1::copyToFolder:
            EXPECT_EQ(namesIn(source), (Names{"a.txt", "b.txt"}));
            EXPECT_EQ(readFile(source / "a.txt"), "A");
            EXPECT_EQ(namesIn(destination), (Names{"a-x.txt", "b-x.txt"}));
            break;
        }
        EXPECT_EQ(rowPaths(), rowsAfterRun);
        EXPECT_EQ(rowStatuses(), std::vector(2, RowCase::succeeded));
        EXPECT_EQ(workspace().operationStatus().succeeded, 2);
        EXPECT_TRUE(workspace().operationStatus().undoEligible);
    };
    const auto expectUndone = [&](RowCase rowStatus) {
        EXPECT_EQ(namesIn(source), (Names{"a.txt", "b.txt"}));
        EXPECT_EQ(readFile(source / "a.txt"), "A");
        EXPECT_EQ(namesIn(destination), Names{});
        EXPECT_EQ(rowPaths(), under(source, {"a.txt", "b.txt"}));
        EXPECT_EQ(rowStatuses(), std::vector(2, rowStatus));
    };

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    expectExecuted();

    ASSERT_EQ(undoAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    expectUndone(RowCase::awaitingPreview);
    EXPECT_EQ(workspace().operationStatus().message, "已安全撤回，可生成全新恢复预览");
    EXPECT_TRUE(workspace().operationStatus().redoEligible);

    // Redo binds a fresh plan of the same names; nothing moves until the start button.
    redoAndWait();
    expectUndone(RowCase::previewReady);
    EXPECT_EQ(workspace().rows()[0].previewName, "a-x.txt");
    EXPECT_EQ(workspace().rows()[1].previewName, "b-x.txt");

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    expectExecuted();
}

INSTANTIATE_TEST_SUITE_P(Modes, FileRenameRoundTrip,
                         ::testing::Values(FileRenameCase{"InPlace", FileProcessingModeV1::inPlace},
                                           FileRenameCase{"MoveToFolder", FileProcessingModeV1::moveToFolder},
                                           FileRenameCase{"CopyToFolder", FileProcessingModeV1::copyToFolder}),
                         [](const auto& info) { return std::string(info.param.name); });

// MARK: - Folders renamed inside renamed folders

TEST_F(WorkbenchOperationsEndToEnd, NestedFoldersAreRenamedUndoneAndRenamedAgainWithTheRowsFollowing) {
    writeFile(root / "P" / "C" / "f.txt", "F");
    workspace().setSelectedFeature(WorkspaceFeature::folderRename);
    importItems({(root / "P").string(), (root / "P" / "C").string()});
    ASSERT_EQ(rowPaths(), (Paths{(root / "P").string(), (root / "P" / "C").string()}));
    useInsertRule("-x");

    const auto expectExecuted = [&] {
        EXPECT_EQ(namesIn(root), Names{"P-x"});
        EXPECT_EQ(namesIn(root / "P-x"), Names{"C-x"});
        EXPECT_EQ(readFile(root / "P-x" / "C-x" / "f.txt"), "F");
        EXPECT_EQ(rowPaths(), (Paths{(root / "P-x").string(), (root / "P-x" / "C-x").string()}));
        EXPECT_EQ(rowStatuses(), std::vector(2, RowCase::succeeded));
        for (const auto& row : workspace().rows()) EXPECT_TRUE(fs::is_directory(row.sourceURL())) << row.sourceURL();
    };

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    expectExecuted();

    ASSERT_EQ(undoAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(root), Names{"P"});
    EXPECT_EQ(readFile(root / "P" / "C" / "f.txt"), "F");
    EXPECT_EQ(rowPaths(), (Paths{(root / "P").string(), (root / "P" / "C").string()}));

    // Redo is offered for file renames only: the same rules are started again.
    EXPECT_FALSE(workspace().undoHistory().isRedoEnabled());
    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    expectExecuted();
}

// A long session of batches: the newest batches up to the undo depth are undone and redone on disk;
// the batches before them are released and can no longer be undone, and the workbench says so.
TEST_F(WorkbenchOperationsEndToEnd, AfterTwentyBatchesTheNewestAreUndoneAndRedoneAndAnOlderOneSaysItCannot) {
    writeFile(root / "a.txt", "A");
    writeFile(root / "b.txt", "B");
    importItems({(root / "a.txt").string(), (root / "b.txt").string()});
    useInsertRule("-x");
    const auto listed = [&](std::size_t batches) {
        std::string suffix;
        for (std::size_t i = 0; i < batches; ++i) suffix += "-x";
        return std::vector<std::string>{"a" + suffix + ".txt", "b" + suffix + ".txt"};
    };
    const auto named = [&](std::size_t batches) {
        const auto names = listed(batches);
        return Names(names.begin(), names.end());
    };

    constexpr std::size_t kBatches = 20;
    for (std::size_t batch = 1; batch <= kBatches; ++batch) {
        ASSERT_EQ(startAndWait(), Phase::succeeded) << "batch " << batch << ": " << workspace().operationStatus().message;
    }
    ASSERT_EQ(namesIn(root), named(kBatches));

    for (std::size_t undone = 1; undone <= kWorkspaceUndoDepth; ++undone) {
        ASSERT_EQ(undoAndWait(), Phase::succeeded) << "undo " << undone << ": " << workspace().operationStatus().message;
        EXPECT_EQ(namesIn(root), named(kBatches - undone));
        EXPECT_EQ(rowPaths(), under(root, listed(kBatches - undone)));
    }
    // The batch before them can no longer be undone: the command is off and the status line says so.
    EXPECT_FALSE(workspace().undoHistory().isUndoEnabled());
    EXPECT_NE(workspace().operationStatus().message.find("无法再撤回"), std::string::npos)
        << workspace().operationStatus().message;
    workspace().undoHistory().undo();
    harness.workbench.main->runAll();
    EXPECT_EQ(namesIn(root), named(kBatches - kWorkspaceUndoDepth));

    // The last undone batch is redone, and that batch can be undone again.
    redoAndWait();
    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(root), named(kBatches - kWorkspaceUndoDepth + 1));
    ASSERT_EQ(undoAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(root), named(kBatches - kWorkspaceUndoDepth));
    EXPECT_EQ(rowPaths(), under(root, listed(kBatches - kWorkspaceUndoDepth)));
}

// Undo keeps a record of each row as it was (its identifier and location), not the row: kept
// batches undone after the list changed put back exactly the rows still listed, leave a removed
// row out of the list (its file is put back all the same) and a row added since where it is.
TEST_F(WorkbenchOperationsEndToEnd, AKeptBatchIsUndoneOntoTheRowsListedNow) {
    for (const char* name : {"a", "b", "c"}) writeFile(root / (std::string(name) + ".txt"), name);
    importItems({(root / "a.txt").string(), (root / "b.txt").string(), (root / "c.txt").string()});
    useInsertRule("-x");
    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    ASSERT_EQ(namesIn(root), (Names{"a-x-x.txt", "b-x-x.txt", "c-x-x.txt"}));

    // b leaves the list, and a file the batch did not touch joins it.
    const auto listedB = std::find_if(workspace().rows().begin(), workspace().rows().end(),
                                      [](const WorkspaceFileRow& row) { return row.originalName == "b-x-x.txt"; });
    ASSERT_NE(listedB, workspace().rows().end());
    workspace().list().remove(listedB->id());
    writeFile(root / "d.txt", "D");
    importItems({(root / "d.txt").string()});
    ASSERT_EQ(rowPaths(), under(root, {"a-x-x.txt", "c-x-x.txt", "d.txt"}));

    ASSERT_EQ(undoAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(root), (Names{"a-x.txt", "b-x.txt", "c-x.txt", "d.txt"}));
    EXPECT_EQ(readFile(root / "b-x.txt"), "b");
    EXPECT_EQ(rowPaths(), under(root, {"a-x.txt", "c-x.txt", "d.txt"}));

    // The batch before it is still kept and undone the same way.
    ASSERT_EQ(undoAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(root), (Names{"a.txt", "b.txt", "c.txt", "d.txt"}));
    EXPECT_EQ(readFile(root / "a.txt"), "a");
    EXPECT_EQ(rowPaths(), under(root, {"a.txt", "c.txt", "d.txt"}));
}

// MARK: - Time attributes

// Linux keeps no settable creation time, so the batch changes the modification time only.
TEST_F(WorkbenchOperationsEndToEnd, AModificationTimeIsWrittenUndoneAndWrittenAgain) {
    constexpr std::int64_t original = 1'262'304'000;  // 2010-01-01
    constexpr std::int64_t requested = 981'173'106;   // 2001-02-03 04:05:06
    writeFile(root / "a.txt", "A");
    writeFile(root / "b.txt", "B");
    setModificationSeconds(root / "a.txt", original);
    setModificationSeconds(root / "b.txt", original);
    workspace().setSelectedFeature(WorkspaceFeature::fileAttributes);
    importItems(under(root, {"a.txt", "b.txt"}));
    ASSERT_EQ(rowPaths(), under(root, {"a.txt", "b.txt"}));
    auto draft = workspace().attributeDraft();
    draft.changeModificationTime = true;
    draft.modificationTime = std::chrono::system_clock::time_point(std::chrono::seconds(requested));
    workspace().setAttributeDraft(draft);

    const auto expectWritten = [&] {
        for (const char* name : {"a.txt", "b.txt"}) EXPECT_EQ(modificationSeconds(root / name), requested) << name;
        EXPECT_EQ(rowStatuses(), std::vector(2, RowCase::succeeded));
        for (const auto& row : workspace().rows()) EXPECT_EQ(row.modifiedAt, dateOf(requested)) << row.sourceURL();
        EXPECT_EQ(readFile(root / "a.txt"), "A");
    };

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    expectWritten();

    ASSERT_EQ(undoAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(workspace().operationStatus().message, "已撤回时间属性修改");
    for (const char* name : {"a.txt", "b.txt"}) EXPECT_EQ(modificationSeconds(root / name), original) << name;
    EXPECT_EQ(rowStatuses(), std::vector(2, RowCase::awaitingPreview));
    for (const auto& row : workspace().rows()) EXPECT_EQ(row.modifiedAt, dateOf(original)) << row.sourceURL();
    // Redo is offered for renames only: the same settings are started again.
    EXPECT_FALSE(workspace().undoHistory().isRedoEnabled());

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    expectWritten();
}

// MARK: - Creation

TEST_F(WorkbenchOperationsEndToEnd, FoldersAreCreatedByNumberAndFilesFromImportedNames) {
    installExtractionExport();
    const fs::path folders = root / "文件夹输出";
    const fs::path files = root / "文件输出";
    fs::create_directories(folders);
    fs::create_directories(files);

    // Folders by number, on the custom tab.
    workspace().setSelectedFeature(WorkspaceFeature::createFolders);
    workspace().creation().setCreationTab(WorkspaceCreationTab::custom);
    workspace().creation().setCreationKind(CreationOutputKindV1::directory);
    workspace().creation().setCreationPattern("{序号}项目");
    workspace().creation().setCreationCount(3);
    workspace().creation().applyCreationOutputDirectory(folders.string());
    ASSERT_EQ(workspace().creation().creationOutputPath(), folders.string());
    ASSERT_EQ(workspace().rows().size(), 3u);

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(folders), (Names{"1项目", "2项目", "3项目"}));
    for (const char* name : {"1项目", "2项目", "3项目"}) EXPECT_TRUE(fs::is_directory(folders / name)) << name;
    EXPECT_EQ(rowPaths(), under(folders, {"1项目", "2项目", "3项目"}));
    EXPECT_EQ(rowStatuses(), std::vector(3, RowCase::succeeded));
    // Creation is never undone: the command is not offered and nothing is taken away.
    EXPECT_FALSE(workspace().undoHistory().isUndoEnabled());
    workspace().undoHistory().undo();
    harness.workbench.main->runAll();
    EXPECT_EQ(namesIn(folders), (Names{"1项目", "2项目", "3项目"}));

    // Files from imported names, on the import tab.
    workspace().setSelectedFeature(WorkspaceFeature::createFiles);
    workspace().creation().setCreationKind(CreationOutputKindV1::textFile);
    workspace().creation().beginCreationImportAttempt();
    workspace().creation().applyImportedCreationNames("names.xlsx", (root / "names.xlsx").string(),
                                           {{2, "甲", std::nullopt}, {3, "乙", std::nullopt}}, false);
    ASSERT_EQ(workspace().creation().creationTab(), WorkspaceCreationTab::importRule);
    workspace().creation().applyCreationOutputDirectory(files.string());
    ASSERT_EQ(workspace().rows().size(), 2u);

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(files), (Names{"甲.txt", "乙.txt"}));
    for (const char* name : {"甲.txt", "乙.txt"}) EXPECT_TRUE(fs::is_regular_file(files / name)) << name;
    EXPECT_EQ(rowPaths(), under(files, {"甲.txt", "乙.txt"}));
    EXPECT_EQ(rowStatuses(), std::vector(2, RowCase::succeeded));
    EXPECT_FALSE(workspace().undoHistory().isUndoEnabled());
    // The folders made before are untouched.
    EXPECT_EQ(namesIn(folders), (Names{"1项目", "2项目", "3项目"}));
}

// MARK: - Extraction

TEST_F(WorkbenchOperationsEndToEnd, ListedFilesAreExtractedIntoAWorkbook) {
    installExtractionExport();
    const fs::path source = root / "来源";
    const fs::path output = root / "输出";
    fs::create_directories(output);
    writeFile(source / "报告.txt", "1");
    writeFile(source / "b.docx", "2");
    workspace().setSelectedFeature(WorkspaceFeature::fileExtraction);
    importItems({source.string()});
    ASSERT_EQ(workspace().rows().size(), 2u);
    workspace().extraction().applyAuthorizedOutputDirectory(output.string());
    ASSERT_FALSE(workspace().extractionDraft().targetGrantID.empty());
    ASSERT_EQ(workspace().extractionDraft().outputFormat, ExtractionOutputFormat::xlsx);

    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(output), Names{"文件名提取.xlsx"});
    const auto workbook = Infrastructure::FoundationXLSXWorkbookReader(output / "文件名提取.xlsx").readWorkbook();
    Names texts;
    for (const auto& sheet : workbook.sheets) {
        for (const auto& row : sheet.rows) {
            for (const auto& cell : row.cells) {
                if (cell.value.kind() == Infrastructure::XLSXDecodedValue::Kind::text) texts.insert(cell.value.string());
            }
        }
    }
    // The heading and one name per listed file.
    EXPECT_EQ(texts, (Names{"文件名称", "b.docx", "报告.txt"}));
    EXPECT_EQ(rowStatuses(), std::vector(2, RowCase::succeeded));
    // The sources are read, never changed; an export has nothing to undo.
    EXPECT_EQ(namesIn(source), (Names{"b.docx", "报告.txt"}));
    EXPECT_FALSE(workspace().undoHistory().isUndoEnabled());
}

// MARK: - Cancel in the middle

TEST_F(WorkbenchOperationsEndToEnd, ACancelledBatchLeavesEveryFileOnceAndTheRowsOnTheDisk) {
    makeGatedReal();
    constexpr int count = 2000;
    const fs::path folder = root / "批量";
    fs::create_directories(folder);
    for (int index = 0; index < count; ++index) writeFile(folder / ("f" + std::to_string(index) + ".txt"), std::to_string(index));
    importItems({folder.string()});
    ASSERT_EQ(workspace().rows().size(), static_cast<std::size_t>(count));
    useInsertRule("-x");

    // Start, and stop as soon as the batch is seen running: the engine is held at its first item
    // until the runtime has taken the cancel.
    const std::size_t from = phases.size();
    workspace().startPrimaryAction();
    ASSERT_TRUE(harness.driveUntil([&] { return gate->reached() && workspace().operationStatus().phase.kind == Phase::running; }))
        << gate->reached() << " " << static_cast<int>(workspace().operationStatus().phase.kind) << " "
        << workspace().operationStatus().message << " " << operations().integrationError().value_or("");
    workspace().results().cancel();
    EXPECT_EQ(workspace().operationStatus().phase.kind, Phase::cancelling);
    const bool cancelTaken = harness.driveUntil([&] { return watched->cancelAnswered.load(); });
    gate->release();
    ASSERT_TRUE(cancelTaken);
    ASSERT_TRUE(harness.driveUntil([&] { return endedSince(from) && !workspace().isBusy(); }));
    harness.workbench.main->runAll();

    // Every file is there exactly once, under its old or its new name, with its content.
    const Names onDisk = namesIn(folder);
    EXPECT_EQ(onDisk.size(), static_cast<std::size_t>(count));
    std::int64_t renamed = 0;
    for (int index = 0; index < count; ++index) {
        const std::string stem = "f" + std::to_string(index);
        const bool old = onDisk.contains(stem + ".txt");
        const bool fresh = onDisk.contains(stem + "-x.txt");
        EXPECT_NE(old, fresh) << stem;
        renamed += fresh;
    }
    // The rows stand where their files are; a renamed row says so, the others do not.
    std::int64_t succeededRows = 0;
    for (const auto& row : workspace().rows()) {
        EXPECT_TRUE(fs::is_regular_file(row.sourceURL())) << row.sourceURL();
        const bool renamedRow = row.originalName.ends_with("-x.txt");
        EXPECT_EQ(row.status.kind == RowCase::succeeded, renamedRow) << row.sourceURL();
        if (!renamedRow) {
            EXPECT_TRUE(row.status.kind == RowCase::cancelled || row.status.kind == RowCase::notStarted) << row.sourceURL();
        }
        succeededRows += row.status.kind == RowCase::succeeded;
    }
    EXPECT_EQ(succeededRows, renamed);
    EXPECT_GE(renamed, 1);
    EXPECT_LT(renamed, count);
    // The status tells the truth: some items ran and none failed; the rest never started.
    const auto& status = workspace().operationStatus();
    EXPECT_EQ(status.phase.kind, Phase::partial) << status.message;
    // Nothing failed: the cancellation adds no failure reason to the line.
    EXPECT_EQ(status.message, "部分完成：成功 " + std::to_string(renamed) + "，失败 0");
    EXPECT_EQ(status.succeeded, renamed);
    EXPECT_EQ(status.failed, 0);
    EXPECT_EQ(status.total, count);
    // What did run can be undone.
    EXPECT_TRUE(status.undoEligible);
}

// A start cancelled while it is prepared, with its plan being made or with its batch on its way
// to the engine: nothing is renamed, the workbench is free at once or at the batch's first safe
// point, and the status line says it was cancelled.
TEST_F(WorkbenchOperationsEndToEnd, AStartCancelledWhileItIsPreparedRenamesNothingAndSaysSo) {
    struct Case {
        const char* name;
        HeldRuntime::Door door;
        const char* message;
    };
    for (const Case& stage : {Case{"plan being made", HeldRuntime::Door::preview, "已取消，没有修改任何文件"},
                              Case{"batch on its way", HeldRuntime::Door::execution, "操作已在安全点取消"}}) {
        SCOPED_TRACE(stage.name);
        auto held = std::make_shared<HeldRuntime>(harness.runtime, stage.door);
        remakeOperationsRecording(harness, std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>(), held);
        observe();
        const fs::path folder = root / stage.name;
        for (const std::string name : {"a", "b", "c"}) writeFile(folder / (name + ".txt"), name);
        importItems(under(folder, {"a.txt", "b.txt", "c.txt"}));
        useInsertRule("-x");

        workspace().startPrimaryAction();
        ASSERT_TRUE(harness.driveUntil([&] { return held->held(); }));
        // The workbench shows that it prepares, and its cancel is taken.
        EXPECT_TRUE(workspace().isBusy());
        workspace().results().cancel();
        // A batch on its way: the runtime has taken the cancel before the batch reaches the engine.
        if (stage.door == HeldRuntime::Door::execution) {
            ASSERT_TRUE(harness.driveUntil([&] { return held->cancelAnswered.load(); }));
        }
        held->release();
        ASSERT_TRUE(harness.driveUntil([&] {
            return workspace().operationStatus().phase.kind == Phase::cancelled && !workspace().isBusy();
        })) << workspace().operationStatus().message;
        // Whatever the runtime still answers for the cancelled start changes nothing.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        harness.driveUntil([&] { return std::chrono::steady_clock::now() > settled; });
        harness.workbench.main->runAll();

        EXPECT_EQ(namesIn(folder), (Names{"a.txt", "b.txt", "c.txt"}));
        EXPECT_EQ(workspace().operationStatus().phase.kind, Phase::cancelled);
        EXPECT_EQ(workspace().operationStatus().message, stage.message);
        EXPECT_EQ(workspace().operationStatus().succeeded, 0);
        EXPECT_FALSE(workspace().isBusy());
        EXPECT_FALSE(operations().integrationError().has_value()) << *operations().integrationError();
        if (stage.door == HeldRuntime::Door::preview) {
            // The plan made for the cancelled start is not bound, let alone run, and its planning
            // was asked to stop at its next item.
            EXPECT_TRUE(held->previewStopAsked.load());
            EXPECT_EQ(held->executions.load(), 0);
            EXPECT_FALSE(workspace().preview().activePlan().has_value());
        } else {
            EXPECT_TRUE(held->cancelAccepted.load());
            for (const auto& status : rowStatuses()) EXPECT_NE(status, RowCase::succeeded);
        }
        // The workbench starts again as usual.
        ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
        EXPECT_EQ(namesIn(folder), (Names{"a-x.txt", "b-x.txt", "c-x.txt"}));
    }
}

TEST_F(WorkbenchOperationsEndToEnd, ACancelTheRuntimeRefusesKeepsTheBatchItsResultAndItsUndo) {
    auto late = std::make_shared<LateCancelRuntime>(harness.runtime);
    remakeOperationsRecording(harness, std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>(), late);
    observe();
    for (const std::string name : {"a", "b", "c"}) writeFile(root / (name + ".txt"), name);
    importItems(under(root, {"a.txt", "b.txt", "c.txt"}));
    useInsertRule("-x");

    const std::size_t from = phases.size();
    workspace().startPrimaryAction();
    ASSERT_TRUE(harness.driveUntil([&] { return late->executed(); }));
    ASSERT_EQ(workspace().operationStatus().phase.kind, Phase::running);
    workspace().results().cancel();
    ASSERT_TRUE(harness.driveUntil([&] {
        return late->cancelAnswered.load() && workspace().operationStatus().phase.kind != Phase::cancelling;
    }));
    ASSERT_TRUE(late->cancelRefused.load());

    // Refused, the cancel changes nothing of the batch: it still holds the workbench, so a feature
    // switch is refused, and the line says the batch goes on rather than that the preview is gone.
    EXPECT_TRUE(workspace().isBusy());
    EXPECT_EQ(workspace().operationStatus().phase.kind, Phase::running);
    EXPECT_EQ(workspace().operationStatus().message, "此时无法停止，批量操作将继续完成，请等待结果");
    EXPECT_FALSE(operations().integrationError().has_value()) << *operations().integrationError();
    workspace().setSelectedFeature(WorkspaceFeature::folderRename);
    harness.workbench.main->runAll();
    EXPECT_EQ(workspace().selectedFeature(), WorkspaceFeature::fileRename);

    late->releaseResult();
    ASSERT_TRUE(harness.driveUntil([&] { return endedSince(from) && !workspace().isBusy(); }));
    harness.workbench.main->runAll();
    if (workspace().selectedFeature() != WorkspaceFeature::fileRename) {
        workspace().setSelectedFeature(WorkspaceFeature::fileRename);
        harness.workbench.main->runAll();
    }

    // The result is shown: every file was renamed and the rows say so, where the files are.
    EXPECT_EQ(namesIn(root), (Names{"a-x.txt", "b-x.txt", "c-x.txt"}));
    EXPECT_EQ(rowPaths(), under(root, {"a-x.txt", "b-x.txt", "c-x.txt"}));
    EXPECT_EQ(rowStatuses(), std::vector(3, RowCase::succeeded));
    EXPECT_EQ(workspace().operationStatus().message, "全部 3 项处理成功");
    // And it can be undone.
    ASSERT_TRUE(workspace().undoHistory().isUndoEnabled());
    EXPECT_EQ(undoAndWait(), Phase::succeeded);
    EXPECT_EQ(namesIn(root), (Names{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(WorkbenchOperationsEndToEnd, AnUndoThatCannotPutAFileBackSaysWhyInWordsNotCodes) {
    writeFile(root / "a.txt", "A");
    writeFile(root / "b.txt", "B");
    importItems(under(root, {"a.txt", "b.txt"}));
    useInsertRule("-x");
    ASSERT_EQ(startAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    // Another program takes a.txt again: the undo must not overwrite it.
    writeFile(root / "a.txt", "other");

    EXPECT_EQ(undoAndWait(), Phase::partial) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(root), (Names{"a.txt", "a-x.txt", "b.txt"}));
    EXPECT_EQ(readFile(root / "a.txt"), "other");
    ASSERT_TRUE(operations().lastRecoveryResult() != nullptr);
    EXPECT_EQ(operations().lastRecoveryResult()->recoveryAction(), std::optional<std::string>("undo-guard-failed"));

    // The status line and the row speak the user's language; the codes stay out of sight.
    const auto& status = workspace().operationStatus();
    EXPECT_EQ(status.message, "部分项目未能撤回，已安全停止：失败的项目保持现在的名称，处理后可再次撤回");
    EXPECT_EQ(status.message.find("undo-guard"), std::string::npos) << status.message;
    ASSERT_EQ(workspace().rows().size(), 2u);
    const auto& kept = workspace().rows()[0];
    ASSERT_EQ(kept.status.kind, RowCase::failed);
    EXPECT_EQ(kept.status.code, std::optional<std::string>("adapter-failed"));
    const std::string label = kept.status.statusColumnLabel(WorkspaceListKind::rename);
    EXPECT_EQ(label, "无法改回原名称");
    EXPECT_EQ(label.find("adapter"), std::string::npos) << label;
    // What failed can be undone again once the name is free.
    EXPECT_TRUE(workspace().undoHistory().isUndoEnabled());
}

// MARK: - A target taken between preview and execution

TEST_F(WorkbenchOperationsEndToEnd, ATargetWrittenAfterThePreviewIsNeverOverwritten) {
    writeFile(root / "a.txt", "A");
    writeFile(root / "b.txt", "B");
    importItems(under(root, {"a.txt", "b.txt"}));
    useInsertRule("-x");
    // Another process writes a-x.txt the moment the previewed plan is bound, before it executes.
    bool written = false;
    auto token = workspace().observe([&](const WorkspacePropertyChange& change) {
        if (written || change.property != WorkspacePublishedProperty::activePlan ||
            change.phase != WorkspaceChangePhase::didChange || !workspace().preview().activePlan()) {
            return;
        }
        written = true;
        writeFile(root / "a-x.txt", "other");
    });

    const Phase phase = startAndWait();
    ASSERT_TRUE(written);
    EXPECT_EQ(phase, Phase::partial) << workspace().operationStatus().message;
    EXPECT_EQ(readFile(root / "a-x.txt"), "other");
    EXPECT_EQ(readFile(root / "a.txt"), "A");
    EXPECT_EQ(readFile(root / "b-x.txt"), "B");
    EXPECT_EQ(namesIn(root), (Names{"a-x.txt", "a.txt", "b-x.txt"}));
    ASSERT_EQ(workspace().rows().size(), 2u);
    const auto& a = workspace().rows()[0];
    const auto& b = workspace().rows()[1];
    EXPECT_EQ(plain(a.sourceURL()), (root / "a.txt").string());
    EXPECT_EQ(a.status.kind, RowCase::failed);
    EXPECT_TRUE(a.status.code.has_value());
    EXPECT_EQ(plain(b.sourceURL()), (root / "b-x.txt").string());
    EXPECT_EQ(b.status.kind, RowCase::succeeded);
    EXPECT_EQ(workspace().operationStatus().succeeded, 1);
    EXPECT_EQ(workspace().operationStatus().failed, 1);

    // Undoing the batch takes back only what it did.
    ASSERT_EQ(undoAndWait(), Phase::succeeded) << workspace().operationStatus().message;
    EXPECT_EQ(namesIn(root), (Names{"a-x.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(readFile(root / "a-x.txt"), "other");
    EXPECT_EQ(rowPaths(), under(root, {"a.txt", "b.txt"}));
}

// MARK: - Edits while a batch runs

TEST_F(WorkbenchOperationsEndToEnd, EditsWhileABatchRunsAreRefusedOrHeldAndItsResultLands) {
    makeGatedReal();
    const fs::path folder = root / "批量";
    for (int index = 0; index < 20; ++index) writeFile(folder / ("f" + std::to_string(index) + ".txt"), "x");
    writeFile(root / "later" / "late.txt", "L");
    importItems({folder.string()});
    ASSERT_EQ(workspace().rows().size(), 20u);
    useInsertRule("-x");
    const auto draftBefore = workspace().ruleDraft();

    const std::size_t from = phases.size();
    workspace().startPrimaryAction();
    ASSERT_TRUE(harness.driveUntil([&] { return gate->reached() && workspace().operationStatus().phase.kind == Phase::running; }));
    const auto runningRequest = workspace().results().runningBatchRequestID();
    ASSERT_TRUE(runningRequest.has_value());

    // A rule edit is refused: the draft stays, the status line says why.
    auto edited = draftBefore;
    edited.insertText = "-y";
    workspace().setRuleDraft(edited);
    EXPECT_EQ(workspace().ruleDraft(), draftBefore);
    EXPECT_EQ(workspace().operationStatus().message, "当前正在处理，请稍候");
    // A feature switch is refused.
    workspace().setSelectedFeature(WorkspaceFeature::folderRename);
    EXPECT_EQ(workspace().selectedFeature(), WorkspaceFeature::fileRename);
    EXPECT_EQ(workspace().operationStatus().message, "当前正在处理，无法切换功能");
    // A hand-over of more items waits for the batch.
    bool imported = false;
    workspace().imports().addURLsWithProgress({(root / "later" / "late.txt").string()}, [&] { imported = true; });
    harness.workbench.main->runAll();
    EXPECT_FALSE(imported);
    EXPECT_EQ(workspace().rows().size(), 20u);
    EXPECT_EQ(workspace().results().runningBatchRequestID(), runningRequest);

    gate->release();
    ASSERT_TRUE(harness.driveUntil([&] { return endedSince(from) && imported && !workspace().isBusy(); }));
    harness.workbench.main->runAll();

    // The batch's result landed on its rows; the held item came in afterwards.
    EXPECT_NE(std::find(phases.begin() + static_cast<std::ptrdiff_t>(from), phases.end(), Phase::succeeded), phases.end());
    EXPECT_EQ(workspace().operationStatus().message, "已添加 1 项");
    Names expected;
    for (int index = 0; index < 20; ++index) expected.insert("f" + std::to_string(index) + "-x.txt");
    EXPECT_EQ(namesIn(folder), expected);
    ASSERT_EQ(workspace().rows().size(), 21u);
    for (std::size_t index = 0; index < 20; ++index) {
        const auto& row = workspace().rows()[index];
        EXPECT_EQ(row.status.kind, RowCase::succeeded) << row.sourceURL();
        EXPECT_EQ(fs::path(row.sourceURL()).parent_path(), folder);
        EXPECT_TRUE(row.originalName.ends_with("-x.txt")) << row.originalName;
        EXPECT_TRUE(fs::is_regular_file(row.sourceURL())) << row.sourceURL();
    }
    EXPECT_EQ(plain(workspace().rows()[20].sourceURL()), (root / "later" / "late.txt").string());
    EXPECT_EQ(readFile(root / "later" / "late.txt"), "L");
    EXPECT_EQ(workspace().ruleDraft(), draftBefore);
    EXPECT_FALSE(workspace().results().runningBatchRequestID().has_value());
    EXPECT_FALSE(operations().integrationError().has_value());
}

} // namespace
} // namespace LQBatchRename::Testing
