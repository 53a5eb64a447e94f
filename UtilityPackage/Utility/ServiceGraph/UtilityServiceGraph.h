#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/App/UtilityApplicationTerminationRequest.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Models/UtilityUpdateRequestContext.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityApplicationActivating.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityTrayManaging.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityWindowManaging.h"
#include "UtilityPackage/Utility/Startup/InitClient.h"
#include "UtilityPackage/Utility/Storage/UtilityStoragePathProvider.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace BatchRenameCore {
class RandomNumberSource;
}
namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
class KeyValueStoring;
}

namespace Utility {

class ApplicationMenuController;
class ClientActionLogUploader;
class MsgBox;
class StartupConfigStore;
class UtilityBrowser;
class UtilityClientService;
class UtilityRuntimeState;
class UtilityUpdateService;
class UtilityUpdateState;

// How the application comes up: with its home window, or in the tray only.
enum class UtilityStartupPresentation { foreground, menuBarOnly };

// The answer to a quit request.
enum class UtilityTerminateReply { terminateNow, terminateCancel };

// What the service graph is built from. The required members must be set; the optional ones
// (null or empty) take the defaults named beside them.
struct UtilityServiceGraphServices {
    // Required: the window layer, the application's desktop presence and the tray's maker.
    std::shared_ptr<UtilityWindowManaging> windowManager;
    std::shared_ptr<UtilityApplicationActivating> application;
    UtilityTrayManagerFactory makeTrayManager;
    UtilityTrayPresentation trayPresentation;
    // Required: the client service the launch, the user refreshes and the behaviour logs talk to.
    std::shared_ptr<UtilityClientService> clientService;
    // Optional: null makes one from the configuration (makeStartupConfigStore); it may stay absent.
    std::shared_ptr<StartupConfigStore> startupConfigStore;
    // Optional: null makes one from the configuration, its update-set fetch through the client
    // service and its store opener through the browser (tag "shell.update.appStore").
    std::shared_ptr<UtilityUpdateService> updateService;
    // Required: the application menu (reinstalled by openHome), the alerts and the browser of the
    // tray's items, and the notification centre the shell commands are posted to.
    std::shared_ptr<ApplicationMenuController> menuController;
    std::shared_ptr<MsgBox> msgBox;
    std::shared_ptr<UtilityBrowser> browser;
    std::shared_ptr<LQBatchRename::Infrastructure::NotificationBroadcasting> notificationCenter;
    // Required: the launch client's generated-machine-identifier store and random source, and the
    // file-system calls the start-up store and the launch client's defaults read the disk through.
    LQBatchRename::Infrastructure::KeyValueStoring* defaults = nullptr;
    BatchRenameCore::RandomNumberSource* random = nullptr;
    LQBatchRename::Infrastructure::FileSystemCalling* files = nullptr;
    // Optional: the launch client's providers (absent: its defaults, the facts of this computer).
    std::optional<InitClient::SystemInfoProvider> systemInfoProvider;
    std::optional<InitClient::PackageNameProvider> packageNameProvider;
    std::optional<InitClient::InstalledPackageNameProvider> installedPackageNameProvider;
    // Optional: runs blocking work off the main thread (empty: a thread per piece of work).
    std::function<void(std::function<void()>)> backgroundRunner;
    // Whether the user consents to behaviour logs and the launch's system data leaving the
    // machine; asked at every send (empty: they never leave).
    std::function<bool()> usageDataConsent;
};

// Owns the shell's services and runs its start-up: builds the launch client, the behaviour-log
// uploader, the update service, the tray and (when none is given) the start-up store, wires the
// window layer, runs the start order once, checks for and performs updates, records sign-ins and
// logouts, forwards behaviour logs and decides whether a quit may terminate at once.
//
// Main-executor only. Asynchronous operations take a completion that is called on the main
// executor, never inline. The graph may be destroyed while work is in flight: the work's
// completions are then dropped. The runtime state, the update state, the executor, the clock and
// the defaults store and random source must outlive the graph and everything it started.
class UtilityServiceGraph {
public:
    using Completion = std::function<void()>;
    using CheckCompletion = std::function<void(UtilityUpdateCheckResult)>;

    // The text of the fatal alert when the launch sequence fails.
    static constexpr std::string_view launchFailureMessage = "获取产品信息异常";
    // The toasts of a logout.
    static constexpr std::string_view logoutSucceededToast = "已退出登录";
    static constexpr std::string_view logoutFailedToast = "退出登录失败";

    // Construction, in order: the start-up store (given, else made); the window layer told the
    // configuration and the close policy from the feature flags, then configureHomeWindowIfNeeded;
    // the launch client; the behaviour-log uploader (query-signing key); the tray with its three
    // hooks; the update service (given, else made).
    UtilityServiceGraph(UtilityConfiguration configuration, UtilityRuntimeState& runtimeState,
                        UtilityUpdateState& updateState, UtilityServiceGraphServices services,
                        LQBatchRename::MainExecutor& mainExecutor, const LQBatchRename::Clock& clock);
    ~UtilityServiceGraph();

    UtilityServiceGraph(const UtilityServiceGraph&) = delete;
    UtilityServiceGraph& operator=(const UtilityServiceGraph&) = delete;

    // The start-up store as the graph makes one: the storage settings checked for the edition, the
    // folders of defaultStoragePaths, "config.json" prepared through `files`; null when any of it fails.
    static std::shared_ptr<StartupConfigStore> makeStartupConfigStore(const UtilityConfiguration& configuration,
                                                                      LQBatchRename::Infrastructure::FileSystemCalling& files);
    static std::shared_ptr<StartupConfigStore> makeStartupConfigStore(const UtilityConfiguration& configuration,
                                                                      const UtilityStoragePathProvider::Environment& environment,
                                                                      LQBatchRename::Infrastructure::FileSystemCalling& files);
    // The platform folders of the shell's storage (UtilityStoragePathProvider::systemDefault).
    static UtilityStoragePathProvider defaultStoragePaths(const StorageConfiguration& storage);

    // The start order, once: the tray (when shown), the home window prepared, the launch window
    // (when enabled and not tray-only), the launch sequence; then the home window or tray-only
    // mode and one update check, or, when the launch fails, the fatal alert. A second call does
    // nothing. `completion` runs when the start order is through.
    void start(UtilityStartupPresentation presentation, Completion completion = {});

    // Brings the home window to the front, unless the launch window suppresses it, and
    // reinstalls the application menu with applicationMenuActions (also when suppressed).
    void openHome();
    // Closes the home window, if any, and forgets it.
    void closeHome();

    // One update check with the runtime state's launch information and a fresh request context;
    // the result is recorded in the update state and then handed to `completion`.
    void checkForUpdates(CheckCompletion completion = {});
    // Performs the update the last check left pending, on the edition's road. The direct edition
    // runs one installation at a time; a request while one runs does nothing.
    void performUpdate(Completion completion = {});
    // Asks a running direct installation to stop: false when nothing can be cancelled, true when
    // the request was taken (or the installation is already committed).
    bool cancelActiveDirectUpdate();

    // Whether a quit may terminate at once: while exiting all windows, for the privacy pane's
    // quit request, or while the direct edition installs. Otherwise the home window opens, the
    // exit command is posted and the quit is cancelled.
    UtilityTerminateReply handleApplicationTerminationRequest(const UtilityApplicationTerminationRequest& request);

    // A web sign-in; the refresh runs on a later turn of the main executor.
    void recordLogin(std::string token, std::string userId);
    // Logs the current account out and back into the device account on a later turn; the toast
    // "已退出登录" or "退出登录失败" tells the outcome.
    void logoutCurrentAccount();
    // Forwards a behaviour-log event; a failure is dropped. `completion` runs when it is through.
    void sendClientActionLog(const UtilityClientActionLogEvent& event, Completion completion = {});

    // The actions the application menu is (re)installed with; the coordinator sets them.
    const std::optional<UtilityShellActions>& applicationMenuActions() const;
    void setApplicationMenuActions(std::optional<UtilityShellActions> actions);

    const UtilityConfiguration& configuration() const;
    // The start-up store the graph was given or made; null when there is none. The root shell view
    // reads and records the update reminder in this same store.
    const std::shared_ptr<StartupConfigStore>& startupConfigStore() const;
    bool hasStarted() const;
    // A direct installation started by performUpdate is running (also while being cancelled).
    bool isDirectUpdateRunning() const;
    InitClient& initClient();
    ClientActionLogUploader& clientActionLogUploader();
    UtilityUpdateService& updateService();

private:
    struct Shared;
    static void checkForUpdates(const std::shared_ptr<Shared>& shared, CheckCompletion completion);

    std::shared_ptr<Shared> m_shared;
};

} // namespace Utility
