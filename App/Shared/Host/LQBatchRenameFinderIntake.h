#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Infrastructure/Scheduling/MainTaskHandle.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {
class BundleInformation;
}

namespace BatchRenameCore {
enum class RenameDiagnosticOperationV1;
enum class RenameDiagnosticOutcomeV1;
enum class RenameDiagnosticStageV1;
}

namespace LQBatchRename {

class FinderHandoffReading;
struct LQBatchRenameFinderHandoffV1;
class FinderAuthorizationStoring;
class MainExecutor;

// Port: the workbench as the file-manager intake drives it (the workspace view model in the
// application). Main thread only.
class FinderIntakeWorkbench {
public:
    virtual ~FinderIntakeWorkbench() = default;
    virtual WorkspaceFeature selectedFeature() const = 0;
    // Opens `feature` as the user's choice would (the view model's feature-change reaction included).
    virtual void switchFeature(WorkspaceFeature feature) = 0;
    virtual void clear() = 0;
    // Items (absolute paths) imported with progress; `completion` runs on the main thread once
    // the import has ended.
    virtual void addURLsWithProgress(std::vector<std::string> paths, std::function<void()> completion) = 0;
    // A batch or an import runs.
    virtual bool isBusy() const = 0;
    // Calls `idle` once, on the main thread, at the first change after which the workbench is not
    // busy. A later call replaces the earlier callback.
    virtual void notifyWhenIdle(std::function<void()> idle) = 0;
};

// Port: the settings panel (the settings view model in the application).
class FinderIntakeSettings {
public:
    virtual ~FinderIntakeSettings() = default;
    // Reloads the folder-grant list, then shows the panel.
    virtual void presentWithReloadedGrants() = 0;
};

// Port: whether the user may read or change an item (by absolute path), and whether it is a
// folder (nothing when that cannot be read).
class FinderItemAccessChecking {
public:
    virtual ~FinderItemAccessChecking() = default;
    // Whether the item is there at all: false only when its path names nothing (a missing item or
    // parent folder), not when the path cannot be searched.
    virtual bool exists(const std::string& path) const = 0;
    virtual bool isReadable(const std::string& path) const = 0;
    virtual bool isWritable(const std::string& path) const = 0;
    virtual std::optional<bool> isDirectory(const std::string& path) const = 0;
    // Whether the item is locked against every change, for every user (the immutable or
    // append-only attribute): no permission or authorization can make it writable.
    virtual bool isLocked(const std::string& path) const = 0;
};

// What the authorization panel shows for one command.
struct FinderAuthorizationPanelRequest {
    bool canChooseFiles = true;
    bool canChooseDirectories = true;
    bool allowsMultipleSelection = true;
    bool canCreateDirectories = false;
    std::string prompt;  // the confirm button
    std::string message;
    std::optional<std::string> startingFolder;

    friend bool operator==(const FinderAuthorizationPanelRequest&, const FinderAuthorizationPanelRequest&) = default;
};

// Port: the panel in which the user selects the requested items or a folder that holds them.
class FinderAuthorizationPanelPresenting {
public:
    // The selected absolute paths; nothing when the user cancelled.
    using Completion = std::function<void(std::optional<std::vector<std::string>> selection)>;
    virtual ~FinderAuthorizationPanelPresenting() = default;
    // Opens the panel on the main window without blocking; false (and `completion` is dropped)
    // when there is no main window to open it on. `completion` runs once, on the main thread.
    virtual bool present(const FinderAuthorizationPanelRequest& request, Completion completion) = 0;
};

// What the permission alert shows.
struct FinderPermissionAlert {
    std::string message;
    std::string informativeText;
    std::string button;

    friend bool operator==(const FinderPermissionAlert&, const FinderPermissionAlert&) = default;
};

// Port: the alert telling the user that the items cannot be accessed, that some were left out, or
// that a request came to nothing and what to do. Dismissing it does nothing.
class FinderPermissionAlertPresenting {
public:
    virtual ~FinderPermissionAlertPresenting() = default;
    virtual void present(const FinderPermissionAlert& alert) = 0;
};

struct LQBatchRenameFinderIntakeEnvironment {
    const Infrastructure::BundleInformation& mainBundle; // the command URL's configured scheme
    FinderIntakeWorkbench& workbench;
    FinderIntakeSettings& settings;
    std::function<void()> presentMainWindow; // shows the main window and brings it to the front
    FinderHandoffReading& handoffs;
    FinderAuthorizationStoring& authorization;
    FinderItemAccessChecking& access;
    FinderAuthorizationPanelPresenting& panel;
    FinderPermissionAlertPresenting& alert;
    MainExecutor& mainExecutor;
    BatchRenameCore::RenameDiagnosticsV1 diagnostics;
    // The app group of the hand-overs and stored grants; nothing: no hand-over is read and no
    // grant is stored or reused.
    std::optional<std::string> appGroupIdentifier;
};

// The application's intake of file-manager commands. It receives command URLs (and file URLs the
// system hands over as grants), queues them until the main window and the workbench are ready,
// drops repeated requests, reads the request's hand-over (falling back to the paths in the URL),
// waits briefly for grants, checks access, asks the user through the authorization panel where
// access is missing or the items came in the URL alone, and imports the items into the
// workbench feature of the command. The menu-visibility commands open the settings. A request
// that comes to nothing (no items, none the command takes, no window for the panel, pushed out of
// the panel's queue) is told to the user in the alert. Main thread only; its delayed steps do
// nothing once it is gone.
class LQBatchRenameFinderIntake {
public:
    // How many handled request identifiers are remembered (the oldest are forgotten first).
    static constexpr std::size_t rememberedRequests = 4096;
    static constexpr std::chrono::milliseconds grantWait{450};
    static constexpr std::chrono::milliseconds grantRelease{5000};
    // The file URLs held as grants are bounded: at most this many paths and bytes of paths (the
    // oldest go first); a path longer than the longest one the system takes is never held.
    static constexpr std::size_t maximumGrantedPaths = 4096;
    static constexpr std::size_t maximumGrantedPathBytes = 1u << 20;
    static constexpr std::size_t maximumGrantedPathLength = 4096;
    // Commands that need the authorization panel while it is open wait for it to close, at most
    // this many (the oldest waiting one goes first).
    static constexpr std::size_t maximumCommandsAwaitingPanel = 16;

    explicit LQBatchRenameFinderIntake(LQBatchRenameFinderIntakeEnvironment environment);
    ~LQBatchRenameFinderIntake();
    LQBatchRenameFinderIntake(const LQBatchRenameFinderIntake&) = delete;
    LQBatchRenameFinderIntake& operator=(const LQBatchRenameFinderIntake&) = delete;

    // URLs the application was asked to open: command URLs are handled (or queued until ready),
    // local file URLs are held as grants for a moment, anything else is ignored.
    void openURLs(const std::vector<std::string>& urls);
    // The main window and the workbench exist. The first call handles the queued command URLs in
    // arrival order after presenting the main window once.
    void setReady();
    bool isReady() const { return m_ready; }
    // Reads the newest hand-over left in the app group (at the end of launch and on activation);
    // nothing before setReady().
    void consumeLatestFinderHandoff();

    // The panel is on screen.
    bool isAuthorizationPanelVisible() const { return m_panelVisible; }
    // An import waits for the workbench to be idle.
    bool hasHeldImport() const { return m_heldImport.has_value(); }
    // The paths of file URLs held as grants, oldest first.
    const std::deque<std::string>& grantedPaths() const { return m_pendingGrantedPaths; }

    // What the authorization panel shows for `command` (an importing command) and its requested items.
    static FinderAuthorizationPanelRequest panelRequest(LQBatchRenameFinderMenuCommand command,
                                                        const std::vector<std::string>& requestedPaths);
    // The permission alert of `command` (an importing command).
    static FinderPermissionAlert permissionAlert(LQBatchRenameFinderMenuCommand command);
    // The alert telling that `refused` selected items were left out because their names are not
    // UTF-8: with `imported` items of the same command in the workbench, or none (nothing arrived).
    static FinderPermissionAlert refusedNamesAlert(std::size_t refused, std::optional<std::size_t> imported);
    // The alert naming the selected items that were not found: with `imported` items of the same
    // command in the workbench, or none (nothing arrived).
    static FinderPermissionAlert missingItemsAlert(const std::vector<std::string>& missing, std::optional<std::size_t> imported);

private:
    struct Import {
        std::optional<BatchRenameCore::UUID> requestID;
        std::optional<LQBatchRenameFinderMenuCommand> command;
        std::vector<std::string> paths;
        // The paths came in the URL alone: the user confirms them through the panel first.
        bool needsConfirmation = false;
        // Selected items the helper left out because their names are not UTF-8.
        std::size_t refusedNonUTF8 = 0;
        // Selected items that were not found (moved or deleted since, or named in a form the file
        // manager could not hand over as it is on disk).
        std::vector<std::string> missing;
    };

    void receiveCommandURLs(const std::vector<std::string>& urls);
    void handleCommandURL(const std::string& url);
    std::vector<std::string> handoffPaths(const LQBatchRenameFinderHandoffV1& record);
    std::vector<std::string> resolveBookmarks(const std::vector<std::string>& bookmarks,
                                              const std::optional<BatchRenameCore::UUID>& requestID,
                                              BatchRenameCore::RenameDiagnosticOperationV1 operation);
    void routeImport(Import import);
    void retainGrantedPaths(const std::vector<std::string>& paths);
    std::size_t grantedMatchCount(const std::vector<std::string>& paths) const;
    std::vector<std::string> pathsPreferringGrants(const std::vector<std::string>& paths);
    void finishImport(Import import);
    void requestAuthorization(Import import);
    void completeAuthorization(const Import& import, std::optional<std::vector<std::string>> selection);
    void applyImport(Import import);
    void startImport(const Import& import);
    void applyHeldImport();
    void releaseGrants();
    // Tells the user about the items left out of a command that ends without importing anything.
    void tellRefusedNames(const Import& import);
    // Shows `alert` for a request that came to nothing, with the names left out as not UTF-8 told in it.
    void presentWithRefusedNames(const Import& import, FinderPermissionAlert alert);
    void presentPanel(Import import);
    void presentNextAwaitingPanel();
    bool isConsumed(const BatchRenameCore::UUID& requestID) const { return m_consumed.count(requestID) > 0; }
    void consume(const BatchRenameCore::UUID& requestID);
    void presentMainWindow();
    void emitEvent(BatchRenameCore::RenameDiagnosticStageV1 stage, const Import& import,
                   BatchRenameCore::RenameDiagnosticOutcomeV1 outcome, std::optional<std::string_view> errorCode = {},
                   std::optional<std::size_t> counted = {}, std::optional<std::string> itemID = {}) const;

    LQBatchRenameFinderIntakeEnvironment m_environment;
    bool m_ready = false;
    std::vector<std::string> m_pendingCommandURLs;
    std::set<BatchRenameCore::UUID> m_consumed;
    std::deque<BatchRenameCore::UUID> m_consumedOrder;
    std::optional<Import> m_pendingImport;
    std::size_t m_pendingImportDistinctPaths = 0;
    MainTaskHandle m_pendingImportRetry;
    std::deque<std::string> m_pendingGrantedPaths;
    std::size_t m_pendingGrantedBytes = 0;
    MainTaskHandle m_pendingGrantRelease;
    bool m_panelVisible = false;
    std::deque<Import> m_awaitingPanel;
    std::optional<Import> m_heldImport;
    // Delayed steps and callbacks hold this weakly: they do nothing once the intake is gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace LQBatchRename
