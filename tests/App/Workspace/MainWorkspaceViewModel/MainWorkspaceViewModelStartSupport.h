#pragma once

// What the start and folder-grant tests share: a view model whose diagnostic events are recorded,
// real files to list (retained as a picked item is), plan bindings, and a record of every status
// message the view model publishes.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "MainWorkspaceViewModelHarness.h"

#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "support/RecordingLogSink.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

using BatchRenameCore::RenameDiagnosticEventV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using Phase = WorkspaceOperationPhase::Case;

struct StartFixtureOptions {
    bool requiresSourceParentAuthorization = false;
    // A folder under the scratch folder (made here), given as the user's personal folder.
    std::optional<std::string> personalDirectory = std::nullopt;
    bool persistsFolderGrants = false;
    // The workers' threads (the system's when none are given).
    std::shared_ptr<BatchRenameCore::WorkerThreadStarting> workerThreads = nullptr;
    // The main thread's time for one slice of a long list's result or undo.
    std::optional<std::chrono::microseconds> sliceBudget = std::nullopt;
};

class StartFixture {
public:
    using Options = StartFixtureOptions;

    explicit StartFixture(Options options = {}) {
        std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> store;
        if (options.persistsFolderGrants) {
            grantStore = std::make_shared<Infrastructure::UserDefaultsWorkspaceDirectoryAuthorizationStore>(harness.defaults);
            store = grantStore;
        }
        std::optional<std::string> personal;
        if (options.personalDirectory) personal = makeFolder(*options.personalDirectory);
        auto environment = harness.environment();
        if (options.workerThreads) environment.workerThreads = options.workerThreads;
        if (options.sliceBudget) environment.sliceBudget = *options.sliceBudget;
        viewModel = std::make_unique<MainWorkspaceViewModel>(
            BatchRenameCore::RulePipelineProcessor(), harness.recordingActions(), BatchRenameCore::RenameDiagnosticsV1(receiver),
            options.requiresSourceParentAuthorization, store, personal, std::move(environment));
        statusToken = viewModel->observe([this](const WorkspacePropertyChange& change) {
            if (change.property == WorkspacePublishedProperty::operationStatus &&
                change.phase == WorkspaceChangePhase::didChange) {
                statusMessages.push_back(viewModel->operationStatus().message);
            }
        });
    }

    // A file at `relative` under the scratch folder, with its folders; answers its path.
    std::string makeFile(const std::string& relative) {
        const auto path = std::filesystem::path(harness.scratch.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    std::string makeFolder(const std::string& relative) {
        const auto path = std::filesystem::path(harness.scratch.path()) / relative;
        std::filesystem::create_directories(path);
        return path.string();
    }
    std::string path(const std::string& relative) const { return harness.scratch.path() + "/" + relative; }

    // Lists real files (made when missing) as the picked items of the open feature, each kept
    // reachable the way an import keeps it; row i is "r<i>".
    void listFiles(const std::vector<std::string>& relatives) {
        std::vector<WorkspaceFileRow> rows;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < relatives.size(); ++i) {
            const std::string file = makeFile(relatives[i]);
            paths.push_back(file);
            rows.emplace_back("r" + std::to_string(i), WorkspaceFileImportMetadata{file});
        }
        viewModel->importedAccess().retain(paths);
        viewModel->setRows(std::move(rows));
    }

    // Binds a previewed plan at `revision` (the view model's own when none is given), with the
    // list ready to execute.
    void bindReadyPlan(std::optional<std::int64_t> revision = std::nullopt) {
        viewModel->preview().setActivePlan(WorkspacePlanBinding(request(), plan(), revision.value_or(viewModel->sourceRevision())));
        auto status = viewModel->operationStatus();
        status.phase = WorkspaceOperationPhase::of(Phase::previewReady);
        viewModel->setOperationStatus(status);
        auto rows = viewModel->rows();
        for (auto& row : rows) row.status = WorkspaceRowStatus::previewReady();
        viewModel->setRows(std::move(rows));
    }

    void setPhase(Phase phase) {
        auto status = viewModel->operationStatus();
        status.phase = WorkspaceOperationPhase::of(phase);
        viewModel->setOperationStatus(status);
    }

    static BatchRenameCore::UUID requestID() { return *BatchRenameCore::UUID::parse("11111111-1111-4111-8111-111111111111"); }
    static BatchRenameCore::DigestV1 planDigest() { return BatchRenameCore::DigestV1(std::string(64, 'c')); }
    static BatchRenameCore::OperationRequestV1 request() {
        return BatchRenameCore::OperationRequestV1(requestID(), BatchRenameCore::OperationEntrypointV1::gui, "create", {},
                                                   BatchRenameCore::OperationModeV1::preview, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt,
                                                   BatchRenameCore::DigestV1(std::string(64, 'a')));
    }
    static BatchRenameCore::BatchPlanV1 plan() {
        return BatchRenameCore::BatchPlanV1(requestID(), BatchRenameCore::DigestV1(std::string(64, 'a')), planDigest(), {});
    }

    std::vector<RenameDiagnosticEventV1> events() const { return receiver->snapshot(); }
    // The stages and outcomes of the events, in order.
    std::vector<std::pair<RenameDiagnosticStageV1, RenameDiagnosticOutcomeV1>> eventKinds() const {
        std::vector<std::pair<RenameDiagnosticStageV1, RenameDiagnosticOutcomeV1>> kinds;
        for (const auto& event : events()) kinds.emplace_back(event.stage(), event.outcome().value());
        return kinds;
    }
    // The message of the notice toast showing, or nothing.
    std::optional<std::string> notice() const {
        const auto& toast = viewModel->notices().successToast();
        if (!toast || toast->lines().size() != 1 || toast->lines()[0].symbol != "🚫") return std::nullopt;
        return toast->lines()[0].message;
    }

    Fakes::ScopedRecordingLog log;
    MainWorkspaceViewModelHarness harness;
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    std::shared_ptr<Infrastructure::UserDefaultsWorkspaceDirectoryAuthorizationStore> grantStore;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::vector<std::string> statusMessages;
    WorkspaceObservationToken statusToken;
};

} // namespace LQBatchRename::Testing
