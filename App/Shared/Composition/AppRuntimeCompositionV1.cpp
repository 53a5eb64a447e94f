#include "App/Shared/Composition/AppRuntimeCompositionV1.h"

#include "App/Account/AppAccountCenter.h"
#include "App/Diagnostics/AppDiagnosticLogExport.h"
#include "App/Diagnostics/AppDiagnosticLogExporterV1.h"
#include "App/Diagnostics/AppDiagnosticsCenter.h"
#include "App/Diagnostics/UserMessageCenter.h"
#include "App/Documents/ExtractionDocumentRouterV1.h"
#include "App/Documents/OOXMLDocumentReopenerV1.h"
#include "App/Documents/ProductDocumentOutputStoreV1.h"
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
#include "App/Views/Account/AccountStatusView.h"
#include "App/Views/Diagnostics/DiagnosticsConsentView.h"
#include "App/Views/Settings/QtFinderExtensionGuidePresenter.h"
#include "App/Views/Updates/AppUpdateView.h"
#include "App/Views/Web/PendingWebSurfaceView.h"
#include "App/Views/Workspace/WorkspaceDesktopFileManager.h"
#include "App/Web/AppWebSurfacePlaceholders.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "Features/Extraction/ExtractionViewModelV1.h"
#include "App/Entrypoints/FinderMenuIntegrationSync.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuVisibilityObserver.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/Diagnostics/DiagnosticLogFileSink.h"
#include "Infrastructure/Diagnostics/RenameDiagnosticOSLogReceiverV1.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/NotificationBroadcasting.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPolicy.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Services/Auth/AuthPlaceholdersV1.h"
#include "Infrastructure/Services/Auth/AuthSessionAdapterV1.h"
#include "Infrastructure/Telemetry/TelemetryPolicy.h"
#include "Infrastructure/Update/UpdateCoordinator.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticSuccessSamplerV1.h"
#include "Packages/BatchRenameCore/RuleDomain/PinnedWindowsChineseConverter.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"
#include "UtilityPackage/UtilityViews/Windows/QtAlertPresenter.h"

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

constexpr std::array kAppDistributionChannelRaw{
    std::pair{AppDistributionChannelV1::dmg, std::string_view{"DMG"}},
    std::pair{AppDistributionChannelV1::appStore, std::string_view{"App Store"}},
};

constexpr std::string_view kDefaultBundleIdentifier = "com.qm.lqbatchrename";

LQBatchRenameUtilityConfiguration::Channel configurationChannel(AppDistributionChannelV1 channel) {
    return channel == AppDistributionChannelV1::appStore ? LQBatchRenameUtilityConfiguration::Channel::appStore
                                                         : LQBatchRenameUtilityConfiguration::Channel::dmg;
}

std::optional<std::string> processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Keeps what a surface view works with alive for as long as the view exists.
class SurfaceKeepAlive final : public QObject {
public:
    SurfaceKeepAlive(QObject* view, std::vector<std::shared_ptr<const void>> held) : QObject(view), m_held(std::move(held)) {}

private:
    std::vector<std::shared_ptr<const void>> m_held;
};

// The diagnostics panel with its export flow: the save dialog belongs to the panel's window, the
// export reads this process's lines of the application's log folder.
struct DiagnosticsExportPorts {
    std::unique_ptr<QtDiagnosticLogSaveLocationChooser> chooser;
    std::unique_ptr<BackgroundDiagnosticLogExporter> exporter;
    std::unique_ptr<AppDiagnosticLogExportFlow> flow;
};

} // namespace

std::string_view rawValue(AppDistributionChannelV1 channel) {
    for (const auto& [value, raw] : kAppDistributionChannelRaw) {
        if (value == channel) return raw;
    }
    return {};
}

std::optional<AppDistributionChannelV1> appDistributionChannel(std::string_view text) {
    for (const auto& [value, raw] : kAppDistributionChannelRaw) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

struct AppRuntimeCompositionV1::Members {
    AppDistributionChannelV1 channel = AppDistributionChannelV1::dmg;
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<std::function<void()>> activateMainWindow = std::make_shared<std::function<void()>>();

    std::shared_ptr<Infrastructure::KeyValueStoring> standardDefaults;
    // The alerts the composition's own defaults store tells a reset through.
    std::shared_ptr<Utility::UtilityAlertPresenting> settingsResetAlerts;
    std::shared_ptr<MainWorkspaceViewModel> workspace;
    std::shared_ptr<AppOperationWorkspaceViewModel> operation;
    std::shared_ptr<AppSettingsViewModel> settings;
    std::shared_ptr<AppShellSurfaceRegistry> surfaces;
    std::shared_ptr<AppUserMessageCenter> messages;
    std::shared_ptr<LQBatchRenameCloseConfirmationState> closeConfirmation;
    std::shared_ptr<AppAccountCenter> account;
    std::shared_ptr<AppWebSurfaceCenter> web;
    std::shared_ptr<AppUpdateCenter> updates;
    std::shared_ptr<AppDiagnosticsCenter> diagnostics;
    std::shared_ptr<ProductDocumentOutputStoreV1> documentOutputStore;
    std::shared_ptr<ExtractionViewModelV1> fileExtraction;
    std::shared_ptr<ExtractionViewModelV1> folderExtraction;
    std::shared_ptr<ProductEntrypointRuntimeV1> entrypoints;
    // Where the diagnostics panel's export reads from.
    std::optional<AppDiagnosticLogSource> logSource;
    std::string bundleIdentifier;
    bool didStart = false;
    // The static file-manager menus follow the menu flag, whoever changed it (the sync before the
    // watcher that feeds it, so that it goes first).
    std::unique_ptr<FinderMenuVisibilityObserving> menuFlagObserver;
    std::unique_ptr<FinderMenuIntegrationSync> menuIntegrationSync;
};

AppDiagnosticsPolicy AppRuntimeCompositionV1::diagnosticsPolicy(AppDistributionChannelV1 channel) {
    const Utility::UtilityConfiguration configuration = LQBatchRenameUtilityConfiguration::make(configurationChannel(channel));
    // The built-in logs address is https; an override in shell.json may name a loopback service
    // over plain http, which telemetry does not go to: it then keeps the built-in destination.
    auto destination = [&] {
        try {
            return Infrastructure::TelemetryHTTPSDestination(configuration.apiEndpoints.logsURL);
        } catch (const std::exception&) {
            return Infrastructure::TelemetryHTTPSDestination(std::string(Utility::kEmbeddedClientServiceBaseURL));
        }
    }();
    return AppDiagnosticsPolicy(std::move(destination), 100, 604'800);
}

AppRuntimeCompositionV1::AppRuntimeCompositionV1(AppDistributionChannelV1 channel,
                                                 std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                                                 AppRuntimeCompositionEnvironment environment)
    : m(std::make_unique<Members>()) {
    m->channel = channel;
    m->mainExecutor = environment.mainExecutor;
    m->clock = environment.clock ? environment.clock : std::make_shared<SystemClock>();
    MainExecutor& main = *m->mainExecutor;
    const bool isStore = channel == AppDistributionChannelV1::appStore;

    std::shared_ptr<Infrastructure::KeyValueStoring> standardDefaults = environment.standardDefaults;
    if (!standardDefaults) {
        auto own = std::make_shared<Infrastructure::UserDefaultsFileStore>(
            Infrastructure::UserDefaultsFileStore::standardDomainPath());
        m->settingsResetAlerts =
            environment.alerts ? environment.alerts : std::make_shared<Utility::QtAlertPresenter>();
        installSettingsResetNotice(*own, m->mainExecutor, m->settingsResetAlerts);
        standardDefaults = std::move(own);
    }
    m->standardDefaults = standardDefaults;
    std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications = environment.notifications;
    if (!notifications) notifications = std::make_shared<Infrastructure::InProcessNotificationBroadcaster>();
    const Infrastructure::BundleInformation bundle = Infrastructure::BundleInformation::application();

    m->messages = std::make_shared<AppUserMessageCenter>(8, 15);
    m->surfaces = std::make_shared<AppShellSurfaceRegistry>();
    m->closeConfirmation = std::make_shared<LQBatchRenameCloseConfirmationState>();

    // Folder grants kept across runs exist in the store edition only.
    std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> directoryAuthorizations;
    if (isStore) {
        directoryAuthorizations =
            std::make_shared<Infrastructure::UserDefaultsWorkspaceDirectoryAuthorizationStore>(standardDefaults);
    }
    auto destinationGrants = std::make_shared<Infrastructure::InMemoryProcessingDestinationGrantStoreV1>();

    AppOperationCompositionOptionsV1 operationOptions = AppOperationCompositionOptionsV1::standard(m->mainExecutor);
    if (!environment.dataDirectory.empty()) operationOptions.dataDirectory = environment.dataDirectory;
    if (!environment.stateDirectory.empty()) operationOptions.stateDirectory = environment.stateDirectory;
    operationOptions.destinationGrantStore = destinationGrants;
    const AppOperationCompositionV1 operationCore = AppOperationCompositionV1::make(operationOptions);

    m->bundleIdentifier = bundle.identifier().empty() ? std::string(kDefaultBundleIdentifier) : bundle.identifier();
    // The composition's own diagnostics (shared by the workbench, the operation view model and
    // extraction), apart from the operation core's: the log file of the state folder, under the
    // application's subsystem and "rename-diagnostics", first 20 successes per request then every 100th,
    // the preview stages in the preview log beside it.
    std::shared_ptr<Infrastructure::DiagnosticLogSink> logSink;
    std::shared_ptr<Infrastructure::DiagnosticLogSink> previewLogSink;
    if (!operationOptions.stateDirectory.empty()) {
        const std::filesystem::path logDirectory =
            std::filesystem::path(operationOptions.stateDirectory) / AppOperationCompositionV1::logFolderName;
        logSink = std::make_shared<Infrastructure::DiagnosticLogFileSink>(logDirectory);
        previewLogSink = Infrastructure::DiagnosticLogFileSink::makePreviewSink(logDirectory);
        m->logSource = AppDiagnosticLogSource::currentProcess();
        if (m->logSource) m->logSource->logDirectory = logDirectory;
    }
    const BatchRenameCore::RenameDiagnosticsV1 renameDiagnostics(
        std::make_shared<Infrastructure::RenameDiagnosticOSLogReceiverV1>(
            m->bundleIdentifier, std::string(Infrastructure::RenameDiagnosticOSLogReceiverV1::renameDiagnosticsCategory),
            std::make_shared<BatchRenameCore::RenameDiagnosticSuccessSamplerV1>(20, 100), logSink, previewLogSink));

    MainWorkspaceViewModelEnvironment workspaceEnvironment =
        MainWorkspaceViewModelEnvironment::standard(m->mainExecutor, notifications);
    workspaceEnvironment.clock = m->clock;
    workspaceEnvironment.userDefaults = standardDefaults;
    workspaceEnvironment.fileManager =
        environment.fileManager ? environment.fileManager : std::make_shared<WorkspaceDesktopFileManager>();
    // The actions stay empty until the operation view model fills them in below.
    m->workspace = std::make_shared<MainWorkspaceViewModel>(
        BatchRenameCore::RulePipelineProcessor(std::make_shared<BatchRenameCore::PinnedWindowsChineseConverter>()),
        WorkspaceActionRouter{}, renameDiagnostics, isStore, directoryAuthorizations,
        Infrastructure::WorkspaceDirectoryAuthorizationPolicy::currentUserPersonalDirectory(),
        std::move(workspaceEnvironment));

    AppSettingsViewModelDependencies settings;
    settings.executor = m->mainExecutor;
    settings.store = std::make_shared<UserDefaultsAppSettingsStore>(standardDefaults);
    settings.directoryAuthorizationStore = directoryAuthorizations;
    settings.revokeDirectoryAuthorization = [workspace = std::weak_ptr<MainWorkspaceViewModel>(m->workspace)](
                                                const BatchRenameCore::UUID& id) {
        const auto alive = workspace.lock();
        return alive ? alive->revokePersistedDirectoryAuthorization(id) : false;
    };
    const std::string helperPath =
        (std::filesystem::path(bundle.executablePath()).parent_path() / "lqbatchrename-finder").string();
    auto installer = std::make_shared<HelperFinderIntegrationInstaller>(m->mainExecutor, helperPath, processEnvironment);
    settings.isFinderExtensionEnabled = [installer] { return installer->isInstalled(); };
    settings.integrationInstaller = installer;
    settings.standardDefaults = standardDefaults;
    settings.appGroupIdentifier = LQBatchRenameFinderMenuVisibility::appGroupIdentifier(bundle);
    settings.openAppGroupSuite = [group = settings.appGroupIdentifier]() -> std::shared_ptr<Infrastructure::KeyValueStoring> {
        try {
            return std::make_shared<Infrastructure::UserDefaultsFileStore>(Infrastructure::UserDefaultsFileStore::suitePath(group));
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    settings.finderMenuVisibilityObserver = InotifyFinderMenuVisibilityObserver::forAppGroup(settings.appGroupIdentifier);
    settings.notifications = notifications;
    settings.guidePresenter = std::make_shared<QtFinderExtensionGuidePresenter>();
    settings.productName = LQBatchRenameFinderBranding::menuTitle(bundle);
    m->settings = AppSettingsViewModel::make(std::move(settings));

    m->menuFlagObserver =
        InotifyFinderMenuVisibilityObserver::forAppGroup(LQBatchRenameFinderMenuVisibility::appGroupIdentifier(bundle));
    m->menuIntegrationSync = std::make_unique<FinderMenuIntegrationSync>(
        *m->menuFlagObserver,
        [group = LQBatchRenameFinderMenuVisibility::appGroupIdentifier(bundle)] {
            return LQBatchRenameFinderMenuVisibility::isEnabled(group, nullptr);
        },
        [installer, settingsModel = std::weak_ptr<AppSettingsViewModel>(m->settings)] {
            installer->sync([settingsModel](const FinderIntegrationOutcome& outcome) {
                if (const auto alive = settingsModel.lock()) alive->finderIntegrationSynced(outcome);
            });
        });

    std::optional<AppOperationWorkspaceViewModel::ClientActionLogSender> sendClientActionLog;
    if (coordinator) {
        sendClientActionLog = [coordinator](const Utility::UtilityClientActionLogEvent& event) {
            coordinator->sendClientActionLog(event);
        };
    }
    AppOperationWorkspaceViewModelEnvironment operationEnvironment =
        AppOperationWorkspaceViewModelEnvironment::standard(m->mainExecutor);
    operationEnvironment.userDefaults = standardDefaults;
    operationEnvironment.clock = m->clock;
    m->operation = std::make_shared<AppOperationWorkspaceViewModel>(
        *m->workspace, operationCore.runtime(), operationCore.relaunchRecoveryInspector(), renameDiagnostics,
        ExtractionOperationDiagnosticsV1::productionOSLog(), std::move(sendClientActionLog), destinationGrants,
        std::move(operationEnvironment));
    m->workspace->updateActions(m->operation->makeActions());

    auto session = AuthSessionAdapterV1::create(std::make_shared<FailClosedAuthTransportV1>(),
                                                std::make_shared<EmptyAuthCredentialVaultV1>(),
                                                std::make_shared<LocalWebAuthorityClearerV1>(), main, m->clock);
    m->account = std::make_shared<AppAccountCenter>(std::move(session), [] {}, *m->clock);
    m->web = makeFailClosedWebSurfaceCenter(main);

    std::shared_ptr<Infrastructure::TelemetryTransporting> transport;
    if (coordinator) {
        transport = std::make_shared<UtilityTelemetryTransportV1>(
            m->mainExecutor, [coordinator](const Utility::UtilityClientActionLogEvent& event,
                                           UtilityTelemetryTransportV1::SendCompletion completion) {
                coordinator->sendClientActionLogThrowing(event, std::move(completion));
            });
    } else {
        transport = std::make_shared<FailClosedTelemetryTransportV1>();
    }
    m->diagnostics = std::make_shared<AppDiagnosticsCenter>(
        main, diagnosticsPolicy(channel), std::move(transport),
        std::make_shared<UserDefaultsTelemetryConsentStore>(standardDefaults), m->messages);
    m->updates = std::make_shared<AppUpdateCenter>(
        UpdateCoordinator(failClosedUpdateRoute(isStore ? UpdateDistributionChannel::macAppStore
                                                        : UpdateDistributionChannel::directDistributionDMG)),
        m->diagnostics, m->messages, main, nullptr);

    m->documentOutputStore = std::make_shared<ProductDocumentOutputStoreV1>();
    const auto store = m->documentOutputStore;
    auto router = std::make_shared<ExtractionDocumentRouterV1>(
        ExtractionDocumentBridgeV1{}, SupportedDocumentOutputPipelineFactoryV1::make(store, store, store), renameDiagnostics);
    m->fileExtraction = std::make_shared<ExtractionViewModelV1>(
        ExtractionSourceKindV1::file, ExtractionPlannerV1(), std::make_shared<ExtractionDocumentRouterV1>(*router),
        renameDiagnostics);
    m->folderExtraction = std::make_shared<ExtractionViewModelV1>(
        ExtractionSourceKindV1::folder, ExtractionPlannerV1(), std::make_shared<ExtractionDocumentRouterV1>(*router),
        renameDiagnostics);

    auto activator = std::make_shared<NSApplicationEntrypointActivatorV1>(main, [activate = m->activateMainWindow] {
        if (*activate) (*activate)();
    });
    m->entrypoints = std::make_shared<ProductEntrypointRuntimeV1>(
        std::make_shared<WorkspaceFinderServiceSelectionHandlerV1>(m->workspace, activator, m->mainExecutor), main);

    // The surfaces: each builder makes a new view that keeps its service alive while it lives.
    AppShellSurfaceRegistry::Surfaces surfaces;
    surfaces.accountSurface = [account = m->account, clock = m->clock](QWidget* parent) -> QWidget* {
        auto* view = new AccountStatusView(*account, parent);
        new SurfaceKeepAlive(view, {account, clock});
        return view;
    };
    surfaces.webSurface = [web = m->web](QWidget* parent) -> QWidget* {
        auto* view = new PendingWebSurfaceView(*web, webSurfaceRetry(web), parent);
        new SurfaceKeepAlive(view, {web});
        return view;
    };
    surfaces.updateSurface = [updates = m->updates, clock = m->clock](QWidget* parent) -> QWidget* {
        auto* view = new AppUpdateView(*updates, *clock, parent);
        new SurfaceKeepAlive(view, {updates, clock});
        return view;
    };
    surfaces.diagnosticsSurface = [diagnostics = m->diagnostics, clock = m->clock, executor = m->mainExecutor,
                                   messages = m->messages, source = m->logSource,
                                   subsystem = m->bundleIdentifier](QWidget* parent) -> QWidget* {
        auto ports = std::make_shared<DiagnosticsExportPorts>();
        ports->chooser = std::make_unique<QtDiagnosticLogSaveLocationChooser>(parent);
        ports->exporter = std::make_unique<BackgroundDiagnosticLogExporter>(*executor, source, subsystem);
        ports->flow = std::make_unique<AppDiagnosticLogExportFlow>(*clock, *ports->chooser, *ports->exporter, messages);
        auto* view = new DiagnosticsConsentView(*diagnostics, *clock, *ports->flow, parent);
        // The view goes before its ports (children are destroyed after the view's own members).
        new SurfaceKeepAlive(view, {diagnostics, clock, executor, ports});
        return view;
    };
    m->surfaces->install(std::move(surfaces));

    m->operation->installExtractionExport(router, m->documentOutputStore);
}

AppRuntimeCompositionV1::~AppRuntimeCompositionV1() = default;

void AppRuntimeCompositionV1::start(std::function<void()> completion) {
    auto complete = [completion = std::move(completion)] {
        if (completion) completion();
    };
    if (m->didStart) {
        m->mainExecutor->post(std::move(complete));
        return;
    }
    m->didStart = true;
    m->entrypoints->install();
    m->menuIntegrationSync->start();
    // The workbench exists: an earlier run's unfinished batches are looked for off the main
    // thread and reported on its status line.
    m->operation->inspectRecoveryAtLaunch();
    m->account->restoreSession([diagnostics = std::weak_ptr<AppDiagnosticsCenter>(m->diagnostics), clock = m->clock,
                                complete = std::move(complete)] {
        if (const auto alive = diagnostics.lock()) alive->record(AppTelemetryEvent::appLaunch, "started", clock->now());
        complete();
    });
}

bool AppRuntimeCompositionV1::didStart() const { return m->didStart; }

void AppRuntimeCompositionV1::setMainWindowActivation(std::function<void()> activate) {
    *m->activateMainWindow = std::move(activate);
}

AppDistributionChannelV1 AppRuntimeCompositionV1::channel() const { return m->channel; }
const std::shared_ptr<AppOperationWorkspaceViewModel>& AppRuntimeCompositionV1::operation() const { return m->operation; }
MainWorkspaceViewModel& AppRuntimeCompositionV1::workspace() const { return *m->workspace; }
const std::shared_ptr<AppSettingsViewModel>& AppRuntimeCompositionV1::settings() const { return m->settings; }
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
const std::shared_ptr<ProductDocumentOutputStoreV1>& AppRuntimeCompositionV1::documentOutputStore() const {
    return m->documentOutputStore;
}
const std::shared_ptr<ExtractionViewModelV1>& AppRuntimeCompositionV1::fileExtraction() const { return m->fileExtraction; }
const std::shared_ptr<ExtractionViewModelV1>& AppRuntimeCompositionV1::folderExtraction() const {
    return m->folderExtraction;
}
const std::shared_ptr<ProductEntrypointRuntimeV1>& AppRuntimeCompositionV1::entrypoints() const { return m->entrypoints; }

} // namespace LQBatchRename
