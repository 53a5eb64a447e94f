/*
 * Composes the addresses of the service's web pages from the configuration and the current runtime
 * state. pageAddress chooses the page, or a substitute when there is no web service, and calls one
 * of the four URL methods. Each of those gathers parameters, has HTTPRequestBuilder turn them into
 * a query and passes it to URLBuilder over the configured endpoints. Parameters come in layers:
 * commonWebParameters supplies the shared set and baseWebParameters adds host, session and user to
 * it. Login is sent unsigned; the other pages are signed with a key from the configuration.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellWebPages.h"

#include "UtilityPackage/Utility/Shell/UtilityShellHandlers.h"

#include "UtilityPackage/Utility/API/URLBuilder.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"

#include <algorithm>
#include <utility>

namespace Utility {

// The signing keys are read from the member, not from the parameter, which has been moved from by
// then. This relies on m_configuration being declared before m_signingService in the class.
UtilityShellWebPages::UtilityShellWebPages(UtilityConfiguration configuration)
    : m_configuration(std::move(configuration)), m_signingService(m_configuration.signingKeys) {}

UtilityShellWebPages::UtilityShellWebPages(UtilityConfiguration configuration,
                                           std::shared_ptr<const LQBatchRename::Clock> clock,
                                           std::shared_ptr<SigningRandomSource> random)
    : m_configuration(std::move(configuration)),
      m_signingService(m_configuration.signingKeys, std::move(clock), std::move(random)) {}

bool UtilityShellWebPages::servesWebPages() const { return namesClientServiceAddress(m_configuration); }

std::optional<std::string> UtilityShellWebPages::pageAddress(UtilityShellWebPage page,
                                                             const UtilityRuntimeStateReadable& runtimeState) const {
    const std::optional<std::string> dev{std::string(kShellWebPageHost)};
    if (!servesWebPages()) {
        if (page == UtilityShellWebPage::contact) return std::nullopt;
        return std::string(kAccountServiceUnavailablePageURL);
    }
    switch (page) {
    case UtilityShellWebPage::userCenterOrLogin:
        // Any absent result leads on to the login page: an empty user id, but also a user centre
        // address that could not be composed.
        if (auto url = makeUserCenterURL(runtimeState, dev)) return url;
        return makeLoginURL(runtimeState, dev);
    case UtilityShellWebPage::login: return makeLoginURL(runtimeState, dev);
    case UtilityShellWebPage::feedback: return makeFeedbackURL(runtimeState, dev);
    case UtilityShellWebPage::contact: return makeContactURL(runtimeState, dev);
    }
    // Reached only by a value outside the four enumerators, since each case above returns.
    return std::nullopt;
}

std::optional<std::string> UtilityShellWebPages::makeUserCenterURL(const UtilityRuntimeStateReadable& runtimeState,
                                                                   const std::optional<std::string>& dev) const {
    const auto& record = runtimeState.userData();
    // A record's id is used whenever it is present, also when it is empty.
    const std::string userId = record && record->userId ? *record->userId : runtimeState.userId();
    // A record whose id is "" therefore gives no address even when the runtime state's id is "42",
    // and pageAddress goes on to login.
    if (userId.empty()) return std::nullopt;
    const ParameterSet parameters{
        {"u_id", userId},
        {"dev", webViewDev(dev)},
        {"theme", "blue"},
        {"device_login", deviceLoginParameter(runtimeState)},
    };
    const std::string query = HTTPRequestBuilder::buildSignedQuery(parameters, commonWebParameters(runtimeState),
                                                                   m_configuration.signingKeys.wcKey, true);
    return URLBuilder(m_configuration.apiEndpoints).userCenterURL(query);
}

std::optional<std::string> UtilityShellWebPages::makeLoginURL(const UtilityRuntimeStateReadable& runtimeState,
                                                              const std::optional<std::string>& dev) const {
    // Passing false for `includeUser` sends "u_id" as "0", so the login page is not told of a user
    // id the runtime state still holds.
    const std::string query = HTTPRequestBuilder::buildQuery(baseWebParameters(runtimeState, false, dev), true);
    return URLBuilder(m_configuration.apiEndpoints).loginURL(query);
}

// Unlike the user centre, this takes the id from the runtime state alone, ignores the user record
// and still composes an address when the id is empty. It also signs with `wssKey`, where the user
// centre and contact pages use `wcKey`.
std::optional<std::string> UtilityShellWebPages::makeFeedbackURL(const UtilityRuntimeStateReadable& runtimeState,
                                                                 const std::optional<std::string>& dev) const {
    const ParameterSet parameters{{"dev", webViewDev(dev)}, {"u_id", runtimeState.userId()}};
    const std::string query = HTTPRequestBuilder::buildSignedQuery(parameters, commonWebParameters(runtimeState),
                                                                   m_configuration.signingKeys.wssKey, true);
    return URLBuilder(m_configuration.apiEndpoints).feedbackURL(query);
}

std::optional<std::string> UtilityShellWebPages::makeContactURL(const UtilityRuntimeStateReadable& runtimeState,
                                                                const std::optional<std::string>& dev) const {
    ParameterSet parameters = baseWebParameters(runtimeState, true, dev);
    std::string from = m_configuration.appIdentity.displayName;
    // Works on the local copy, so the configured name keeps its spaces: "My App" is sent as
    // "My_App".
    std::replace(from.begin(), from.end(), ' ', '_');
    parameters["frompos"] = std::move(from);
    // The second set of common parameters wins over the first: its nonce is the one sent.
    const std::string query = HTTPRequestBuilder::buildSignedQuery(parameters, commonWebParameters(runtimeState),
                                                                   m_configuration.signingKeys.wcKey, true);
    return URLBuilder(m_configuration.apiEndpoints).customerServiceURL(query);
}

ParameterSet UtilityShellWebPages::baseWebParameters(const UtilityRuntimeStateReadable& runtimeState, bool includeUser,
                                                     const std::optional<std::string>& dev) const {
    // Starts from the common set, so the assignments below replace an entry of the same name
    // instead of adding a second one. Login and contact are built on this set; user centre and
    // feedback list their own parameters and pass no "session_id" from here.
    ParameterSet parameters = commonWebParameters(runtimeState);
    parameters["dev"] = webViewDev(dev);
    parameters["session_id"] = runtimeState.sessionId();
    parameters["u_id"] = includeUser ? runtimeState.userId() : std::string("0");
    return parameters;
}

ParameterSet UtilityShellWebPages::commonWebParameters(const UtilityRuntimeStateReadable& runtimeState) const {
    const auto& facts = runtimeState.systemInfo();
    const auto serial = facts.find("serial_number");
    // A missing serial number is passed on as an empty string, so the address is still composed.
    const std::string machineID = serial == facts.end() ? std::string() : serial->second;
    std::optional<std::string> version;
    // An empty version is handed over as absent, not as "", which lets the request builder fall
    // back to the configured marketing version.
    if (!runtimeState.versionInfo().empty()) version = runtimeState.versionInfo();
    return makeRequestBuilder().wcCommonParameters(machineID, runtimeState.packageName(), version);
}

std::string UtilityShellWebPages::webViewDev(const std::optional<std::string>& dev) const {
    // Presence decides, not content: an empty `dev` is used as it is. pageAddress always passes a
    // host, so the configured value serves only callers that pass none.
    return dev ? *dev : m_configuration.appIdentity.webViewDev;
}

HTTPRequestBuilder UtilityShellWebPages::makeRequestBuilder() const {
    return HTTPRequestBuilder(m_configuration.appIdentity, m_signingService);
}


} // namespace Utility
