#pragma once

#include "UtilityPackage/Utility/API/HTTPRequestBuilder.h"
#include "UtilityPackage/Utility/API/SigningService.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeStateReadable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The page-host identifier the shell's page actions hand to every page address.
inline constexpr std::string_view kShellWebPageHost = "electronMac";

// The page shown in place of the service's account pages when the shell runs with the embedded
// client service (which has none): a built-in page on the internal scheme saying that the account
// service is not available in this edition, with a close button that posts "lqClose".
inline constexpr std::string_view kAccountServiceUnavailablePageURL = "qrc:/utility/pages/account-unavailable.html";

// The service's four web pages the shell opens.
enum class UtilityShellWebPage : std::uint8_t { userCenterOrLogin, login, feedback, contact };

// The addresses of the service's web pages: a fixed page path under a configured service address,
// followed by a query naming the machine, version, session and user, signed (upper-case MD5 with a
// signing key) for the user centre, feedback and contact pages. Holds no state between calls:
// every call reads the runtime state afresh and makes a new nonce. Main executor only; nothing
// here throws or logs (the queries carry the user's identifiers).
class UtilityShellWebPages {
public:
    // Nonces from the system clock and the kernel's random source.
    explicit UtilityShellWebPages(UtilityConfiguration configuration);
    // Nonces from `clock` and `random`.
    UtilityShellWebPages(UtilityConfiguration configuration, std::shared_ptr<const LQBatchRename::Clock> clock,
                         std::shared_ptr<SigningRandomSource> random);

    const UtilityConfiguration& configuration() const { return m_configuration; }

    // Whether the service serves web pages at all: false with the embedded client service.
    bool servesWebPages() const;

    // The address the shell opens for `page`, with kShellWebPageHost as the page host.
    //  - With a service: userCenterOrLogin is the user centre, else (no user id) the login page;
    //    the others are their own page. Absent when the address cannot be composed.
    //  - With the embedded service: kAccountServiceUnavailablePageURL for the user centre, login
    //    and feedback; absent for contact (the caller says so in a toast).
    std::optional<std::string> pageAddress(UtilityShellWebPage page, const UtilityRuntimeStateReadable& runtimeState) const;

    // Absent when the user id (the user record's id when present, even empty; else the runtime
    // state's) is empty, or when the address cannot be composed.
    std::optional<std::string> makeUserCenterURL(const UtilityRuntimeStateReadable& runtimeState,
                                                 const std::optional<std::string>& dev) const;
    // Unsigned; "u_id" is always "0".
    std::optional<std::string> makeLoginURL(const UtilityRuntimeStateReadable& runtimeState,
                                            const std::optional<std::string>& dev) const;
    // Under apiEndpoints.trAdviceURL, signed with signingKeys.wssKey.
    std::optional<std::string> makeFeedbackURL(const UtilityRuntimeStateReadable& runtimeState,
                                               const std::optional<std::string>& dev) const;
    // Signed over a second, fresh set of common parameters (its nonce is the one sent).
    std::optional<std::string> makeContactURL(const UtilityRuntimeStateReadable& runtimeState,
                                              const std::optional<std::string>& dev) const;

    // The common parameters plus "dev", "session_id" and "u_id" (the runtime user id with
    // `includeUser`, else "0").
    ParameterSet baseWebParameters(const UtilityRuntimeStateReadable& runtimeState, bool includeUser,
                                   const std::optional<std::string>& dev) const;
    // "m_id" (systemInfo's "serial_number", else empty), "nonce_str" (fresh), "version_information"
    // (versionInfo, else appIdentity.marketingVersion) and "package_name".
    ParameterSet commonWebParameters(const UtilityRuntimeStateReadable& runtimeState) const;
    // `dev` when given, else appIdentity.webViewDev.
    std::string webViewDev(const std::optional<std::string>& dev) const;
    HTTPRequestBuilder makeRequestBuilder() const;

private:
    UtilityConfiguration m_configuration;
    SigningService m_signingService;
};

} // namespace Utility
