#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/App/UtilityWebViewPresentation.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeStateReadable.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateStateReadable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

class UtilityShellWebPages;

// Shown when quitting stopped a running update instead.
inline constexpr std::string_view updateCancelledToastText = "已取消更新";
// Shown for the contact page when the client service serves no web pages (the embedded service).
inline constexpr std::string_view contactUnavailableToastText = "此版本不提供在线客服";

// "1" when the current user signed in on this device (login method "8", white space and line
// breaks at its ends ignored), otherwise "0"; the user-centre address carries it as "device_login".
std::string deviceLoginParameter(const UtilityRuntimeStateReadable& runtimeState);

// One query value percent-encoded; "&", "=", "+" and the space always escaped.
std::string percentEncodeQueryValue(std::string_view text);

// How the user-centre, login and feedback pages open: no preferred size, mask shown, resizable
// from the page, standard close button, closing does not quit, corner radius 10. Whether the page
// may be inspected is set by the shell when it shows the page.
UtilityWebViewOptions standardShellPageOptions();

// Whether quitting first tries to stop the update in this state: only while it can still be
// stopped without harm (preparing, checking, downloading, extracting). An update that is being
// installed or already cancelling never holds up the exit.
bool exitStopsUpdate(const UtilityUpdateProcessState& state);

// The shell view's state the handlers act on. Held weakly by the handlers: once it is gone every
// handler does nothing.
class UtilityShellHandlerHost {
public:
    virtual ~UtilityShellHandlerHost() = default;

    // A page or dialog of the shell is showing.
    virtual bool isMaskVisible() const = 0;
    // The page shown in the web overlay, if any.
    virtual std::optional<UtilityWebViewPresentation> webView() const = 0;
    // Shows the page (replacing one already shown).
    virtual void presentWebView(const std::string& url, const UtilityWebViewOptions& options) = 0;
    // Closes the page; the mask goes unless a dialog or the about panel remains.
    virtual void closeWebViewForExit() = 0;
    virtual void dismissUpdatePrompt() = 0;
    virtual void showToast(const std::string& message) = 0;
};

// The coordinator's services the handlers reach; absent when the shell has no coordinator, which
// makes the account, home-window and quitting handlers do nothing.
class UtilityShellHandlerServices {
public:
    virtual ~UtilityShellHandlerServices() = default;

    virtual void recordLogin(const std::string& token, const std::string& userId) = 0;
    virtual void logoutCurrentAccount() = 0;
    virtual void openHome() = 0;
    virtual void closeHome() = 0;
    virtual void exitApplication(bool suppressingConfirmation) = 0;
};

// The page addresses for a runtime state; none when the page cannot be addressed (the user centre
// without a user id, say).
using UtilityShellPageAddress = std::function<std::optional<std::string>(const UtilityRuntimeStateReadable&)>;

struct UtilityShellPageAddresses {
    UtilityShellPageAddress userCenter{};
    UtilityShellPageAddress login{};
    UtilityShellPageAddress feedback{};
    UtilityShellPageAddress contact{};
    // False when the client service has no web pages: the contact handler then says so in a toast.
    bool servesWebPages = true;
};

// The service's pages as `pages` addresses them (the built-in page in place of the account pages,
// and no contact page, with the embedded client service).
UtilityShellPageAddresses webPageAddresses(std::shared_ptr<const UtilityShellWebPages> pages);

struct UtilityShellHandlerBinding {
    std::weak_ptr<UtilityShellHandlerHost> host{};
    // Null without a coordinator.
    std::shared_ptr<UtilityShellHandlerServices> services{};
    // The states the shell chose for this context, held weakly like the host: a handler whose
    // states are gone does nothing.
    std::weak_ptr<UtilityRuntimeStateReadable> runtimeState{};
    std::weak_ptr<UtilityUpdateStateReadable> updateState{};
    DistributionMode distributionMode = DistributionMode::directDistribution;
    UtilityShellPageAddresses addresses{};
    // Opens an address in the default browser; the source tag names the caller.
    std::function<void(const std::string& url, std::string_view source)> openInBrowser{};
    // Runs the login and logout work after the handler returned. Must outlive the table.
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
};

// Fills openUserCenterOrLogin, openLoginPage, openFeedback, openContact, recordLogin,
// logoutCurrentAccount, openHome, closeHome and exitApplication of `actions`. The exit flow uses
// the table's cancelActiveUpdate as it stands when this is called, so fill that slot first.
void bindShellHandlers(UtilityShellActions& actions, UtilityShellHandlerBinding binding);

// The states a shell without a coordinator shows: an empty runtime state (no user, no launch
// information, no ads) and a default update state. Each is made on first use and kept.
class UtilityShellFallbackStates {
public:
    const std::shared_ptr<UtilityRuntimeState>& runtimeState();
    const std::shared_ptr<UtilityUpdateState>& updateState();

private:
    std::shared_ptr<UtilityRuntimeState> m_runtimeState;
    std::shared_ptr<UtilityUpdateState> m_updateState;
};

} // namespace Utility
