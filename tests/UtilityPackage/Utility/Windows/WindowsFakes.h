#pragma once

// Fakes of the window manager's ports. Windows, the provider, the alerts and the application
// write one event log, so a test reads the order of effects from it.

#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Utility::TestSupport {

struct WindowEventLog {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// A window that behaves like a desktop window: the close button asks the delegate, a program
// close does not; either way a close tells the delegate it is closing.
class FakeShellWindow final : public UtilityShellWindow {
public:
    FakeShellWindow(WindowEventLog& log, std::string name, bool canBecomeMain = true)
        : m_log(log), m_name(std::move(name)), m_canBecomeMain(canBecomeMain) {}

    bool isVisible = true;
    bool isClosed = false;
    bool miniaturized = false;
    std::optional<bool> resizeAllowed;

    // The user clicks the close button; true when the window closed.
    bool clickCloseButton() {
        const auto delegate = m_delegate.lock();
        if (delegate && !delegate->windowShouldClose()) return false;
        closeNow();
        return true;
    }
    bool hasDelegate() const { return !m_delegate.expired(); }

    const void* windowIdentity() const override { return this; }
    bool canBecomeMain() const override { return m_canBecomeMain; }
    bool isMiniaturized() const override { return miniaturized; }
    void deminiaturize() override {
        m_log.add(m_name + ".deminiaturize");
        miniaturized = false;
    }
    void makeKeyAndOrderFront() override {
        m_log.add(m_name + ".front");
        isVisible = true;
    }
    void orderOut() override {
        m_log.add(m_name + ".orderOut");
        isVisible = false;
    }
    void close() override {
        m_log.add(m_name + ".close");
        closeNow();
    }
    void setResizeAllowed(bool allowed) override { resizeAllowed = allowed; }
    void setCloseDelegate(std::weak_ptr<WindowCloseDelegate> delegate) override { m_delegate = std::move(delegate); }

private:
    void closeNow() {
        isClosed = true;
        isVisible = false;
        if (const auto delegate = m_delegate.lock()) delegate->windowWillClose();
    }

    WindowEventLog& m_log;
    std::string m_name;
    bool m_canBecomeMain;
    std::weak_ptr<WindowCloseDelegate> m_delegate;
};

class FakeWindowProvider final : public UtilityWindowProviding {
public:
    explicit FakeWindowProvider(WindowEventLog& log) : m_log(log) {}

    std::vector<std::shared_ptr<FakeShellWindow>> applicationWindows;
    std::vector<std::shared_ptr<FakeShellWindow>> launchWindows;
    std::vector<DistributionMode> launchModes;

    std::vector<std::shared_ptr<UtilityShellWindow>> windows() const override {
        return {applicationWindows.begin(), applicationWindows.end()};
    }
    std::shared_ptr<UtilityShellWindow> makeLaunchWindow(const UtilityConfiguration&, DistributionMode mode) override {
        m_log.add("makeLaunchWindow");
        launchModes.push_back(mode);
        auto window = std::make_shared<FakeShellWindow>(m_log, "launch");
        window->isVisible = false;
        launchWindows.push_back(window);
        // The launch window is one of the application's windows, like on the desktop.
        applicationWindows.insert(applicationWindows.begin(), window);
        return window;
    }

private:
    WindowEventLog& m_log;
};

// Alerts stay open until the test answers them.
class FakeAlerts final : public UtilityAlertPresenting {
public:
    explicit FakeAlerts(WindowEventLog& log) : m_log(log) {}

    struct Open {
        UtilityWindowAlert alert;
        Answer answer;
    };
    std::deque<Open> open;
    std::vector<UtilityWindowAlert> presented;

    void present(const UtilityWindowAlert& alert, Answer answer) override {
        m_log.add("alert: " + alert.messageText);
        presented.push_back(alert);
        open.push_back({alert, std::move(answer)});
    }
    // Answers the oldest open alert.
    void answer(std::optional<std::size_t> chosenButton) {
        auto first = std::move(open.front());
        open.pop_front();
        first.answer(chosenButton);
    }

private:
    WindowEventLog& m_log;
};

class FakeApplicationControl final : public UtilityApplicationControlling {
public:
    explicit FakeApplicationControl(WindowEventLog& log) : m_log(log) {}

    int terminations = 0;
    std::optional<UtilityActivationPolicy> policy;

    void setActivationPolicy(UtilityActivationPolicy value) override {
        m_log.add(value == UtilityActivationPolicy::regular ? "policy.regular" : "policy.accessory");
        policy = value;
    }
    void activateIgnoringOtherApps() override { m_log.add("activate"); }
    void terminate() override {
        m_log.add("terminate");
        ++terminations;
    }
    void terminateWithFailure() override {
        m_log.add("terminate(failure)");
        ++terminations;
    }

private:
    WindowEventLog& m_log;
};

} // namespace Utility::TestSupport
