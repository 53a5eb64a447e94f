#include "Infrastructure/Web/WebSurfacePolicy.h"

#include "Infrastructure/Web/WebTextRules.h"
#include "Infrastructure/Web/WebURLComponents.h"

#include <algorithm>
#include <set>

namespace LQBatchRename {
namespace {

using Reason = WebPolicyDenyReasonV1;

// The only form in which a URL is compared with routes: an https origin and the percent-encoded
// path exactly as written ("/" when empty).
struct CheckedURL {
    WebOriginV1 origin;
    std::string path;
};

bool hasDotDotSegment(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        if (path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start) == "..") return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

bool isAmbiguousPath(std::string_view path) {
    if (!path.empty() && path.front() != '/') return true;
    if (path.starts_with("//") || path.find('\\') != std::string_view::npos) return true;
    const std::string lower = WebTextRules::lowercased(path);
    if (lower.find("%2e") != std::string::npos || lower.find("%2f") != std::string::npos ||
        lower.find("%5c") != std::string::npos) {
        return true;
    }
    return hasDotDotSegment(path);
}

std::optional<CheckedURL> checkedURL(std::string_view url) {
    const auto parts = WebURLComponentsV1::split(url);
    if (!parts) return std::nullopt;
    if (!parts->scheme || WebTextRules::lowercased(*parts->scheme) != "https") return std::nullopt;
    if (!parts->host) return std::nullopt;
    if (parts->user || parts->password) return std::nullopt;
    if (isAmbiguousPath(parts->percentEncodedPath)) return std::nullopt;
    try {
        WebOriginV1 origin(WebTextRules::lowercased(*parts->host), parts->port.value_or(443));
        return CheckedURL{std::move(origin), parts->percentEncodedPath.empty() ? std::string("/") : parts->percentEncodedPath};
    } catch (const WebSurfacePolicyErrorV1&) {
        return std::nullopt;
    }
}

// Why a URL that yields no checked URL was refused.
Reason urlFailureReason(std::string_view url) {
    const auto parts = WebURLComponentsV1::split(url);
    if (!parts) return Reason::malformedURL;
    if (!parts->scheme || WebTextRules::lowercased(*parts->scheme) != "https") return Reason::nonHTTPS;
    if (parts->user || parts->password) return Reason::credentialedURL;
    return Reason::encodedPathAmbiguity;
}

bool prefixAdmits(std::string_view prefix, std::string_view path) {
    if (prefix == "/" || path == prefix) return true;
    return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/';
}

bool checkedMatches(const CheckedURL& checked, const std::vector<WebRouteRuleV1>& rules) {
    return std::any_of(rules.begin(), rules.end(), [&](const WebRouteRuleV1& rule) {
        return rule.origin() == checked.origin && prefixAdmits(rule.pathPrefix(), checked.path);
    });
}

// The extension of a suggested file name, lower-cased; empty when the name is empty, holds a
// path separator, has no "." or only a leading one.
std::string safeFileExtension(std::string_view name) {
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return {};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return WebTextRules::lowercased(name.substr(dot + 1));
}

const std::set<std::string, std::less<>>& dangerousDownloadExtensions() {
    static const std::set<std::string, std::less<>> extensions{
        "app", "bash", "bin", "command", "dmg", "executable", "jar", "mpkg", "pkg", "scpt", "scptd", "sh", "workflow", "zsh"};
    return extensions;
}

const std::set<std::string, std::less<>>& dangerousMIMETypes() {
    static const std::set<std::string, std::less<>> types{
        "application/octet-stream", "application/vnd.apple.installer+xml", "application/x-apple-diskimage",
        "application/x-executable", "application/x-mach-binary", "application/x-newton-compatible-pkg", "application/x-sh"};
    return types;
}

} // namespace

WebSurfacePolicyV1::WebSurfacePolicyV1(WebSurfacePolicyConfigurationV1 configuration)
    : m_configuration(std::move(configuration)) {}

bool WebSurfacePolicyV1::matches(std::string_view url, const std::vector<WebRouteRuleV1>& rules) {
    if (rules.empty()) return false;
    const auto checked = checkedURL(url);
    return checked && checkedMatches(*checked, rules);
}

WebNavigationDecisionV1 WebSurfacePolicyV1::decideNavigation(const WebNavigationRequestV1& request) const {
    using Decision = WebNavigationDecisionV1;
    const auto checked = checkedURL(request.url);
    if (!checked) return Decision::cancel(urlFailureReason(request.url));
    const auto on = [&](const std::vector<WebRouteRuleV1>& rules) { return checkedMatches(*checked, rules); };
    const auto handoff = [&] { return Decision::handoffToExternalBrowser(ExternalBrowserAuthorizationV1(request.url)); };

    switch (request.surface) {
    case WebNavigationSurfaceV1::topLevel:
        if (!request.isMainFrame) return Decision::cancel(Reason::frameNotAllowed);
        if (on(m_configuration.topLevelRoutes())) return Decision::allowInWebView();
        if (!request.isUserInitiated) return Decision::cancel(Reason::userGestureRequired);
        if (on(m_configuration.externalBrowserRoutes())) return handoff();
        return Decision::cancel(Reason::routeNotAllowed);
    case WebNavigationSurfaceV1::redirect:
        if (!request.isMainFrame) return Decision::cancel(Reason::frameNotAllowed);
        if (on(m_configuration.redirectRoutes())) return Decision::allowInWebView();
        return Decision::cancel(Reason::routeNotAllowed);
    case WebNavigationSurfaceV1::subresource:
        if (request.isMainFrame) return Decision::cancel(Reason::frameNotAllowed);
        if (on(m_configuration.subresourceRoutes())) return Decision::allowInWebView();
        return Decision::cancel(Reason::routeNotAllowed);
    case WebNavigationSurfaceV1::popup:
        // A pop-up never loads in the web view: at best it is handed to the external browser.
        if (!request.isMainFrame) return Decision::cancel(Reason::frameNotAllowed);
        if (!on(m_configuration.popupRoutes())) return Decision::cancel(Reason::popupNotAllowed);
        if (!request.isUserInitiated) return Decision::cancel(Reason::userGestureRequired);
        if (on(m_configuration.externalBrowserRoutes())) return handoff();
        return Decision::cancel(Reason::popupNotAllowed);
    }
    return Decision::cancel(Reason::routeNotAllowed);
}

WebCertificateDecisionV1 WebSurfacePolicyV1::decideCertificate(const WebCertificateChallengeV1& challenge) const {
    const auto named = [&](const std::vector<WebRouteRuleV1>& rules) {
        return std::any_of(rules.begin(), rules.end(), [&](const WebRouteRuleV1& rule) { return rule.origin() == challenge.origin; });
    };
    // External-browser routes and download rules name no origin the web view itself talks to.
    bool allowed = named(m_configuration.topLevelRoutes()) || named(m_configuration.redirectRoutes()) ||
                   named(m_configuration.subresourceRoutes()) || named(m_configuration.popupRoutes());
    for (const auto& method : m_configuration.bridgeMethods()) allowed = allowed || named(method.allowedRoutes());

    if (!allowed) return WebCertificateDecisionV1::cancel(Reason::certificateOriginNotAllowed);
    if (challenge.trust != WebCertificateTrustV1::systemTrusted) return WebCertificateDecisionV1::cancel(Reason::certificateFailure);
    return WebCertificateDecisionV1::performDefaultHandling();
}

WebDownloadDecisionV1 WebSurfacePolicyV1::decideDownload(const WebDownloadRequestV1& request) const {
    const auto checked = checkedURL(request.url);
    if (!checked) return WebDownloadDecisionV1::cancel(urlFailureReason(request.url));
    const std::string extension = safeFileExtension(request.suggestedFilename);
    const std::string mimeType = WebTextRules::lowercased(request.mimeType);
    // Before any rule, so that no configuration can admit such a download.
    if (dangerousDownloadExtensions().contains(extension) || dangerousMIMETypes().contains(mimeType)) {
        return WebDownloadDecisionV1::cancel(Reason::unsafeDownloadType);
    }
    for (const auto& rule : m_configuration.downloadRules()) {
        const bool admits = rule.route().origin() == checked->origin && prefixAdmits(rule.route().pathPrefix(), checked->path) &&
                            rule.allowedMIMETypes().contains(mimeType) && rule.allowedFileExtensions().contains(extension);
        if (admits) {
            return WebDownloadDecisionV1::cancelAndRequireNativeVerification(
                NativeDownloadVerificationRequestV1(request.url, mimeType, extension));
        }
    }
    return WebDownloadDecisionV1::cancel(Reason::downloadNotAllowed);
}

WebBridgeInstallationPlanV1 WebSurfacePolicyV1::bridgeInstallationPlan() const {
    WebBridgeInstallationPlanV1 plan;
    for (const auto& method : m_configuration.bridgeMethods()) plan.messageHandlerNames.push_back(method.name());
    std::sort(plan.messageHandlerNames.begin(), plan.messageHandlerNames.end());
    plan.injectIntoMainFrameOnly = true;
    plan.useIsolatedContentWorld = true;
    return plan;
}

} // namespace LQBatchRename
