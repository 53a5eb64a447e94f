/*
 * Decides what a close of the home window or an exit request leads to, and carries it out through
 * the window, alert and application ports. Two free functions hold the rules; the manager passes
 * them its state and acts on the answer. Window events come back through a delegate, and exits
 * that are allowed or confirmed run through exitAll(), whose closing steps happen once. While the
 * launch window holds home back, openHome() does nothing until closeLoading() lifts the
 * suppression.
 */
#include "UtilityPackage/Utility/Windows/WindowManager.h"

#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

#include <cassert>
#include <utility>

namespace Utility {

namespace {

constexpr std::string_view logTopic = "WindowManager";

} // namespace

HomeWindowCloseDecision decideHomeWindowClose(bool isExitingAll, const std::optional<HomeWindowClosePolicy>& closePolicy) {
    // Exiting is tested first so that a close during exitAll() is neither turned into hiding nor
    // answered with another exit command.
    if (isExitingAll || !closePolicy) return HomeWindowCloseDecision::close;
    if (closePolicy->isTrayIconVisible && closePolicy->shouldMinimizeToTrayOnWindowClose) {
        return HomeWindowCloseDecision::hideToStatusBar;
    }
    return HomeWindowCloseDecision::requestExit;
}

ApplicationExitDecision decideApplicationExit(bool isExitingAll, bool suppressingConfirmation,
                                              const std::optional<UtilityConfiguration>& configuration,
                                              bool hasConfirmationHandler) {
    if (isExitingAll || suppressingConfirmation) return ApplicationExitDecision::exitNow;
    if (!configuration || !configuration->featureFlags.isQuitConfirmationEnabled) return ApplicationExitDecision::exitNow;
    return hasConfirmationHandler ? ApplicationExitDecision::askHandler : ApplicationExitDecision::askWithAlert;
}

std::shared_ptr<WindowManager> WindowManager::make(std::optional<UtilityConfiguration> configuration,
                                                   WindowManagerPorts ports, UtilityShellCommandCenter commands) {
    // make_shared needs a public constructor, so the private Passkey type marks it as reserved for
    // this function. Shared ownership is required because the callbacks rely on weak_from_this().
    return std::make_shared<WindowManager>(Passkey{}, std::move(configuration), std::move(ports), std::move(commands));
}

WindowManager::WindowManager(Passkey, std::optional<UtilityConfiguration> configuration, WindowManagerPorts ports,
                             UtilityShellCommandCenter commands)
    : m_ports(std::move(ports)), m_commands(std::move(commands)), m_configuration(std::move(configuration)) {
    assert(m_ports.windows && m_ports.alerts && m_ports.application);
    // Only the policy is derived here. Configuring a window has to wait, since weak_from_this() is
    // still empty during construction.
    if (m_configuration) {
        m_closePolicy = HomeWindowClosePolicy{m_configuration->featureFlags.isTrayIconVisible,
                                              m_configuration->featureFlags.shouldMinimizeToTrayOnWindowClose};
    }
}

WindowManager::~WindowManager() = default;

void WindowManager::applyConfiguration(const UtilityConfiguration& configuration) {
    m_configuration = configuration;
    m_closePolicy = HomeWindowClosePolicy{configuration.featureFlags.isTrayIconVisible,
                                          configuration.featureFlags.shouldMinimizeToTrayOnWindowClose};
    // Comes after both members are replaced, because it reads the resize setting from the stored
    // configuration.
    configureHomeWindowIfNeeded();
}

void WindowManager::setConfiguration(std::optional<UtilityConfiguration> configuration) {
    // Unlike applyConfiguration(), this leaves the close policy and the home window as they are.
    m_configuration = std::move(configuration);
}

void WindowManager::setClosePolicy(std::optional<HomeWindowClosePolicy> closePolicy) { m_closePolicy = closePolicy; }

void WindowManager::registerHomeWindow(std::shared_ptr<UtilityShellWindow> window) {
    m_homeWindow = std::move(window);
    configureHomeWindowIfNeeded();
}

void WindowManager::configureHomeWindowIfNeeded() {
    // Configuration and window may arrive in either order; whichever comes second gets past this
    // test and completes the setup.
    if (!m_configuration || !m_homeWindow) return;
    m_homeWindow->setResizeAllowed(m_configuration->featureFlags.isMainWindowMaximizeButtonVisible);
    const std::weak_ptr<WindowManager> weakSelf = weak_from_this();
    // Kept only to be compared in homeWindowDidClose(), never dereferenced, so it may outlast the
    // window.
    const void* identity = m_homeWindow->windowIdentity();
    auto delegate = std::make_shared<WindowCloseDelegate>(
        [weakSelf] {
            const auto self = weakSelf.lock();
            return self ? self->shouldCloseHomeWindow() : true;
        },
        [weakSelf, identity] {
            if (const auto self = weakSelf.lock()) self->homeWindowDidClose(identity);
        });
    // The manager keeps its own reference, so the delegate lives on even if the window holds it
    // weakly. The weak captures above keep this from becoming an ownership cycle.
    m_homeWindowDelegate = delegate;
    m_homeWindow->setCloseDelegate(delegate);
}

bool WindowManager::shouldCloseHomeWindow() {
    switch (decideHomeWindowClose(m_isExitingAll, m_closePolicy)) {
    case HomeWindowCloseDecision::close:
        return true;
    case HomeWindowCloseDecision::hideToStatusBar:
        hideHomeToStatusBar();
        return false;
    case HomeWindowCloseDecision::requestExit:
        // The close is refused and only a command is posted; nothing in this branch ends the
        // application.
        m_commands.post(utilityExitApplicationCommand);
        return false;
    }
    return true;
}

void WindowManager::homeWindowDidClose(const void* windowIdentity) {
    // Only the window the delegate was made for: a newer home window stays.
    if (!m_homeWindow || m_homeWindow->windowIdentity() != windowIdentity) return;
    m_homeWindow.reset();
    m_homeWindowDelegate.reset();
}

void WindowManager::prepareHome(bool hideUntilOpened) {
    if (!m_homeWindow) {
        // Adopts the first window that is present, is not the launch window and can become main; a
        // home window already held is kept.
        for (auto& window : m_ports.windows->windows()) {
            if (!window) continue;
            // Compared by identity, so two objects standing for the same window count as one.
            if (m_loadingWindow && window->windowIdentity() == m_loadingWindow->windowIdentity()) continue;
            if (!window->canBecomeMain()) continue;
            m_homeWindow = std::move(window);
            break;
        }
    }
    configureHomeWindowIfNeeded();
    if (hideUntilOpened) {
        // Set even when no home window was found, so that openHome() is held back in that case
        // too.
        m_isHomeOpeningSuppressedByLaunchWindow = true;
        if (m_homeWindow) m_homeWindow->orderOut();
    }
}

void WindowManager::prepareHomeForLaunchWindow() {
    if (m_configuration && m_configuration->featureFlags.isLaunchWindowEnabled) prepareHome(true);
}

void WindowManager::openHome() {
    // The request is not remembered: after closeLoading() the caller has to ask again.
    if (m_isHomeOpeningSuppressedByLaunchWindow) return;
    // Reverts the accessory policy that hideHomeToStatusBar() sets, before the window is brought
    // forward.
    m_ports.application->setActivationPolicy(UtilityActivationPolicy::regular);
    m_ports.application->activateIgnoringOtherApps();
    prepareHome(false);
    if (!m_homeWindow) return;
    if (m_homeWindow->isMiniaturized()) m_homeWindow->deminiaturize();
    m_homeWindow->makeKeyAndOrderFront();
}

void WindowManager::hideHomeToStatusBar() {
    if (m_homeWindow) m_homeWindow->orderOut();
    m_ports.application->setActivationPolicy(UtilityActivationPolicy::accessory);
}

void WindowManager::closeHome() {
    // The local copy keeps the window alive during close(), as the delegate's notice may reset
    // m_homeWindow in the middle of the call.
    if (const auto window = m_homeWindow) window->close();
    m_homeWindow.reset();
    m_homeWindowDelegate.reset();
}

void WindowManager::openLoading(const UtilityConfiguration& configuration) {
    if (m_loadingWindow) return;
    // The mode comes from the stored configuration, not from the argument, and falls back to
    // direct distribution when none is stored.
    const DistributionMode mode =
        m_configuration ? m_configuration->distribution.mode : DistributionMode::directDistribution;
    m_loadingWindow = m_ports.windows->makeLaunchWindow(configuration, mode);
    // A failed creation leaves the member null, so a later call tries again.
    if (!m_loadingWindow) return;
    m_loadingWindow->makeKeyAndOrderFront();
    m_ports.application->activateIgnoringOtherApps();
}

void WindowManager::closeLoading() {
    // The member is emptied before close() runs, so a nested call finds no launch window to close
    // twice. The suppression below is lifted even if there was none.
    if (const auto window = std::exchange(m_loadingWindow, nullptr)) window->close();
    m_isHomeOpeningSuppressedByLaunchWindow = false;
}

void WindowManager::showFatalErrorAndExit(const std::string& message) {
    closeLoading();
    m_ports.application->setActivationPolicy(UtilityActivationPolicy::regular);
    m_ports.application->activateIgnoringOtherApps();
    UtilityWindowAlert alert;
    alert.messageText = m_configuration ? m_configuration->appIdentity.displayName : std::string(fatalFallbackTitle);
    alert.informativeText = message;
    alert.buttons = {std::string(confirmButtonTitle)};
    alert.style = UtilityWindowAlertStyle::critical;
    UtilityDebugLogger::package(logTopic, "fatal start-up alert shown");
    // However the alert ends, the application ends, with a failure status: without the manager,
    // through the application port alone.
    m_endsWithFailure = true;
    m_ports.alerts->present(alert, [weakSelf = weak_from_this(), application = m_ports.application](
                                       std::optional<std::size_t>) {
        if (const auto self = weakSelf.lock()) {
            self->exitAll();
        } else {
            application->terminateWithFailure();
        }
    });
}

void WindowManager::exitApplication(bool suppressingConfirmation) {
    if (shouldAllowApplicationExit(suppressingConfirmation)) exitAll();
}

bool WindowManager::shouldAllowApplicationExit(bool suppressingConfirmation) {
    switch (decideApplicationExit(m_isExitingAll, suppressingConfirmation, m_configuration,
                                  static_cast<bool>(m_applicationExitConfirmationHandler))) {
    case ApplicationExitDecision::exitNow:
        return true;
    case ApplicationExitDecision::askHandler: {
        // A copy: the handler may replace itself while it runs.
        const ExitConfirmationHandler handler = m_applicationExitConfirmationHandler;
        // Proceeding re-enters exitApplication() with the question suppressed, which leads
        // straight to exitAll(). Calling it twice is harmless, since termination is requested
        // once.
        handler([weakSelf = weak_from_this()] {
            if (const auto self = weakSelf.lock()) self->exitApplication(true);
        });
        return false;
    }
    case ApplicationExitDecision::askWithAlert:
        askWithQuitAlert();
        return false;
    }
    return false;
}

void WindowManager::askWithQuitAlert() {
    // One question at a time: the alert that is open answers for every request made meanwhile.
    if (m_isQuitAlertOpen) return;
    m_isQuitAlertOpen = true;
    UtilityWindowAlert alert;
    alert.messageText = std::string(quitConfirmationMessage);
    alert.buttons = {std::string(confirmButtonTitle), std::string(cancelButtonTitle)};
    alert.style = UtilityWindowAlertStyle::warning;
    m_ports.alerts->present(alert, [weakSelf = weak_from_this()](std::optional<std::size_t> chosenButton) {
        const auto self = weakSelf.lock();
        if (!self) return;
        // Cleared for every answer, so after a cancel the next exit request asks again.
        self->m_isQuitAlertOpen = false;
        // Index 0 is the confirm button, first in the list above. Cancel (1) or an alert that ends
        // without a choice leaves the application running.
        if (chosenButton == std::size_t{0}) self->exitAll();
    });
}

void WindowManager::exitAll() {
    // Must precede the closes below: shouldCloseHomeWindow() reads it and then lets the window go
    // whatever the close policy says.
    m_isExitingAll = true;
    // Guards against repeated and nested calls, for example a quit alert confirmed after the
    // host's proceed function already ran.
    if (m_hasRequestedTermination) return;
    m_hasRequestedTermination = true;
    UtilityDebugLogger::package(logTopic, "closing all windows and terminating");
    // Closing tells the delegate, which forgets the window; both are let go here either way.
    if (const auto window = m_homeWindow) window->close();
    m_homeWindow.reset();
    m_homeWindowDelegate.reset();
    if (const auto window = std::exchange(m_loadingWindow, nullptr)) window->close();
    if (m_endsWithFailure) m_ports.application->terminateWithFailure();
    else m_ports.application->terminate();
}

void WindowManager::setApplicationExitConfirmationHandler(ExitConfirmationHandler handler) {
    m_applicationExitConfirmationHandler = std::move(handler);
}

void WindowManager::updateTrayIconVisibility(bool isVisible) {
    // Affects the next close: with close-to-tray set, hiding the icon changes the outcome from
    // hiding the window to requesting an exit.
    if (m_closePolicy) m_closePolicy->isTrayIconVisible = isVisible;
}

bool WindowManager::isExitingAll() const { return m_isExitingAll; }

bool WindowManager::isHomeOpeningSuppressedByLaunchWindow() const { return m_isHomeOpeningSuppressedByLaunchWindow; }

const std::optional<std::string>& WindowManager::lastToastMessage() const { return m_lastToastMessage; }

void WindowManager::setLastToastMessage(std::optional<std::string> message) { m_lastToastMessage = std::move(message); }

bool WindowManager::hasHomeWindow() const { return m_homeWindow != nullptr; }

bool WindowManager::isHomeWindowMiniaturized() const { return m_homeWindow && m_homeWindow->isMiniaturized(); }

void WindowManager::deminiaturizeHomeWindow() {
    if (m_homeWindow) m_homeWindow->deminiaturize();
}

void WindowManager::makeHomeWindowKeyAndOrderFront() {
    if (m_homeWindow) m_homeWindow->makeKeyAndOrderFront();
}

void WindowManager::orderOutHomeWindow() {
    if (m_homeWindow) m_homeWindow->orderOut();
}

void WindowManager::closeHomeWindow() {
    // Unlike closeHome(), this leaves forgetting the window to homeWindowDidClose(), so a window
    // that stays open remains the home window.
    if (const auto window = m_homeWindow) window->close();
}

void WindowManager::clearHomeWindow() {
    // Lets go of the window without closing it; a later prepareHome() may adopt it again.
    m_homeWindow.reset();
    m_homeWindowDelegate.reset();
}

} // namespace Utility
