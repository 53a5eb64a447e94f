#pragma once

// The ports the window manager drives: one desktop window, the application's window list and its
// launch window, asynchronous alerts and the application's lifetime. The views fill them; every
// member runs on the main executor.

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityApplicationActivating.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {

// What a window asks its manager when its close button is used, and what it tells once it closes.
// Made only with both functions; the window holds it weakly, the manager owns it.
class WindowCloseDelegate {
public:
    WindowCloseDelegate(std::function<bool()> shouldClose, std::function<void()> onClose)
        : m_shouldClose(std::move(shouldClose)), m_onClose(std::move(onClose)) {}

    // The answer to a close request from the user (or the desktop): true lets the window close.
    bool windowShouldClose() const { return m_shouldClose(); }
    // The window is closing (asked by the user and allowed, or closed by the program).
    void windowWillClose() const { m_onClose(); }

private:
    std::function<bool()> m_shouldClose;
    std::function<void()> m_onClose;
};

// Port: one top-level window.
class UtilityShellWindow {
public:
    virtual ~UtilityShellWindow() = default;

    // Which desktop window this is: two handles of the same window answer the same value.
    virtual const void* windowIdentity() const = 0;
    // A window that may be the application's main window (visible kind, not a tool or popup).
    virtual bool canBecomeMain() const = 0;

    virtual bool isMiniaturized() const = 0;
    virtual void deminiaturize() = 0;
    // Shows the window, raises it and asks for the focus (the desktop may refuse the focus).
    virtual void makeKeyAndOrderFront() = 0;
    // Hides the window without closing it.
    virtual void orderOut() = 0;
    // Closes the window from the program: the close delegate's question is not asked, its
    // windowWillClose() is told.
    virtual void close() = 0;

    // The resize rule: resizable with a maximise button, or neither. Size and title bar stay.
    virtual void setResizeAllowed(bool allowed) = 0;
    // Replaces the close delegate; the window keeps it weakly, holds it for the length of each call
    // (the delegate may be let go by its owner during the call) and treats an expired one as absent
    // (the close is then allowed).
    virtual void setCloseDelegate(std::weak_ptr<WindowCloseDelegate> delegate) = 0;
};

// Port: the application's windows.
class UtilityWindowProviding {
public:
    virtual ~UtilityWindowProviding() = default;

    // The application's top-level windows in the desktop's order.
    virtual std::vector<std::shared_ptr<UtilityShellWindow>> windows() const = 0;
    // Makes the launch window: frameless, transparent, without shadow, above other windows, not
    // movable, 576 × 312, showing the launch loading view of `configuration`, centred on the
    // available area of its screen (where the desktop lets the client place windows). Not shown yet.
    virtual std::shared_ptr<UtilityShellWindow> makeLaunchWindow(const UtilityConfiguration& configuration,
                                                                 DistributionMode distributionMode) = 0;
};

enum class UtilityWindowAlertStyle { informational, warning, critical };

// An application-modal alert: the message as its main text, the informative text below it, the
// buttons left to right in the order given (the first is the default).
struct UtilityWindowAlert {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    UtilityWindowAlertStyle style = UtilityWindowAlertStyle::informational;

    friend bool operator==(const UtilityWindowAlert&, const UtilityWindowAlert&) = default;
};

// Port: alerts that answer later. present() opens the alert and returns at once; `answer` runs
// at most once, on the main executor, with the index of the button chosen, or nothing when the
// alert was dismissed without one; an alert that goes with the application does not answer.
class UtilityAlertPresenting {
public:
    using Answer = std::function<void(std::optional<std::size_t> chosenButton)>;

    virtual ~UtilityAlertPresenting() = default;
    virtual void present(const UtilityWindowAlert& alert, Answer answer) = 0;
};

// Port: the application's presence on the desktop and its end.
class UtilityApplicationControlling : public UtilityApplicationActivating {
public:
    // The process status of an end that reports a failure (a start that could not go on).
    static constexpr int failureExitStatus = 1;

    // Ends the event loop once the current turn is through; windows are not asked again.
    virtual void terminate() = 0;
    // Ends as terminate() does, the process then ending with failureExitStatus.
    virtual void terminateWithFailure() = 0;
};

} // namespace Utility
