#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/App/UtilityShellModal.h"
#include "UtilityPackage/Utility/App/UtilityWebViewPresentation.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeStateReadable.h"
#include "UtilityPackage/Utility/Shell/UtilityShellHandlers.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateStateReadable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {
class FileSystemCalling;
}

namespace Utility {

class ApplicationMenuController;
class StartupConfigStore;
class UtilityAppCoordinator;
class UtilityBrowser;
class UpdatePromptViewModel;

// Who draws the window chrome: the shell (title bar and bottom bar around the host's views) or the
// host (the shell shows the main content alone and, while the mask is up, masks the title bar).
enum class UtilityShellChromeStyle { fixed, hostOwned };

// Every overlay of the shell's main window as the root view requests it; the content shell draws
// it. Equal member by member.
struct UtilityShellOverlayState {
    // The dimming mask (and, with host-owned chrome, the title-bar mask).
    bool isMaskVisible = false;
    bool showAbout = false;
    bool isUpdatePromptVisible = false;
    std::optional<UtilityShellModal> modal{};
    std::optional<UtilityWebViewPresentation> webView{};
    // The toast shown; an empty text is shown too.
    std::optional<std::string> toastMessage{};

    friend bool operator==(const UtilityShellOverlayState&, const UtilityShellOverlayState&) = default;
};

// What the root model acts through besides the coordinator. `mainExecutor` and `clock` are
// required and must outlive the model and every action table it handed out; the rest is optional.
struct UtilityShellRootModelEnvironment {
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    const LQBatchRename::Clock* clock = nullptr;
    // Opens the contact page and external addresses (null: they open nothing).
    std::shared_ptr<UtilityBrowser> browser;
    // Installs the application menu with the view's table on each appearance (null: no menu).
    std::shared_ptr<ApplicationMenuController> menuController;
    // Where the five shell commands arrive (null: the commands are not observed).
    std::shared_ptr<LQBatchRename::Infrastructure::NotificationBroadcasting> notificationCenter;
    // The four service pages the shell opens. Absent: the pages of UtilityShellWebPages over the
    // configuration (the built-in page in place of the account pages with the embedded service).
    std::optional<UtilityShellPageAddresses> pageAddresses;
    // The store of "config.json". Null: the coordinator's service graph's store, the one the
    // services write; without a coordinator one made from the configuration through `files`
    // (absent when that fails or no calls are given).
    std::shared_ptr<StartupConfigStore> startupConfigStore;
    LQBatchRename::Infrastructure::FileSystemCalling* files = nullptr;
};

// The root shell view's model, free of any toolkit: it owns the overlay state of the main window,
// makes the shell context and the view's action table, opens and closes the update prompt (on
// demand and once at start), shows toasts, runs the exit flow and answers the shell commands.
// The Qt content shell draws `state()` and redraws on every change announced to `observe`.
//
// Every action table it hands out acts on this model's one state and holds it weakly: once the
// model is gone the table's slots do nothing (neutral results). The page, account, home-window
// and exit slots are the shell's handlers (bindShellHandlers) over this model's state. Without a
// coordinator the context carries the model's own empty runtime and update states and the
// service-backed slots do nothing. Toasts are kept by one UtilityToastState and mirrored into
// state().
//
// Main-executor only.
class UtilityShellRootModel {
public:
    static constexpr std::string_view upToDateToast = "当前已是最新版本";
    // Shown when asked for the update prompt while no update check can run.
    static constexpr std::string_view updateCheckUnavailableToast = "当前版本无法检查更新";
    // The browser's source tag of external addresses.
    static constexpr std::string_view openExternalURLSource = "shell.openExternalURL";

    UtilityShellRootModel(UtilityConfiguration configuration, std::shared_ptr<UtilityAppCoordinator> coordinator,
                          UtilityShellChromeStyle chromeStyle, UtilityShellRootModelEnvironment environment);
    // Chrome style `fixed`.
    UtilityShellRootModel(UtilityConfiguration configuration, std::shared_ptr<UtilityAppCoordinator> coordinator,
                          UtilityShellRootModelEnvironment environment);
    ~UtilityShellRootModel();
    UtilityShellRootModel(const UtilityShellRootModel&) = delete;
    UtilityShellRootModel& operator=(const UtilityShellRootModel&) = delete;

    const UtilityConfiguration& configuration() const;
    const std::shared_ptr<UtilityAppCoordinator>& coordinator() const;
    UtilityShellChromeStyle chromeStyle() const;
    // The store the update prompt records "近期不再提醒" in; null when there is none.
    const std::shared_ptr<StartupConfigStore>& startupConfigStore() const;
    // "V" and the marketing version, then " (build)" when the build number is present and not empty.
    std::string versionText() const;

    const UtilityShellOverlayState& state() const;
    // Called after every change of state(), on the main executor, inline.
    [[nodiscard]] UtilityObservationToken observe(std::function<void()> onChange);

    // The context for the views below: the coordinator's states (else the model's own), the
    // edition, the home page, the version text, the mask flag and a fresh action table.
    UtilityShellContext makeContext();
    // The view's action table over the given states (the page addresses read `runtimeState`, the
    // update slots `updateState`).
    UtilityShellActions makeActions(std::shared_ptr<UtilityRuntimeStateReadable> runtimeState,
                                    std::shared_ptr<UtilityUpdateStateReadable> updateState);

    // The view came on screen: prepares the home window while the shell has not started, schedules
    // the application menu with the view's table, starts observing the shell commands (once) and
    // considers the start-up update prompt now and after every later update-state change.
    void viewDidAppear();

    // What the content shell's layers call back.
    void dismissAbout();
    void dismissUpdatePrompt();
    // The web overlay's two-way binding: a loaded page, a page's new size, or none when the page
    // went by any road (then the mask goes unless a modal, the about panel or the prompt remains).
    void setWebView(std::optional<UtilityWebViewPresentation> webView);

    // The update prompt.
    void presentUpdatePrompt();
    // The on-demand road: opens the prompt for a known update, otherwise checks (one check at a
    // time: a request while one runs waits for it) and opens the prompt or shows a toast.
    void requestUpdatePrompt();
    bool isUpdateCheckRunning() const;
    // The card of the update prompt, for the content shell to draw while isUpdatePromptVisible:
    // over the context's update state, with the view's action table, the start-up store for
    // "近期不再提醒" and dismissUpdatePrompt as its way to close. It must not outlive this model.
    std::unique_ptr<UpdatePromptViewModel> makeUpdatePromptViewModel();
    // The start-up decision, once per model: see UtilityShellStartupUpdatePrompt.
    void presentStartupUpdatePromptIfNeeded();
    bool didConsiderStartupUpdatePrompt() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace Utility
