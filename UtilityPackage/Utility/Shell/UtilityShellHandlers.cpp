/*
 * Builds the page-addressing functions and the handlers behind a shell's action table, and decides
 * whether a quit request ends the application or only stops a running update. Binding moves its
 * settings into one shared constant object that the handlers capture. Page handlers lock the host
 * and the runtime state, turn the latter into an address and pass it to the host or the browser.
 * Login and logout are posted to the main executor, while home-window calls go to the services
 * directly. A handler that finds a needed object gone, or no address, returns quietly.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellHandlers.h"

#include "UtilityPackage/Utility/API/URLQueryEncoding.h"
#include "UtilityPackage/Utility/Shell/UtilityShellWebPages.h"

#include <utility>

namespace Utility {
namespace {

constexpr double shellPageCornerRadius = 10;

// Shows the page the builder addresses; nothing when it addresses none.
void presentPage(const UtilityShellHandlerBinding& binding, const UtilityShellPageAddress& address) {
    // The locks keep both objects alive until the page has been handed over, so neither can vanish
    // between the check and the call.
    const auto host = binding.host.lock();
    const auto runtimeState = binding.runtimeState.lock();
    if (!host || !runtimeState || !address) return;
    if (const auto url = address(*runtimeState)) host->presentWebView(*url, standardShellPageOptions());
}

// The returned function owns a share of `pages`, so an address table stays usable after its
// builder has let go of the pages object.
UtilityShellPageAddress addressOf(const std::shared_ptr<const UtilityShellWebPages>& pages, UtilityShellWebPage page) {
    return [pages, page](const UtilityRuntimeStateReadable& runtimeState) { return pages->pageAddress(page, runtimeState); };
}

} // namespace

// No user, or a user whose device-login test gives no answer, yields "0": the empty optional
// becomes false, and `&&` binds tighter than `?:`, so the combined test picks the digit.
std::string deviceLoginParameter(const UtilityRuntimeStateReadable& runtimeState) {
    const auto& user = runtimeState.userData();
    return user && user->serverIsDeviceLoginUser().value_or(false) ? "1" : "0";
}

std::string percentEncodeQueryValue(std::string_view text) {
    return percentEncodeQueryComponent(text);
}

UtilityWebViewOptions standardShellPageOptions() {
    return UtilityWebViewOptions(std::nullopt, std::nullopt, /*showsMask*/ true, /*allowsResizeFromPage*/ true,
                                 /*showsCloseButton*/ true, UtilityWebViewCloseButtonStyle::standard, shellPageCornerRadius);
}

UtilityShellPageAddresses webPageAddresses(std::shared_ptr<const UtilityShellWebPages> pages) {
    UtilityShellPageAddresses addresses;
    // Without pages the address functions stay empty and servesWebPages stays true, which is why
    // the handlers test a function before calling it.
    if (!pages) return addresses;
    // The user centre already falls back to the login page when there is no user.
    addresses.userCenter = addressOf(pages, UtilityShellWebPage::userCenterOrLogin);
    addresses.login = addressOf(pages, UtilityShellWebPage::login);
    addresses.feedback = addressOf(pages, UtilityShellWebPage::feedback);
    addresses.contact = addressOf(pages, UtilityShellWebPage::contact);
    addresses.servesWebPages = pages->servesWebPages();
    return addresses;
}

bool exitStopsUpdate(const UtilityUpdateProcessState& state) {
    using Kind = UtilityUpdateProcessState::Kind;
    // There is no default label, so a compiler can warn when a new kind is added and nobody has
    // decided whether it holds up the exit.
    switch (state.kind()) {
    case Kind::preparing:
    case Kind::checking:
    case Kind::downloading:
    case Kind::extracting:
        return true;
    case Kind::failed:
    case Kind::available:
    case Kind::readyToInstall:
    case Kind::installing:
    case Kind::cancelling:
        return false;
    }
    return false;
}

void bindShellHandlers(UtilityShellActions& actions, UtilityShellHandlerBinding binding) {
    // The handlers, and copies of the action table, share this one object; it lives until the last
    // of them is destroyed.
    const auto b = std::make_shared<const UtilityShellHandlerBinding>(std::move(binding));

    actions.openUserCenterOrLogin = [b] {
        const auto host = b->host.lock();
        const auto runtimeState = b->runtimeState.lock();
        // A click while the mask is up is ignored, so this handler cannot replace a page or dialog
        // already showing. openLoginPage makes no such check.
        if (!host || !runtimeState || host->isMaskVisible()) return;
        std::optional<std::string> url;
        if (b->addresses.userCenter) url = b->addresses.userCenter(*runtimeState);
        // Login is the second choice, tried when the user-centre function is empty or returns no
        // address.
        if (!url && b->addresses.login) url = b->addresses.login(*runtimeState);
        if (url) host->presentWebView(*url, standardShellPageOptions());
    };
    actions.openLoginPage = [b] { presentPage(*b, b->addresses.login); };
    actions.openFeedback = [b] { presentPage(*b, b->addresses.feedback); };
    actions.openContact = [b] {
        const auto host = b->host.lock();
        const auto runtimeState = b->runtimeState.lock();
        if (!host || !runtimeState) return;
        if (!b->addresses.servesWebPages) {
            host->showToast(std::string(contactUnavailableToastText));
            return;
        }
        if (!b->addresses.contact || !b->openInBrowser) return;
        if (const auto url = b->addresses.contact(*runtimeState)) b->openInBrowser(*url, "shell.openContact");
    };
    actions.recordLogin = [b](const std::string& token, const std::string& userId) {
        if (!b->services || !b->mainExecutor) return;
        // The token and user id are copied because the caller's references may be dead when the
        // work runs; the shared pointer keeps the services alive until then.
        b->mainExecutor->post([services = b->services, token, userId] { services->recordLogin(token, userId); });
    };
    actions.logoutCurrentAccount = [b] {
        if (!b->services || !b->mainExecutor) return;
        b->mainExecutor->post([services = b->services] { services->logoutCurrentAccount(); });
    };
    actions.openHome = [b] {
        if (b->services) b->services->openHome();
    };
    actions.closeHome = [b] {
        if (b->services) b->services->closeHome();
    };
    actions.exitApplication = [b, cancelActiveUpdate = actions.cancelActiveUpdate] {
        const auto host = b->host.lock();
        const auto updateState = b->updateState.lock();
        if (!host || !updateState) return;
        // The order of the tests matters: the cancel call has a side effect, so it comes last.
        // While downloading in direct distribution, a cancel returning true closes the prompt,
        // shows the toast and leaves the application running. While installing, or when the cancel
        // returns false, control goes on to the exit below.
        if (b->distributionMode == DistributionMode::directDistribution && exitStopsUpdate(updateState->processState()) &&
            cancelActiveUpdate && cancelActiveUpdate()) {
            host->dismissUpdatePrompt();
            host->showToast(std::string(updateCancelledToastText));
            return;
        }
        const auto page = host->webView();
        // A page marked this way is closed first and the quit skips confirmation; with any other
        // page, or none, confirmation is not suppressed.
        if (page && page->options.exitsApplicationOnClose) {
            host->closeWebViewForExit();
            if (b->services) b->services->exitApplication(true);
            return;
        }
        if (b->services) b->services->exitApplication(false);
    };
}

// The same object is returned on each call, so contexts built at different redraws watch one
// state.
const std::shared_ptr<UtilityRuntimeState>& UtilityShellFallbackStates::runtimeState() {
    if (!m_runtimeState) m_runtimeState = std::make_shared<UtilityRuntimeState>();
    return m_runtimeState;
}

const std::shared_ptr<UtilityUpdateState>& UtilityShellFallbackStates::updateState() {
    if (!m_updateState) m_updateState = std::make_shared<UtilityUpdateState>();
    return m_updateState;
}

} // namespace Utility
