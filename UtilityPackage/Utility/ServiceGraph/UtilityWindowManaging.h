#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <optional>
#include <string>

namespace Utility {

// What closing the home window does while the application is not exiting: with both flags set the
// window is hidden into the tray (ordered out, activation policy accessory); otherwise the exit
// command is posted. The window stays open either way.
struct HomeWindowClosePolicy {
    bool isTrayIconVisible = false;
    bool shouldMinimizeToTrayOnWindowClose = false;

    friend bool operator==(const HomeWindowClosePolicy&, const HomeWindowClosePolicy&) = default;
};

// Port: the shell's window layer (the launch window, the home window and the exit of all windows),
// as the service graph uses it. The views fill it; every member runs on the main executor.
class UtilityWindowManaging {
public:
    virtual ~UtilityWindowManaging() = default;

    // The configuration the windows are made from, and what closing the home window does.
    virtual void setConfiguration(std::optional<UtilityConfiguration> configuration) = 0;
    virtual void setClosePolicy(std::optional<HomeWindowClosePolicy> closePolicy) = 0;
    // With a configuration and a home window: applies the main window's resize rule and installs
    // a new close handler on the home window; otherwise nothing.
    virtual void configureHomeWindowIfNeeded() = 0;

    // Takes the registered home window, or the first application window that can become main and
    // is not the launch window, and configures it; with `hideUntilOpened`, suppresses home opening
    // (isHomeOpeningSuppressedByLaunchWindow) and orders the home window out.
    virtual void prepareHome(bool hideUntilOpened) = 0;
    // Opens the launch window unless it is open, and activates the application.
    virtual void openLoading(const UtilityConfiguration& configuration) = 0;
    // Closes and forgets the launch window, if any, and lifts the suppression of home opening.
    virtual void closeLoading() = 0;
    // Closes the launch window, shows the modal critical alert with `message` as its informative
    // text and, once it is dismissed, exits all windows; the application then terminates.
    virtual void showFatalErrorAndExit(const std::string& message) = 0;
    // Nothing while home opening is suppressed; otherwise activates the application (regular
    // policy), prepares the home window visible and brings it to the front.
    virtual void openHome() = 0;

    // Set once the application exits all windows; never cleared.
    virtual bool isExitingAll() const = 0;
    // Set while the launch window is up, from prepareHome(true) until closeLoading().
    virtual bool isHomeOpeningSuppressedByLaunchWindow() const = 0;

    // The toast the shell's views show; setting it shows it.
    virtual const std::optional<std::string>& lastToastMessage() const = 0;
    virtual void setLastToastMessage(std::optional<std::string> message) = 0;

    // The home window, when one is registered.
    virtual bool hasHomeWindow() const = 0;
    virtual bool isHomeWindowMiniaturized() const = 0;
    virtual void deminiaturizeHomeWindow() = 0;
    virtual void makeHomeWindowKeyAndOrderFront() = 0;
    virtual void orderOutHomeWindow() = 0;
    virtual void closeHomeWindow() = 0;
    // Forgets the home window and its close handler.
    virtual void clearHomeWindow() = 0;
};

} // namespace Utility
