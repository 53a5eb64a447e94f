#include "UtilityPackage/Utility/Shell/UtilityShellHandlers.h"

#include "Infrastructure/Bundle/TextTrimming.h"
#include "UtilityPackage/Utility/API/URLQueryEncoding.h"

#include <utility>

namespace Utility {
namespace {

constexpr std::string_view deviceLoginMethod = "8";
constexpr double shellPageCornerRadius = 10;

// Shows the page the builder addresses; nothing when it addresses none.
void presentPage(const std::weak_ptr<UtilityShellHandlerHost>& weakHost, const UtilityShellHandlerPageAddress& address,
                 const UtilityRuntimeStateReadable& runtimeState) {
    const auto host = weakHost.lock();
    if (!host || !address) return;
    if (const auto url = address(runtimeState)) host->presentWebView(*url, standardShellPageOptions());
}

} // namespace

std::string deviceLoginParameter(const UtilityRuntimeStateReadable& runtimeState) {
    const auto& user = runtimeState.userData();
    if (!user || !user->loginMethod) return "0";
    return LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*user->loginMethod) == deviceLoginMethod ? "1" : "0";
}

std::string percentEncodeQueryValue(std::string_view text) {
    return percentEncodeQueryComponent(text);
}

UtilityWebViewOptions standardShellPageOptions() {
    return UtilityWebViewOptions(std::nullopt, std::nullopt, /*showsMask*/ true, /*allowsResizeFromPage*/ true,
                                 /*showsCloseButton*/ true, UtilityWebViewCloseButtonStyle::standard, shellPageCornerRadius);
}

bool exitStopsUpdate(const UtilityUpdateProcessState& state) {
    using Kind = UtilityUpdateProcessState::Kind;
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
    const auto b = std::make_shared<const UtilityShellHandlerBinding>(std::move(binding));

    actions.openUserCenterOrLogin = [b] {
        const auto host = b->host.lock();
        if (!host || host->isMaskVisible()) return;
        std::optional<std::string> url;
        if (b->addresses.userCenter) url = b->addresses.userCenter(*b->runtimeState);
        if (!url && b->addresses.login) url = b->addresses.login(*b->runtimeState);
        if (url) host->presentWebView(*url, standardShellPageOptions());
    };
    actions.openLoginPage = [b] { presentPage(b->host, b->addresses.login, *b->runtimeState); };
    actions.openFeedback = [b] { presentPage(b->host, b->addresses.feedback, *b->runtimeState); };
    actions.openContact = [b] {
        if (!b->host.lock() || !b->addresses.contact || !b->openInBrowser) return;
        if (const auto url = b->addresses.contact(*b->runtimeState)) b->openInBrowser(*url, "shell.openContact");
    };
    actions.recordLogin = [b](const std::string& token, const std::string& userId) {
        if (!b->services || !b->mainExecutor) return;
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
        if (!host) return;
        if (b->distributionMode == DistributionMode::directDistribution && exitStopsUpdate(b->updateState->processState()) &&
            cancelActiveUpdate()) {
            host->dismissUpdatePrompt();
            host->showToast(std::string(updateCancelledToastText));
            return;
        }
        const auto page = host->webView();
        if (page && page->options.exitsApplicationOnClose) {
            host->closeWebViewForExit();
            if (b->services) b->services->exitApplication(true);
            return;
        }
        if (b->services) b->services->exitApplication(false);
    };
}

const std::shared_ptr<UtilityRuntimeState>& UtilityShellFallbackStates::runtimeState() {
    if (!m_runtimeState) m_runtimeState = std::make_shared<UtilityRuntimeState>();
    return m_runtimeState;
}

const std::shared_ptr<UtilityUpdateState>& UtilityShellFallbackStates::updateState() {
    if (!m_updateState) m_updateState = std::make_shared<UtilityUpdateState>();
    return m_updateState;
}

} // namespace Utility
