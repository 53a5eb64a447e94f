#include "UtilityPackage/Utility/ServiceGraph/UtilityServiceGraph.h"

#include "UtilityPackage/Utility/App/ApplicationMenuController.h"
#include "UtilityPackage/Utility/Platform/MsgBox.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/Utility/App/UtilityShellCommandCenter.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Logs/ClientActionLogRuntimeFacts.h"
#include "UtilityPackage/Utility/Logs/ClientActionLogUploader.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Update/AppStoreRouteOpening.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

#include <cassert>
#include <cstdint>
#include <exception>
#include <utility>

namespace Utility {

namespace {

constexpr std::uint32_t fourCharacterCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The quit request that the system settings' privacy pane sends when it needs the application
// to quit; it must never be held up by the exit flow.
constexpr std::uint32_t coreEventClass = fourCharacterCode("aevt");
constexpr std::uint32_t quitEventID = fourCharacterCode("quit");
constexpr std::string_view privacySettingsSenderBundleIdentifier = "com.apple.settings.PrivacySecurity.extension";

constexpr std::string_view appStoreRouteSource = "shell.update.appStore";
constexpr std::string_view trayMenuSource = "tray.hostMenu";

// The window manager's home-opening steps: nothing while the launch window suppresses it;
// otherwise the regular activation policy, the application in front, the home window prepared
// visible and, when there is one, brought back from the dock and to the front.
void openHomeWindow(UtilityWindowManaging& windowManager, UtilityApplicationActivating& application) {
    if (windowManager.isHomeOpeningSuppressedByLaunchWindow()) return;
    application.setActivationPolicy(UtilityActivationPolicy::regular);
    application.activateIgnoringOtherApps();
    windowManager.prepareHome(false);
    if (!windowManager.hasHomeWindow()) return;
    if (windowManager.isHomeWindowMiniaturized()) windowManager.deminiaturizeHomeWindow();
    windowManager.makeHomeWindowKeyAndOrderFront();
}

// Tray-only mode: the home window out of sight and the application off the task switcher.
void enterMenuBarOnlyMode(UtilityWindowManaging& windowManager, UtilityApplicationActivating& application) {
    if (windowManager.hasHomeWindow()) windowManager.orderOutHomeWindow();
    application.setActivationPolicy(UtilityActivationPolicy::accessory);
}

} // namespace

struct UtilityServiceGraph::Shared {
    // The direct installation the graph started. Cancelling it is cooperative: a task cancelled
    // before its turn comes hands nothing to the installer; once the installer runs, it stops
    // through the update service's cancel hook, which cancelActiveDirectUpdate asks first.
    struct DirectUpdateTask {
        bool isCancelled = false;
    };

    explicit Shared(UtilityConfiguration configuration) : configuration(std::move(configuration)) {}

    UtilityConfiguration configuration;
    UtilityRuntimeState* runtimeState = nullptr;
    UtilityUpdateState* updateState = nullptr;
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    std::shared_ptr<UtilityWindowManaging> windowManager;
    std::shared_ptr<UtilityApplicationActivating> application;
    std::shared_ptr<ApplicationMenuController> menuController;
    std::shared_ptr<MsgBox> msgBox;
    std::shared_ptr<UtilityBrowser> browser;
    std::optional<UtilityShellCommandCenter> commands;
    std::shared_ptr<StartupConfigStore> startupConfigStore;
    std::unique_ptr<InitClient> initClient;
    std::function<bool()> usageDataConsent;
    std::unique_ptr<RuntimeStateClientActionLogFacts> clientActionLogFacts;
    std::unique_ptr<ClientActionLogUploader> clientActionLogUploader;
    std::shared_ptr<UtilityTrayManaging> trayManager;
    std::shared_ptr<UtilityUpdateService> updateService;

    bool hasStarted = false;
    std::optional<UtilityShellActions> applicationMenuActions;
    std::shared_ptr<DirectUpdateTask> directUpdateTask;

    bool isDirectEdition() const { return configuration.distribution.mode == DistributionMode::directDistribution; }

    // Calls `completion` on a later turn of the main executor, while the graph lives.
    void postCompletion(const std::shared_ptr<Shared>& self, Completion completion) {
        if (!completion) return;
        mainExecutor->post([weak = std::weak_ptr<Shared>(self), completion = std::move(completion)] {
            if (weak.lock()) completion();
        });
    }

    UtilityUpdateRequestContext updateRequestContext() const {
        UtilityUpdateRequestContext context;
        context.system = std::string(UtilityUpdateService::currentSystemCode);
        const bool consented = usageDataConsent && usageDataConsent();
        // The device account's identifier names the machine: like the machine identifier and the
        // package name it goes only with the user's consent; a signed-in user's goes always.
        if (consented || !runtimeState->isDeviceLoginUser()) context.userId = runtimeState->userId();
        if (consented) {
            const auto& systemInfo = runtimeState->systemInfo();
            if (const auto found = systemInfo.find("serial_number"); found != systemInfo.end()) {
                context.machineID = found->second;
            }
            context.packageName = runtimeState->packageName();
        }
        context.versionInfo = runtimeState->versionInfo();
        return context;
    }

    void openHome() {
        openHomeWindow(*windowManager, *application);
        if (applicationMenuActions) menuController->scheduleInstallation(configuration, *applicationMenuActions);
    }
};

UtilityServiceGraph::UtilityServiceGraph(UtilityConfiguration configuration, UtilityRuntimeState& runtimeState,
                                         UtilityUpdateState& updateState, UtilityServiceGraphServices services,
                                         LQBatchRename::MainExecutor& mainExecutor, const LQBatchRename::Clock& clock)
    : m_shared(std::make_shared<Shared>(std::move(configuration))) {
    assert(services.windowManager && services.application && services.makeTrayManager && services.clientService &&
           services.menuController && services.msgBox && services.browser && services.notificationCenter &&
           services.defaults && services.random && services.files);
    Shared& shared = *m_shared;
    shared.runtimeState = &runtimeState;
    shared.updateState = &updateState;
    shared.mainExecutor = &mainExecutor;
    shared.application = std::move(services.application);
    shared.menuController = std::move(services.menuController);
    shared.msgBox = std::move(services.msgBox);
    shared.browser = std::move(services.browser);
    shared.commands.emplace(mainExecutor, std::move(services.notificationCenter));
    const UtilityConfiguration& config = shared.configuration;

    // The start-up store; without one the launch sequence fails, which ends in the fatal alert.
    shared.startupConfigStore =
        services.startupConfigStore ? std::move(services.startupConfigStore) : makeStartupConfigStore(config, *services.files);

    shared.windowManager = std::move(services.windowManager);
    shared.windowManager->setConfiguration(config);
    shared.windowManager->setClosePolicy(HomeWindowClosePolicy{config.featureFlags.isTrayIconVisible,
                                                               config.featureFlags.shouldMinimizeToTrayOnWindowClose});
    shared.windowManager->configureHomeWindowIfNeeded();

    shared.usageDataConsent = services.usageDataConsent;
    // The launch client sends the launch's system-data log itself.
    shared.initClient = std::make_unique<InitClient>(
        config, runtimeState, services.clientService, shared.startupConfigStore, std::move(services.systemInfoProvider),
        std::move(services.packageNameProvider), std::move(services.installedPackageNameProvider), mainExecutor, clock,
        *services.defaults, *services.random, *services.files, services.backgroundRunner, InitClient::DebugLog{}, services.usageDataConsent);

    shared.clientActionLogFacts = std::make_unique<RuntimeStateClientActionLogFacts>(runtimeState);
    shared.clientActionLogUploader = std::make_unique<ClientActionLogUploader>(
        services.clientService, *shared.clientActionLogFacts, config.signingKeys.wcKey, std::nullopt, mainExecutor,
        clock, services.backgroundRunner, services.usageDataConsent);

    // The tray's hooks hold the window manager weakly: once it is gone they only post their command.
    const std::weak_ptr<UtilityWindowManaging> weakWindowManager = shared.windowManager;
    const std::weak_ptr<UtilityApplicationActivating> weakApplication = shared.application;
    const UtilityShellCommandCenter commands = *shared.commands;
    UtilityTrayHooks hooks;
    hooks.menuItemContextProvider = [weakWindowManager, commands, msgBox = std::weak_ptr<MsgBox>(shared.msgBox),
                                     browser = std::weak_ptr<UtilityBrowser>(shared.browser),
                                     displayName = config.appIdentity.displayName] {
        UtilityTrayMenuItemContext context;
        context.showMessage = [msgBox, displayName](const std::string& message) {
            if (const auto box = msgBox.lock()) box->show(displayName, message);
        };
        context.openContact = [weakWindowManager, commands] {
            if (const auto windowManager = weakWindowManager.lock()) windowManager->openHome();
            commands.post(utilityOpenContactCommand);
        };
        context.openExternalURL = [browser](const std::string& url) {
            if (const auto opener = browser.lock()) opener->open(url, trayMenuSource);
        };
        return context;
    };
    hooks.openHome = [weakWindowManager, weakApplication] {
        const auto windowManager = weakWindowManager.lock();
        const auto application = weakApplication.lock();
        if (windowManager && application) openHomeWindow(*windowManager, *application);
    };
    hooks.exitApplication = [weakWindowManager, commands] {
        if (const auto windowManager = weakWindowManager.lock()) windowManager->openHome();
        commands.post(utilityExitApplicationCommand);
    };
    shared.trayManager = services.makeTrayManager(config, services.trayPresentation, std::move(hooks));

    if (services.updateService) {
        shared.updateService = std::move(services.updateService);
    } else {
        UtilityUpdateService::Hooks updateHooks;
        updateHooks.fetchClientUpdateSet = UtilityUpdateService::fetchingClientUpdateSet(
            [clientService = services.clientService](const UtilityUpdateRequestContext& context) {
                return clientService->fetchClientUpdateSet(context);
            });
        updateHooks.appStoreRouteOpener = [browser = std::weak_ptr<UtilityBrowser>(shared.browser)](
                                              const AppStoreUpdateRoute& route, std::function<void()> completion) {
            const auto opener = browser.lock();
            if (!opener) {
                if (completion) completion();
                return;
            }
            AppStoreRouteOpening::open(route, std::string(appStoreRouteSource), *opener, std::move(completion));
        };
        UtilityUpdateService::Environment updateEnvironment;
        updateEnvironment.backgroundRunner = services.backgroundRunner;
        shared.updateService = std::make_shared<UtilityUpdateService>(config, mainExecutor, std::move(updateHooks),
                                                                      std::move(updateEnvironment));
    }
}

// Work still in flight finds the graph gone and drops what it brings back.
UtilityServiceGraph::~UtilityServiceGraph() = default;

std::shared_ptr<StartupConfigStore> UtilityServiceGraph::makeStartupConfigStore(
    const UtilityConfiguration& configuration, LQBatchRename::Infrastructure::FileSystemCalling& files) {
    return InitClient::makeStartupConfigStore(configuration, files);
}

std::shared_ptr<StartupConfigStore> UtilityServiceGraph::makeStartupConfigStore(
    const UtilityConfiguration& configuration, const UtilityStoragePathProvider::Environment& environment,
    LQBatchRename::Infrastructure::FileSystemCalling& files) {
    return InitClient::makeStartupConfigStore(configuration, environment, files);
}

UtilityStoragePathProvider UtilityServiceGraph::defaultStoragePaths(const StorageConfiguration& storage) {
    return UtilityStoragePathProvider::systemDefault(storage);
}

void UtilityServiceGraph::start(UtilityStartupPresentation presentation, Completion completion) {
    Shared& shared = *m_shared;
    if (shared.hasStarted) {
        shared.postCompletion(m_shared, std::move(completion));
        return;
    }
    shared.hasStarted = true;

    const FeatureFlags& flags = shared.configuration.featureFlags;
    UtilityWindowManaging& windowManager = *shared.windowManager;
    if (flags.isTrayIconVisible) shared.trayManager->setup();
    // Tray-only needs a tray icon the user can see; without one the application comes up in the
    // foreground, and closing the home window does not hide it into a tray that is not there.
    const bool trayVisible = flags.isTrayIconVisible && shared.trayManager->isIconVisible();
    if (flags.isTrayIconVisible && !trayVisible) {
        windowManager.setClosePolicy(HomeWindowClosePolicy{false, flags.shouldMinimizeToTrayOnWindowClose});
    }
    const bool menuBarOnly = presentation == UtilityStartupPresentation::menuBarOnly && trayVisible;
    if (menuBarOnly) {
        windowManager.prepareHome(true);
        enterMenuBarOnlyMode(windowManager, *shared.application);
    } else {
        windowManager.prepareHome(flags.isLaunchWindowEnabled);
        if (flags.isLaunchWindowEnabled) windowManager.openLoading(shared.configuration);
    }

    shared.initClient->start([weak = std::weak_ptr<Shared>(m_shared), menuBarOnly,
                              completion = std::move(completion)](bool launched) mutable {
        const auto self = weak.lock();
        if (!self) return;
        self->windowManager->closeLoading();
        if (!launched) {
            // No home window and no update check: the alert ends the application.
            self->windowManager->showFatalErrorAndExit(std::string(launchFailureMessage));
            if (completion) completion();
            return;
        }
        if (menuBarOnly) {
            enterMenuBarOnlyMode(*self->windowManager, *self->application);
        } else {
            self->openHome();
        }
        // The result is already in the update state when it arrives here.
        UtilityServiceGraph::checkForUpdates(self, [completion = std::move(completion)](const UtilityUpdateCheckResult&) {
            if (completion) completion();
        });
    });
}

void UtilityServiceGraph::openHome() { m_shared->openHome(); }

void UtilityServiceGraph::closeHome() {
    UtilityWindowManaging& windowManager = *m_shared->windowManager;
    if (windowManager.hasHomeWindow()) windowManager.closeHomeWindow();
    windowManager.clearHomeWindow();
}

void UtilityServiceGraph::checkForUpdates(CheckCompletion completion) { checkForUpdates(m_shared, std::move(completion)); }

void UtilityServiceGraph::checkForUpdates(const std::shared_ptr<Shared>& shared, CheckCompletion completion) {
    shared->updateService->checkForUpdates(
        shared->runtimeState->doLoadInfo(), shared->updateRequestContext(),
        [weak = std::weak_ptr<Shared>(shared), completion = std::move(completion)](const UtilityUpdateCheckResult& result) {
            const auto self = weak.lock();
            if (!self) return;
            self->updateState->recordCheckResult(result);
            if (completion) completion(result);
        });
}

void UtilityServiceGraph::performUpdate(Completion completion) {
    Shared& shared = *m_shared;
    UtilityUpdateState& updateState = *shared.updateState;
    const std::weak_ptr<Shared> weak = m_shared;

    if (!shared.isDirectEdition()) {
        // The store opens its page; the bar shows a start and, while the update still stands, its end.
        if (updateState.isUpdateAvailable()) updateState.setProcessState(UtilityUpdateProcessState::downloading(0.08));
        shared.updateService->performUpdate(
            shared.runtimeState->doLoadInfo(), shared.updateRequestContext(), {},
            [weak, completion = std::move(completion)] {
                const auto self = weak.lock();
                if (!self) return;
                if (self->updateState->isUpdateAvailable()) {
                    self->updateState->setProcessState(UtilityUpdateProcessState::readyToInstall());
                }
                if (completion) completion();
            });
        return;
    }

    if (!updateState.beginDirectUpdateExecution()) {
        shared.postCompletion(m_shared, std::move(completion));
        return;
    }
    auto task = std::make_shared<Shared::DirectUpdateTask>();
    shared.directUpdateTask = task;
    // The installation runs as a task of its own, from the next turn of the main executor, so a
    // cancel request made before it begins still reaches it through its cancellation.
    shared.mainExecutor->post([weak, task, completion = std::move(completion)]() mutable {
        const auto self = weak.lock();
        if (!self) return;
        const auto finish = [weak, task, completion = std::move(completion)] {
            const auto owner = weak.lock();
            if (!owner) return;
            if (owner->directUpdateTask == task) owner->directUpdateTask.reset();
            owner->updateState->recordDirectUpdateFinished();
            if (completion) completion();
        };
        if (task->isCancelled) {
            finish();
            return;
        }
        auto stateHandler = [weak](const UtilityUpdateProcessState& state) {
            const auto owner = weak.lock();
            if (owner && owner->updateState->isUpdateAvailable()) owner->updateState->setProcessState(state);
        };
        self->updateService->performUpdate(self->runtimeState->doLoadInfo(), self->updateRequestContext(),
                                           std::move(stateHandler), finish);
    });
}

bool UtilityServiceGraph::cancelActiveDirectUpdate() {
    Shared& shared = *m_shared;
    if (!shared.isDirectEdition()) return false;
    UtilityUpdateState& updateState = *shared.updateState;
    if (!updateState.processState().isInProgress()) return false;
    // The service answers `inactive` without a cancel hook or outside the direct edition.
    if (shared.updateService->cancelActiveDirectUpdate() ==
        UtilityDirectUpdateCancellationDisposition::installationCommitted) {
        return true;
    }
    if (updateState.processState().isInProgress()) updateState.setProcessState(UtilityUpdateProcessState::cancelling());
    if (shared.directUpdateTask) shared.directUpdateTask->isCancelled = true;
    return true;
}

UtilityTerminateReply UtilityServiceGraph::handleApplicationTerminationRequest(
    const UtilityApplicationTerminationRequest& request) {
    Shared& shared = *m_shared;
    if (shared.windowManager->isExitingAll()) return UtilityTerminateReply::terminateNow;
    if (request.eventClass == coreEventClass && request.eventID == quitEventID &&
        request.senderBundleIdentifier == privacySettingsSenderBundleIdentifier) {
        return UtilityTerminateReply::terminateNow;
    }
    if (shared.isDirectEdition() &&
        shared.updateState->processState().kind() == UtilityUpdateProcessState::Kind::installing) {
        return UtilityTerminateReply::terminateNow;
    }
    // The exit flow ends in the window manager's exit of all windows, whose quit passes the first rule.
    shared.windowManager->openHome();
    shared.commands->post(utilityExitApplicationCommand);
    return UtilityTerminateReply::terminateCancel;
}

void UtilityServiceGraph::recordLogin(std::string token, std::string userId) {
    m_shared->mainExecutor->post(
        [weak = std::weak_ptr<Shared>(m_shared), token = std::move(token), userId = std::move(userId)]() mutable {
            if (const auto self = weak.lock()) {
                self->initClient->recordLoginAndRefreshUserData(std::move(token), std::move(userId), [](bool) {});
            }
        });
}

void UtilityServiceGraph::logoutCurrentAccount() {
    m_shared->mainExecutor->post([weak = std::weak_ptr<Shared>(m_shared)] {
        const auto self = weak.lock();
        if (!self) return;
        self->initClient->clearLoginInformation();
        self->initClient->refreshDeviceUserAfterLoginInformationClear([weak](bool refreshed) {
            if (const auto owner = weak.lock()) {
                owner->windowManager->setLastToastMessage(
                    std::string(refreshed ? logoutSucceededToast : logoutFailedToast));
            }
        });
    });
}

void UtilityServiceGraph::sendClientActionLog(const UtilityClientActionLogEvent& event, Completion completion) {
    // A failed upload is dropped: nothing is logged, shown or retried.
    m_shared->clientActionLogUploader->send(
        event, [weak = std::weak_ptr<Shared>(m_shared), completion = std::move(completion)](std::exception_ptr) {
            if (weak.lock() && completion) completion();
        });
}

const std::optional<UtilityShellActions>& UtilityServiceGraph::applicationMenuActions() const {
    return m_shared->applicationMenuActions;
}

void UtilityServiceGraph::setApplicationMenuActions(std::optional<UtilityShellActions> actions) {
    m_shared->applicationMenuActions = std::move(actions);
}

const UtilityConfiguration& UtilityServiceGraph::configuration() const { return m_shared->configuration; }

const std::shared_ptr<StartupConfigStore>& UtilityServiceGraph::startupConfigStore() const { return m_shared->startupConfigStore; }

bool UtilityServiceGraph::hasStarted() const { return m_shared->hasStarted; }

bool UtilityServiceGraph::isDirectUpdateRunning() const { return m_shared->directUpdateTask != nullptr; }

InitClient& UtilityServiceGraph::initClient() { return *m_shared->initClient; }

ClientActionLogUploader& UtilityServiceGraph::clientActionLogUploader() { return *m_shared->clientActionLogUploader; }

UtilityUpdateService& UtilityServiceGraph::updateService() { return *m_shared->updateService; }

} // namespace Utility
