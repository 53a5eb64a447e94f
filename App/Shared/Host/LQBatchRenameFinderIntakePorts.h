#pragma once

#include "App/Shared/Host/LQBatchRenameFinderIntake.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderAuthorization.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"

#include <functional>
#include <memory>

class QWidget;

namespace LQBatchRename {

class AppSettingsViewModel;
class MainExecutor;
class MainWorkspaceViewModel;

// The file-manager intake's ports over the application's own objects.

// The workspace view model: a feature is opened as from the home screen; the idle callback
// follows the view model's published changes and runs on the main executor, on the turn after a
// change, outside the view model's notification.
class MainWorkspaceFinderIntakeWorkbench final : public FinderIntakeWorkbench {
public:
    MainWorkspaceFinderIntakeWorkbench(MainWorkspaceViewModel& workspace, MainExecutor& mainExecutor);
    ~MainWorkspaceFinderIntakeWorkbench() override;

    WorkspaceFeature selectedFeature() const override;
    void switchFeature(WorkspaceFeature feature) override;
    void clear() override;
    void addURLsWithProgress(std::vector<std::string> paths, std::function<void()> completion) override;
    bool isBusy() const override;
    void notifyWhenIdle(std::function<void()> idle) override;

private:
    MainWorkspaceViewModel& m_workspace;
    MainExecutor& m_mainExecutor;
    std::function<void()> m_idle;
    bool m_checkPosted = false;
    WorkspaceObservationToken m_observation;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

class AppSettingsFinderIntakeSettings final : public FinderIntakeSettings {
public:
    explicit AppSettingsFinderIntakeSettings(AppSettingsViewModel& settings) : m_settings(settings) {}
    void presentWithReloadedGrants() override;

private:
    AppSettingsViewModel& m_settings;
};

// The user's access to items, as access(2) answers with the process's real identity.
class PosixFinderItemAccess final : public FinderItemAccessChecking {
public:
    bool exists(const std::string& path) const override;
    bool isReadable(const std::string& path) const override;
    bool isWritable(const std::string& path) const override;
    std::optional<bool> isDirectory(const std::string& path) const override;
    // statx's immutable and append-only attributes.
    bool isLocked(const std::string& path) const override;
};

// What the application's intake is made of. The view models, the bundle and the hand-over files'
// objects must outlive the intake.
struct LQBatchRenameFinderIntakeComponents {
    const Infrastructure::BundleInformation& mainBundle;
    MainWorkspaceViewModel& workspace;
    AppSettingsViewModel& settings;
    std::shared_ptr<MainExecutor> mainExecutor;
    // The delegate's own facade (the log receiver with its success sampler).
    BatchRenameCore::RenameDiagnosticsV1 diagnostics;
    // The delegate's presentFinderCommandWindow().
    std::function<void()> presentMainWindow;
    // The window the panel and the alert open on (the delegate's home window; null before it exists).
    std::function<QWidget*()> mainWindow;
    // Where the hand-overs are read (the app group's containers, the file calls, the clock).
    LQBatchRenameFinderHandoffFileManager handoffFiles;
    // Where the grants the user gives are stored (by default the app group's suite).
    LQBatchRenameFinderAuthorizationEnvironment authorizationEnvironment{};
};

// The intake over the application's ports (the workspace and settings view models, the hand-over
// store, the stored grants in the app group, access(2), the Qt panel and alert), owning them. The
// app group is the one the bundle configures (none: no hand-over is read).
std::shared_ptr<LQBatchRenameFinderIntake> makeLQBatchRenameFinderIntake(LQBatchRenameFinderIntakeComponents components);

} // namespace LQBatchRename
