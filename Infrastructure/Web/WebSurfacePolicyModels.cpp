/*
 * Builds and checks the values that configure an embedded web view and that carry the verdicts on
 * its navigations, downloads and script messages. Configuration is checked from the inside out: an
 * origin, then a route on it, then the download and bridge rules, then the configuration holding
 * them, with broken input ending in a WebSurfacePolicyErrorV1. The navigation, download and bridge
 * decisions wrap a variant whose index doubles as their Kind, so factories, accessors and printing
 * depend on the order of its alternatives. Script payloads are trees, handled with explicit work
 * lists. The hashes at the end read the same members that equality compares.
 */
#include "Infrastructure/Web/WebSurfacePolicyModels.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Infrastructure/Web/WebTextRules.h"

#include <ostream>
#include <unordered_set>

namespace LQBatchRename {

using BatchRenameCore::rawValue;

namespace {

// The texts what() looks up by kind. They are string literals, so a pointer to one stays valid
// after the exception object is gone.
constexpr std::array kWebSurfacePolicyErrorV1CaseNames{
    BatchRenameCore::CaseText{WebSurfacePolicyErrorV1::Case::duplicateBridgeMethod, "duplicateBridgeMethod"},
    BatchRenameCore::CaseText{WebSurfacePolicyErrorV1::Case::invalidOrigin, "invalidOrigin"},
    BatchRenameCore::CaseText{WebSurfacePolicyErrorV1::Case::invalidPathPrefix, "invalidPathPrefix"},
    BatchRenameCore::CaseText{WebSurfacePolicyErrorV1::Case::invalidBridgeMethod, "invalidBridgeMethod"},
    BatchRenameCore::CaseText{WebSurfacePolicyErrorV1::Case::invalidBridgeSchema, "invalidBridgeSchema"},
    BatchRenameCore::CaseText{WebSurfacePolicyErrorV1::Case::invalidPayloadPolicy, "invalidPayloadPolicy"},
};
// Checked at compile time, so a new error case needs its row in the table above.
static_assert(BatchRenameCore::hasEachCaseOnce(kWebSurfacePolicyErrorV1CaseNames));

} // namespace

// Only the kind is turned into text. The repeated name of a duplicateBridgeMethod error has to be
// read from methodName.
const char* WebSurfacePolicyErrorV1::what() const noexcept {
    return BatchRenameCore::caseText(kWebSurfacePolicyErrorV1CaseNames, kind, "invalidOrigin").data();
}

namespace {

// Explicit ranges keep the test independent of the locale. Bytes above 0x7F fail as well, so an
// internationalised host must arrive in its ASCII "xn--" form.
bool isHostLabelByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Walks the host label by label. For "a.bc" the first dot is at 1, giving "a"; start becomes 2, no
// dot follows, and "bc" is the last label. In "a..b" the second label is empty and the host is
// refused.
bool isValidHost(std::string_view host) {
    // Emptiness is tested first because back() on an empty view is undefined.
    if (host.empty() || host.back() == '.') return false;
    std::size_t start = 0;
    while (true) {
        const auto dot = host.find('.', start);
        const std::string_view label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!isHostLabelByte(c)) return false; // also refuses every upper-case letter: never folded
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Compares whole segments, not substrings. "/a/../b" splits into "", "a", ".." and is caught at
// the third, while "/a..b" and "/..." pass because no piece is exactly "..".
bool webSurfacePolicyModelsHasDotDotSegment(std::string_view path) {
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        const std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece == "..") return true;
        if (slash == std::string_view::npos) return false;
        start = slash + 1;
    }
}

// Looks for the percent-encoded forms of ".", "/" and "\". A later decoding step would turn them
// into separators or dot segments that the tests on the literal characters cannot see.
// Lower-casing first lets "%2F" and "%2f" match the same pattern.
bool holdsEncodedSeparator(std::string_view text) {
    const std::string lower = WebTextRules::lowercased(text);
    return lower.find("%2e") != std::string::npos || lower.find("%2f") != std::string::npos ||
           lower.find("%5c") != std::string::npos;
}

// Entries that differ only in case collapse into one: {"PDF", "pdf"} becomes {"pdf"}.
std::set<std::string> lowercasedSet(const std::set<std::string>& values) {
    std::set<std::string> out;
    for (const auto& value : values) out.insert(WebTextRules::lowercased(value));
    return out;
}

// Hash combining in the manner of boost::hash_combine.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

} // namespace

// ---- Origins and routes ----

WebOriginV1::WebOriginV1(std::string host, std::int64_t port) {
    // The port is range-checked while still 64 bits wide. Narrowed first, 4,294,967,739 (2^32 +
    // 443) would typically turn into 443 and pass.
    if (!isValidHost(host) || port < 1 || port > 65'535) throw WebSurfacePolicyErrorV1(WebSurfacePolicyErrorV1::Case::invalidOrigin);
    m_host = std::move(host);
    m_port = static_cast<int>(port);
}

// The host does appear in this text. Port 443 is left out as the https default, so "example.com"
// on 8443 ends in "(example.com:8443)" and on 443 in "(example.com)".
std::string WebOriginV1::redactedDescription() const {
    if (m_port == 443) return "configured-https-origin(" + m_host + ")";
    return "configured-https-origin(" + m_host + ":" + std::to_string(m_port) + ")";
}

// Path rules shared with the URL check of the surface policy live there; a prefix also refuses
// "?" and "#" and must be non-empty.
WebRouteRuleV1::WebRouteRuleV1(WebOriginV1 origin, std::string pathPrefix) : m_origin(std::move(origin)) {
    // The empty test must stay first, since front() needs at least one character. A leading "//"
    // is refused because a URL reference starting that way names a host, and "?" or "#" because
    // they end the path. A plain "/" is accepted.
    const bool invalid = pathPrefix.empty() || pathPrefix.front() != '/' || pathPrefix.starts_with("//") ||
                         pathPrefix.find_first_of("\\?#") != std::string::npos || holdsEncodedSeparator(pathPrefix) ||
                         webSurfacePolicyModelsHasDotDotSegment(pathPrefix);
    if (invalid) throw WebSurfacePolicyErrorV1(WebSurfacePolicyErrorV1::Case::invalidPathPrefix);
    m_pathPrefix = std::move(pathPrefix);
}

// ---- Navigation ----

std::string ExternalBrowserAuthorizationV1::description() const { return "ExternalBrowserAuthorizationV1(<redacted-url>)"; }
std::string ExternalBrowserAuthorizationV1::debugDescription() const { return description(); }

// The argument type picks the variant alternative: an authorization lands at index 0, a deny
// reason at 1 and std::monostate at 2. kind() casts that index to Kind, so the alternatives and
// the enumerators can only be reordered together.
WebNavigationDecisionV1 WebNavigationDecisionV1::handoffToExternalBrowser(ExternalBrowserAuthorizationV1 authorization) {
    return WebNavigationDecisionV1(std::move(authorization));
}
WebNavigationDecisionV1 WebNavigationDecisionV1::cancel(WebPolicyDenyReasonV1 reason) { return WebNavigationDecisionV1(reason); }
WebNavigationDecisionV1 WebNavigationDecisionV1::allowInWebView() { return WebNavigationDecisionV1(std::monostate{}); }

// An empty result means only "not cancelled": it is returned for a handoff to the external browser
// as well as for allowInWebView. Use kind() to tell these two apart.
std::optional<WebPolicyDenyReasonV1> WebNavigationDecisionV1::cancelReason() const {
    if (const auto* reason = std::get_if<WebPolicyDenyReasonV1>(&m_value)) return *reason;
    return std::nullopt;
}

// ---- Downloads ----

WebDownloadRuleV1::WebDownloadRuleV1(WebRouteRuleV1 route, const std::set<std::string>& allowedMIMETypes,
                                     const std::set<std::string>& allowedFileExtensions)
    : m_route(std::move(route)), m_allowedMIMETypes(lowercasedSet(allowedMIMETypes)),
      m_allowedFileExtensions(lowercasedSet(allowedFileExtensions)) {
    // The checks run on the lower-cased members rather than the parameters. Faults are gathered in
    // one flag because they all end in the same error.
    bool invalid = m_allowedMIMETypes.empty() || m_allowedFileExtensions.empty();
    for (const auto& type : m_allowedMIMETypes) {
        if (type.empty() || WebTextRules::hasSurroundingWhitespace(type)) invalid = true;
    }
    for (const auto& extension : m_allowedFileExtensions) {
        // Extensions are written without their dot: "pdf" is accepted, ".pdf" and "tar.gz" are
        // not.
        if (extension.empty() || extension.find_first_of("./") != std::string::npos) invalid = true;
    }
    if (invalid) throw WebSurfacePolicyErrorV1(WebSurfacePolicyErrorV1::Case::invalidPayloadPolicy);
}

std::string NativeDownloadVerificationRequestV1::description() const {
    return "NativeDownloadVerificationRequestV1(<redacted-url>)";
}
std::string NativeDownloadVerificationRequestV1::debugDescription() const { return description(); }

// The request becomes alternative 0 and a deny reason alternative 1, matching the order of Kind.
WebDownloadDecisionV1 WebDownloadDecisionV1::cancelAndRequireNativeVerification(NativeDownloadVerificationRequestV1 request) {
    return WebDownloadDecisionV1(std::move(request));
}
WebDownloadDecisionV1 WebDownloadDecisionV1::cancel(WebPolicyDenyReasonV1 reason) { return WebDownloadDecisionV1(reason); }

// With only two alternatives, an empty result means that verificationRequest() is non-null.
std::optional<WebPolicyDenyReasonV1> WebDownloadDecisionV1::cancelReason() const {
    if (const auto* reason = std::get_if<WebPolicyDenyReasonV1>(&m_value)) return *reason;
    return std::nullopt;
}

// ---- Script bridge values ----
//
// Copy, comparison and destruction keep their own work lists instead of recursing, so the depth
// of a value is limited by memory only, never by the thread's stack.

namespace {

// Moves the direct children of a container out into `pending`, leaving it empty.
void detachChildren(WebBridgeValueV1& value, std::vector<WebBridgeValueV1>& pending) {
    // Each child is moved, so a whole subtree changes owner without being copied; object keys are
    // dropped. clear() then destroys only emptied shells, whose destructors return at once.
    // `value` must not be an element of `pending`, because push_back may reallocate that vector.
    if (auto* array = value.ifArray()) {
        for (auto& element : *array) pending.push_back(std::move(element));
        array->clear();
    } else if (auto* object = value.ifObject()) {
        for (auto& entry : *object) pending.push_back(std::move(entry.second));
        object->clear();
    }
}

// Lets the destructor skip the work list for scalars and empty containers, the common case when a
// tree is being taken apart.
bool holdsChildren(const WebBridgeValueV1& value) {
    if (const auto* array = value.ifArray()) return !array->empty();
    if (const auto* object = value.ifObject()) return !object->empty();
    return false;
}

} // namespace

// Each work item pairs a source node with the null placeholder that is to receive its copy. For
// [1, [2]] the root becomes an array of two nulls and two pairs are queued; the inner array is
// popped first and queues its own element, then 1 is copied. The order of filling does not matter,
// as every placeholder already sits in its final position.
WebBridgeValueV1::WebBridgeValueV1(const WebBridgeValueV1& other) : m_storage(nullptr) {
    std::vector<std::pair<const WebBridgeValueV1*, WebBridgeValueV1*>> work{{&other, this}};
    while (!work.empty()) {
        // Taken by value, since a reference to back() would dangle after pop_back.
        const auto [source, target] = work.back();
        work.pop_back();
        if (const auto* array = source->ifArray()) {
            // Sized once: element addresses stay valid while their copies are pending.
            target->m_storage = WebBridgeArrayV1(array->size());
            auto& copy = std::get<WebBridgeArrayV1>(target->m_storage);
            for (std::size_t i = 0; i < array->size(); ++i) work.emplace_back(&(*array)[i], &copy[i]);
        } else if (const auto* object = source->ifObject()) {
            // Map nodes do not move when further keys are inserted, so the queued pointers to
            // their values stay valid without sizing anything beforehand.
            target->m_storage = WebBridgeObjectV1{};
            auto& copy = std::get<WebBridgeObjectV1>(target->m_storage);
            for (const auto& [key, value] : *object) {
                // The source is walked in key order, so each key belongs at the end and the hint
                // spares the tree search. The null value is a placeholder filled when its pair is
                // popped.
                auto inserted = copy.emplace_hint(copy.end(), key, WebBridgeValueV1());
                work.emplace_back(&value, &inserted->second);
            }
        } else {
            target->m_storage = source->m_storage; // a scalar
        }
    }
}

// The source is not reset to null: it keeps its kind, with its content moved out. noexcept matters
// here, because a growing std::vector then moves its elements instead of deep-copying them.
WebBridgeValueV1::WebBridgeValueV1(WebBridgeValueV1&& other) noexcept : m_storage(std::move(other.m_storage)) {}

// The full copy is finished before anything is replaced. A failed allocation therefore leaves the
// target unchanged, and `other` may be a child of this very value.
WebBridgeValueV1& WebBridgeValueV1::operator=(const WebBridgeValueV1& other) {
    if (this != &other) *this = WebBridgeValueV1(other);
    return *this;
}

// `other` may lie inside this value, as when a parent is replaced by its own child. Moving the
// container into `old` keeps its elements at their addresses, so the child is still alive when its
// storage is taken; the rest dies with `old`.
WebBridgeValueV1& WebBridgeValueV1::operator=(WebBridgeValueV1&& other) noexcept {
    if (this != &other) {
        WebBridgeValueV1 old(std::move(*this)); // destroyed iteratively at the end of the scope
        m_storage = std::move(other.m_storage);
    }
    return *this;
}

// Flattens the tree into one list so that destructor calls do not nest with depth. For [1, [2,
// [3]]] the list first holds 1 and [2, [3]]; the latter is popped and leaves 2 and [3] behind, and
// so on until the list is empty.
WebBridgeValueV1::~WebBridgeValueV1() {
    if (!holdsChildren(*this)) return;
    std::vector<WebBridgeValueV1> pending;
    detachChildren(*this, pending);
    while (!pending.empty()) {
        // Moved out of the list before its children are added, because those push_backs may
        // reallocate `pending`.
        WebBridgeValueV1 value = std::move(pending.back());
        pending.pop_back();
        detachChildren(value, pending); // `value` then dies without children
    }
}

// Pairs are taken from the back, so later children are compared before earlier ones. That affects
// only how soon a difference is found, not the result.
bool operator==(const WebBridgeValueV1& a, const WebBridgeValueV1& b) {
    std::vector<std::pair<const WebBridgeValueV1*, const WebBridgeValueV1*>> work{{&a, &b}};
    while (!work.empty()) {
        const auto [left, right] = work.back();
        work.pop_back();
        // Equal kinds are what make the dereferences of right's accessors below valid. This is
        // also where integer 1 and number 1.0 part.
        if (left->kind() != right->kind()) return false;
        if (const auto* array = left->ifArray()) {
            const auto& other = *right->ifArray();
            if (array->size() != other.size()) return false;
            for (std::size_t i = 0; i < array->size(); ++i) work.emplace_back(&(*array)[i], &other[i]);
        } else if (const auto* object = left->ifObject()) {
            const auto& other = *right->ifObject();
            if (object->size() != other.size()) return false;
            // Both maps use the same ordering, so equal objects list their keys in step. The size
            // check above keeps `r` from running past the end.
            for (auto l = object->begin(), r = other.begin(); l != object->end(); ++l, ++r) {
                if (l->first != r->first) return false;
                work.emplace_back(&l->second, &r->second);
            }
        } else if (const auto* number = left->ifNumber()) {
            // NaN differs from itself, so a value containing one is not equal even to its own
            // copy, while 0.0 and -0.0 are equal.
            if (!(*number == *right->ifNumber())) return false; // floating-point equality
        } else if (left->m_storage != right->m_storage) {
            // Only strings, integers, booleans and nulls get this far, so the variant comparison
            // never descends into a container.
            return false;
        }
    }
    return true;
}

// A payload is a bare map rather than a WebBridgeValueV1, so its top level is walked here and each
// entry is handed to the iterative value comparison, without copying the map into a value first.
bool webBridgePayloadsEqual(const WebBridgePayloadV1& a, const WebBridgePayloadV1& b) {
    if (a.size() != b.size()) return false;
    for (auto l = a.begin(), r = b.begin(); l != a.end(); ++l, ++r) {
        if (l->first != r->first || !(l->second == r->second)) return false;
    }
    return true;
}

// ---- Script bridge rules and decisions ----

bool WebBridgeMethodRuleV1::isValidName(std::string_view name) {
    // A name of 64 bytes passes and one of 65 fails. "_id" and "get-item" are valid, whereas "2fa"
    // and "-x" fail on their first byte.
    if (name.empty() || name.size() > 64) return false;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!isLetter(name.front()) && name.front() != '_') return false;
    // For a one-byte name substr(1) is an empty view, so the loop does not run.
    for (char c : name.substr(1)) {
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
    }
    return true;
}

WebBridgeMethodRuleV1::WebBridgeMethodRuleV1(std::string name, std::vector<WebRouteRuleV1> allowedRoutes,
                                             std::set<std::string> allowedPayloadFields,
                                             std::set<std::string> requiredPayloadFields, std::int64_t maximumPayloadBytes)
    : m_name(std::move(name)), m_allowedRoutes(std::move(allowedRoutes)), m_allowedPayloadFields(std::move(allowedPayloadFields)),
      m_requiredPayloadFields(std::move(requiredPayloadFields)), m_maximumPayloadBytes(maximumPayloadBytes) {
    using Case = WebSurfacePolicyErrorV1::Case;
    // The checks read the members because the parameters have already been moved from.
    if (!isValidName(m_name) || m_allowedRoutes.empty()) throw WebSurfacePolicyErrorV1(Case::invalidBridgeMethod);
    // std::includes needs both ranges sorted, which std::set provides. Allowed {a, b, c} covers
    // required {a, c}; an empty required set is covered by anything, even an empty allowed set.
    const bool requiredAllowed = std::includes(m_allowedPayloadFields.begin(), m_allowedPayloadFields.end(),
                                               m_requiredPayloadFields.begin(), m_requiredPayloadFields.end());
    if (m_maximumPayloadBytes < 1 || m_maximumPayloadBytes > kMaximumPayloadBytesLimit || !requiredAllowed) {
        throw WebSurfacePolicyErrorV1(Case::invalidPayloadPolicy);
    }
    // Checking the allowed names is enough, since the required ones were just shown to be a subset
    // of them.
    for (const auto& field : m_allowedPayloadFields) {
        if (!isValidName(field)) throw WebSurfacePolicyErrorV1(Case::invalidPayloadPolicy);
    }
}

// The payload comes last, so its tree is walked only when the other fields match. Because of the
// number comparison, a message whose payload holds a NaN is not equal to itself.
bool operator==(const WebBridgeMessageV1& a, const WebBridgeMessageV1& b) {
    return a.schemaVersion == b.schemaVersion && a.method == b.method && a.documentURL == b.documentURL &&
           a.frame == b.frame && a.nonce == b.nonce && a.requestID == b.requestID && webBridgePayloadsEqual(a.payload, b.payload);
}

std::string WebBridgeAuthorizationV1::description() const {
    return "WebBridgeAuthorizationV1(method: " + m_method + ", requestID: " + m_requestID.uuidString() + ", payload: <redacted>)";
}
std::string WebBridgeAuthorizationV1::debugDescription() const { return description(); }

bool operator==(const WebBridgeAuthorizationV1& a, const WebBridgeAuthorizationV1& b) {
    return a.m_method == b.m_method && a.m_requestID == b.m_requestID &&
           a.m_requiresAuthoritativeVerification == b.m_requiresAuthoritativeVerification &&
           webBridgePayloadsEqual(a.m_payload, b.m_payload);
}

// The authorization becomes alternative 0 and a deny reason alternative 1, as kind() expects.
WebBridgeDecisionV1 WebBridgeDecisionV1::acceptPendingAuthoritativeVerification(WebBridgeAuthorizationV1 authorization) {
    return WebBridgeDecisionV1(std::move(authorization));
}
WebBridgeDecisionV1 WebBridgeDecisionV1::reject(WebPolicyDenyReasonV1 reason) { return WebBridgeDecisionV1(reason); }

// An empty result means the decision carries an authorization, which is still pending
// verification.
std::optional<WebPolicyDenyReasonV1> WebBridgeDecisionV1::rejectReason() const {
    if (const auto* reason = std::get_if<WebPolicyDenyReasonV1>(&m_value)) return *reason;
    return std::nullopt;
}

// ---- Configuration ----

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
      m_additionalSensitiveBridgeFields(std::move(additionalSensitiveBridgeFields)) {
    // Only the version and the bridge method names are checked here; routes and rules were
    // validated when they were built. Empty route, download and method lists are accepted.
    if (m_bridgeSchemaVersion < 1) throw WebSurfacePolicyErrorV1(WebSurfacePolicyErrorV1::Case::invalidBridgeSchema);
    // The views point into the names held by m_bridgeMethods, which stays unchanged while this set
    // lives.
    std::unordered_set<std::string_view> seen;
    for (const auto& method : m_bridgeMethods) {
        // insert() reports false in `second` when the name is already present. Names compare byte
        // by byte, so "open" and "Open" count as two methods; for a, b, b, a the error names b.
        if (!seen.insert(method.name()).second) {
            throw WebSurfacePolicyErrorV1(WebSurfacePolicyErrorV1::Case::duplicateBridgeMethod, method.name());
        }
    }
}

// ---- Printing ----

std::ostream& operator<<(std::ostream& out, WebPolicyDenyReasonV1 reason) { return out << rawValue(reason); }
std::ostream& operator<<(std::ostream& out, const ExternalBrowserAuthorizationV1& authorization) {
    return out << authorization.description();
}
std::ostream& operator<<(std::ostream& out, const NativeDownloadVerificationRequestV1& request) {
    return out << request.description();
}
std::ostream& operator<<(std::ostream& out, const WebBridgeAuthorizationV1& authorization) {
    return out << authorization.description();
}
// The alternatives are tried in turn, and the plain text at the end is reached only when neither
// an authorization nor a reason is held. The authorization prints through its redacted
// description.
std::ostream& operator<<(std::ostream& out, const WebNavigationDecisionV1& decision) {
    if (const auto* authorization = decision.authorization()) return out << "handoffToExternalBrowser(" << *authorization << ")";
    if (const auto reason = decision.cancelReason()) return out << "cancel(" << *reason << ")";
    return out << "allowInWebView";
}
std::ostream& operator<<(std::ostream& out, const WebCertificateDecisionV1& decision) {
    if (const auto reason = decision.cancelReason()) return out << "cancel(" << *reason << ")";
    return out << "performDefaultHandling";
}
std::ostream& operator<<(std::ostream& out, const WebDownloadDecisionV1& decision) {
    if (const auto* request = decision.verificationRequest()) return out << "cancelAndRequireNativeVerification(" << *request << ")";
    // The dereference relies on the variant having just two alternatives: without a request, a
    // reason is held.
    return out << "cancel(" << *decision.cancelReason() << ")";
}
std::ostream& operator<<(std::ostream& out, const WebBridgeDecisionV1& decision) {
    if (const auto* authorization = decision.authorization()) {
        return out << "acceptPendingAuthoritativeVerification(" << *authorization << ")";
    }
    // Not accepted means rejected, so the reason is present here.
    return out << "reject(" << *decision.rejectReason() << ")";
}

} // namespace LQBatchRename

// Mixes host and port, the two members equality compares, so equal origins get equal hashes. The
// same must hold for any member added later.
std::size_t std::hash<LQBatchRename::WebOriginV1>::operator()(const LQBatchRename::WebOriginV1& origin) const noexcept {
    std::size_t seed = std::hash<std::string>{}(origin.host());
    LQBatchRename::combine(seed, std::hash<int>{}(origin.port()));
    return seed;
}

// Starts from the origin's hash and mixes in the prefix. The prefix counts exactly as stored, so
// "/app" and "/app/" are different keys.
std::size_t std::hash<LQBatchRename::WebRouteRuleV1>::operator()(const LQBatchRename::WebRouteRuleV1& route) const noexcept {
    std::size_t seed = std::hash<LQBatchRename::WebOriginV1>{}(route.origin());
    LQBatchRename::combine(seed, std::hash<std::string>{}(route.pathPrefix()));
    return seed;
}

// combine() depends on order, and the sets iterate in sorted order, so equal rules mix the same
// strings in the same sequence. Nothing marks where the MIME types end and the extensions begin; a
// resulting collision is settled by equality.
std::size_t std::hash<LQBatchRename::WebDownloadRuleV1>::operator()(const LQBatchRename::WebDownloadRuleV1& rule) const noexcept {
    std::size_t seed = std::hash<LQBatchRename::WebRouteRuleV1>{}(rule.route());
    for (const auto& type : rule.allowedMIMETypes()) LQBatchRename::combine(seed, std::hash<std::string>{}(type));
    for (const auto& extension : rule.allowedFileExtensions()) LQBatchRename::combine(seed, std::hash<std::string>{}(extension));
    return seed;
}
