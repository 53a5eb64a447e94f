#pragma once

// The operation view model over the workbench's test harness: either a scripted runtime (each call
// answered by a function the test sets, every call recorded) or the real operation composition
// with its journals in a scratch folder. Construct, then drive the manual main executor; runtime
// calls run on threads of their own, so wait with driveUntil().

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/Operation/RelaunchRecoveryInspectingV1.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

// A runtime whose answers the test scripts. Unscripted calls throw runtimeNotConfigured (cancel
// answers false). Thread-safe: calls arrive on worker threads.
class ScriptedOperationRuntime final : public AppOperationRuntimeV1 {
public:
    using UUID = BatchRenameCore::UUID;

    std::function<AppOperationPreviewProjectionV1(const AppOperationPreviewCommandV1&)> onPreview;
    std::function<BatchRenameCore::ResultEnvelopeV1(const UUID&, const BatchRenameCore::DigestV1&, ProgressCallback)>
        onExecute;
    std::function<bool(const UUID&)> onCancel;
    std::function<BatchRenameCore::ResultEnvelopeV1(const UUID&)> onUndo;
    std::function<AppOperationPreviewProjectionV1(const UUID&)> onRedo;

    AppOperationPreviewProjectionV1 preview(const AppOperationPreviewCommandV1& command) override {
        record([&] { previews.push_back(command); });
        if (!onPreview) throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
        return onPreview(command);
    }
    BatchRenameCore::ResultEnvelopeV1 execute(const UUID& requestID, const BatchRenameCore::DigestV1& planDigest,
                                              ProgressCallback onProgress) override {
        record([&] { executions.push_back(requestID); });
        if (!onExecute) throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
        return onExecute(requestID, planDigest, std::move(onProgress));
    }
    bool cancel(const UUID& requestID) override {
        record([&] { cancellations.push_back(requestID); });
        return onCancel ? onCancel(requestID) : false;
    }
    AppOperationPreviewProjectionV1 retryFailed(const UUID&) override {
        throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
    }
    BatchRenameCore::ResultEnvelopeV1 undo(const UUID& requestID) override {
        record([&] { undos.push_back(requestID); });
        if (!onUndo) throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
        return onUndo(requestID);
    }
    AppOperationPreviewProjectionV1 redo(const UUID& requestID) override {
        record([&] { redos.push_back(requestID); });
        if (!onRedo) throw AppOperationRuntimeErrorV1::runtimeNotConfigured();
        return onRedo(requestID);
    }

    // Read after the calls have come back (driveUntil), or under `mutex`.
    std::mutex mutex;
    std::vector<AppOperationPreviewCommandV1> previews;
    std::vector<UUID> executions;
    std::vector<UUID> cancellations;
    std::vector<UUID> undos;
    std::vector<UUID> redos;

private:
    template <class F>
    void record(F f) {
        std::lock_guard lock(mutex);
        f();
    }
};

// An inspector that answers what the test sets.
class ScriptedRelaunchInspector final : public AppOperationRelaunchRecoveryInspectingV1 {
public:
    AppOperationRelaunchRecoveryStateV1 inspectAtLaunch() override { return state; }
    AppOperationRelaunchRecoveryStateV1 state = AppOperationRelaunchRecoveryStateV1::noPendingJournal();
};

class AppOperationWorkspaceViewModelHarness {
public:
    AppOperationWorkspaceViewModelHarness() { workspace = workbench.make(); }

    // The operation view model over the scripted runtime.
    AppOperationWorkspaceViewModel& makeScripted() {
        runtime = scripted;
        inspector = scriptedInspector;
        return makeOperations();
    }

    // The operation view model over the real composition: journals under the scratch folder,
    // progress on the manual main executor, diagnostics recorded.
    AppOperationWorkspaceViewModel& makeReal() {
        AppOperationCompositionOptionsV1 options;
        options.dataDirectory = workbench.scratch.path() + "/data";
        std::filesystem::create_directories(options.dataDirectory + "/" +
                                            AppOperationCompositionV1::journalFolderName);
        std::filesystem::create_directories(options.dataDirectory + "/" +
                                            AppOperationCompositionV1::evidenceFolderName);
        options.mainExecutor = workbench.main;
        options.destinationGrantStore = destinationGrants;
        composition.emplace(AppOperationCompositionV1::make(options));
        runtime = composition->runtime();
        inspector = composition->relaunchRecoveryInspector();
        return makeOperations();
    }

    AppOperationWorkspaceViewModelEnvironment environment() {
        AppOperationWorkspaceViewModelEnvironment environment;
        environment.mainExecutor = workbench.main;
        environment.workerThreads = BatchRenameCore::systemWorkerThreadStarting();
        environment.userDefaults = workbench.defaults;
        environment.clock = workbench.clock;
        environment.returnFreedMemory = returnFreedMemory;
        if (failureSummary) environment.failureSummary = failureSummary;
        return environment;
    }

    // Runs the main executor until `done` holds (runtime calls answer from their own threads).
    bool driveUntil(const std::function<bool()>& done) { return Testing::driveUntil(workbench, done); }

    MainWorkspaceViewModelHarness workbench;
    std::unique_ptr<MainWorkspaceViewModel> workspace;
    std::shared_ptr<ScriptedOperationRuntime> scripted = std::make_shared<ScriptedOperationRuntime>();
    std::shared_ptr<ScriptedRelaunchInspector> scriptedInspector = std::make_shared<ScriptedRelaunchInspector>();
    std::optional<AppOperationCompositionV1> composition;
    std::shared_ptr<AppOperationRuntimeV1> runtime;
    std::shared_ptr<AppOperationRelaunchRecoveryInspectingV1> inspector;
    std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants =
        std::make_shared<Infrastructure::InMemoryProcessingDestinationGrantStoreV1>();
    std::vector<Utility::UtilityClientActionLogEvent> sentClientActionLogs;
    // What the operation view model calls to give freed memory back (nothing when empty).
    std::function<void()> returnFreedMemory;
    // How the operation view model counts a batch's failures (the real count when empty).
    decltype(AppOperationWorkspaceViewModelEnvironment::failureSummary) failureSummary;
    std::unique_ptr<AppOperationWorkspaceViewModel> operations;

private:
    AppOperationWorkspaceViewModel& makeOperations() {
        operations = std::make_unique<AppOperationWorkspaceViewModel>(
            *workspace, runtime, inspector, BatchRenameCore::RenameDiagnosticsV1::disabled(),
            ExtractionOperationDiagnosticsV1([](const ExtractionOperationEventV1&) {}),
            [this](const Utility::UtilityClientActionLogEvent& event) { sentClientActionLogs.push_back(event); },
            destinationGrants, environment());
        return *operations;
    }
};

// Builds the harness's operation view model again over `runtime` (the scripted one when null),
// reporting its diagnostic events to `receiver`. Call after makeScripted() or makeReal().
inline AppOperationWorkspaceViewModel& remakeOperationsRecording(
    AppOperationWorkspaceViewModelHarness& harness, std::shared_ptr<BatchRenameCore::RenameDiagnosticReceivingV1> receiver,
    std::shared_ptr<AppOperationRuntimeV1> runtime = nullptr) {
    if (runtime) harness.runtime = std::move(runtime);
    harness.operations.reset();
    harness.operations = std::make_unique<AppOperationWorkspaceViewModel>(
        *harness.workspace, harness.runtime, harness.inspector, BatchRenameCore::RenameDiagnosticsV1(std::move(receiver)),
        ExtractionOperationDiagnosticsV1([](const ExtractionOperationEventV1&) {}),
        [&harness](const Utility::UtilityClientActionLogEvent& event) { harness.sentClientActionLogs.push_back(event); },
        harness.destinationGrants, harness.environment());
    return *harness.operations;
}

} // namespace LQBatchRename::Testing
