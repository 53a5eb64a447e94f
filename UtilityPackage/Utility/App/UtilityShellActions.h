#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/App/UtilityShellModal.h"
#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"
#include "UtilityPackage/Utility/App/UtilityWebViewPresentation.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace Utility {

template <class Signature>
class UtilityShellAction;

// One slot of the action table: a function run on the main executor. A slot made empty does
// nothing and gives the neutral result (false for a flag). Copies share one function object, and
// with it the state it captured: a function that keeps state of its own (a mutable lambda) keeps
// one state for every copy of the table.
template <class R, class... Args>
class UtilityShellAction<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    UtilityShellAction() = default;
    UtilityShellAction(std::nullptr_t) {}
    // Any callable of the slot's signature; an empty std::function makes an empty slot.
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, UtilityShellAction> && !std::same_as<std::remove_cvref_t<F>, std::nullptr_t> &&
                 std::is_invocable_r_v<R, F&, Args...>)
    UtilityShellAction(F&& function) {
        Function wrapped(std::forward<F>(function));
        if (wrapped) m_function = std::make_shared<Function>(std::move(wrapped));
    }

    R operator()(Args... args) const {
        if (!m_function) {
            if constexpr (std::is_void_v<R>) return;
            else return R{};
        }
        return (*m_function)(std::forward<Args>(args)...);
    }

    // Whether a function fills the slot.
    explicit operator bool() const { return m_function != nullptr; }

private:
    std::shared_ptr<Function> m_function;
};

// The completions of the asynchronous slots, always called on the main executor, never inline.
using UtilityShellCompletion = std::function<void()>;
using UtilityShellCheckCompletion = std::function<void(UtilityUpdateCheckResult)>;

// The shell's table of actions: what a shell view, a web page, the application menu, the
// status-bar panel or the host may ask the shell to do. The coordinator fills a base table, the
// root shell view its own; every slot runs on the main executor. Build it with designated
// initialisers in declaration order; a slot left out does nothing (see UtilityShellAction).
//
// The asynchronous slots (sendClientActionLog, checkForUpdates, performUpdate) return at once and
// call their completion on the main executor when the work is through, never inline. A filled
// slot always calls it, unless the owner it acts for is gone; an empty slot has no executor and
// drops it: a caller that waits needs a filled table, and neutral() fills every slot.
struct UtilityShellActions {
    // Show or hide the dimming mask over the window content and title bar.
    UtilityShellAction<void(bool visible)> setMaskVisible{};
    // Show or hide the status-bar icon.
    UtilityShellAction<void(bool visible)> setTrayIconVisible{};
    // Switch the status-bar icon between the system menu and a custom panel.
    UtilityShellAction<void(const UtilityTrayPresentation& presentation)> setTrayPresentation{};
    UtilityShellAction<void(const UtilityShellModal& modal)> showModal{};
    UtilityShellAction<void()> dismissModal{};
    UtilityShellAction<void()> openAbout{};
    // Show the page (an absolute address) in the shell's web overlay.
    UtilityShellAction<void(const std::string& url, const UtilityWebViewOptions& options)> openWebView{};
    UtilityShellAction<void()> closeWebView{};
    // Close the page after it asked to be destroyed; may end the application when its options say so.
    UtilityShellAction<void()> closeWebViewAfterPageDestroy{};
    // Show a short transient message (an empty text too).
    UtilityShellAction<void(const std::string& message)> showToast{};
    // Post one behaviour-log event to the client service.
    UtilityShellAction<void(const UtilityClientActionLogEvent& event, UtilityShellCompletion completion)> sendClientActionLog{};
    // Run an update check and record its outcome.
    UtilityShellAction<void(UtilityShellCheckCompletion completion)> checkForUpdates{};
    // Install the pending update, or open the store page of the store edition.
    UtilityShellAction<void(UtilityShellCompletion completion)> performUpdate{};
    // Ask a running direct update to stop; true when the request was taken.
    UtilityShellAction<bool()> cancelActiveUpdate{};
    UtilityShellAction<void()> openUpdatePrompt{};
    // Open the absolute address in the user's default browser.
    UtilityShellAction<void(const std::string& url)> openExternalURL{};
    // The user centre when a user is signed in, else the login page.
    UtilityShellAction<void()> openUserCenterOrLogin{};
    UtilityShellAction<void()> openLoginPage{};
    UtilityShellAction<void()> openFeedback{};
    UtilityShellAction<void()> openContact{};
    // Record a login a web page reported, and refresh the user record.
    UtilityShellAction<void(const std::string& token, const std::string& userId)> recordLogin{};
    // Sign the current user out and fall back to the device user.
    UtilityShellAction<void()> logoutCurrentAccount{};
    // Bring the home window to the front.
    UtilityShellAction<void()> openHome{};
    UtilityShellAction<void()> closeHome{};
    // Run the exit flow (quit confirmation, then quit).
    UtilityShellAction<void()> exitApplication{};

    // Every slot filled and doing nothing: cancelActiveUpdate answers false, the asynchronous
    // slots post their completion on `mainExecutor` (the update check with noUpdateAvailable).
    // The executor must outlive the table's calls.
    static UtilityShellActions neutral(LQBatchRename::MainExecutor& mainExecutor);
};

} // namespace Utility
