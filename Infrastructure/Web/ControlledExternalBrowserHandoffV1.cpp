/*
 * Guards the step from an authorization to the external browser. perform() checks the address with
 * isHandOffableBrowserAddress() and then either answers false itself or gives both address and
 * completion to the opener.
 */
#include "Infrastructure/Web/ControlledExternalBrowserHandoffV1.h"

#include "Infrastructure/Web/WebURLComponents.h"

#include <utility>

namespace LQBatchRename {

void FailClosedExternalBrowserOpenerV1::performExternalHandoff(const std::string&, Completion completion) {
    if (completion) completion(false);
}

bool isHandOffableBrowserAddress(std::string_view url) {
    const auto components = WebURLComponentsV1::split(url);
    if (!components || !components->scheme || !components->host || components->host->empty()) return false;
    if (components->user || components->password) return false;
    std::string scheme = *components->scheme;
    // Lowers ASCII letters only, so "HTTPS" passes whatever the locale.
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme == "https";
}

ControlledExternalBrowserHandoffV1::ControlledExternalBrowserHandoffV1(std::shared_ptr<ExternalBrowserOpeningV1> opener)
    : opener(std::move(opener)) {}

void ControlledExternalBrowserHandoffV1::perform(const ExternalBrowserAuthorizationV1& authorization,
                                                 ExternalBrowserOpeningV1::Completion completion) const {
    // The return keeps the completion from being answered twice: it is either called here or moved
    // to the opener. An empty completion is skipped, because calling an empty std::function
    // throws.
    if (!opener || !isHandOffableBrowserAddress(authorization.url())) {
        if (completion) completion(false);
        return;
    }
    opener->performExternalHandoff(authorization.url(), std::move(completion));
}

} // namespace LQBatchRename
