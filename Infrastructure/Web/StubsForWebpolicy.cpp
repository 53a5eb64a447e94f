// Stand-ins for the web policies until their own sources land; enough of their rules for the
// web-surface centre's tests.
#include "Infrastructure/Web/WebBridgePolicy.h"
#include "Infrastructure/Web/WebSurfacePolicy.h"
#include "Infrastructure/Web/WebURLComponents.h"

#include <algorithm>
#include <ostream>

namespace LQBatchRename {

namespace {
// Changes only the bytes A to Z, independent of the locale; other bytes pass through unchanged.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
// The normalised parts of an accepted address: an origin with a lower-case host and a definite
// port, and a path that is never empty.
struct Checked {
    WebOriginV1 origin;
    std::string path;
};
std::optional<Checked> checked(std::string_view url) {
    const auto c = WebURLComponentsV1::split(url);
    if (!c || !c->scheme || lower(*c->scheme) != "https" || !c->host || c->user || c->password) return std::nullopt;
    // An empty host or a port outside 1 to 65535 passes the test above but makes the WebOriginV1
    // constructor throw. Catching that turns it into an ordinary refusal.
    try {
        return Checked{WebOriginV1(lower(*c->host), c->port.value_or(443)),
                       c->percentEncodedPath.empty() ? "/" : c->percentEncodedPath};
    } catch (const WebSurfacePolicyErrorV1&) {
        return std::nullopt;
    }
}
// Explains a refusal by checked(), so call it only after checked() has returned nothing. The first
// matching reason wins: an http address with a password reports nonHTTPS, not credentialedURL.
// What remains, such as an empty host or port 0, falls through to encodedPathAmbiguity.
WebPolicyDenyReasonV1 failure(std::string_view url) {
    const auto c = WebURLComponentsV1::split(url);
    if (!c) return WebPolicyDenyReasonV1::malformedURL;
    if (!c->scheme || lower(*c->scheme) != "https") return WebPolicyDenyReasonV1::nonHTTPS;
    if (c->user || c->password) return WebPolicyDenyReasonV1::credentialedURL;
    return WebPolicyDenyReasonV1::encodedPathAmbiguity;
}
} // namespace

std::optional<WebURLComponentsV1> WebURLComponentsV1::split(std::string_view text) {
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Refuses space, control bytes, DEL and non-ASCII bytes. The cast gives bytes from 0x80 up
        // their values 128 to 255 even where char is signed.
        if (b <= 0x20 || b >= 0x7F) return std::nullopt;
    }
    WebURLComponentsV1 out;
    std::string_view rest = text;
    const auto colon = rest.find(':');
    const auto slash = rest.find_first_of("/?#");
    // A colon ends a scheme only when it comes before any '/', '?' or '#'. In "/a:b" it is part of
    // the path and the scheme stays unset.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        out.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    // The fragment must go before the query is sought, because a '?' after '#' belongs to the
    // fragment: "/a#b?c" has the fragment "b?c" and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        out.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        out.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Query and fragment are already gone, so only a slash can end the authority. Without one,
        // end is npos, the whole rest is authority and the path is empty.
        const auto end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // Splits at the last '@', so "a@b@h" has the host "h" and the user "a@b".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto userinfo = authority.substr(0, at);
            const auto pc = userinfo.find(':');
            out.user = std::string(userinfo.substr(0, pc));
            // A present but empty password differs from none: "u:@h" sets it to an empty string,
            // while "u@h" leaves it unset. Callers test for presence, so both forms count as
            // credentials.
            if (pc != std::string_view::npos) out.password = std::string(userinfo.substr(pc + 1));
            authority.remove_prefix(at + 1);
        }
        // A bare trailing colon, as in "h:", is dropped and leaves the port unset, so checked()
        // applies 443.
        if (const auto pc = authority.rfind(':'); pc != std::string_view::npos) {
            const auto port = authority.substr(pc + 1);
            if (!port.empty()) out.port = std::min<std::int64_t>(std::stoll(std::string(port)), 65'536);
            authority = authority.substr(0, pc);
        }
        out.host = std::string(authority);
    }
    out.percentEncodedPath = std::string(rest);
    return out;
}

// One text for every case; to tell the cases apart, a handler has to look at the error itself.
const char* WebSurfacePolicyErrorV1::what() const noexcept { return "WebSurfacePolicyErrorV1"; }

// Accepts only a non-empty host already in lower case, so callers lower it first. The range test
// reads the 64-bit parameter, not the narrowed m_port: 4294967739 would become 443 in a 32-bit int
// and look valid. split() caps large ports at 65536, which this test still refuses.
WebOriginV1::WebOriginV1(std::string host, std::int64_t port) : m_host(std::move(host)), m_port(static_cast<int>(port)) {
    if (m_host.empty() || m_host != lower(m_host) || port < 1 || port > 65'535) {
        throw WebSurfacePolicyErrorV1(WebSurfacePolicyErrorV1::Case::invalidOrigin);
    }
}

// Stores the prefix as given; its meaning comes from WebSurfacePolicyV1::matches().
WebRouteRuleV1::WebRouteRuleV1(WebOriginV1 origin, std::string pathPrefix)
    : m_origin(std::move(origin)), m_pathPrefix(std::move(pathPrefix)) {}

WebDownloadRuleV1::WebDownloadRuleV1(WebRouteRuleV1 route, const std::set<std::string>& allowedMIMETypes,
                                     const std::set<std::string>& allowedFileExtensions)
    : m_route(std::move(route)), m_allowedMIMETypes(allowedMIMETypes), m_allowedFileExtensions(allowedFileExtensions) {}

// Five neighbouring parameters have the same type, so the compiler won't notice two swapped lists.
// Keep the order top-level, redirect, subresource, popup, external browser at each call.
WebSurfacePolicyConfigurationV1::WebSurfacePolicyConfigurationV1(
    std::vector<WebRouteRuleV1> topLevelRoutes, std::vector<WebRouteRuleV1> redirectRoutes,
    std::vector<WebRouteRuleV1> subresourceRoutes, std::vector<WebRouteRuleV1> popupRoutes,
    std::vector<WebRouteRuleV1> externalBrowserRoutes, std::vector<WebDownloadRuleV1> downloadRules,
    std::int64_t bridgeSchemaVersion, std::vector<WebBridgeMethodRuleV1> bridgeMethods,
    std::set<std::string> additionalSensitiveBridgeFields)
    : m_topLevelRoutes(std::move(topLevelRoutes)), m_redirectRoutes(std::move(redirectRoutes)),
      m_subresourceRoutes(std::move(subresourceRoutes)), m_popupRoutes(std::move(popupRoutes)),
      m_externalBrowserRoutes(std::move(externalBrowserRoutes)), m_downloadRules(std::move(downloadRules)),
      m_bridgeSchemaVersion(bridgeSchemaVersion), m_bridgeMethods(std::move(bridgeMethods)),
      m_additionalSensitiveBridgeFields(std::move(additionalSensitiveBridgeFields)) {}

// The allowed fields come before the required ones; both are sets of strings, so a swap compiles.
WebBridgeMethodRuleV1::WebBridgeMethodRuleV1(std::string name, std::vector<WebRouteRuleV1> allowedRoutes,
                                             std::set<std::string> allowedPayloadFields,
                                             std::set<std::string> requiredPayloadFields,
                                             std::int64_t maximumPayloadBytes)
    : m_name(std::move(name)), m_allowedRoutes(std::move(allowedRoutes)),
      m_allowedPayloadFields(std::move(allowedPayloadFields)), m_requiredPayloadFields(std::move(requiredPayloadFields)),
      m_maximumPayloadBytes(maximumPayloadBytes) {}

WebNavigationDecisionV1 WebNavigationDecisionV1::handoffToExternalBrowser(ExternalBrowserAuthorizationV1 a) {
    return WebNavigationDecisionV1(std::move(a));
}
WebNavigationDecisionV1 WebNavigationDecisionV1::cancel(WebPolicyDenyReasonV1 r) { return WebNavigationDecisionV1(r); }
WebNavigationDecisionV1 WebNavigationDecisionV1::allowInWebView() { return WebNavigationDecisionV1(std::monostate{}); }
// Reads the alternative by index, so the deny reason has to stay at position 1 of the variant. The
// result is empty for a decision that is not a cancellation. The download and bridge decisions
// below follow the same pattern.
std::optional<WebPolicyDenyReasonV1> WebNavigationDecisionV1::cancelReason() const {
    if (const auto* r = std::get_if<1>(&m_value)) return *r;
    return std::nullopt;
}
WebDownloadDecisionV1 WebDownloadDecisionV1::cancelAndRequireNativeVerification(NativeDownloadVerificationRequestV1 r) {
    return WebDownloadDecisionV1(std::move(r));
}
WebDownloadDecisionV1 WebDownloadDecisionV1::cancel(WebPolicyDenyReasonV1 r) { return WebDownloadDecisionV1(r); }
std::optional<WebPolicyDenyReasonV1> WebDownloadDecisionV1::cancelReason() const {
    if (const auto* r = std::get_if<1>(&m_value)) return *r;
    return std::nullopt;
}
WebBridgeDecisionV1 WebBridgeDecisionV1::acceptPendingAuthoritativeVerification(WebBridgeAuthorizationV1 a) {
    return WebBridgeDecisionV1(std::move(a));
}
WebBridgeDecisionV1 WebBridgeDecisionV1::reject(WebPolicyDenyReasonV1 r) { return WebBridgeDecisionV1(r); }
std::optional<WebPolicyDenyReasonV1> WebBridgeDecisionV1::rejectReason() const {
    if (const auto* r = std::get_if<1>(&m_value)) return *r;
    return std::nullopt;
}

WebBridgeValueV1::WebBridgeValueV1(const WebBridgeValueV1& other) = default;
WebBridgeValueV1::WebBridgeValueV1(WebBridgeValueV1&& other) noexcept = default;
WebBridgeValueV1& WebBridgeValueV1::operator=(const WebBridgeValueV1& other) = default;
WebBridgeValueV1& WebBridgeValueV1::operator=(WebBridgeValueV1&& other) noexcept = default;
WebBridgeValueV1::~WebBridgeValueV1() = default;
bool operator==(const WebBridgeValueV1& a, const WebBridgeValueV1& b) { return a.m_storage == b.m_storage; }
// Two authorizations are equal only when method, request ID and payload all agree.
bool operator==(const WebBridgeAuthorizationV1& a, const WebBridgeAuthorizationV1& b) {
    return a.m_method == b.m_method && a.m_requestID == b.m_requestID && a.m_payload == b.m_payload;
}
// Names the method and request but never the payload. The stream operator below prints this text,
// so streamed output leaves the payload out too.
std::string WebBridgeAuthorizationV1::description() const {
    return "WebBridgeAuthorizationV1(method: " + m_method + ", requestID: " + m_requestID.uuidString() + ", payload: <redacted>)";
}
std::ostream& operator<<(std::ostream& out, WebPolicyDenyReasonV1 reason) { return out << BatchRenameCore::rawValue(reason); }
std::ostream& operator<<(std::ostream& out, const WebBridgeAuthorizationV1& a) { return out << a.description(); }
// This operator and the three after it print only the type name, so an allowed and a cancelled
// decision look alike in output.
std::ostream& operator<<(std::ostream& out, const WebNavigationDecisionV1&) { return out << "WebNavigationDecisionV1"; }
std::ostream& operator<<(std::ostream& out, const WebCertificateDecisionV1&) { return out << "WebCertificateDecisionV1"; }
std::ostream& operator<<(std::ostream& out, const WebDownloadDecisionV1&) { return out << "WebDownloadDecisionV1"; }
std::ostream& operator<<(std::ostream& out, const WebBridgeDecisionV1&) { return out << "WebBridgeDecisionV1"; }

WebSurfacePolicyV1::WebSurfacePolicyV1(WebSurfacePolicyConfigurationV1 configuration) : m_configuration(std::move(configuration)) {}

// An address that checked() refuses matches no rule. Otherwise the origin must be equal and the
// prefix must end at a path segment: "/app" covers "/app" and "/app/x" but not "/apple", and "/"
// covers every path of the origin. An empty rule list matches nothing.
bool WebSurfacePolicyV1::matches(std::string_view url, const std::vector<WebRouteRuleV1>& rules) {
    const auto c = checked(url);
    if (!c) return false;
    return std::any_of(rules.begin(), rules.end(), [&](const WebRouteRuleV1& rule) {
        const std::string& p = rule.pathPrefix();
        return rule.origin() == c->origin &&
               (p == "/" || c->path == p || (c->path.starts_with(p) && c->path.size() > p.size() && c->path[p.size()] == '/'));
    });
}

// The order of the tests decides the reason reported. A top-level route is allowed without a user
// gesture, but leaving for the external browser needs one. An address on neither list therefore
// reports userGestureRequired when the user did not start the navigation, and routeNotAllowed when
// they did.
WebNavigationDecisionV1 WebSurfacePolicyV1::decideNavigation(const WebNavigationRequestV1& request) const {
    if (!checked(request.url)) return WebNavigationDecisionV1::cancel(failure(request.url));
    const auto& cfg = m_configuration;
    // A lambda, so that the browser authorization is created only once an external route has
    // matched.
    const auto handoff = [&] { return WebNavigationDecisionV1::handoffToExternalBrowser(ExternalBrowserAuthorizationV1(request.url)); };
    switch (request.surface) {
    case WebNavigationSurfaceV1::topLevel:
        if (!request.isMainFrame) return WebNavigationDecisionV1::cancel(WebPolicyDenyReasonV1::frameNotAllowed);
        if (matches(request.url, cfg.topLevelRoutes())) return WebNavigationDecisionV1::allowInWebView();
        if (!request.isUserInitiated) return WebNavigationDecisionV1::cancel(WebPolicyDenyReasonV1::userGestureRequired);
        if (matches(request.url, cfg.externalBrowserRoutes())) return handoff();
        return WebNavigationDecisionV1::cancel(WebPolicyDenyReasonV1::routeNotAllowed);
    default:
        return WebNavigationDecisionV1::cancel(WebPolicyDenyReasonV1::routeNotAllowed);
    }
}

// Only origins of top-level routes get past the loop. The first rule with the origin settles the
// answer, and further rules for it could not change it, since the answer depends only on the
// challenge's trust. An unlisted origin is cancelled even when the system trusts its certificate.
WebCertificateDecisionV1 WebSurfacePolicyV1::decideCertificate(const WebCertificateChallengeV1& challenge) const {
    for (const auto& rule : m_configuration.topLevelRoutes()) {
        if (rule.origin() == challenge.origin) {
            return challenge.trust == WebCertificateTrustV1::systemTrusted
                       ? WebCertificateDecisionV1::performDefaultHandling()
                       : WebCertificateDecisionV1::cancel(WebPolicyDenyReasonV1::certificateFailure);
        }
    }
    return WebCertificateDecisionV1::cancel(WebPolicyDenyReasonV1::certificateOriginNotAllowed);
}

// No outcome lets the web view download by itself: a matching rule still cancels, but passes on a
// request for native verification. Rules are tried in configured order, and the first route that
// matches ends the search.
WebDownloadDecisionV1 WebSurfacePolicyV1::decideDownload(const WebDownloadRequestV1& request) const {
    if (!checked(request.url)) return WebDownloadDecisionV1::cancel(failure(request.url));
    for (const auto& rule : m_configuration.downloadRules()) {
        // The braces build a one-element rule list, so downloads share the segment matching used
        // for navigation.
        if (matches(request.url, {rule.route()})) {
            const auto dot = request.suggestedFilename.rfind('.');
            // Takes the text after the last dot in lower case: "Report.tar.GZ" gives "gz". A name
            // without a dot, or ending in one, gives an empty extension.
            const std::string extension = dot == std::string::npos ? "" : lower(request.suggestedFilename.substr(dot + 1));
            return WebDownloadDecisionV1::cancelAndRequireNativeVerification(
                NativeDownloadVerificationRequestV1(request.url, lower(request.mimeType), extension));
        }
    }
    return WebDownloadDecisionV1::cancel(WebPolicyDenyReasonV1::downloadNotAllowed);
}

WebBridgeInstallationPlanV1 WebSurfacePolicyV1::bridgeInstallationPlan() const {
    WebBridgeInstallationPlanV1 plan;
    for (const auto& method : m_configuration.bridgeMethods()) plan.messageHandlerNames.push_back(method.name());
    // Sorting makes the plan independent of the order in which the methods were configured.
    std::sort(plan.messageHandlerNames.begin(), plan.messageHandlerNames.end());
    return plan;
}

namespace {
// When two rules share a name, emplace keeps the first and ignores the later one.
std::map<std::string, WebBridgeMethodRuleV1, std::less<>> byName(const WebSurfacePolicyConfigurationV1& cfg) {
    std::map<std::string, WebBridgeMethodRuleV1, std::less<>> out;
    for (const auto& m : cfg.bridgeMethods()) out.emplace(m.name(), m);
    return out;
}
} // namespace

// The map is built from m_configuration because the parameter has already been moved from. This
// needs m_configuration declared before m_methodsByName in the class, as members are initialised
// in declaration order.
WebBridgePolicyV1::WebBridgePolicyV1(WebSurfacePolicyConfigurationV1 configuration, std::size_t consumedCapacity)
    : m_configuration(std::move(configuration)), m_methodsByName(byName(m_configuration)), m_consumedCapacity(consumedCapacity) {}

// Checks run in a fixed order and the first failure gives the reason. The nonce and request ID are
// recorded only after all of them pass, so a refused message doesn't use them up. The lock covers
// both the replay test and the recording; otherwise two threads with the same nonce could both be
// accepted.
WebBridgeDecisionV1 WebBridgePolicyV1::evaluate(const WebBridgeMessageV1& message) {
    std::scoped_lock lock(m_mutex);
    if (message.schemaVersion != m_configuration.bridgeSchemaVersion())
        return WebBridgeDecisionV1::reject(WebPolicyDenyReasonV1::bridgeSchemaInvalid);
    if (message.frame == WebBridgeFrameV1::subframe) return WebBridgeDecisionV1::reject(WebPolicyDenyReasonV1::bridgeSubframeNotAllowed);
    const auto rule = m_methodsByName.find(message.method);
    if (rule == m_methodsByName.end()) return WebBridgeDecisionV1::reject(WebPolicyDenyReasonV1::bridgeMethodNotAllowed);
    if (!WebSurfacePolicyV1::matches(message.documentURL, rule->second.allowedRoutes()))
        return WebBridgeDecisionV1::reject(WebPolicyDenyReasonV1::bridgeOriginNotAllowed);
    // Both limits are inclusive: sizes 16 and 128 pass, 15 and 129 do not.
    if (message.nonce.size() < 16 || message.nonce.size() > 128)
        return WebBridgeDecisionV1::reject(WebPolicyDenyReasonV1::bridgeNonceInvalid);
    // Either value seen before is enough to refuse: a new nonce does not rescue a repeated request
    // ID.
    if (m_consumedNonces.contains(message.nonce) || m_consumedRequestIDs.contains(message.requestID))
        return WebBridgeDecisionV1::reject(WebPolicyDenyReasonV1::bridgeReplay);
    m_consumedNonces.insert(message.nonce);
    m_consumedRequestIDs.insert(message.requestID);
    return WebBridgeDecisionV1::acceptPendingAuthoritativeVerification(
        WebBridgeAuthorizationV1(message.method, message.requestID, message.payload));
}

} // namespace LQBatchRename
