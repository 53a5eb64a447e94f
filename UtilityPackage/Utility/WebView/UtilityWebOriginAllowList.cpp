/*
 * Reduces addresses to comparable origins and decides from them which pages the shell may show and
 * which addresses may go to the browser. Configured addresses are parsed into origins, filtered
 * when the list is built, and later matched exactly against the origin of the address in question.
 * Parsing goes through UtilityURL, and a text it refuses is never allowed or admitted. The list
 * has no state that changes after construction, whereas the gate remembers when it last let an
 * address through.
 */
#include "UtilityPackage/Utility/WebView/UtilityWebOriginAllowList.h"

#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

#include <algorithm>
#include <utility>

namespace Utility {

namespace {

// Works on ASCII letters only and ignores the locale, so two spellings of a host compare equal on
// every system.
std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

std::optional<std::uint16_t> defaultPort(std::string_view scheme) {
    if (scheme == "https") return 443;
    if (scheme == "http") return 80;
    return std::nullopt;
}

// An origin a page may be shown from: https anywhere, http only on this machine.
bool isTrustworthy(const UtilityWebOrigin& origin) {
    if (origin.host.empty()) return false;
    if (origin.scheme == "https") return true;
    return origin.scheme == "http" && isLoopbackHost(origin.host);
}

} // namespace

// Both sides of a comparison must come through here, since the comparison itself is plain equality
// and folds neither case nor default ports.
std::optional<UtilityWebOrigin> UtilityWebOrigin::of(std::string_view url) {
    auto parsed = UtilityURL::parse(url);
    if (!parsed) return std::nullopt;
    UtilityWebOrigin origin;
    origin.scheme = parsed->lowercasedScheme();
    origin.host = lowercased(parsed->host);
    origin.port = parsed->port ? parsed->port : defaultPort(origin.scheme);
    return origin;
}

UtilityWebOriginAllowList::UtilityWebOriginAllowList(std::vector<UtilityWebOrigin> origins) {
    for (auto& origin : origins) {
        if (!isTrustworthy(origin)) continue;
        // Configured addresses often share a host and differ only in path, which an origin does
        // not hold; the list then keeps one entry, in the order of first appearance.
        if (std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end()) continue;
        m_origins.push_back(std::move(origin));
    }
}

UtilityWebOriginAllowList UtilityWebOriginAllowList::fromConfiguration(const UtilityConfiguration& configuration) {
    std::vector<UtilityWebOrigin> origins;
    // Unparsable addresses are left out here; the constructor drops those with an unsuitable
    // scheme or host.
    const auto add = [&](std::string_view url) {
        if (auto origin = UtilityWebOrigin::of(url)) origins.push_back(std::move(*origin));
    };
    add(configuration.apiEndpoints.baseURL);
    add(configuration.apiEndpoints.trAdviceURL);
    if (configuration.apiEndpoints.contactURL) add(*configuration.apiEndpoints.contactURL);
    return UtilityWebOriginAllowList(std::move(origins));
}

bool UtilityWebOriginAllowList::allowsURL(std::string_view url) const {
    auto origin = UtilityWebOrigin::of(url);
    return origin && allowsOrigin(*origin);
}

bool UtilityWebOriginAllowList::allowsOrigin(const UtilityWebOrigin& origin) const {
    // The scheme is enough for internal pages, so a default-constructed list still allows them.
    if (origin.scheme == internalScheme) return true;
    return std::find(m_origins.begin(), m_origins.end(), origin) != m_origins.end();
}

bool isWebAddress(std::string_view url) {
    auto parsed = UtilityURL::parse(url);
    if (!parsed || !parsed->hasAuthority || parsed->host.empty()) return false;
    const auto scheme = parsed->lowercasedScheme();
    return scheme == "http" || scheme == "https";
}

std::string redactedAddress(std::string_view url) {
    auto parsed = UtilityURL::parse(url);
    if (!parsed) return "<invalid>";
    std::string text = parsed->scheme + ":";
    if (parsed->hasAuthority) {
        text += "//";
        // A colon inside the host means an IPv6 literal, which needs its brackets back so that the
        // port stays distinguishable: host "::1" with port 8080 gives "[::1]:8080".
        text += parsed->host.find(':') != std::string::npos ? "[" + parsed->host + "]" : parsed->host;
        if (parsed->port) text += ":" + std::to_string(*parsed->port);
    }
    return text + parsed->path;
}

UtilityExternalOpenGate::UtilityExternalOpenGate(const LQBatchRename::Clock& clock) : m_clock(clock) {}

bool UtilityExternalOpenGate::admit(std::string_view url) {
    // Comes before the clock check so that a refused kind of address leaves the time of the last
    // admission alone.
    if (!isWebAddress(url)) return false;
    const auto now = m_clock.now();
    // A clock set back counts as a new second rather than locking the gate until it catches up.
    if (m_lastAdmitted && now >= *m_lastAdmitted && now - *m_lastAdmitted < std::chrono::seconds(1)) return false;
    // Set only on admission. Refused calls do not extend the wait, so a page that keeps asking
    // still gets one address through after each full second.
    m_lastAdmitted = now;
    return true;
}

} // namespace Utility
