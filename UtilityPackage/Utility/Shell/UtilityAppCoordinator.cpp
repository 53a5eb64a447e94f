/*
 * Builds the window manager, the service graph, the tray and the shared states from one
 * configuration and a set of platform ports, then forwards the shell's calls to them. The
 * constructor also makes a table of base actions and hands it to the tray, the graph and the
 * application menu. Those actions reach the services through a weak reference, whereas the
 * coordinator's own methods use its owning pointer directly. Construction order matters: the graph
 * creates the tray, the actions need the services block, and the tray receives its context only
 * after both exist.
 */
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"

#include "UtilityPackage/Utility/App/ApplicationMenuController.h"
#include "UtilityPackage/Utility/App/UtilityShellCommandCenter.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfigurationValidator.h"
#include "UtilityPackage/Utility/Logs/ClientActionLogUploader.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Tray/TrayManager.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

#include <cassert>
#include <utility>

namespace Utility {

// What the base action table reaches through its weak reference: the graph and the two managers
// the coordinator drives directly. It dies with the coordinator.
struct UtilityAppCoordinator::Services {
    std::shared_ptr<WindowManager> windowManager;
    std::shared_ptr<TrayManager> trayManager;
    // Declared last, so it is destroyed before this struct lets go of the tray and window
    // managers.
    std::unique_ptr<UtilityServiceGraph> graph;

    // The close rule never counts on an icon the user cannot see: it learns of a hidden icon before
    // the icon goes, and of a shown one only once the icon is up and a status-area host shows it
    // (without a host the window would be hidden where nothing can bring it back).
    void setTrayIconVisible(bool visible) {
        if (!visible) windowManager->updateTrayIconVisibility(false);
        trayManager->setVisible(visible);
        // Passes on what the tray reports, not the requested value: if the icon was asked for but
        // isIconVisible() is false, the window manager is told false.
        if (visible) windowManager->updateTrayIconVisibility(trayManager->isIconVisible());
    }
};

namespace {

void requireEnvironment(const UtilityAppCoordinatorEnvironment& environment) {
    // A debug-time check only: with NDEBUG defined the assert disappears, and the cast below keeps
    // the parameter from being reported as unused. applicationEvents is left out because it may be
    // null; handleApplicationTerminationRequest() copes with that.
    assert(environment.mainExecutor && environment.clock && environment.windows && environment.alerts &&
           environment.application && environment.statusBar && environment.clientService &&
           environment.menuController && environment.msgBox && environment.browser && environment.notificationCenter &&
           environment.defaults && environment.random && environment.files);
    (void)environment;
}

} // namespace

// The shorter constructors all end in the one that takes an update service and a tray
// presentation. Where the caller gives none, they pass a null service and a system menu with no
// extra items.
UtilityAppCoordinator::UtilityAppCoordinator(UtilityConfiguration configuration, UtilityAppCoordinatorEnvironment environment)
    : UtilityAppCoordinator(std::move(configuration), nullptr, UtilityTrayPresentation::systemMenu({}), std::move(environment)) {}

UtilityAppCoordinator::UtilityAppCoordinator(UtilityConfiguration configuration, std::vector<UtilityTrayMenuItem> trayMenuItems,
                                             UtilityAppCoordinatorEnvironment environment)
    : UtilityAppCoordinator(std::move(configuration), nullptr, UtilityTrayPresentation::systemMenu(std::move(trayMenuItems)),
                            std::move(environment)) {}

UtilityAppCoordinator::UtilityAppCoordinator(UtilityConfiguration configuration, UtilityTrayPresentation trayPresentation,
                                             UtilityAppCoordinatorEnvironment environment)
    : UtilityAppCoordinator(std::move(configuration), nullptr, std::move(trayPresentation), std::move(environment)) {}

UtilityAppCoordinator::UtilityAppCoordinator(UtilityConfiguration configuration,
                                             std::shared_ptr<UtilityUpdateService> updateService,
                                             UtilityAppCoordinatorEnvironment environment)
    : UtilityAppCoordinator(std::move(configuration), std::move(updateService), UtilityTrayPresentation::systemMenu({}),
                            std::move(environment)) {}

UtilityAppCoordinator::UtilityAppCoordinator(UtilityConfiguration configuration,
                                             std::shared_ptr<UtilityUpdateService> updateService,
                                             std::vector<UtilityTrayMenuItem> trayMenuItems,
                                             UtilityAppCoordinatorEnvironment environment)
    : UtilityAppCoordinator(std::move(configuration), std::move(updateService),
                            UtilityTrayPresentation::systemMenu(std::move(trayMenuItems)), std::move(environment)) {}

UtilityAppCoordinator::UtilityAppCoordinator(UtilityConfiguration configuration,
                                             std::shared_ptr<UtilityUpdateService> updateService,
                                             UtilityTrayPresentation trayPresentation,
                                             UtilityAppCoordinatorEnvironment environment) {
    // A configuration that does not validate leaves nothing behind: no state, no service, no menu.
    UtilityConfigurationValidator::validate(configuration);
    // Comes before the first use of the environment, because the lines below dereference its
    // pointers without further tests.
    requireEnvironment(environment);

    m_applicationEvents = environment.applicationEvents;
    m_menuController = environment.menuController;
    m_runtimeState = std::make_shared<UtilityRuntimeState>();
    m_updateState = std::make_shared<UtilityUpdateState>();

    // Held by a local pointer until the last line, when it moves into m_services. The weak
    // references taken in between stay valid, because moving a shared_ptr keeps the same control
    // block.
    auto services = std::make_shared<Services>();
    const UtilityShellCommandCenter commands(*environment.mainExecutor, environment.notificationCenter);
    services->windowManager = WindowManager::make(
        configuration, WindowManagerPorts{environment.windows, environment.alerts, environment.application}, commands);

    // The tray factory's callback stores the finished tray in the services block through a raw
    // pointer. A shared_ptr there would let the block own the graph while a factory kept by the
    // graph owned the block, and neither would be freed.
    UtilityServiceGraphServices graphServices;
    graphServices.windowManager = services->windowManager;
    graphServices.application = environment.application;
    // The graph makes the one tray; the coordinator keeps it for the run-time changes of the icon.
    graphServices.makeTrayManager = TrayManager::factory(
        TrayManager::Services{environment.statusBar, environment.application, environment.browser, environment.mainExecutor},
        [target = services.get()](const std::shared_ptr<TrayManager>& made) { target->trayManager = made; });
    graphServices.trayPresentation = std::move(trayPresentation);
    graphServices.clientService = environment.clientService;
    graphServices.startupConfigStore = environment.startupConfigStore;
    // The service is moved out of the parameter, so it is null from here on; the same holds for
    // trayPresentation above.
    graphServices.updateService = std::move(updateService);
    graphServices.menuController = environment.menuController;
    graphServices.msgBox = environment.msgBox;
    graphServices.browser = environment.browser;
    graphServices.notificationCenter = environment.notificationCenter;
    graphServices.defaults = environment.defaults;
    graphServices.random = environment.random;
    graphServices.files = environment.files;
    graphServices.systemInfoProvider = environment.systemInfoProvider;
    graphServices.packageNameProvider = environment.packageNameProvider;
    graphServices.installedPackageNameProvider = environment.installedPackageNameProvider;
    graphServices.backgroundRunner = environment.backgroundRunner;
    graphServices.usageDataConsent = environment.usageDataConsent;
    // The two states are made before the graph and passed by dereferencing, so they have to exist
    // by now; the coordinator keeps them as members of its own.
    services->graph = std::make_unique<UtilityServiceGraph>(configuration, *m_runtimeState, *m_updateState,
                                                            std::move(graphServices), *environment.mainExecutor,
                                                            *environment.clock);
    // The graph's constructor must already have run the factory, since updateShellContext() below
    // dereferences the tray manager.
    assert(services->trayManager);

    // One table serves three receivers: the shell context, the graph and the menu controller. It
    // is copied into the context, so the local one can still be passed on afterwards.
    UtilityShellActions actions = makeBaseActions(services, environment);
    m_shellContext.runtimeState = m_runtimeState;
    m_shellContext.updateState = m_updateState;
    m_shellContext.distributionMode = configuration.distribution.mode;
    m_shellContext.homepageURL = configuration.appIdentity.homepageURL;
    m_shellContext.versionText = versionText(configuration);
    // The base action for the mask does nothing, so nothing here changes this value later.
    m_shellContext.isMaskVisible = false;
    m_shellContext.actions = actions;

    services->trayManager->updateShellContext(m_shellContext);
    services->graph->setApplicationMenuActions(actions);
    // The menu is scheduled last, when the services behind its actions are complete.
    environment.menuController->scheduleInstallation(configuration, actions);
    m_services = std::move(services);
}

// The graph goes first (its work in flight then drops what it brings back), the states after it.
UtilityAppCoordinator::~UtilityAppCoordinator() { m_services.reset(); }

// Weak capture breaks an ownership cycle: the services own the graph, the graph is given these
// actions, and strong captures would lead back to the services. Each call locks the reference for
// its own duration, so the services cannot disappear halfway through it.
UtilityShellActions UtilityAppCoordinator::makeBaseActions(const std::weak_ptr<Services>& weak,
                                                           const UtilityAppCoordinatorEnvironment& environment) {
    LQBatchRename::MainExecutor* const mainExecutor = environment.mainExecutor;
    // Captured by value in the actions below, so posting a command does not depend on the
    // coordinator being alive.
    const UtilityShellCommandCenter commands(*mainExecutor, environment.notificationCenter);
    // The root shell view answers these commands with the slot of the same name from its own table;
    // the home window comes first so that what the view opens is seen.
    const auto openAndPost = [weak, commands](std::string_view command) {
        // Only a string_view is captured, so the characters of the command must outlive the action
        // table; a temporary string passed here would leave it dangling.
        return [weak, commands, command] {
            // Opening the window is skipped once the services are gone, but the command is still
            // posted.
            if (const auto services = weak.lock()) services->graph->openHome();
            commands.post(command);
        };
    };
    const auto complete = [mainExecutor](UtilityShellCompletion completion) {
        // Posted instead of called in place, so the caller's code after the action runs before its
        // completion does. An empty completion is dropped, as calling an empty std::function would
        // throw.
        if (completion) mainExecutor->post(std::move(completion));
    };

    // Designated initialisers must follow the order in which UtilityShellActions declares its
    // members, so a new slot has to be inserted at the matching place. The slots with empty bodies
    // accept the call and do nothing.
    return UtilityShellActions{
        // The view's overlays are out of the coordinator's reach.
        .setMaskVisible = [](bool) {},
        .setTrayIconVisible =
            [weak](bool visible) {
                // Goes through the helper in Services, so the action and the coordinator's own
                // setTrayIconVisible() keep the same order of steps.
                if (const auto services = weak.lock()) services->setTrayIconVisible(visible);
            },
        .setTrayPresentation =
            [weak](const UtilityTrayPresentation& presentation) {
                if (const auto services = weak.lock()) services->trayManager->updatePresentation(presentation);
            },
        .showModal = [](const UtilityShellModal&) {},
        .dismissModal = [] {},
        .openAbout = openAndPost(utilityOpenAboutCommand),
        .openWebView = [](const std::string&, const UtilityWebViewOptions&) {},
        .closeWebView = [] {},
        .closeWebViewAfterPageDestroy = [] {},
        .showToast =
            [weak](const std::string& message) {
                if (const auto services = weak.lock()) services->windowManager->setLastToastMessage(message);
            },
        .sendClientActionLog =
            [weak, complete](const UtilityClientActionLogEvent& event, UtilityShellCompletion completion) {
                // The completion is moved in exactly one of the two branches. A caller waiting for
                // it gets an answer even after the coordinator has gone, though nothing was sent.
                if (const auto services = weak.lock()) {
                    services->graph->sendClientActionLog(event, std::move(completion));
                } else {
                    complete(std::move(completion));
                }
            },
        .checkForUpdates =
            [weak, mainExecutor](UtilityShellCheckCompletion completion) {
                if (const auto services = weak.lock()) {
                    services->graph->checkForUpdates(std::move(completion));
                } else if (completion) {
                    // Without services the check is answered with a failed result, again through
                    // the executor, so callers need not treat a vanished coordinator as a special
                    // case.
                    mainExecutor->post([completion = std::move(completion)] {
                        completion(UtilityUpdateCheckResult::failed(std::string(unavailableMessage)));
                    });
                }
            },
        .performUpdate =
            [weak, complete](UtilityShellCompletion completion) {
                if (const auto services = weak.lock()) {
                    services->graph->performUpdate(std::move(completion));
                } else {
                    // The completion carries no result, so a caller cannot tell from it that no
                    // update was started.
                    complete(std::move(completion));
                }
            },
        .cancelActiveUpdate =
            [weak] {
                // Yields false when the services are gone, the same answer as when the graph
                // cancels nothing.
                const auto services = weak.lock();
                return services && services->graph->cancelActiveDirectUpdate();
            },
        .openUpdatePrompt = openAndPost(utilityOpenUpdatePromptCommand),
        .openExternalURL =
            [browser = environment.browser](const std::string& url) { (void)browser->open(url, openExternalURLSource); },
        .openUserCenterOrLogin = [] {},
        .openLoginPage = [] {},
        .openFeedback = openAndPost(utilityOpenFeedbackCommand),
        .openContact = openAndPost(utilityOpenContactCommand),
        .recordLogin =
            [weak](const std::string& token, const std::string& userId) {
                if (const auto services = weak.lock()) services->graph->recordLogin(token, userId);
            },
        .logoutCurrentAccount =
            [weak] {
                if (const auto services = weak.lock()) services->graph->logoutCurrentAccount();
            },
        .openHome =
            [weak] {
                if (const auto services = weak.lock()) services->graph->openHome();
            },
        .closeHome =
            [weak] {
                if (const auto services = weak.lock()) services->graph->closeHome();
            },
        .exitApplication = openAndPost(utilityExitApplicationCommand),
    };
}

// Marketing version 2.1.0 with build 57 gives "V2.1.0 (57)"; with the build number absent or empty
// it gives "V2.1.0", without empty brackets.
std::string UtilityAppCoordinator::versionText(const UtilityConfiguration& configuration) {
    const AppIdentity& identity = configuration.appIdentity;
    std::string text = "V" + identity.marketingVersion;
    if (identity.buildNumber && !identity.buildNumber->empty()) text += " (" + *identity.buildNumber + ")";
    return text;
}

// The references returned here and by the next two accessors point into the services block, so
// they must not be kept beyond the coordinator's lifetime.
UtilityServiceGraph& UtilityAppCoordinator::serviceGraph() { return *m_services->graph; }

WindowManager& UtilityAppCoordinator::windowManager() { return *m_services->windowManager; }

TrayManager& UtilityAppCoordinator::trayManager() { return *m_services->trayManager; }

UtilityRuntimeStateReadable& UtilityAppCoordinator::runtimeState() const { return *m_runtimeState; }

UtilityUpdateStateReadable& UtilityAppCoordinator::updateState() const { return *m_updateState; }

// Returns a copy, so changes a caller makes to it do not reach the context held here or the one
// given to the tray.
UtilityShellContext UtilityAppCoordinator::shellContext() const { return m_shellContext; }

// A start without a stated presentation counts as a foreground start.
void UtilityAppCoordinator::start(Completion completion) {
    start(UtilityStartupPresentation::foreground, std::move(completion));
}

void UtilityAppCoordinator::start(UtilityStartupPresentation presentation, Completion completion) {
    m_services->graph->start(presentation, std::move(completion));
}

void UtilityAppCoordinator::prepareForInitialWindowPresentation() {
    // Has an effect only before the graph has started; a late call leaves the home window as it
    // is.
    if (!m_services->graph->hasStarted()) m_services->windowManager->prepareHomeForLaunchWindow();
}

void UtilityAppCoordinator::registerHomeWindow(std::shared_ptr<UtilityShellWindow> window) {
    m_services->windowManager->registerHomeWindow(std::move(window));
}

void UtilityAppCoordinator::refreshApplicationMenu() {
    UtilityServiceGraph& graph = *m_services->graph;
    // Takes the actions and the configuration from the graph, not from the shell context, so a
    // table set on the graph after construction is the one installed. When the graph has none, the
    // menu is left alone.
    if (const auto& actions = graph.applicationMenuActions()) {
        m_menuController->scheduleInstallation(graph.configuration(), *actions);
    }
}

void UtilityAppCoordinator::setApplicationExitConfirmationHandler(ExitConfirmationHandler handler) {
    m_services->windowManager->setApplicationExitConfirmationHandler(std::move(handler));
}

UtilityTerminateReply UtilityAppCoordinator::handleApplicationTerminationRequest() {
    // The request is read from the application events at the moment of the call. Without an event
    // source a default-constructed request is passed, and the graph still decides the reply.
    const UtilityApplicationTerminationRequest request =
        m_applicationEvents ? UtilityApplicationTerminationRequest::current(*m_applicationEvents)
                            : UtilityApplicationTerminationRequest{};
    return m_services->graph->handleApplicationTerminationRequest(request);
}

void UtilityAppCoordinator::exitApplication() { exitApplication(false); }

// Goes straight to the window manager, unlike the base action of the same name, which opens the
// home window and posts a command for the view to answer. The overload without an argument leaves
// the confirmation in force.
void UtilityAppCoordinator::exitApplication(bool suppressingConfirmation) {
    m_services->windowManager->exitApplication(suppressingConfirmation);
}

void UtilityAppCoordinator::showToast(const std::string& message) {
    m_services->windowManager->setLastToastMessage(message);
}

void UtilityAppCoordinator::sendClientActionLog(const UtilityClientActionLogEvent& event, Completion completion) {
    m_services->graph->sendClientActionLog(event, std::move(completion));
}

void UtilityAppCoordinator::sendClientActionLogThrowing(const UtilityClientActionLogEvent& event,
                                                        ThrowingCompletion completion) {
    // Bypasses the graph's sendClientActionLog() and uses its uploader directly, with a completion
    // type of its own.
    m_services->graph->clientActionLogUploader().send(event, std::move(completion));
}

void UtilityAppCoordinator::checkForUpdates(CheckCompletion completion) {
    // No fallback is needed here or in the neighbouring methods, as m_services stays set from the
    // end of construction until the destructor.
    m_services->graph->checkForUpdates(std::move(completion));
}

void UtilityAppCoordinator::performUpdate(Completion completion) { m_services->graph->performUpdate(std::move(completion)); }

bool UtilityAppCoordinator::cancelActiveDirectUpdate() { return m_services->graph->cancelActiveDirectUpdate(); }

void UtilityAppCoordinator::logoutCurrentAccount() { m_services->graph->logoutCurrentAccount(); }

void UtilityAppCoordinator::openHome() { m_services->graph->openHome(); }

// Closes through the window manager directly, while the closeHome base action goes through the
// graph; openHome() uses the graph in both cases.
void UtilityAppCoordinator::closeHome() { m_services->windowManager->closeHome(); }

void UtilityAppCoordinator::setTrayIconVisible(bool visible) { m_services->setTrayIconVisible(visible); }

void UtilityAppCoordinator::setTrayPresentation(UtilityTrayPresentation presentation) {
    // Updates the tray that the graph created, so a change at run time does not build a second
    // one.
    m_services->trayManager->updatePresentation(std::move(presentation));
}

} // namespace Utility
