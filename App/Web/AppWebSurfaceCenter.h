#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Web/ControlledExternalBrowserHandoffV1.h"
#include "Infrastructure/Web/WebBridgePolicy.h"
#include "Infrastructure/Web/WebSurfacePolicy.h"
#include "Infrastructure/Web/WebSurfacePolicyModels.h"
#include "Packages/Support/UUID.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// Where an embedded web surface stands. Two states are equal when their cases are equal and, for
// `blocked` and `pendingAuthoritativeVerification`, their payloads are equal.
struct AppWebSurfaceState {
    enum class Case { idle, loading, ready, blocked, pendingAuthoritativeVerification, externalHandoffFailed };

    Case kind = Case::idle;
    WebPolicyDenyReasonV1 reason{};   // blocked only
    BatchRenameCore::UUID requestID;  // pendingAuthoritativeVerification only

    AppWebSurfaceState() = default;
    explicit AppWebSurfaceState(Case k) : kind(k) {}

    static AppWebSurfaceState idle() { return AppWebSurfaceState{Case::idle}; }
    static AppWebSurfaceState loading() { return AppWebSurfaceState{Case::loading}; }
    static AppWebSurfaceState ready() { return AppWebSurfaceState{Case::ready}; }
    static AppWebSurfaceState blocked(WebPolicyDenyReasonV1 reason);
    static AppWebSurfaceState pendingAuthoritativeVerification(const BatchRenameCore::UUID& requestID);
    static AppWebSurfaceState externalHandoffFailed() { return AppWebSurfaceState{Case::externalHandoffFailed}; }

    friend bool operator==(const AppWebSurfaceState& a, const AppWebSurfaceState& b);
};

// What the web view does with a navigation.
enum class AppWebNavigationAction { allowInWebView, cancel };

// Which published member a change notice is about.
enum class AppWebSurfaceChange { state, pendingRequestIDs };

using AppWebSurfaceObserver = std::function<void(AppWebSurfaceChange)>;

using AppWebSurfaceObservationToken = ObservationToken;

// The single point through which an embedded web surface asks what it may do, and the source of
// that surface's visible state. Main executor only. Every trigger sets the state it names, from any
// state; a script message the bridge policy accepts stays pending until its authoritative
// resolution arrives through applyAuthoritativeResolution.
class AppWebSurfaceCenter {
public:
    static constexpr std::string_view visualEvidenceText = "pending-human-review";

    using NavigationCompletion = std::function<void(AppWebNavigationAction)>;
    using BridgeCompletion = std::function<void(std::optional<WebBridgeAuthorizationV1>)>;

    AppWebSurfaceCenter(MainExecutor& mainExecutor, const WebSurfacePolicyConfigurationV1& configuration,
                        ControlledExternalBrowserHandoffV1 externalHandoff);
    AppWebSurfaceCenter(const AppWebSurfaceCenter&) = delete;
    AppWebSurfaceCenter& operator=(const AppWebSurfaceCenter&) = delete;
    ~AppWebSurfaceCenter();

    const AppWebSurfaceState& state() const { return m_state; }
    const std::set<BatchRenameCore::UUID>& pendingRequestIDs() const { return m_pendingRequestIDs; }
    const std::string& visualEvidence() const { return m_visualEvidence; }
    const WebSurfacePolicyV1& surfacePolicy() const { return m_surfacePolicy; }
    WebBridgePolicyV1& bridgePolicy() { return *m_bridgePolicy; }
    const ControlledExternalBrowserHandoffV1& externalHandoff() const { return m_externalHandoff; }

    // The surface policy's plan, unchanged.
    WebBridgeInstallationPlanV1 bridgeInstallationPlan() const;

    // state = loading.
    void beginLoading();

    // Allowed: ready, allowInWebView. Cancelled: blocked(reason), cancel. Handed off: the state is
    // left alone while the opener works, then ready (opened) or externalHandoffFailed, and cancel
    // either way. The completion runs later on the main executor, never inside this call; when the
    // centre is gone by then it still receives cancel and nothing else happens.
    void handleNavigation(const WebNavigationRequestV1& request, NavigationCompletion completion);

    // A refusal blocks the surface; default handling leaves the state unchanged.
    WebCertificateDecisionV1 certificateDecision(const WebCertificateChallengeV1& challenge);
    // A refusal blocks the surface; a hand-off to native verification leaves the state unchanged.
    WebDownloadDecisionV1 downloadDecision(const WebDownloadRequestV1& request);

    // Rejected: blocked(reason) and no authorization. Accepted: the request identifier joins the
    // pending set and the state names it, and the authorization is passed on. The completion runs
    // later on the main executor; when the centre is gone by then it receives no authorization.
    void evaluateBridge(const WebBridgeMessageV1& message, BridgeCompletion completion);

    // The authoritative verdict on a pending request: not pending → blocked(bridge-replay);
    // accepted → ready; refused → blocked(bridge-schema-invalid). The identifier leaves the set.
    void applyAuthoritativeResolution(const BatchRenameCore::UUID& requestID, bool accepted);

    // Observers are called after every assignment of a published member, in registration order.
    AppWebSurfaceObservationToken observe(AppWebSurfaceObserver observer);

private:
    void setState(AppWebSurfaceState state);
    void notify(AppWebSurfaceChange change);

    MainExecutor& m_mainExecutor;
    AppWebSurfaceState m_state;
    std::set<BatchRenameCore::UUID> m_pendingRequestIDs;
    std::string m_visualEvidence{visualEvidenceText};
    WebSurfacePolicyV1 m_surfacePolicy;
    std::shared_ptr<WebBridgePolicyV1> m_bridgePolicy;
    ControlledExternalBrowserHandoffV1 m_externalHandoff;
    ObserverList<AppWebSurfaceChange> m_observers;
    // Completions that outlive a call hold this weakly and find the centre gone once it expires.
    std::shared_ptr<AppWebSurfaceCenter*> m_life;
};

} // namespace LQBatchRename
