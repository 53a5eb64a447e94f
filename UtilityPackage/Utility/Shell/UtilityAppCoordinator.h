#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/App/UtilityApplicationTerminationRequest.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityServiceGraph.h"
#include "UtilityPackage/Utility/Startup/InitClient.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"
#include "UtilityPackage/Utility/Windows/WindowManager.h"
#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BatchRenameCore {
class RandomNumberSource;
}
namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
class KeyValueStoring;
}

namespace Utility {

class ApplicationMenuController;
class MsgBox;
class StartupConfigStore;
class TrayManager;
class UtilityBrowser;
class UtilityClientService;
class UtilityRuntimeState;
class UtilityStatusBar;
class UtilityUpdateService;
class UtilityUpdateState;

// The platform the shell runs on: the desktop's ports the views fill, the client service, the
// application-wide menu controller and notification centre, and the main executor and clock. The
// required members must be set; the optional ones (null or empty) take the defaults named beside
// them. The executor, the clock, the defaults store and the random source must outlive the
// coordinator and every action table it handed out.
struct UtilityAppCoordinatorEnvironment {
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    const LQBatchRename::Clock* clock = nullptr;
    // Required: the application's windows, its alerts, its presence and end, and the status area.
    std::shared_ptr<UtilityWindowProviding> windows;
    std::shared_ptr<UtilityAlertPresenting> alerts;
    std::shared_ptr<UtilityApplicationControlling> application;
    std::shared_ptr<UtilityStatusBar> statusBar;
    // Optional: the desktop request being answered when a quit arrives (null: there is none).
    std::shared_ptr<UtilityApplicationEventReading> applicationEvents;
    // Required: the client service, the application menu, alerts with the logo, the browser and the
    // notification centre the shell commands are posted to.
    std::shared_ptr<UtilityClientService> clientService;
    std::shared_ptr<ApplicationMenuController> menuController;
    std::shared_ptr<MsgBox> msgBox;
    std::shared_ptr<UtilityBrowser> browser;
    std::shared_ptr<LQBatchRename::Infrastructure::NotificationBroadcasting> notificationCenter;
    // Required: the launch client's generated-machine-identifier store and random source, and the
    // file-system calls the start-up store and the launch client's defaults read the disk through.
    LQBatchRename::Infrastructure::KeyValueStoring* defaults = nullptr;
    BatchRenameCore::RandomNumberSource* random = nullptr;
    LQBatchRename::Infrastructure::FileSystemCalling* files = nullptr;
    // Optional: the start-up store (null: made from the configuration's storage settings).
    std::shared_ptr<StartupConfigStore> startupConfigStore;
    // Optional: the launch client's providers (absent: the facts of this computer).
    std::optional<InitClient::SystemInfoProvider> systemInfoProvider;
    std::optional<InitClient::PackageNameProvider> packageNameProvider;
    std::optional<InitClient::InstalledPackageNameProvider> installedPackageNameProvider;
    // Optional: runs blocking work off the main thread (empty: a thread per piece of work).
    std::function<void(std::function<void()>)> backgroundRunner;
    // Whether the user consents to behaviour logs and the launch's system data leaving the
    // machine; asked at every send (empty: they never leave).
    std::function<bool()> usageDataConsent;
};

// The host's one entry into the shell. Construction checks the configuration, makes the runtime
// and update states and the service graph with every shell service (the window manager, the tray,
// the launch client, the update service), fills the base action table and the shell context, and
// hands both to the tray and the application menu; nothing starts until start(). Every operation
// after that forwards to the service graph, the window manager or the tray.
//
// The base action table holds the services weakly: once the coordinator is gone its slots do
// nothing (the update check answers `failed` with "Coordinator is unavailable.", the cancel request
// false, the other asynchronous slots complete with nothing done), except opening addresses in the
// browser and posting the shell commands, which never need the services.
//
// Main-executor only. Asynchronous operations call their completion on the main executor, never
// inline.
class UtilityAppCoordinator {
public:
    using Completion = std::function<void()>;
    using CheckCompletion = std::function<void(UtilityUpdateCheckResult)>;
    // Null when the event was sent (or not meant to be); otherwise the uploader's error, unchanged.
    using ThrowingCompletion = std::function<void(std::exception_ptr)>;
    // Receives the proceed function; calling it (on the main executor) exits without asking again.
    using ExitConfirmationHandler = WindowManager::ExitConfirmationHandler;

    // The answer of the base table's update check once the services are gone.
    static constexpr std::string_view unavailableMessage = "Coordinator is unavailable.";
    // The browser's source tag of the base table's openExternalURL.
    static constexpr std::string_view openExternalURLSource = "coordinator.openExternalURL";

    // Each form throws the validator's UtilityConfigurationValidationError, unchanged, for a
    // configuration that does not validate; nothing is made then. The tray presents the system
    // menu with the given host entries (none by default) or the given presentation; without an
    // update service the graph makes its own from the configuration.
    UtilityAppCoordinator(UtilityConfiguration configuration, UtilityAppCoordinatorEnvironment environment);
    UtilityAppCoordinator(UtilityConfiguration configuration, std::vector<UtilityTrayMenuItem> trayMenuItems,
                          UtilityAppCoordinatorEnvironment environment);
    UtilityAppCoordinator(UtilityConfiguration configuration, UtilityTrayPresentation trayPresentation,
                          UtilityAppCoordinatorEnvironment environment);
    UtilityAppCoordinator(UtilityConfiguration configuration, std::shared_ptr<UtilityUpdateService> updateService,
                          UtilityAppCoordinatorEnvironment environment);
    UtilityAppCoordinator(UtilityConfiguration configuration, std::shared_ptr<UtilityUpdateService> updateService,
                          std::vector<UtilityTrayMenuItem> trayMenuItems, UtilityAppCoordinatorEnvironment environment);
    UtilityAppCoordinator(UtilityConfiguration configuration, std::shared_ptr<UtilityUpdateService> updateService,
                          UtilityTrayPresentation trayPresentation, UtilityAppCoordinatorEnvironment environment);
    ~UtilityAppCoordinator();

    UtilityAppCoordinator(const UtilityAppCoordinator&) = delete;
    UtilityAppCoordinator& operator=(const UtilityAppCoordinator&) = delete;

    // "V" and the marketing version, then " (build)" when the build number is present and not empty.
    static std::string versionText(const UtilityConfiguration& configuration);

    UtilityServiceGraph& serviceGraph();
    WindowManager& windowManager();
    TrayManager& trayManager();
    UtilityRuntimeStateReadable& runtimeState() const;
    UtilityUpdateStateReadable& updateState() const;
    // A copy of the context made at construction, carrying the base action table.
    UtilityShellContext shellContext() const;

    // Starts the shell in the foreground, or as `presentation` says; the graph starts only once, so
    // later calls (from either form) start nothing and complete on a later turn. `completion` runs
    // when the start order is through.
    void start(Completion completion = {});
    void start(UtilityStartupPresentation presentation, Completion completion = {});

    // Before the start: keeps the home window hidden while a launch window is due. After the start
    // nothing.
    void prepareForInitialWindowPresentation();
    // The host's main window becomes the home window, replacing any earlier one, and is configured.
    void registerHomeWindow(std::shared_ptr<UtilityShellWindow> window);
    // Reinstalls the application menu with the table the graph holds; nothing without one.
    void refreshApplicationMenu();
    void setApplicationExitConfirmationHandler(ExitConfirmationHandler handler);

    // The reply to a quit request from the desktop: terminateNow while the shell exits, for the
    // settings' privacy pane, or while the direct edition installs; otherwise the home window opens,
    // the exit command is posted and the quit is cancelled (it becomes the shell's exit flow). Linux
    // desktops send no such request event, so the privacy-pane rule never applies there.
    UtilityTerminateReply handleApplicationTerminationRequest();
    // The exit flow with its quit confirmation, or without it.
    void exitApplication();
    void exitApplication(bool suppressingConfirmation);

    // Records the toast text with the window manager; the root shell view draws toasts.
    void showToast(const std::string& message);
    // Forwards a behaviour-log event; a failure is dropped.
    void sendClientActionLog(const UtilityClientActionLogEvent& event, Completion completion = {});
    // Forwards a behaviour-log event; `completion` receives the upload's failure, unchanged.
    void sendClientActionLogThrowing(const UtilityClientActionLogEvent& event, ThrowingCompletion completion);
    void checkForUpdates(CheckCompletion completion = {});
    void performUpdate(Completion completion = {});
    bool cancelActiveDirectUpdate();
    void logoutCurrentAccount();
    void openHome();
    void closeHome();
    // Shows or removes the tray icon. The close rule learns of a hidden icon before it goes, and of
    // a shown one once a status-area host shows it.
    void setTrayIconVisible(bool visible);
    void setTrayPresentation(UtilityTrayPresentation presentation);

private:
    struct Services;
    static UtilityShellActions makeBaseActions(const std::weak_ptr<Services>& services,
                                               const UtilityAppCoordinatorEnvironment& environment);

    std::shared_ptr<UtilityApplicationEventReading> m_applicationEvents;
    std::shared_ptr<ApplicationMenuController> m_menuController;
    std::shared_ptr<UtilityRuntimeState> m_runtimeState;
    std::shared_ptr<UtilityUpdateState> m_updateState;
    std::shared_ptr<Services> m_services;
    UtilityShellContext m_shellContext;
};

} // namespace Utility
