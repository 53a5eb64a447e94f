#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// The origin of an absolute address: the scheme and host in ASCII lower case and the port, written
// or the scheme's default (443 for https, 80 for http; none for a scheme without a default).
struct UtilityWebOrigin {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;

    // No value for a text that UtilityURL refuses.
    static std::optional<UtilityWebOrigin> of(std::string_view url);

    friend bool operator==(const UtilityWebOrigin&, const UtilityWebOrigin&) = default;
};

// The origins the shell's web pages are shown from and may talk to the shell from: the origins of
// the configured service, feedback (advice) and contact addresses when they are https (or http on
// a loopback host, where the embedded service and the tests answer), and every address of the
// application's internal scheme "qrc" (pages built into the program). One list serves the
// navigation policy of the web view and the script bridge.
class UtilityWebOriginAllowList {
public:
    static constexpr std::string_view internalScheme = "qrc";

    UtilityWebOriginAllowList() = default; // allows only the internal scheme
    // Keeps the https origins and the loopback http origins of `origins`; drops the others.
    explicit UtilityWebOriginAllowList(std::vector<UtilityWebOrigin> origins);

    // apiEndpoints.baseURL, apiEndpoints.trAdviceURL and apiEndpoints.contactURL.
    static UtilityWebOriginAllowList fromConfiguration(const UtilityConfiguration& configuration);

    bool allowsURL(std::string_view url) const;
    bool allowsOrigin(const UtilityWebOrigin& origin) const;
    const std::vector<UtilityWebOrigin>& origins() const { return m_origins; }

private:
    std::vector<UtilityWebOrigin> m_origins;
};

// Whether `url` is an absolute http or https address (the only ones the shell hands to the
// browser).
bool isWebAddress(std::string_view url);

// The form of an address for debug lines: scheme "://" host [":" port] path, without user
// information, query or fragment; "<invalid>" for a text UtilityURL refuses.
std::string redactedAddress(std::string_view url);

// Hands of addresses to the browser that a page caused: http and https only, at most one per
// second (a page cannot flood the desktop with browser windows). Main thread.
class UtilityExternalOpenGate {
public:
    explicit UtilityExternalOpenGate(const LQBatchRename::Clock& clock);

    // True when `url` may go to the browser now; then the second starts anew.
    bool admit(std::string_view url);

private:
    const LQBatchRename::Clock& m_clock;
    std::optional<LQBatchRename::Clock::TimePoint> m_lastAdmitted;
};

} // namespace Utility
