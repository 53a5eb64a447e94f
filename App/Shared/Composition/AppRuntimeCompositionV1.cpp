/*
 * Builds the application's whole object graph in one constructor and hands the parts out through
 * plain accessors. The constructor runs the wiring steps of Members in an order that matters:
 * later steps dereference or capture what earlier ones stored, and a few locals, such as the
 * operation core and the document router, pass between steps without becoming members. Two links
 * are closed after both ends exist: the workbench gets its actions from the operation view model,
 * and that model gets its extraction export last. Nothing is set going until start(), which does
 * its work once and reports completion when the account session has been restored.
 */
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "App/Account/AppAccountCenter.h"
#include "App/Diagnostics/AppDiagnosticLogExport.h"
#include "App/Diagnostics/AppDiagnosticLogExporterV1.h"
#include "App/Diagnostics/AppDiagnosticsCenter.h"
#include "App/Diagnostics/UserMessageCenter.h"
#include "App/Documents/ExtractionDocumentRouterV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
#include "App/Entrypoints/FinderMenuIntegrationSync.h"
#include "App/Entrypoints/NSApplicationEntrypointActivatorV1.h"
#include "App/Entrypoints/ProductEntrypointRuntimeV1.h"
#include "App/Entrypoints/WorkspaceFinderServiceSelectionHandlerV1.h"
#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Settings/AppSettingsViewModel.h"
#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"
#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Shared/Composition/AppShellSurface.h"
#include "App/Shared/Composition/SettingsResetNotice.h"
#include "App/Shared/Composition/UtilityTelemetryTransportV1.h"
#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"
#include "App/Updates/AppUpdateCenter.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/RelaunchRecoveryViewModel.h"
#include "App/Views/Account/AccountStatusView.h"
#include "App/Views/Diagnostics/DiagnosticsConsentView.h"
#include "App/Views/Settings/QtFinderExtensionGuidePresenter.h"
#include "App/Views/Updates/AppUpdateView.h"
#include "App/Views/Web/PendingWebSurfaceView.h"
#include "App/Views/Workspace/WorkspaceDesktopFileManager.h"
#include "App/Web/AppWebSurfacePlaceholders.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "Features/Extraction/ExtractionViewModelV1.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuVisibilityObserver.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/Diagnostics/RenameDiagnosticOSLogReceiverV1.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPolicy.h"
#include "Infrastructure/Operation/OperationBatchRecordStoreV1.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Services/Auth/AuthPlaceholdersV1.h"
#include "Infrastructure/Services/Auth/AuthSessionAdapterV1.h"
#include "Infrastructure/Telemetry/TelemetryPolicy.h"
#include "Infrastructure/Update/UpdateCoordinator.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticSuccessSamplerV1.h"
#include "Packages/BatchRenameCore/RuleDomain/PinnedWindowsChineseConverter.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"
#include "UtilityPackage/UtilityViews/Windows/QtAlertPresenter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <QMessageBox>
#include <QObject>
#include <QWidget>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

namespace LQBatchRename {

namespace {

// Both lookups below walk this one table, so the two directions cannot drift apart. A channel
// added to the enumeration needs a row here: without one, rawValue() gives an empty text and
// appDistributionChannel() never returns it.
constexpr std::array kAppDistributionChannelRaw{
    std::pair{AppDistributionChannelV1::dmg, std::string_view{"DMG"}},
    std::pair{AppDistributionChannelV1::appStore, std::string_view{"App Store"}},
};

// Stands in when the bundle names no identifier. It then labels the diagnostics and is also what
// the diagnostics panel's exporter gets as its subsystem, so both sides agree.
constexpr std::string_view kDefaultBundleIdentifier = "com.qm.lqbatchrename";

// Every value other than appStore becomes dmg, so a channel added later would silently get the dmg
// configuration until it has a case here.
LQBatchRenameUtilityConfiguration::Channel configurationChannel(AppDistributionChannelV1 channel) {
    return channel == AppDistributionChannelV1::appStore ? LQBatchRenameUtilityConfiguration::Channel::appStore
                                                         : LQBatchRenameUtilityConfiguration::Channel::dmg;
}

// Keeps what a surface view works with alive for as long as the view exists.
class SurfaceKeepAlive final : public QObject {
public:
    // Made with new and never deleted by hand: as a child of the view it is destroyed by the
    // view's base class, which runs after the derived view's own destructor and members. The held
    // objects are therefore still there while the view takes itself down.
    SurfaceKeepAlive(QObject* view, std::vector<std::shared_ptr<const void>> held) : QObject(view), m_held(std::move(held)) {}

private:
    // The pointers are typeless so that one list can hold services of unrelated classes; each
    // shared pointer still destroys its object through the deleter it was created with.
    std::vector<std::shared_ptr<const void>> m_held;
};

// The diagnostics panel with its export flow: the save dialog belongs to the panel's window, the
// export reads this process's lines of the application's log folder.
struct DiagnosticsExportPorts {
    // The order of the three members matters. The flow is built on references to the chooser and
    // the exporter, and members are destroyed last to first, so the flow goes before the two it
    // refers to.
    std::unique_ptr<QtDiagnosticLogSaveLocationChooser> chooser;
    std::unique_ptr<BackgroundDiagnosticLogExporter> exporter;
    std::unique_ptr<AppDiagnosticLogExportFlow> flow;
};

} // namespace

// The result views a string literal in the table, so it stays valid for the whole run and needs no
// copy.
std::string_view rawValue(AppDistributionChannelV1 channel) {
    for (const auto& [value, raw] : kAppDistributionChannelRaw) {
        if (value == channel) return raw;
    }
    // Reached only for a value that has no row in the table; callers see an empty text, not an
    // error.
    return {};
}

// Compares the text exactly, with no trimming or case folding: "App Store" gives appStore, while
// "app store" or "DMG " gives no channel.
std::optional<AppDistributionChannelV1> appDistributionChannel(std::string_view text) {
    for (const auto& [value, raw] : kAppDistributionChannelRaw) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

// The state behind m, defined only here so that users of the class do not need the types it is
// made of. The pointers start out null and are filled by the wiring steps, so a step may use only
// what an earlier step has stored.
struct AppRuntimeCompositionV1::Members {
    AppDistributionChannelV1 channel = AppDistributionChannelV1::dmg;
    // The executor and the clock stand ahead of the services on purpose. Members are destroyed in
    // reverse order, and several services, among them the account, the updates and the
    // entrypoints, are handed *mainExecutor or *clock and not the shared pointer; placed here,
    // both are released after those services.
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<const Clock> clock;
    // A shared cell around the function, not the function itself. The entrypoint activator
    // captures the cell during construction, so an activation set later through
    // setMainWindowActivation() reaches it without any rewiring.
    std::shared_ptr<std::function<void()>> activateMainWindow = std::make_shared<std::function<void()>>();

    // One store for the workbench, the settings, the operation view model, the telemetry consent
    // and, in the store edition, the folder grants. They have to share the instance for a value
    // written by one to be what the others read.
    std::shared_ptr<Infrastructure::KeyValueStoring> standardDefaults;
    // The alerts the composition's own defaults store tells a reset through.
    std::shared_ptr<Utility::UtilityAlertPresenting> settingsResetAlerts;
    std::shared_ptr<MainWorkspaceViewModel> workspace;
    std::shared_ptr<AppOperationWorkspaceViewModel> operation;
    std::shared_ptr<RelaunchRecoveryViewModel> recovery;
    std::shared_ptr<AppSettingsViewModel> settings;
    std::shared_ptr<AppShellSurfaceRegistry> surfaces;
    std::shared_ptr<AppUserMessageCenter> messages;
    std::shared_ptr<LQBatchRenameCloseConfirmationState> closeConfirmation;
    std::shared_ptr<AppAccountCenter> account;
    std::shared_ptr<AppWebSurfaceCenter> web;
    std::shared_ptr<AppUpdateCenter> updates;
    std::shared_ptr<AppDiagnosticsCenter> diagnostics;
    // The same instance serves the extraction pipelines, the operation view model's export and the
    // partial-file watch set in wireRecovery(). Replacing it after construction would leave the
    // others on the old store, and the new one without a watch.
    std::shared_ptr<ProductDocumentOutputStoreV1> documentOutputStore;
    std::shared_ptr<ExtractionViewModelV1> fileExtraction;
    std::shared_ptr<ExtractionViewModelV1> folderExtraction;
    std::shared_ptr<ProductEntrypointRuntimeV1> entrypoints;
    // Where the diagnostics panel's export reads from.
    std::optional<AppDiagnosticLogSource> logSource;
    // Filled by wireRenameDiagnostics() along with logSource. The diagnostics surface copies both
    // when wireSurfaces() runs, so a later change here would not reach the panel.
    std::string bundleIdentifier;
    // Set by the first start() and never cleared, so a composition starts at most once.
    bool didStart = false;
    // The static file-manager menus follow the menu flag, whoever changed it (the sync before the
    // watcher that feeds it, so that it goes first).
    std::unique_ptr<FinderMenuVisibilityObserving> menuFlagObserver;
    std::unique_ptr<FinderMenuIntegrationSync> menuIntegrationSync;

    // The wiring steps of the constructor, in the order it runs them.
    void wireStandardDefaults(const AppRuntimeCompositionEnvironment& environment);
    // Static because it works from its arguments alone. The constructor keeps the result, since
    // later steps need the state directory and the cold store that were settled in it.
    static AppOperationCompositionOptionsV1 operationCoreOptions(
        const AppRuntimeCompositionEnvironment& environment, std::shared_ptr<MainExecutor> executor,
        std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants);
    BatchRenameCore::RenameDiagnosticsV1 wireRenameDiagnostics(const Infrastructure::BundleInformation& bundle,
                                                               const std::string& stateDirectory);
    void wireWorkbench(const AppRuntimeCompositionEnvironment& environment,
                       std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications,
                       const BatchRenameCore::RenameDiagnosticsV1& renameDiagnostics, bool isStore,
                       std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> directoryAuthorizations,
                       std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore);
    // Returns the installer so that the menu step can use the same one: the settings' view of
    // whether the integration is installed and the menu sync then work on a single object.
    std::shared_ptr<HelperFinderIntegrationInstaller> wireSettings(
        const Infrastructure::BundleInformation& bundle,
        std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications,
        std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> directoryAuthorizations);
    void wireFileManagerMenus(const Infrastructure::BundleInformation& bundle,
                              std::shared_ptr<HelperFinderIntegrationInstaller> installer);
    void wireOperations(const std::shared_ptr<Utility::UtilityAppCoordinator>& coordinator,
                        const AppOperationCompositionV1& operationCore,
                        const BatchRenameCore::RenameDiagnosticsV1& renameDiagnostics,
                        std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants);
    void wireRecovery(const AppOperationCompositionV1& operationCore);
    void wireAccountAndWeb();
    void wireDiagnosticsAndUpdates(const std::shared_ptr<Utility::UtilityAppCoordinator>& coordinator, bool isStore);
    // Returns the router because the operation view model's export needs it too, and that is
    // connected only at the end of the constructor.
    std::shared_ptr<ExtractionDocumentRouterV1> wireExtraction(const BatchRenameCore::RenameDiagnosticsV1& renameDiagnostics);
    void wireEntrypoints();
    void wireSurfaces();
};

// Static, so the policy for a channel can be asked for without building a composition. It makes
// the channel's configuration, takes the logs address from it and wraps that as the telemetry
// destination.
AppDiagnosticsPolicy AppRuntimeCompositionV1::diagnosticsPolicy(AppDistributionChannelV1 channel) {
    const Utility::UtilityConfiguration configuration =
        LQBatchRenameUtilityConfiguration::make(configurationChannel(channel), Infrastructure::LinuxFileSystemCalls::shared());
    // The built-in logs address is https; an override in shell.json may name a loopback service
    // over plain http, which telemetry does not go to: it then keeps the built-in destination.
    auto destination = [&] {
        // The destination type throws for an address it does not accept, and that exception is
        // what selects the fallback. Returning from a lambda lets either branch initialise the one
        // variable.
        try {
            return Infrastructure::TelemetryHTTPSDestination(configuration.apiEndpoints.logsURL);
        } catch (const std::exception&) {
            // Built outside the try block's protection: if this address were refused as well, the
            // exception would leave diagnosticsPolicy() and, when called during wiring, the
            // constructor.
            return Infrastructure::TelemetryHTTPSDestination(std::string(Utility::kEmbeddedClientServiceBaseURL));
        }
    }();
    return AppDiagnosticsPolicy(std::move(destination), 100, 604'800);
}

// Needs a main executor in the environment, as it is dereferenced during wiring and has no
// fallback; the clock, the notifications, the defaults and the file manager do have one. The
// coordinator may be null, in which case client action logs have no sender and telemetry uses the
// failing transport.
AppRuntimeCompositionV1::AppRuntimeCompositionV1(AppDistributionChannelV1 channel,
                                                 std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                                                 AppRuntimeCompositionEnvironment environment)
    : m(std::make_unique<Members>()) {
    m->channel = channel;
    m->mainExecutor = environment.mainExecutor;
    m->clock = environment.clock ? environment.clock : std::make_shared<SystemClock>();
    const bool isStore = channel == AppDistributionChannelV1::appStore;

    // Comes after the executor is stored, because the reset notice takes it, and before anything
    // that reads or writes defaults.
    m->wireStandardDefaults(environment);
    // One broadcaster is shared by the workbench and the settings. Both steps take it by value, so
    // a step that moves its parameter away leaves this pointer intact for the next one; the same
    // holds for directoryAuthorizations.
    std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications = environment.notifications;
    if (!notifications) notifications = std::make_shared<Infrastructure::InProcessNotificationBroadcaster>();
    const Infrastructure::BundleInformation bundle =
        Infrastructure::BundleInformation::application(Infrastructure::LinuxFileSystemCalls::shared());

    m->messages = std::make_shared<AppUserMessageCenter>(8, 15);
    m->surfaces = std::make_shared<AppShellSurfaceRegistry>();
    m->closeConfirmation = std::make_shared<LQBatchRenameCloseConfirmationState>();

    // Folder grants kept across runs exist in the store edition only.
    std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> directoryAuthorizations;
    // In the other edition the pointer stays null and is handed on like that to the workbench and
    // the settings, so any new use of it has to allow for null.
    if (isStore) {
        directoryAuthorizations =
            std::make_shared<Infrastructure::UserDefaultsWorkspaceDirectoryAuthorizationStore>(m->standardDefaults);
    }
    // Goes to the operation core through its options and to the operation view model directly. It
    // must be one object, as two in-memory stores would know nothing of each other's grants.
    auto destinationGrants = std::make_shared<Infrastructure::InMemoryProcessingDestinationGrantStoreV1>();

    const AppOperationCompositionOptionsV1 operationOptions =
        Members::operationCoreOptions(environment, m->mainExecutor, destinationGrants);
    // Only a local: the parts that outlive the constructor are the runtime, the inspector and the
    // records taken from it, and the copy that the recovery step captures.
    const AppOperationCompositionV1 operationCore = AppOperationCompositionV1::make(operationOptions);
    // Also fills bundleIdentifier and logSource as a side effect. It takes the same state
    // directory as the operation core, so both work under one folder even when the environment
    // overrides it.
    const BatchRenameCore::RenameDiagnosticsV1 renameDiagnostics =
        m->wireRenameDiagnostics(bundle, operationOptions.stateDirectory);

    // First of the view model steps: the settings, the operation view model and the entrypoints
    // are all built on the workspace it creates.
    m->wireWorkbench(environment, notifications, renameDiagnostics, isStore, directoryAuthorizations, operationOptions.coldStore);
    // Has to follow the workbench, because the settings take a weak pointer to it. Taken too
    // early, that pointer would be empty for good and every request to revoke a folder grant would
    // answer false.
    auto installer = m->wireSettings(bundle, notifications, directoryAuthorizations);
    // Has to follow the settings for the same reason: it takes a weak pointer to them for
    // reporting the outcome of a sync.
    m->wireFileManagerMenus(bundle, installer);
    m->wireOperations(coordinator, operationCore, renameDiagnostics, destinationGrants);
    m->wireAccountAndWeb();
    m->wireDiagnosticsAndUpdates(coordinator, isStore);
    auto router = m->wireExtraction(renameDiagnostics);
    // Runs after wireExtraction(), which creates the document output store that the recovery step
    // dereferences to set the partial-file watch.
    m->wireRecovery(operationCore);
    m->wireEntrypoints();
    // The builders copy the service pointers at this moment, so every service a surface shows must
    // exist by now; one created afterwards would be captured as null.
    m->wireSurfaces();
    // Left to the end because it joins results of two steps: the operation view model from
    // wireOperations(), and the router and output store from wireExtraction().
    m->operation->installExtractionExport(router, m->documentOutputStore);
}

// The standard user defaults: the environment's, or this user's defaults file through a store of
// the composition's own that tells the user when unreadable settings were set aside.
void AppRuntimeCompositionV1::Members::wireStandardDefaults(const AppRuntimeCompositionEnvironment& environment) {
    standardDefaults = environment.standardDefaults;
    // A store supplied by the environment is used as it is: no reset notice is installed on it and
    // settingsResetAlerts stays null.
    if (standardDefaults) return;
    auto own = std::make_shared<Infrastructure::UserDefaultsFileStore>(Infrastructure::UserDefaultsFileStore::standardDomainPath(),
                                                                      Infrastructure::LinuxFileSystemCalls::shared());
    settingsResetAlerts = environment.alerts ? environment.alerts : std::make_shared<Utility::QtAlertPresenter>();
    // Installed while the store is still held by its concrete type, and before any settings are
    // loaded through it. After the move below it is known only by its general interface.
    installSettingsResetNotice(*own, mainExecutor, settingsResetAlerts);
    standardDefaults = std::move(own);
}

// The operation core's options: the standard ones, with the environment's folders and the
// destination grants the operation view model shares.
AppOperationCompositionOptionsV1 AppRuntimeCompositionV1::Members::operationCoreOptions(
    const AppRuntimeCompositionEnvironment& environment, std::shared_ptr<MainExecutor> executor,
    std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants) {
    AppOperationCompositionOptionsV1 options = AppOperationCompositionOptionsV1::standard(std::move(executor));
    // An empty folder means no choice, so the standard one stays. The two folders are independent:
    // setting only the data directory leaves the state directory at its standard place.
    if (!environment.dataDirectory.empty()) options.dataDirectory = environment.dataDirectory;
    if (!environment.stateDirectory.empty()) options.stateDirectory = environment.stateDirectory;
    // Comes after the overrides, since the cold store is placed by the data directory the options
    // hold at this point. Done earlier, it would go by the standard folder even when the
    // environment names another.
    options.withColdStoreInDataDirectory(Infrastructure::LinuxFileSystemCalls::shared());
    options.destinationGrantStore = std::move(destinationGrants);
    return options;
}

// The composition's own diagnostics (shared by the workbench, the operation view model and
// extraction), apart from the operation core's: the log file of the state folder, under the
// application's subsystem and "rename-diagnostics", first 20 successes per request then every 100th,
// the preview stages in the preview log beside it, the routine item lines of batches in the
// execution log.
BatchRenameCore::RenameDiagnosticsV1 AppRuntimeCompositionV1::Members::wireRenameDiagnostics(
    const Infrastructure::BundleInformation& bundle, const std::string& stateDirectory) {
    bundleIdentifier = bundle.identifier().empty() ? std::string(kDefaultBundleIdentifier) : bundle.identifier();
    std::shared_ptr<Infrastructure::DiagnosticLogSink> logSink;
    std::shared_ptr<Infrastructure::DiagnosticLogSink> previewLogSink;
    std::shared_ptr<Infrastructure::DiagnosticLogSink> executionLogSink;
    // Without a state directory the three sinks stay null and logSource stays empty. The
    // diagnostics object is still made, with no file sinks, and the panel's exporter later
    // receives no source.
    if (!stateDirectory.empty()) {
        const std::filesystem::path logDirectory = std::filesystem::path(stateDirectory) / AppOperationCompositionV1::logFolderName;
        logSink = std::make_shared<Infrastructure::DiagnosticLogFileSink>(logDirectory);
        previewLogSink = Infrastructure::DiagnosticLogFileSink::makePreviewSink(logDirectory);
        executionLogSink = Infrastructure::DiagnosticLogFileSink::makeExecutionSink(logDirectory);
        // May come back empty, which is why it is tested before the folder is set. The folder is
        // then replaced by the one the sinks above write to, so that an export reads the logs this
        // run produces.
        logSource = AppDiagnosticLogSource::currentProcess();
        if (logSource) logSource->logDirectory = logDirectory;
    }
    return BatchRenameCore::RenameDiagnosticsV1(std::make_shared<Infrastructure::RenameDiagnosticOSLogReceiverV1>(
        bundleIdentifier, std::string(Infrastructure::RenameDiagnosticOSLogReceiverV1::renameDiagnosticsCategory),
        std::make_shared<BatchRenameCore::RenameDiagnosticSuccessSamplerV1>(20, 100), logSink, previewLogSink,
        executionLogSink));
}

// The workbench's view model, for every rename, time-attribute and creation feature; its actions
// stay empty until the operation view model fills them in.
void AppRuntimeCompositionV1::Members::wireWorkbench(
    const AppRuntimeCompositionEnvironment& environment, std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications,
    const BatchRenameCore::RenameDiagnosticsV1& renameDiagnostics, bool isStore,
    std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> directoryAuthorizations,
    std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore) {
    // Starts from the standard environment and replaces single fields, so a field not named below
    // keeps its standard value.
    MainWorkspaceViewModelEnvironment workspaceEnvironment =
        MainWorkspaceViewModelEnvironment::standard(mainExecutor, std::move(notifications),
                                                    Infrastructure::LinuxFileSystemCalls::shared());
    workspaceEnvironment.clock = clock;
    workspaceEnvironment.userDefaults = standardDefaults;
    // The undo rows of older batches go where the operation core keeps what their undo reads.
    workspaceEnvironment.coldStore = std::move(coldStore);
    workspaceEnvironment.fileManager =
        environment.fileManager ? environment.fileManager : std::make_shared<WorkspaceDesktopFileManager>();
    // The workspace and the operation view model need each other. The cycle is broken by building
    // the workspace with an empty action router; wireOperations() then builds the model on the
    // workspace and installs the real actions.
    workspace = std::make_shared<MainWorkspaceViewModel>(
        BatchRenameCore::RulePipelineProcessor(std::make_shared<BatchRenameCore::PinnedWindowsChineseConverter>()),
        WorkspaceActionRouter{}, renameDiagnostics, isStore, std::move(directoryAuthorizations),
        Infrastructure::WorkspaceDirectoryAuthorizationPolicy::currentUserPersonalDirectory(),
        std::move(workspaceEnvironment));
}

// The settings' view model over the standard defaults, with the file-manager integration's helper
// installer it shares with the menus.
std::shared_ptr<HelperFinderIntegrationInstaller> AppRuntimeCompositionV1::Members::wireSettings(
    const Infrastructure::BundleInformation& bundle, std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications,
    std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> directoryAuthorizations) {
    AppSettingsViewModelDependencies dependencies;
    dependencies.executor = mainExecutor;
    dependencies.store = std::make_shared<UserDefaultsAppSettingsStore>(standardDefaults);
    dependencies.directoryAuthorizationStore = std::move(directoryAuthorizations);
    // Holds the workspace weakly, so the settings do not prolong its life; once it is gone a
    // request to revoke a grant answers false. The captured name hides the member, so the lambda
    // does not depend on Members.
    dependencies.revokeDirectoryAuthorization = [workspace = std::weak_ptr<MainWorkspaceViewModel>(workspace)](
                                                    const BatchRenameCore::UUID& id) {
        const auto alive = workspace.lock();
        return alive ? alive->revokePersistedDirectoryAuthorization(id) : false;
    };
    // The helper is looked for beside the running program: an executable at /opt/tool/bin/app
    // gives /opt/tool/bin/lqbatchrename-finder. It has to be shipped in that folder under exactly
    // this name. An empty executable path would leave the bare file name, a relative path.
    const std::string helperPath =
        (std::filesystem::path(bundle.executablePath()).parent_path() / "lqbatchrename-finder").string();
    auto installer = std::make_shared<HelperFinderIntegrationInstaller>(mainExecutor, helperPath, Infrastructure::processEnvironment,
                                                                        Infrastructure::LinuxFileSystemCalls::shared());
    // Asks the installer on each call, so the answer is not fixed at the moment of wiring.
    dependencies.isFinderExtensionEnabled = [installer] { return installer->isInstalled(); };
    dependencies.integrationInstaller = installer;
    dependencies.standardDefaults = standardDefaults;
    dependencies.appGroupIdentifier = LQBatchRenameFinderMenuVisibility::appGroupIdentifier(bundle);
    // Copies the group identifier, as dependencies is moved away below while this function lives
    // on. The suite is opened only when the function is called.
    dependencies.openAppGroupSuite = [group = dependencies.appGroupIdentifier]() -> std::shared_ptr<Infrastructure::KeyValueStoring> {
        try {
            return std::make_shared<Infrastructure::UserDefaultsFileStore>(Infrastructure::UserDefaultsFileStore::suitePath(group),
                                                                          Infrastructure::LinuxFileSystemCalls::shared());
        } catch (const std::exception&) {
            // A suite that cannot be opened becomes a null pointer, not an exception, so the
            // settings can still be built and used without it.
            return nullptr;
        }
    };
    // The settings' own observer. The menu step creates another for the same group, so each side
    // has one to itself.
    dependencies.finderMenuVisibilityObserver = InotifyFinderMenuVisibilityObserver::forAppGroup(dependencies.appGroupIdentifier);
    dependencies.notifications = std::move(notifications);
    dependencies.guidePresenter = std::make_shared<QtFinderExtensionGuidePresenter>();
    dependencies.productName = LQBatchRenameFinderBranding::menuTitle(bundle);
    // Consumes the dependencies, so every field must be set before this line. The installer
    // survives because it is held separately and returned.
    settings = AppSettingsViewModel::make(std::move(dependencies));
    return installer;
}

// The static file-manager menus, synced through the helper installer whenever the menu flag changes.
void AppRuntimeCompositionV1::Members::wireFileManagerMenus(const Infrastructure::BundleInformation& bundle,
                                                            std::shared_ptr<HelperFinderIntegrationInstaller> installer) {
    // Uses the identifier derived from the same bundle as the settings do. Writer and watcher must
    // name the same group, or a flag changed in the settings would not be noticed here.
    menuFlagObserver =
        InotifyFinderMenuVisibilityObserver::forAppGroup(LQBatchRenameFinderMenuVisibility::appGroupIdentifier(bundle));
    // Receives a reference to the observer, which therefore has to exist first. Of the two
    // functions, the first looks the flag up afresh at each call and the second brings the
    // installed menus into line.
    menuIntegrationSync = std::make_unique<FinderMenuIntegrationSync>(
        *menuFlagObserver,
        [group = LQBatchRenameFinderMenuVisibility::appGroupIdentifier(bundle)] {
            return LQBatchRenameFinderMenuVisibility::isEnabled(group, Infrastructure::LinuxFileSystemCalls::shared());
        },
        [installer = std::move(installer), settingsModel = std::weak_ptr<AppSettingsViewModel>(settings)] {
            // The outcome can arrive after the settings are gone, so the callback carries the weak
            // pointer and then drops the result.
            installer->sync([settingsModel](const FinderIntegrationOutcome& outcome) {
                if (const auto alive = settingsModel.lock()) alive->finderIntegrationSynced(outcome);
            });
        });
}

// The operation view model over the operation core's runtime; it fills in the workbench's actions.
void AppRuntimeCompositionV1::Members::wireOperations(
    const std::shared_ptr<Utility::UtilityAppCoordinator>& coordinator, const AppOperationCompositionV1& operationCore,
    const BatchRenameCore::RenameDiagnosticsV1& renameDiagnostics,
    std::shared_ptr<Infrastructure::InMemoryProcessingDestinationGrantStoreV1> destinationGrants) {
    // Stays empty without a coordinator, which tells the view model that there is no sender. With
    // one, the lambda shares ownership, so the coordinator lives at least as long as the function
    // does.
    std::optional<AppOperationWorkspaceViewModel::ClientActionLogSender> sendClientActionLog;
    if (coordinator) {
        sendClientActionLog = [coordinator](const Utility::UtilityClientActionLogEvent& event) {
            coordinator->sendClientActionLog(event);
        };
    }
    AppOperationWorkspaceViewModelEnvironment operationEnvironment = AppOperationWorkspaceViewModelEnvironment::standard(mainExecutor);
    operationEnvironment.userDefaults = standardDefaults;
    operationEnvironment.clock = clock;
    operation = std::make_shared<AppOperationWorkspaceViewModel>(
        *workspace, operationCore.runtime(), operationCore.relaunchRecoveryInspector(), renameDiagnostics,
        ExtractionOperationDiagnosticsV1::productionOSLog(), std::move(sendClientActionLog), std::move(destinationGrants),
        std::move(operationEnvironment));
    // Closes the cycle opened in wireWorkbench(): from here on the workbench's actions lead to the
    // operation view model.
    workspace->updateActions(operation->makeActions());
}

// The notice of an earlier run's unfinished batches, over the same runtime and journals.
void AppRuntimeCompositionV1::Members::wireRecovery(const AppOperationCompositionV1& operationCore) {
    const auto records = operationCore.batchRecords();
    // The inspection is passed as a function, so nothing is read during construction. It captures
    // the operation core by copy, because the reference it came from ends with the constructor.
    recovery = std::make_shared<RelaunchRecoveryViewModel>(
        operationCore.runtime(), [operationCore] { return operationCore.inspectAtStart(); },
        [records](const BatchRenameCore::UUID& requestID, const std::string& answer) { records->writeAnswer(requestID, answer); },
        [](const std::string& path) {
            // Tests the path itself and does not follow a final symbolic link, so a link whose
            // target is missing still counts as present. Any failure of the call counts as absent,
            // including a folder that may not be searched.
            struct stat st {};
            return Infrastructure::LinuxFileSystemCalls::shared().statAt(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        },
        mainExecutor);
    // An export's partial document is noted with its folder while it exists, so that the next
    // start removes one a crash left.
    const auto clock = operationCore.wallClock();
    // The clock the two functions use is the operation core's wall clock, which hides the member
    // of the same name here. Begin returns the note's identifier as text, and end takes that text
    // back to remove the note.
    documentOutputStore->setPartialFileWatch(ProductDocumentOutputStoreV1::PartialFileWatch{
        .begin = [records, clock](int directoryFD) -> std::optional<std::string> {
            std::string folder;
            // Only an open directory descriptor is given, so its path is found through the
            // process's descriptor links: descriptor 7 is looked up as /proc/self/fd/7 and
            // resolves to the folder it was opened on. If that fails, the export has no note.
            if (Infrastructure::LinuxFileSystemCalls::shared().resolvePath(
                    ("/proc/self/fd/" + std::to_string(directoryFD)).c_str(), folder) != 0) {
                return std::nullopt;
            }
            try {
                return records->notePartialOutput(folder, clock()).uuidString();
            } catch (const std::exception&) {
                return std::nullopt; // the export goes on; a crash would leave its partial file unnoticed
            }
        },
        .end =
            [records](const std::string& note) {
                // A text that does not parse as an identifier is ignored, so nothing is removed
                // for it.
                if (const auto id = BatchRenameCore::UUID::parse(note)) records->forgetPartialOutput(*id);
            },
    });
}

// The account over a login session that fails closed, and the web surfaces that are not built.
void AppRuntimeCompositionV1::Members::wireAccountAndWeb() {
    auto session = AuthSessionAdapterV1::create(std::make_shared<FailClosedAuthTransportV1>(),
                                                std::make_shared<EmptyAuthCredentialVaultV1>(),
                                                std::make_shared<LocalWebAuthorityClearerV1>(), *mainExecutor, clock);
    account = std::make_shared<AppAccountCenter>(std::move(session), [] {}, *clock);
    web = makeFailClosedWebSurfaceCenter(*mainExecutor);
}

// Telemetry through the coordinator (failing closed without one), and the updater of the edition.
void AppRuntimeCompositionV1::Members::wireDiagnosticsAndUpdates(
    const std::shared_ptr<Utility::UtilityAppCoordinator>& coordinator, bool isStore) {
    std::shared_ptr<Infrastructure::TelemetryTransporting> transport;
    if (coordinator) {
        // Passes a completion along with the event, so the transport can learn how a send ended.
        // The sender given to the operation view model in wireOperations() has no such completion.
        transport = std::make_shared<UtilityTelemetryTransportV1>(
            mainExecutor, [coordinator](const Utility::UtilityClientActionLogEvent& event,
                                        UtilityTelemetryTransportV1::SendCompletion completion) {
                coordinator->sendClientActionLogThrowing(event, std::move(completion));
            });
    } else {
        transport = std::make_shared<FailClosedTelemetryTransportV1>();
    }
    // Created before the updates, which take it as an argument, and over the common defaults, so
    // the consent is kept with the other settings.
    diagnostics = std::make_shared<AppDiagnosticsCenter>(
        *mainExecutor, diagnosticsPolicy(channel), std::move(transport),
        std::make_shared<UserDefaultsTelemetryConsentStore>(standardDefaults), messages);
    updates = std::make_shared<AppUpdateCenter>(
        UpdateCoordinator(failClosedUpdateRoute(isStore ? UpdateDistributionChannel::macAppStore
                                                        : UpdateDistributionChannel::directDistributionDMG)),
        diagnostics, messages, *mainExecutor, nullptr);
}

// The document output store and the file and folder extraction view models over one document
// router; the router, for the operation view model's export.
std::shared_ptr<ExtractionDocumentRouterV1> AppRuntimeCompositionV1::Members::wireExtraction(
    const BatchRenameCore::RenameDiagnosticsV1& renameDiagnostics) {
    documentOutputStore = std::make_shared<ProductDocumentOutputStoreV1>(Infrastructure::LinuxFileSystemCalls::shared());
    const auto store = documentOutputStore;
    // The one store fills all three roles the pipeline factory asks for, so documents of any of
    // these kinds pass through the instance that carries the partial-file watch.
    auto router = std::make_shared<ExtractionDocumentRouterV1>(
        ExtractionDocumentBridgeV1{}, SupportedDocumentOutputPipelineFactoryV1::make(store, store, store), renameDiagnostics);
    // File and folder extraction each get a router object of their own, copied from the one
    // returned. The returned one is left to the operation view model's export.
    fileExtraction = std::make_shared<ExtractionViewModelV1>(
        ExtractionSourceKindV1::file, ExtractionPlannerV1(), std::make_shared<ExtractionDocumentRouterV1>(*router),
        renameDiagnostics);
    folderExtraction = std::make_shared<ExtractionViewModelV1>(
        ExtractionSourceKindV1::folder, ExtractionPlannerV1(), std::make_shared<ExtractionDocumentRouterV1>(*router),
        renameDiagnostics);
    return router;
}

// The file-manager selection entry: it hands the selection to the workbench and raises the window.
void AppRuntimeCompositionV1::Members::wireEntrypoints() {
    // Captures the cell and looks inside at each activation. Until a window has registered itself
    // the function in it is empty, and the request to raise the window does nothing.
    auto activator = std::make_shared<NSApplicationEntrypointActivatorV1>(*mainExecutor, [activate = activateMainWindow] {
        if (*activate) (*activate)();
    });
    entrypoints = std::make_shared<ProductEntrypointRuntimeV1>(
        std::make_shared<WorkspaceFinderServiceSelectionHandlerV1>(workspace, activator, mainExecutor), *mainExecutor);
}

// The surfaces: each builder makes a new view that keeps its service alive while it lives.
void AppRuntimeCompositionV1::Members::wireSurfaces() {
    AppShellSurfaceRegistry::Surfaces builders;
    // Captures shared pointers by value, so the builder itself holds the services and does not
    // reach back into Members when a surface is opened. The other builders follow the same
    // pattern.
    builders.accountSurface = [account = account, clock = clock](QWidget* parent) -> QWidget* {
        auto* view = new AccountStatusView(*account, parent);
        // Needed because the view is given plain references: without it, the account or the clock
        // could be released while the view is still on screen.
        new SurfaceKeepAlive(view, {account, clock});
        return view;
    };
    builders.webSurface = [web = web](QWidget* parent) -> QWidget* {
        auto* view = new PendingWebSurfaceView(*web, webSurfaceRetry(web), parent);
        new SurfaceKeepAlive(view, {web});
        return view;
    };
    builders.updateSurface = [updates = updates, clock = clock](QWidget* parent) -> QWidget* {
        auto* view = new AppUpdateView(*updates, *clock, parent);
        new SurfaceKeepAlive(view, {updates, clock});
        return view;
    };
    // Copies the log source and the identifier as they are now, which is why
    // wireRenameDiagnostics() must have run. An empty source is passed on to the exporter as
    // empty.
    builders.diagnosticsSurface = [diagnostics = diagnostics, clock = clock, executor = mainExecutor, messages = messages,
                                   source = logSource, subsystem = bundleIdentifier](QWidget* parent) -> QWidget* {
        // A new set for each panel, so two panels do not share a save dialog or an export. The
        // chooser and exporter come first because the flow is built on references to them.
        auto ports = std::make_shared<DiagnosticsExportPorts>();
        ports->chooser = std::make_unique<QtDiagnosticLogSaveLocationChooser>(parent);
        ports->exporter = std::make_unique<BackgroundDiagnosticLogExporter>(*executor, source, subsystem);
        ports->flow = std::make_unique<AppDiagnosticLogExportFlow>(*clock, *ports->chooser, *ports->exporter, messages);
        auto* view = new DiagnosticsConsentView(*diagnostics, *clock, *ports->flow, parent);
        // The view goes before its ports (children are destroyed after the view's own members).
        new SurfaceKeepAlive(view, {diagnostics, clock, executor, ports});
        return view;
    };
    surfaces->install(std::move(builders));
}

// Defaulted here and not in the header, because destroying Members needs its complete definition.
AppRuntimeCompositionV1::~AppRuntimeCompositionV1() = default;

// Installs the entrypoints, starts the menu sync and the recovery, then restores the account
// session. The completion belongs to that last step, so it does not say that the recovery has
// finished.
void AppRuntimeCompositionV1::start(std::function<void()> completion) {
    // Wraps the completion so that an empty one can be passed; both paths below can then call it
    // without a test.
    auto complete = [completion = std::move(completion)] {
        if (completion) completion();
    };
    if (m->didStart) {
        // A repeated start still gets its completion, posted to the executor and not called from
        // inside start(). It does not wait for the first call: if the session is still being
        // restored, the second completion can run before the first.
        m->mainExecutor->post(std::move(complete));
        return;
    }
    // Set before the steps below, so a start() reached from within one of them takes the short
    // path and does not install anything twice.
    m->didStart = true;
    m->entrypoints->install();
    m->menuIntegrationSync->start();
    // The workbench exists: an earlier run's unfinished batches are looked for off the main
    // thread, what they left hidden is put back, and the main window's notice lists them.
    m->recovery->start();
    m->account->restoreSession([diagnostics = std::weak_ptr<AppDiagnosticsCenter>(m->diagnostics), clock = m->clock,
                                complete = std::move(complete)] {
        // The launch is recorded before the completion runs. Diagnostics are held weakly, so if
        // they are gone the event is skipped, but the completion is still called.
        if (const auto alive = diagnostics.lock()) alive->record(AppTelemetryEvent::appLaunch, "started", clock->now());
        complete();
    });
}

// Turns true as soon as the first start() begins, not when its completion runs.
bool AppRuntimeCompositionV1::didStart() const { return m->didStart; }

// Replaces the content of the shared cell, so the entrypoints use the new function from their next
// activation. An empty function switches the raising of the window off again.
void AppRuntimeCompositionV1::setMainWindowActivation(std::function<void()> activate) {
    *m->activateMainWindow = std::move(activate);
}

AppDistributionChannelV1 AppRuntimeCompositionV1::channel() const { return m->channel; }
// The accessors that return shared pointers give references to the members themselves. A caller
// that needs a service beyond the composition's lifetime has to copy the pointer, not keep the
// reference.
const std::shared_ptr<AppOperationWorkspaceViewModel>& AppRuntimeCompositionV1::operation() const { return m->operation; }
// Gives the object and not its pointer, so the caller gets no share in its ownership and must not
// keep the reference longer than the composition.
MainWorkspaceViewModel& AppRuntimeCompositionV1::workspace() const { return *m->workspace; }
const std::shared_ptr<AppSettingsViewModel>& AppRuntimeCompositionV1::settings() const { return m->settings; }
const std::shared_ptr<RelaunchRecoveryViewModel>& AppRuntimeCompositionV1::recovery() const { return m->recovery; }
const std::shared_ptr<Infrastructure::KeyValueStoring>& AppRuntimeCompositionV1::standardDefaults() const {
    return m->standardDefaults;
}
const std::shared_ptr<AppShellSurfaceRegistry>& AppRuntimeCompositionV1::surfaces() const { return m->surfaces; }
const std::shared_ptr<AppUserMessageCenter>& AppRuntimeCompositionV1::messages() const { return m->messages; }
const std::shared_ptr<LQBatchRenameCloseConfirmationState>& AppRuntimeCompositionV1::closeConfirmation() const {
    return m->closeConfirmation;
}
const std::shared_ptr<AppAccountCenter>& AppRuntimeCompositionV1::account() const { return m->account; }
const std::shared_ptr<AppWebSurfaceCenter>& AppRuntimeCompositionV1::web() const { return m->web; }
const std::shared_ptr<AppUpdateCenter>& AppRuntimeCompositionV1::updates() const { return m->updates; }
const std::shared_ptr<AppDiagnosticsCenter>& AppRuntimeCompositionV1::diagnostics() const { return m->diagnostics; }
// The store that carries the partial-file watch; a separately created store would export without
// the notes that the next start cleans up from.
const std::shared_ptr<ProductDocumentOutputStoreV1>& AppRuntimeCompositionV1::documentOutputStore() const {
    return m->documentOutputStore;
}
const std::shared_ptr<ExtractionViewModelV1>& AppRuntimeCompositionV1::fileExtraction() const { return m->fileExtraction; }
const std::shared_ptr<ExtractionViewModelV1>& AppRuntimeCompositionV1::folderExtraction() const {
    return m->folderExtraction;
}
const std::shared_ptr<ProductEntrypointRuntimeV1>& AppRuntimeCompositionV1::entrypoints() const { return m->entrypoints; }

} // namespace LQBatchRename
