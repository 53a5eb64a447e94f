#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The values in which the embedded web surfaces are configured and judged. Every value is
// immutable once built and validated when it is built, so the policies never meet a broken rule.
// URLs travel as their text exactly as the web view reported it; the policies take them apart
// themselves (WebURLComponentsV1).

namespace LQBatchRename {

// The stable refusal codes of the web policies (the raw value is the code).
enum class WebPolicyDenyReasonV1 {
    malformedURL,
    nonHTTPS,
    credentialedURL,
    encodedPathAmbiguity,
    frameNotAllowed,
    routeNotAllowed,
    userGestureRequired,
    popupNotAllowed,
    downloadNotAllowed,
    unsafeDownloadType,
    nativeSignatureRequired,
    certificateOriginNotAllowed,
    certificateFailure,
    bridgeMethodNotAllowed,
    bridgeOriginNotAllowed,
    bridgeSubframeNotAllowed,
    bridgeSchemaInvalid,
    bridgeNonceInvalid,
    bridgeReplay,
    bridgePayloadUnknownField,
    bridgePayloadMissingField,
    bridgePayloadSensitiveField,
    bridgePayloadTooLarge,
};

inline constexpr std::array kWebPolicyDenyReasonV1Raw{
    std::pair{WebPolicyDenyReasonV1::malformedURL, std::string_view{"malformed-url"}},
    std::pair{WebPolicyDenyReasonV1::nonHTTPS, std::string_view{"non-https"}},
    std::pair{WebPolicyDenyReasonV1::credentialedURL, std::string_view{"credentialed-url"}},
    std::pair{WebPolicyDenyReasonV1::encodedPathAmbiguity, std::string_view{"encoded-path-ambiguity"}},
    std::pair{WebPolicyDenyReasonV1::frameNotAllowed, std::string_view{"frame-not-allowed"}},
    std::pair{WebPolicyDenyReasonV1::routeNotAllowed, std::string_view{"route-not-allowed"}},
    std::pair{WebPolicyDenyReasonV1::userGestureRequired, std::string_view{"user-gesture-required"}},
    std::pair{WebPolicyDenyReasonV1::popupNotAllowed, std::string_view{"popup-not-allowed"}},
    std::pair{WebPolicyDenyReasonV1::downloadNotAllowed, std::string_view{"download-not-allowed"}},
    std::pair{WebPolicyDenyReasonV1::unsafeDownloadType, std::string_view{"unsafe-download-type"}},
    std::pair{WebPolicyDenyReasonV1::nativeSignatureRequired, std::string_view{"native-signature-required"}},
    std::pair{WebPolicyDenyReasonV1::certificateOriginNotAllowed, std::string_view{"certificate-origin-not-allowed"}},
    std::pair{WebPolicyDenyReasonV1::certificateFailure, std::string_view{"certificate-failure"}},
    std::pair{WebPolicyDenyReasonV1::bridgeMethodNotAllowed, std::string_view{"bridge-method-not-allowed"}},
    std::pair{WebPolicyDenyReasonV1::bridgeOriginNotAllowed, std::string_view{"bridge-origin-not-allowed"}},
    std::pair{WebPolicyDenyReasonV1::bridgeSubframeNotAllowed, std::string_view{"bridge-subframe-not-allowed"}},
    std::pair{WebPolicyDenyReasonV1::bridgeSchemaInvalid, std::string_view{"bridge-schema-invalid"}},
    std::pair{WebPolicyDenyReasonV1::bridgeNonceInvalid, std::string_view{"bridge-nonce-invalid"}},
    std::pair{WebPolicyDenyReasonV1::bridgeReplay, std::string_view{"bridge-replay"}},
    std::pair{WebPolicyDenyReasonV1::bridgePayloadUnknownField, std::string_view{"bridge-payload-unknown-field"}},
    std::pair{WebPolicyDenyReasonV1::bridgePayloadMissingField, std::string_view{"bridge-payload-missing-field"}},
    std::pair{WebPolicyDenyReasonV1::bridgePayloadSensitiveField, std::string_view{"bridge-payload-sensitive-field"}},
    std::pair{WebPolicyDenyReasonV1::bridgePayloadTooLarge, std::string_view{"bridge-payload-too-large"}},
};

// Thrown while building configuration values; what() is the case name.
struct WebSurfacePolicyErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        duplicateBridgeMethod, // carries the repeated method name
        invalidOrigin,
        invalidPathPrefix,
        invalidBridgeMethod,
        invalidBridgeSchema,
        invalidPayloadPolicy,
    };

    Case kind = Case::invalidOrigin;
    std::string methodName; // duplicateBridgeMethod only; empty otherwise

    WebSurfacePolicyErrorV1() = default;
    explicit WebSurfacePolicyErrorV1(Case k, std::string name = {}) : kind(k), methodName(std::move(name)) {}

    const char* what() const noexcept override;

    friend bool operator==(const WebSurfacePolicyErrorV1&, const WebSurfacePolicyErrorV1&) = default;
};

// ---- Origins and routes ----

// An https origin: a validated lower-case host and a port. The scheme is not stored.
class WebOriginV1 {
public:
    // Throws invalidOrigin: empty host, any upper-case letter (never folded), a trailing ".", an
    // empty label, a label beginning or ending with "-", a byte outside a-z 0-9 "-" and ".", or a
    // port outside 1...65,535.
    WebOriginV1(std::string host, std::int64_t port);

    const std::string& host() const { return m_host; }
    int port() const { return m_port; }

    // "configured-https-origin(host)" on port 443, "configured-https-origin(host:port)" otherwise.
    std::string redactedDescription() const;

    friend bool operator==(const WebOriginV1&, const WebOriginV1&) = default;

private:
    std::string m_host;
    int m_port = 443;
};

// An origin and a path prefix; the prefix is stored unchanged.
class WebRouteRuleV1 {
public:
    // Throws invalidPathPrefix: no leading "/", a leading "//", a "\", "?" or "#", "%2e", "%2f" or
    // "%5c" in either case, or a ".." segment.
    WebRouteRuleV1(WebOriginV1 origin, std::string pathPrefix);

    const WebOriginV1& origin() const { return m_origin; }
    const std::string& pathPrefix() const { return m_pathPrefix; }

    friend bool operator==(const WebRouteRuleV1&, const WebRouteRuleV1&) = default;

private:
    WebOriginV1 m_origin;
    std::string m_pathPrefix;
};

// ---- Navigation ----

enum class WebNavigationSurfaceV1 { topLevel, redirect, subresource, popup };

inline constexpr std::array kWebNavigationSurfaceV1Raw{
    std::pair{WebNavigationSurfaceV1::topLevel, std::string_view{"top-level"}},
    std::pair{WebNavigationSurfaceV1::redirect, std::string_view{"redirect"}},
    std::pair{WebNavigationSurfaceV1::subresource, std::string_view{"subresource"}},
    std::pair{WebNavigationSurfaceV1::popup, std::string_view{"popup"}},
};

struct WebNavigationRequestV1 {
    std::string url;
    WebNavigationSurfaceV1 surface = WebNavigationSurfaceV1::topLevel;
    bool isMainFrame = false;
    bool isUserInitiated = false;

    friend bool operator==(const WebNavigationRequestV1&, const WebNavigationRequestV1&) = default;
};

class WebSurfacePolicyV1;
class WebBridgePolicyV1;

// The permission to open this URL in the external browser. Only the surface policy makes one;
// its text forms never show the URL.
class ExternalBrowserAuthorizationV1 {
public:
    const std::string& url() const { return m_url; }
    // Both "ExternalBrowserAuthorizationV1(<redacted-url>)".
    std::string description() const;
    std::string debugDescription() const;

    friend bool operator==(const ExternalBrowserAuthorizationV1&, const ExternalBrowserAuthorizationV1&) = default;

private:
    friend class WebSurfacePolicyV1;
    explicit ExternalBrowserAuthorizationV1(std::string url) : m_url(std::move(url)) {}
    std::string m_url;
};

class WebNavigationDecisionV1 {
public:
    enum class Kind { handoffToExternalBrowser, cancel, allowInWebView };

    static WebNavigationDecisionV1 handoffToExternalBrowser(ExternalBrowserAuthorizationV1 authorization);
    static WebNavigationDecisionV1 cancel(WebPolicyDenyReasonV1 reason);
    static WebNavigationDecisionV1 allowInWebView();

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const ExternalBrowserAuthorizationV1* authorization() const { return std::get_if<0>(&m_value); }
    std::optional<WebPolicyDenyReasonV1> cancelReason() const;

    friend bool operator==(const WebNavigationDecisionV1&, const WebNavigationDecisionV1&) = default;

private:
    explicit WebNavigationDecisionV1(std::variant<ExternalBrowserAuthorizationV1, WebPolicyDenyReasonV1, std::monostate> v)
        : m_value(std::move(v)) {}
    // Alternatives in the order of Kind.
    std::variant<ExternalBrowserAuthorizationV1, WebPolicyDenyReasonV1, std::monostate> m_value;
};

// ---- Certificates ----

enum class WebCertificateTrustV1 { systemTrusted, certificateError, unknown };

inline constexpr std::array kWebCertificateTrustV1Raw{
    std::pair{WebCertificateTrustV1::systemTrusted, std::string_view{"system-trusted"}},
    std::pair{WebCertificateTrustV1::certificateError, std::string_view{"certificate-error"}},
    std::pair{WebCertificateTrustV1::unknown, std::string_view{"unknown"}},
};

struct WebCertificateChallengeV1 {
    WebOriginV1 origin;
    WebCertificateTrustV1 trust = WebCertificateTrustV1::unknown;

    friend bool operator==(const WebCertificateChallengeV1&, const WebCertificateChallengeV1&) = default;
};

class WebCertificateDecisionV1 {
public:
    enum class Kind { cancel, performDefaultHandling };

    static WebCertificateDecisionV1 cancel(WebPolicyDenyReasonV1 reason) { return WebCertificateDecisionV1(reason); }
    static WebCertificateDecisionV1 performDefaultHandling() { return WebCertificateDecisionV1(std::nullopt); }

    Kind kind() const { return m_reason ? Kind::cancel : Kind::performDefaultHandling; }
    std::optional<WebPolicyDenyReasonV1> cancelReason() const { return m_reason; }

    friend bool operator==(const WebCertificateDecisionV1&, const WebCertificateDecisionV1&) = default;

private:
    explicit WebCertificateDecisionV1(std::optional<WebPolicyDenyReasonV1> reason) : m_reason(reason) {}
    std::optional<WebPolicyDenyReasonV1> m_reason;
};

// ---- Downloads ----

class WebDownloadRuleV1 {
public:
    // Lower-cases every MIME type and extension, then throws invalidPayloadPolicy for an empty set
    // of either kind, an empty MIME type or extension, a MIME type with surrounding white space or
    // line breaks, or an extension holding "." or "/".
    WebDownloadRuleV1(WebRouteRuleV1 route, const std::set<std::string>& allowedMIMETypes,
                      const std::set<std::string>& allowedFileExtensions);

    const WebRouteRuleV1& route() const { return m_route; }
    const std::set<std::string>& allowedMIMETypes() const { return m_allowedMIMETypes; }
    const std::set<std::string>& allowedFileExtensions() const { return m_allowedFileExtensions; }

    friend bool operator==(const WebDownloadRuleV1&, const WebDownloadRuleV1&) = default;

private:
    WebRouteRuleV1 m_route;
    std::set<std::string> m_allowedMIMETypes;
    std::set<std::string> m_allowedFileExtensions;
};

struct WebDownloadRequestV1 {
    std::string url;
    std::string mimeType;
    std::string suggestedFilename;

    friend bool operator==(const WebDownloadRequestV1&, const WebDownloadRequestV1&) = default;
};

// The request to fetch and verify a download outside the web view. Only the surface policy makes
// one; its text forms never show the URL.
class NativeDownloadVerificationRequestV1 {
public:
    const std::string& url() const { return m_url; }
    const std::string& mimeType() const { return m_mimeType; }           // lower case
    const std::string& fileExtension() const { return m_fileExtension; } // lower case, no dot
    // Both "NativeDownloadVerificationRequestV1(<redacted-url>)".
    std::string description() const;
    std::string debugDescription() const;

    friend bool operator==(const NativeDownloadVerificationRequestV1&, const NativeDownloadVerificationRequestV1&) = default;

private:
    friend class WebSurfacePolicyV1;
    NativeDownloadVerificationRequestV1(std::string url, std::string mimeType, std::string fileExtension)
        : m_url(std::move(url)), m_mimeType(std::move(mimeType)), m_fileExtension(std::move(fileExtension)) {}
    std::string m_url;
    std::string m_mimeType;
    std::string m_fileExtension;
};

// Every download inside the web view is cancelled; an admitted one goes to native verification.
class WebDownloadDecisionV1 {
public:
    enum class Kind { cancelAndRequireNativeVerification, cancel };

    static WebDownloadDecisionV1 cancelAndRequireNativeVerification(NativeDownloadVerificationRequestV1 request);
    static WebDownloadDecisionV1 cancel(WebPolicyDenyReasonV1 reason);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const NativeDownloadVerificationRequestV1* verificationRequest() const { return std::get_if<0>(&m_value); }
    std::optional<WebPolicyDenyReasonV1> cancelReason() const;

    friend bool operator==(const WebDownloadDecisionV1&, const WebDownloadDecisionV1&) = default;

private:
    explicit WebDownloadDecisionV1(std::variant<NativeDownloadVerificationRequestV1, WebPolicyDenyReasonV1> v)
        : m_value(std::move(v)) {}
    std::variant<NativeDownloadVerificationRequestV1, WebPolicyDenyReasonV1> m_value;
};

// ---- Script bridge ----

enum class WebBridgeFrameV1 { mainFrame, subframe };

inline constexpr std::array kWebBridgeFrameV1Raw{
    std::pair{WebBridgeFrameV1::mainFrame, std::string_view{"main-frame"}},
    std::pair{WebBridgeFrameV1::subframe, std::string_view{"subframe"}},
};

class WebBridgeValueV1;
using WebBridgeArrayV1 = std::vector<WebBridgeValueV1>;
using WebBridgeObjectV1 = std::map<std::string, WebBridgeValueV1, std::less<>>;
// A script message's payload: its top-level map.
using WebBridgePayloadV1 = WebBridgeObjectV1;

// A free-form value of a script message's payload. Equality is structural (an integer never
// equals a number; numbers compare by floating-point equality). Copying, comparing and destroying
// walk the value without recursion, so a value nested arbitrarily deep cannot exhaust the stack.
class WebBridgeValueV1 {
public:
    enum class Kind { string, integer, number, boolean, array, object, null };

    WebBridgeValueV1() : m_storage(nullptr) {}
    WebBridgeValueV1(std::nullptr_t) : m_storage(nullptr) {}
    WebBridgeValueV1(std::string value) : m_storage(std::move(value)) {}
    WebBridgeValueV1(const char* value) : m_storage(std::string(value)) {}
    WebBridgeValueV1(std::int64_t value) : m_storage(value) {}
    WebBridgeValueV1(int value) : m_storage(static_cast<std::int64_t>(value)) {}
    WebBridgeValueV1(double value) : m_storage(value) {}
    WebBridgeValueV1(bool value) : m_storage(value) {}
    WebBridgeValueV1(WebBridgeArrayV1 value) : m_storage(std::move(value)) {}
    WebBridgeValueV1(WebBridgeObjectV1 value) : m_storage(std::move(value)) {}

    WebBridgeValueV1(const WebBridgeValueV1& other);
    WebBridgeValueV1(WebBridgeValueV1&& other) noexcept;
    WebBridgeValueV1& operator=(const WebBridgeValueV1& other);
    WebBridgeValueV1& operator=(WebBridgeValueV1&& other) noexcept;
    ~WebBridgeValueV1();

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }

    const std::string* ifString() const { return std::get_if<std::string>(&m_storage); }
    const std::int64_t* ifInteger() const { return std::get_if<std::int64_t>(&m_storage); }
    const double* ifNumber() const { return std::get_if<double>(&m_storage); }
    const bool* ifBoolean() const { return std::get_if<bool>(&m_storage); }
    const WebBridgeArrayV1* ifArray() const { return std::get_if<WebBridgeArrayV1>(&m_storage); }
    const WebBridgeObjectV1* ifObject() const { return std::get_if<WebBridgeObjectV1>(&m_storage); }
    WebBridgeArrayV1* ifArray() { return std::get_if<WebBridgeArrayV1>(&m_storage); }
    WebBridgeObjectV1* ifObject() { return std::get_if<WebBridgeObjectV1>(&m_storage); }

    friend bool operator==(const WebBridgeValueV1& a, const WebBridgeValueV1& b);

private:
    // Alternatives in the order of Kind.
    std::variant<std::string, std::int64_t, double, bool, WebBridgeArrayV1, WebBridgeObjectV1, std::nullptr_t> m_storage;
};

// Two payloads compare without recursion too.
bool webBridgePayloadsEqual(const WebBridgePayloadV1& a, const WebBridgePayloadV1& b);

class WebBridgeMethodRuleV1 {
public:
    // Throws invalidBridgeMethod (name breaks the name rule, no routes), then invalidPayloadPolicy
    // (maximum outside 1...1,048,576, required fields not all allowed, an allowed field name that
    // breaks the name rule).
    WebBridgeMethodRuleV1(std::string name, std::vector<WebRouteRuleV1> allowedRoutes,
                          std::set<std::string> allowedPayloadFields, std::set<std::string> requiredPayloadFields,
                          std::int64_t maximumPayloadBytes);

    // 1 to 64 bytes; first byte A-Z a-z "_", then A-Z a-z 0-9 "_" "-". Also the payload field name rule.
    static bool isValidName(std::string_view name);

    static constexpr std::int64_t kMaximumPayloadBytesLimit = 1'048'576;

    const std::string& name() const { return m_name; }
    const std::vector<WebRouteRuleV1>& allowedRoutes() const { return m_allowedRoutes; }
    const std::set<std::string>& allowedPayloadFields() const { return m_allowedPayloadFields; }
    const std::set<std::string>& requiredPayloadFields() const { return m_requiredPayloadFields; }
    std::int64_t maximumPayloadBytes() const { return m_maximumPayloadBytes; }

    friend bool operator==(const WebBridgeMethodRuleV1&, const WebBridgeMethodRuleV1&) = default;

private:
    std::string m_name;
    std::vector<WebRouteRuleV1> m_allowedRoutes;
    std::set<std::string> m_allowedPayloadFields;
    std::set<std::string> m_requiredPayloadFields;
    std::int64_t m_maximumPayloadBytes = 1;
};

struct WebBridgeMessageV1 {
    std::int64_t schemaVersion = 0;
    std::string method;
    std::string documentURL; // the URL of the document that sent the message
    WebBridgeFrameV1 frame = WebBridgeFrameV1::mainFrame;
    std::string nonce;
    BatchRenameCore::UUID requestID;
    WebBridgePayloadV1 payload;

    friend bool operator==(const WebBridgeMessageV1& a, const WebBridgeMessageV1& b);
};

// An accepted script message, still waiting for the caller's authoritative verification. Only the
// bridge policy makes one; its text forms never show the payload.
class WebBridgeAuthorizationV1 {
public:
    const std::string& method() const { return m_method; }
    const BatchRenameCore::UUID& requestID() const { return m_requestID; }
    const WebBridgePayloadV1& payload() const { return m_payload; }
    bool requiresAuthoritativeVerification() const { return m_requiresAuthoritativeVerification; }
    // Both "WebBridgeAuthorizationV1(method: <method>, requestID: <UUID>, payload: <redacted>)".
    std::string description() const;
    std::string debugDescription() const;

    friend bool operator==(const WebBridgeAuthorizationV1& a, const WebBridgeAuthorizationV1& b);

private:
    friend class WebBridgePolicyV1;
    WebBridgeAuthorizationV1(std::string method, BatchRenameCore::UUID requestID, WebBridgePayloadV1 payload)
        : m_method(std::move(method)), m_requestID(requestID), m_payload(std::move(payload)) {}
    std::string m_method;
    BatchRenameCore::UUID m_requestID;
    WebBridgePayloadV1 m_payload;
    bool m_requiresAuthoritativeVerification = true;
};

// Acceptance is never final: the authorization still waits for the caller's verification.
class WebBridgeDecisionV1 {
public:
    enum class Kind { acceptPendingAuthoritativeVerification, reject };

    static WebBridgeDecisionV1 acceptPendingAuthoritativeVerification(WebBridgeAuthorizationV1 authorization);
    static WebBridgeDecisionV1 reject(WebPolicyDenyReasonV1 reason);

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const WebBridgeAuthorizationV1* authorization() const { return std::get_if<0>(&m_value); }
    std::optional<WebPolicyDenyReasonV1> rejectReason() const;

    friend bool operator==(const WebBridgeDecisionV1&, const WebBridgeDecisionV1&) = default;

private:
    explicit WebBridgeDecisionV1(std::variant<WebBridgeAuthorizationV1, WebPolicyDenyReasonV1> v) : m_value(std::move(v)) {}
    std::variant<WebBridgeAuthorizationV1, WebPolicyDenyReasonV1> m_value;
};

// What the web view installs for the script bridge.
struct WebBridgeInstallationPlanV1 {
    std::vector<std::string> messageHandlerNames;
    bool injectIntoMainFrameOnly = true;
    bool useIsolatedContentWorld = true;

    friend bool operator==(const WebBridgeInstallationPlanV1&, const WebBridgeInstallationPlanV1&) = default;
};

// ---- Configuration ----

class WebSurfacePolicyConfigurationV1 {
public:
    // Throws invalidBridgeSchema (version below 1), then duplicateBridgeMethod with the first name
    // seen a second time in list order.
    WebSurfacePolicyConfigurationV1(std::vector<WebRouteRuleV1> topLevelRoutes, std::vector<WebRouteRuleV1> redirectRoutes,
                                    std::vector<WebRouteRuleV1> subresourceRoutes, std::vector<WebRouteRuleV1> popupRoutes,
                                    std::vector<WebRouteRuleV1> externalBrowserRoutes,
                                    std::vector<WebDownloadRuleV1> downloadRules, std::int64_t bridgeSchemaVersion,
                                    std::vector<WebBridgeMethodRuleV1> bridgeMethods,
                                    std::set<std::string> additionalSensitiveBridgeFields);

    const std::vector<WebRouteRuleV1>& topLevelRoutes() const { return m_topLevelRoutes; }
    const std::vector<WebRouteRuleV1>& redirectRoutes() const { return m_redirectRoutes; }
    const std::vector<WebRouteRuleV1>& subresourceRoutes() const { return m_subresourceRoutes; }
    const std::vector<WebRouteRuleV1>& popupRoutes() const { return m_popupRoutes; }
    const std::vector<WebRouteRuleV1>& externalBrowserRoutes() const { return m_externalBrowserRoutes; }
    const std::vector<WebDownloadRuleV1>& downloadRules() const { return m_downloadRules; }
    std::int64_t bridgeSchemaVersion() const { return m_bridgeSchemaVersion; }
    const std::vector<WebBridgeMethodRuleV1>& bridgeMethods() const { return m_bridgeMethods; }
    const std::set<std::string>& additionalSensitiveBridgeFields() const { return m_additionalSensitiveBridgeFields; }

    friend bool operator==(const WebSurfacePolicyConfigurationV1&, const WebSurfacePolicyConfigurationV1&) = default;

private:
    std::vector<WebRouteRuleV1> m_topLevelRoutes;
    std::vector<WebRouteRuleV1> m_redirectRoutes;
    std::vector<WebRouteRuleV1> m_subresourceRoutes;
    std::vector<WebRouteRuleV1> m_popupRoutes;
    std::vector<WebRouteRuleV1> m_externalBrowserRoutes;
    std::vector<WebDownloadRuleV1> m_downloadRules;
    std::int64_t m_bridgeSchemaVersion = 1;
    std::vector<WebBridgeMethodRuleV1> m_bridgeMethods;
    std::set<std::string> m_additionalSensitiveBridgeFields;
};

// Test and log printing: the redacted text forms, never a URL or a payload.
std::ostream& operator<<(std::ostream& out, WebPolicyDenyReasonV1 reason);
std::ostream& operator<<(std::ostream& out, const ExternalBrowserAuthorizationV1& authorization);
std::ostream& operator<<(std::ostream& out, const NativeDownloadVerificationRequestV1& request);
std::ostream& operator<<(std::ostream& out, const WebBridgeAuthorizationV1& authorization);
std::ostream& operator<<(std::ostream& out, const WebNavigationDecisionV1& decision);
std::ostream& operator<<(std::ostream& out, const WebCertificateDecisionV1& decision);
std::ostream& operator<<(std::ostream& out, const WebDownloadDecisionV1& decision);
std::ostream& operator<<(std::ostream& out, const WebBridgeDecisionV1& decision);

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WebPolicyDenyReasonV1> {
    static constexpr const auto& entries = LQBatchRename::kWebPolicyDenyReasonV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WebNavigationSurfaceV1> {
    static constexpr const auto& entries = LQBatchRename::kWebNavigationSurfaceV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WebCertificateTrustV1> {
    static constexpr const auto& entries = LQBatchRename::kWebCertificateTrustV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WebBridgeFrameV1> {
    static constexpr const auto& entries = LQBatchRename::kWebBridgeFrameV1Raw;
};

template <>
struct std::hash<LQBatchRename::WebOriginV1> {
    std::size_t operator()(const LQBatchRename::WebOriginV1& origin) const noexcept;
};
template <>
struct std::hash<LQBatchRename::WebRouteRuleV1> {
    std::size_t operator()(const LQBatchRename::WebRouteRuleV1& route) const noexcept;
};
template <>
struct std::hash<LQBatchRename::WebDownloadRuleV1> {
    std::size_t operator()(const LQBatchRename::WebDownloadRuleV1& rule) const noexcept;
};
