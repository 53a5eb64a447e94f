#pragma once

#include "Infrastructure/Web/WebSurfacePolicyModels.h"

#include <string_view>
#include <vector>

namespace LQBatchRename {

// Decides, from one configuration, what an embedded web view may do: load a navigation, hand it to
// the external browser or cancel it; give a certificate challenge the system's default handling or
// cancel it; send a download to native verification or cancel it; and what to install for the
// script bridge. A pure value: same question, same answer; never throws.
class WebSurfacePolicyV1 {
public:
    explicit WebSurfacePolicyV1(WebSurfacePolicyConfigurationV1 configuration);

    const WebSurfacePolicyConfigurationV1& configuration() const { return m_configuration; }

    WebNavigationDecisionV1 decideNavigation(const WebNavigationRequestV1& request) const;
    WebCertificateDecisionV1 decideCertificate(const WebCertificateChallengeV1& challenge) const;
    WebDownloadDecisionV1 decideDownload(const WebDownloadRequestV1& request) const;
    // Handler names sorted by bytes; main frame only; isolated content world.
    WebBridgeInstallationPlanV1 bridgeInstallationPlan() const;

    // True when the URL is a checked https URL (no credentials, no ambiguous path) whose origin
    // equals a rule's origin and whose percent-encoded path the rule's prefix admits. Also the
    // origin check of the bridge policy.
    static bool matches(std::string_view url, const std::vector<WebRouteRuleV1>& rules);

private:
    WebSurfacePolicyConfigurationV1 m_configuration;
};

} // namespace LQBatchRename
