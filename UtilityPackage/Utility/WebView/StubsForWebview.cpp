// Stand-ins for the web view's allow list, origin and browser gate until its own definitions
// arrive; they follow UtilityWebOriginAllowList.h.

#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/WebView/UtilityWebOriginAllowList.h"

#include <algorithm>

namespace Utility {

namespace {

// Maps only A to Z, so the result does not depend on the locale and the bytes of non-ASCII
// characters pass through unchanged.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

} // namespace

std::optional<UtilityWebOrigin> UtilityWebOrigin::of(std::string_view url) {
    const auto parsed = UtilityURL::parse(url);
    if (!parsed) return std::nullopt;
    UtilityWebOrigin origin{parsed->lowercasedScheme(), lower(parsed->host), parsed->port};
    if (!origin.port && origin.scheme == "https") origin.port = 443;
    if (!origin.port && origin.scheme == "http") origin.port = 80;
    return origin;
}

UtilityWebOriginAllowList::UtilityWebOriginAllowList(std::vector<UtilityWebOrigin> origins) {
    for (auto& origin : origins) {
        // The host must be non-empty here because an https address is accepted for any host; for
        // http the loopback test decides.
        const bool https = origin.scheme == "https" && !origin.host.empty();
        const bool loopbackHTTP = origin.scheme == "http" && isLoopbackHost(origin.host);
        if (https || loopbackHTTP) m_origins.push_back(std::move(origin));
    }
}

// An address that does not parse is skipped without an error, and the constructor then filters
// what is left by scheme and host.
UtilityWebOriginAllowList UtilityWebOriginAllowList::fromConfiguration(const UtilityConfiguration& configuration) {
    std::vector<UtilityWebOrigin> origins;
    const auto& endpoints = configuration.apiEndpoints;
    for (const std::string* url : {&endpoints.baseURL, &endpoints.trAdviceURL}) {
        if (auto origin = UtilityWebOrigin::of(*url)) origins.push_back(std::move(*origin));
    }
    if (endpoints.contactURL) {
        if (auto origin = UtilityWebOrigin::of(*endpoints.contactURL)) origins.push_back(std::move(*origin));
    }
    return UtilityWebOriginAllowList(std::move(origins));
}

bool UtilityWebOriginAllowList::allowsOrigin(const UtilityWebOrigin& origin) const {
    // Internal pages match by scheme alone, whatever their host or port, so they pass even when
    // the list holds no origins.
    if (origin.scheme == internalScheme) return true;
    return std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end();
}

bool UtilityWebOriginAllowList::allowsURL(std::string_view url) const {
    const auto origin = UtilityWebOrigin::of(url);
    return origin && allowsOrigin(*origin);
}

bool isWebAddress(std::string_view url) {
    const auto parsed = UtilityURL::parse(url);
    if (!parsed || !parsed->hasAuthority || parsed->host.empty()) return false;
    const std::string scheme = parsed->lowercasedScheme();
    return scheme == "http" || scheme == "https";
}

std::string redactedAddress(std::string_view url) {
    const auto parsed = UtilityURL::parse(url);
    if (!parsed) return "<invalid>";
    // The result is put together from chosen parts instead of cutting the text, so a query or
    // fragment cannot slip into a log line.
    std::string out = parsed->scheme + "://" + parsed->host;
    if (parsed->port) out += ":" + std::to_string(*parsed->port);
    return out + parsed->path;
}

UtilityExternalOpenGate::UtilityExternalOpenGate(const LQBatchRename::Clock& clock) : m_clock(clock) {}

bool UtilityExternalOpenGate::admit(std::string_view url) {
    // Tested before the clock is read, so an address of another kind does not use up the current
    // second.
    if (!isWebAddress(url)) return false;
    const auto now = m_clock.now();
    // After an admission at 10.0 s, a call at 10.9 s is refused and one at 11.0 s passes. A clock
    // reading earlier than the last admission also passes.
    if (m_lastAdmitted && now >= *m_lastAdmitted && now - *m_lastAdmitted < std::chrono::seconds(1)) return false;
    m_lastAdmitted = now;
    return true;
}

} // namespace Utility
