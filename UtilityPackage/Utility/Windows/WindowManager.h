#pragma once

#include "UtilityPackage/Utility/App/UtilityShellCommandCenter.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityWindowManaging.h"
#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// What the home window's close button does, tested in this order: while exiting, or without a
// close policy, the window closes; with the tray icon shown and close-to-tray set, the window goes
// to the tray; otherwise the window stays and the exit command is posted.
enum class HomeWindowCloseDecision { close, hideToStatusBar, requestExit };
HomeWindowCloseDecision decideHomeWindowClose(bool isExitingAll, const std::optional<HomeWindowClosePolicy>& closePolicy);

// Whether an exit request may end the application now, tested in this order: while exiting or
// when told not to ask, without a configuration or with the quit confirmation off it may; with
// the host's confirmation handler installed the handler is asked; otherwise the shell's alert.
enum class ApplicationExitDecision { exitNow, askHandler, askWithAlert };
ApplicationExitDecision decideApplicationExit(bool isExitingAll, bool suppressingConfirmation,
                                              const std::optional<UtilityConfiguration>& configuration,
                                              bool hasConfirmationHandler);

// The ports the window manager drives.
struct WindowManagerPorts {
    std::shared_ptr<UtilityWindowProviding> windows;
    std::shared_ptr<UtilityAlertPresenting> alerts;
    std::shared_ptr<UtilityApplicationControlling> application;
};

// The one owner of the shell's home window and launch window and of the way the application
// ends: the close rule of the home window, the exit flow (the host's confirmation handler or the
// shell's own alert, then every window closed and the application terminated, once) and the fatal
// start-up alert. Made only through make(): the close delegates and the proceed functions it hands
// out hold it weakly and do nothing (a close is allowed) once it is gone.
//
// Main-executor only. Alerts answer later (they never block the event loop): while the shell's quit
// alert is open a further exit request that would ask again is dropped; the host's handler, by
// contrast, is called for every request (it decides how to fold them).
class WindowManager final : public UtilityWindowManaging, public std::enable_shared_from_this<WindowManager> {
public:
    // Receives the proceed function, which may be called now, later or never; calling it (on the
    // main executor) exits without a further question.
    using ExitConfirmationHandler = std::function<void(std::function<void()> proceed)>;

    static constexpr std::string_view quitConfirmationMessage = "是否关闭客户端？";
    static constexpr std::string_view confirmButtonTitle = "确定";
    static constexpr std::string_view cancelButtonTitle = "取消";
    // The fatal alert's title when there is no configuration to take the product name from.
    static constexpr std::string_view fatalFallbackTitle = "获取产品信息异常";

    // The ports are required; `commands` posts "utility.exitApplicationCommand" for the close rule.
    // With a configuration, the close policy is derived from its feature flags.
    static std::shared_ptr<WindowManager> make(std::optional<UtilityConfiguration> configuration, WindowManagerPorts ports,
                                               UtilityShellCommandCenter commands);
    ~WindowManager() override;

    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Replaces the configuration, rebuilds the close policy from its feature flags and configures
    // the home window.
    void applyConfiguration(const UtilityConfiguration& configuration);
    // The host's main window becomes the home window (replacing any earlier one) and is configured.
    void registerHomeWindow(std::shared_ptr<UtilityShellWindow> window);
    // With the launch window enabled in the configuration: prepareHome(true); otherwise nothing.
    void prepareHomeForLaunchWindow();
    // The home window out of sight (if any) and the application off the task switcher (accessory).
    void hideHomeToStatusBar();
    // Closes the home window, if any, and forgets it and its delegate.
    void closeHome();
    // Runs the exit decision; when allowed, closes the home window and the launch window and
    // terminates the application. Later requests after that are allowed and do nothing more.
    void exitApplication(bool suppressingConfirmation);
    // Replaces the host's confirmation handler; an empty function removes it.
    void setApplicationExitConfirmationHandler(ExitConfirmationHandler handler);
    // Follows the tray icon shown or hidden at run time; without a close policy nothing.
    void updateTrayIconVisibility(bool isVisible);

    // UtilityWindowManaging.
    void setConfiguration(std::optional<UtilityConfiguration> configuration) override;
    void setClosePolicy(std::optional<HomeWindowClosePolicy> closePolicy) override;
    void configureHomeWindowIfNeeded() override;
    void prepareHome(bool hideUntilOpened) override;
    void openLoading(const UtilityConfiguration& configuration) override;
    void closeLoading() override;
    // The critical alert (the product name, or "获取产品信息异常" without a configuration, over
    // `message`, one button "确定"); however it ends, the final exit follows.
    void showFatalErrorAndExit(const std::string& message) override;
    void openHome() override;
    bool isExitingAll() const override;
    bool isHomeOpeningSuppressedByLaunchWindow() const override;
    const std::optional<std::string>& lastToastMessage() const override;
    void setLastToastMessage(std::optional<std::string> message) override;
    bool hasHomeWindow() const override;
    bool isHomeWindowMiniaturized() const override;
    void deminiaturizeHomeWindow() override;
    void makeHomeWindowKeyAndOrderFront() override;
    void orderOutHomeWindow() override;
    void closeHomeWindow() override;
    void clearHomeWindow() override;

private:
    struct Passkey {};

public:
    WindowManager(Passkey, std::optional<UtilityConfiguration> configuration, WindowManagerPorts ports,
                  UtilityShellCommandCenter commands);

private:
    bool shouldCloseHomeWindow();
    void homeWindowDidClose(const void* windowIdentity);
    bool shouldAllowApplicationExit(bool suppressingConfirmation);
    void askWithQuitAlert();
    void exitAll();

    WindowManagerPorts m_ports;
    UtilityShellCommandCenter m_commands;
    std::shared_ptr<UtilityShellWindow> m_homeWindow;
    std::shared_ptr<UtilityShellWindow> m_loadingWindow;
    std::shared_ptr<WindowCloseDelegate> m_homeWindowDelegate;
    std::optional<UtilityConfiguration> m_configuration;
    std::optional<HomeWindowClosePolicy> m_closePolicy;
    ExitConfirmationHandler m_applicationExitConfirmationHandler;
    bool m_isExitingAll = false;
    bool m_isHomeOpeningSuppressedByLaunchWindow = false;
    bool m_isQuitAlertOpen = false;
    bool m_hasRequestedTermination = false;
    // The fatal start-up alert was shown: the application's end reports a failure.
    bool m_endsWithFailure = false;
    std::optional<std::string> m_lastToastMessage;
};

} // namespace Utility
