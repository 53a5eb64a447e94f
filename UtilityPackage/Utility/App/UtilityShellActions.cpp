#include "UtilityPackage/Utility/App/UtilityShellActions.h"

namespace Utility {

UtilityShellActions UtilityShellActions::neutral(LQBatchRename::MainExecutor& mainExecutor) {
    LQBatchRename::MainExecutor* executor = &mainExecutor;
    const auto complete = [executor](UtilityShellCompletion completion) {
        if (completion) executor->post(std::move(completion));
    };
    return {
        .setMaskVisible = [](bool) {},
        .setTrayIconVisible = [](bool) {},
        .setTrayPresentation = [](const UtilityTrayPresentation&) {},
        .showModal = [](const UtilityShellModal&) {},
        .dismissModal = [] {},
        .openAbout = [] {},
        .openWebView = [](const std::string&, const UtilityWebViewOptions&) {},
        .closeWebView = [] {},
        .closeWebViewAfterPageDestroy = [] {},
        .showToast = [](const std::string&) {},
        .sendClientActionLog = [complete](const UtilityClientActionLogEvent&, UtilityShellCompletion completion) {
            complete(std::move(completion));
        },
        .checkForUpdates =
            [executor](UtilityShellCheckCompletion completion) {
                if (!completion) return;
                executor->post([completion = std::move(completion)] { completion(UtilityUpdateCheckResult::noUpdateAvailable()); });
            },
        .performUpdate = [complete](UtilityShellCompletion completion) { complete(std::move(completion)); },
        .cancelActiveUpdate = [] { return false; },
        .openUpdatePrompt = [] {},
        .openExternalURL = [](const std::string&) {},
        .openUserCenterOrLogin = [] {},
        .openLoginPage = [] {},
        .openFeedback = [] {},
        .openContact = [] {},
        .recordLogin = [](const std::string&, const std::string&) {},
        .logoutCurrentAccount = [] {},
        .openHome = [] {},
        .closeHome = [] {},
        .exitApplication = [] {},
    };
}

} // namespace Utility
