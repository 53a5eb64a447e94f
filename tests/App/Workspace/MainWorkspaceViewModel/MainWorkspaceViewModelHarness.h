#pragma once

// The workbench's view model over test ports: a manual main executor with virtual time and a fake
// clock, a scratch folder holding the defaults file, the process's notifications, a random source
// the test can script, and a recording action table. Construct, then drive the executor.

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceFileFactsReading.h"
#include "App/Workspace/WorkspaceFolderWalk.h"
#include "App/Workspace/WorkspaceRandomSource.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <deque>
#include <functional>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

// Draws from a script when one is given, else counts up from 0.
class ScriptedRandomSource final : public WorkspaceRandomSource {
public:
    std::uint64_t nextUInt64() override {
        if (!script.empty()) {
            const auto value = script.front();
            script.pop_front();
            return value;
        }
        return counter++;
    }
    std::deque<std::uint64_t> script;
    std::uint64_t counter = 0;
};

// What went out through the action table.
struct RecordedActions {
    std::vector<WorkspacePreviewIntent> previews;
    std::function<void(const WorkspacePreviewIntent&)> onPreview; // called as each preview is asked for
    std::vector<WorkspaceExecutionIntent> executions;
    std::vector<std::string> authorizedDirectories;
    std::vector<std::string> authorizedProcessingDestinations;
    int extractionExports = 0;
};

class MainWorkspaceViewModelHarness {
public:
    MainWorkspaceViewModelHarness() : main(std::make_shared<Fakes::ManualMainExecutor>(*clock)) {}

    // The environment the view model gets; change fields before make().
    MainWorkspaceViewModelEnvironment environment() {
        MainWorkspaceViewModelEnvironment environment;
        environment.mainExecutor = main;
        environment.clock = clock;
        environment.userDefaults = defaults;
        environment.notifications = notifications;
        environment.workerThreads = BatchRenameCore::systemWorkerThreadStarting();
        environment.folderReader = std::shared_ptr<WorkspaceFolderReading>(&LinuxWorkspaceFolderReader::shared(),
                                                                           [](WorkspaceFolderReading*) {});
        environment.fileSystem = std::shared_ptr<Infrastructure::FileSystemCalling>(
            &Infrastructure::LinuxFileSystemCalls::shared(), [](Infrastructure::FileSystemCalling*) {});
        environment.fileFacts = std::shared_ptr<const WorkspaceFileFactsReading>(
            &LinuxWorkspaceFileFactsReader::shared(), [](const WorkspaceFileFactsReading*) {});
        environment.random = random;
        environment.desktopDirectory = [this] { return desktop; };
        return environment;
    }

    // An action table that records what it is given and grants every folder "grant:" + path.
    WorkspaceActionRouter recordingActions() {
        WorkspaceActionRouter router;
        auto recorded = actions;
        router.requestPreview = [recorded](const WorkspacePreviewIntent& intent) {
            recorded->previews.push_back(intent);
            if (recorded->onPreview) recorded->onPreview(intent);
        };
        router.execute = [recorded](const WorkspaceExecutionIntent& intent) { recorded->executions.push_back(intent); };
        router.exportExtraction = [recorded] { ++recorded->extractionExports; };
        router.authorizeDirectory = [recorded](const std::string& folder) -> std::optional<std::string> {
            recorded->authorizedDirectories.push_back(folder);
            return "grant:" + folder;
        };
        router.authorizeProcessingDestination = [recorded](const std::string& folder) -> std::optional<std::string> {
            recorded->authorizedProcessingDestinations.push_back(folder);
            return "destination:" + folder;
        };
        router.resolveProcessingDestination = [](const std::string& grantID) -> std::optional<std::string> {
            if (grantID.rfind("destination:", 0) == 0) return grantID.substr(12);
            return std::nullopt;
        };
        return router;
    }

    std::unique_ptr<MainWorkspaceViewModel> make(bool requiresSourceParentAuthorization = false,
                                                 std::optional<std::string> personalDirectory = std::nullopt) {
        return std::make_unique<MainWorkspaceViewModel>(BatchRenameCore::RulePipelineProcessor(), recordingActions(),
                                                        BatchRenameCore::RenameDiagnosticsV1::disabled(),
                                                        requiresSourceParentAuthorization, nullptr,
                                                        std::move(personalDirectory), environment());
    }

    TestSupport::TemporaryFolder scratch;
    std::shared_ptr<Fakes::FakeClock> clock = std::make_shared<Fakes::FakeClock>();
    std::shared_ptr<Fakes::ManualMainExecutor> main;
    std::shared_ptr<Infrastructure::UserDefaultsFileStore> defaults =
        std::make_shared<Infrastructure::UserDefaultsFileStore>(scratch.path() + "/config/defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    std::shared_ptr<Infrastructure::InProcessNotificationBroadcaster> notifications =
        std::make_shared<Infrastructure::InProcessNotificationBroadcaster>();
    std::shared_ptr<ScriptedRandomSource> random = std::make_shared<ScriptedRandomSource>();
    std::shared_ptr<RecordedActions> actions = std::make_shared<RecordedActions>();
    std::optional<std::string> desktop;
};

// Records every change the view model publishes.
class PublishedChangeRecorder {
public:
    explicit PublishedChangeRecorder(MainWorkspaceViewModel& viewModel)
        : m_token(viewModel.observe([this](const WorkspacePropertyChange& change) { changes.push_back(change); })) {}

    // The properties that changed (their didChange notices), in order.
    std::vector<WorkspacePublishedProperty> changedProperties() const {
        std::vector<WorkspacePublishedProperty> properties;
        for (const auto& change : changes) {
            if (change.phase == WorkspaceChangePhase::didChange) properties.push_back(change.property);
        }
        return properties;
    }
    bool changed(WorkspacePublishedProperty property) const {
        for (const auto& change : changes) {
            if (change.property == property) return true;
        }
        return false;
    }
    std::vector<WorkspacePropertyChange> changes;

private:
    WorkspaceObservationToken m_token;
};

// Runs the main executor until `done` holds; the workers and the walk run on their own threads,
// so the queue may be empty for a moment before their results arrive. The deadline only stops a
// hang: it is generous, because a batch of thousands of files under ThreadSanitizer on a small,
// busy machine takes tens of seconds to plan.
inline bool driveUntil(MainWorkspaceViewModelHarness& harness, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (std::chrono::steady_clock::now() < deadline) {
        harness.main->runAll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// driveUntil one main-executor task at a time, for a state that holds only between two turns.
inline bool turnUntil(MainWorkspaceViewModelHarness& harness, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!harness.main->runOne()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace LQBatchRename::Testing
