#pragma once

#include "App/Shared/Composition/LQBatchRenameCloseConfirmationState.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {
class UtilityAlertPresenting;
class UtilityAppCoordinator;
} // namespace Utility

namespace LQBatchRename {

struct AppDiagnosticsPolicy;
class Clock;
class MainExecutor;
class MainWorkspaceViewModel;
class WorkspaceFileManagerRevealing;
class AppOperationWorkspaceViewModel;
class RelaunchRecoveryViewModel;
class AppSettingsViewModel;
class AppShellSurfaceRegistry;
class AppUserMessageCenter;
class AppAccountCenter;
class AppWebSurfaceCenter;
class AppUpdateCenter;
class AppDiagnosticsCenter;
class ProductDocumentOutputStoreV1;
class ExtractionViewModelV1;
class ProductEntrypointRuntimeV1;

namespace Infrastructure {
class KeyValueStoring;
class NotificationBroadcasting;
} // namespace Infrastructure

// The edition being built; this program always builds the direct one.
enum class AppDistributionChannelV1 { dmg, appStore };

// "DMG" or "App Store".
std::string_view rawValue(AppDistributionChannelV1 channel);
// Exactly those two strings; anything else is nothing.
std::optional<AppDistributionChannelV1> appDistributionChannel(std::string_view rawValue);

// What the composition is built on. Only the executor is required; tests point the folders and
// the defaults at a temporary place (the other files it reaches, the app group's suite and the
// file-manager integration, follow $XDG_CONFIG_HOME, $XDG_DATA_HOME and $HOME).
struct AppRuntimeCompositionEnvironment {
    std::shared_ptr<MainExecutor> mainExecutor;
    // The application's data and state folders; empty: the standard ones under the XDG homes.
    std::string dataDirectory;
    std::string stateDirectory;
    // The standard user defaults; null: this user's defaults file, through a store of the
    // composition's own that tells the user (through `alerts`) when unreadable settings were set
    // aside.
    std::shared_ptr<Infrastructure::KeyValueStoring> standardDefaults;
    // Where the composition's own defaults store tells a reset; null: the desktop's alerts.
    std::shared_ptr<Utility::UtilityAlertPresenting> alerts;
    // Null: the system clock.
    std::shared_ptr<const Clock> clock;
    // The process's notifications; null: a new in-process broadcaster.
    std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications;
    // The file manager the workbench shows exported documents in; null: the desktop's (D-Bus).
    std::shared_ptr<WorkspaceFileManagerRevealing> fileManager;
};

// The one object that builds and owns the application's own services and view models. The
// constructor only wires objects together (reading no more than the settings, the consent and the
// configuration it is built from); nothing runs until start(). Every
// member is made once and never replaced; members hold no reference back to the composition.
// Main executor only.
class AppRuntimeCompositionV1 {
public:
    // `coordinator` may be null: telemetry then fails closed and the operation view model has no
    // behaviour-log sink.
    AppRuntimeCompositionV1(AppDistributionChannelV1 channel, std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                            AppRuntimeCompositionEnvironment environment);
    ~AppRuntimeCompositionV1();
    AppRuntimeCompositionV1(const AppRuntimeCompositionV1&) = delete;
    AppRuntimeCompositionV1& operator=(const AppRuntimeCompositionV1&) = delete;

    // The start-up work, once: registers the file-manager services entry, starts the look at what
    // earlier runs left unfinished (its findings go to recovery()), restores the login session and records the launch event; later calls (even while the first one runs) do nothing
    // but call `completion`. `completion` runs on the main executor, never inside start(), when the
    // start-up work is through.
    void start(std::function<void()> completion = {});
    bool didStart() const;

    // What bringing the application to the front does when a file-manager selection arrives (the
    // host raises its main window); nothing until set. Replaces an earlier one.
    void setMainWindowActivation(std::function<void()> activate);

    // The telemetry policy of an edition: the shell configuration's logs address as destination,
    // capacity 100, retention 7 days.
    static AppDiagnosticsPolicy diagnosticsPolicy(AppDistributionChannelV1 channel);

    AppDistributionChannelV1 channel() const;
    const std::shared_ptr<AppOperationWorkspaceViewModel>& operation() const;
    // The workbench's view model, also reached through operation().
    MainWorkspaceViewModel& workspace() const;
    const std::shared_ptr<AppSettingsViewModel>& settings() const;
    // The notice of batches an earlier run left unfinished.
    const std::shared_ptr<RelaunchRecoveryViewModel>& recovery() const;
    // The one store of the standard user defaults every part of the composition reads and writes
    // (the environment's, or the composition's own); whatever else the program builds over that
    // file takes this store, so that a reset is noticed and told once.
    const std::shared_ptr<Infrastructure::KeyValueStoring>& standardDefaults() const;
    const std::shared_ptr<AppShellSurfaceRegistry>& surfaces() const;
    const std::shared_ptr<AppUserMessageCenter>& messages() const;
    const std::shared_ptr<LQBatchRenameCloseConfirmationState>& closeConfirmation() const;
    const std::shared_ptr<AppAccountCenter>& account() const;
    const std::shared_ptr<AppWebSurfaceCenter>& web() const;
    const std::shared_ptr<AppUpdateCenter>& updates() const;
    const std::shared_ptr<AppDiagnosticsCenter>& diagnostics() const;
    const std::shared_ptr<ProductDocumentOutputStoreV1>& documentOutputStore() const;
    const std::shared_ptr<ExtractionViewModelV1>& fileExtraction() const;
    const std::shared_ptr<ExtractionViewModelV1>& folderExtraction() const;
    const std::shared_ptr<ProductEntrypointRuntimeV1>& entrypoints() const;

private:
    struct Members;
    std::unique_ptr<Members> m;
};

} // namespace LQBatchRename
