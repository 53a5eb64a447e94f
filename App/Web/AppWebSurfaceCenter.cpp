/*
 * Keeps the state of an app's web surface and moves it according to policy decisions on
 * navigation, certificates, downloads and bridge messages. Certificate and download decisions are
 * returned directly, while navigation and bridge results reach their completions through the main
 * executor. An authorized bridge request stays in the pending set until
 * applyAuthoritativeResolution removes it and settles the state. Changes to the state and to the
 * pending set are announced to the observers. Posted work holds a weak handle to the center, so it
 * can still run after the center is gone.
 */
#include "App/Web/AppWebSurfaceCenter.h"

#include <utility>

namespace LQBatchRename {

AppWebSurfaceState AppWebSurfaceState::blocked(WebPolicyDenyReasonV1 reason) {
    AppWebSurfaceState state{Case::blocked};
    state.reason = reason;
    return state;
}

AppWebSurfaceState AppWebSurfaceState::pendingAuthoritativeVerification(const BatchRenameCore::UUID& requestID) {
    AppWebSurfaceState state{Case::pendingAuthoritativeVerification};
    state.requestID = requestID;
    return state;
}

// Compares the reason or the request ID only for the kind that carries it; two states of another
// kind are equal once their kinds match.
bool operator==(const AppWebSurfaceState& a, const AppWebSurfaceState& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case AppWebSurfaceState::Case::blocked:
        return a.reason == b.reason;
    case AppWebSurfaceState::Case::pendingAuthoritativeVerification:
        return a.requestID == b.requestID;
    default:
        return true;
    }
}

// m_life holds a pointer to this center and is the only lasting strong reference to it. Callbacks
// keep weak copies, whose lock() fails once the center is destroyed. Locking keeps the pointer
// cell alive, not the center itself, so the center must not be destroyed on another thread while a
// posted task is using it.
AppWebSurfaceCenter::AppWebSurfaceCenter(MainExecutor& mainExecutor, const WebSurfacePolicyConfigurationV1& configuration,
                                         ControlledExternalBrowserHandoffV1 externalHandoff)
    : m_mainExecutor(mainExecutor),
      m_surfacePolicy(configuration),
      m_bridgePolicy(std::make_shared<WebBridgePolicyV1>(configuration)),
      m_externalHandoff(std::move(externalHandoff)),
      m_life(std::make_shared<AppWebSurfaceCenter*>(this)) {}

AppWebSurfaceCenter::~AppWebSurfaceCenter() = default;

WebBridgeInstallationPlanV1 AppWebSurfaceCenter::bridgeInstallationPlan() const {
    return m_surfacePolicy.bridgeInstallationPlan();
}

void AppWebSurfaceCenter::beginLoading() { setState(AppWebSurfaceState::loading()); }

void AppWebSurfaceCenter::handleNavigation(const WebNavigationRequestV1& request, NavigationCompletion completion) {
    const WebNavigationDecisionV1 decision = m_surfacePolicy.decideNavigation(request);
    switch (decision.kind()) {
    case WebNavigationDecisionV1::Kind::allowInWebView:
        // The state changes during this call but the completion runs in a posted task, so
        // observers hear of the new state before the caller gets its answer.
        setState(AppWebSurfaceState::ready());
        m_mainExecutor.post([completion = std::move(completion)] {
            if (completion) completion(AppWebNavigationAction::allowInWebView);
        });
        return;
    case WebNavigationDecisionV1::Kind::cancel:
        setState(AppWebSurfaceState::blocked(*decision.cancelReason()));
        m_mainExecutor.post([completion = std::move(completion)] {
            if (completion) completion(AppWebNavigationAction::cancel);
        });
        return;
    case WebNavigationDecisionV1::Kind::handoffToExternalBrowser:
        break;
    }
    // The state stays as it is while the opener works; its answer comes back on the main executor,
    // from whatever thread the opener answers on. A handed-off page never loads in the web view.
    std::weak_ptr<AppWebSurfaceCenter*> life = m_life;
    // Captured apart from the center because the answer may arrive after the center is destroyed.
    // The executor itself must therefore outlive any opener still at work.
    MainExecutor* mainExecutor = &m_mainExecutor;
    m_externalHandoff.perform(*decision.authorization(), [life, mainExecutor, completion = std::move(completion)](
                                                             bool opened) mutable {
        mainExecutor->post([life, opened, completion = std::move(completion)] {
            if (const auto center = life.lock()) {
                (*center)->setState(opened ? AppWebSurfaceState::ready() : AppWebSurfaceState::externalHandoffFailed());
            }
            // Runs even when the center is gone, so the web view still gets its answer. The answer
            // is cancel whether or not the browser opened; only the state tells the two apart.
            if (completion) completion(AppWebNavigationAction::cancel);
        });
    });
}

WebCertificateDecisionV1 AppWebSurfaceCenter::certificateDecision(const WebCertificateChallengeV1& challenge) {
    WebCertificateDecisionV1 decision = m_surfacePolicy.decideCertificate(challenge);
    // Only a decision with a cancel reason touches the state; any other leaves it as it was.
    if (const auto reason = decision.cancelReason()) setState(AppWebSurfaceState::blocked(*reason));
    return decision;
}

WebDownloadDecisionV1 AppWebSurfaceCenter::downloadDecision(const WebDownloadRequestV1& request) {
    WebDownloadDecisionV1 decision = m_surfacePolicy.decideDownload(request);
    if (decision.kind() == WebDownloadDecisionV1::Kind::cancel) setState(AppWebSurfaceState::blocked(*decision.cancelReason()));
    return decision;
}

void AppWebSurfaceCenter::evaluateBridge(const WebBridgeMessageV1& message, BridgeCompletion completion) {
    // The bridge policy judges one message at a time under its own lock and answers at once (its
    // payload walks are bounded); the outcome is applied in a later main-executor turn, so calls
    // made meanwhile run first and this outcome replaces what they set.
    WebBridgeDecisionV1 decision = m_bridgePolicy->evaluate(message);
    std::weak_ptr<AppWebSurfaceCenter*> life = m_life;
    m_mainExecutor.post([life, decision = std::move(decision), completion = std::move(completion)] {
        const auto center = life.lock();
        // Without a center the request cannot be recorded as pending, so even an authorized
        // message is reported as none.
        if (!center) {
            if (completion) completion(std::nullopt);
            return;
        }
        AppWebSurfaceCenter& self = **center;
        if (const auto reason = decision.rejectReason()) {
            self.setState(AppWebSurfaceState::blocked(*reason));
            if (completion) completion(std::nullopt);
            return;
        }
        const WebBridgeAuthorizationV1& authorization = *decision.authorization();
        // The ID goes in before the state changes, so an observer told of the pending state
        // already finds the request in the set. The completion comes last, when both are in place.
        self.m_pendingRequestIDs.insert(authorization.requestID());
        self.notify(AppWebSurfaceChange::pendingRequestIDs);
        self.setState(AppWebSurfaceState::pendingAuthoritativeVerification(authorization.requestID()));
        if (completion) completion(authorization);
    });
}

void AppWebSurfaceCenter::applyAuthoritativeResolution(const BatchRenameCore::UUID& requestID, bool accepted) {
    // Erasing doubles as the check that the request is known, so each authorization can be
    // resolved once. A first accepted call for an ID leads to ready; a repeat finds nothing to
    // erase and leads to blocked with bridgeReplay, whatever its accepted value. An ID that was
    // never pending ends the same way.
    const bool wasPending = m_pendingRequestIDs.erase(requestID) > 0;
    if (wasPending) notify(AppWebSurfaceChange::pendingRequestIDs);
    if (!wasPending) {
        setState(AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::bridgeReplay));
    } else if (accepted) {
        setState(AppWebSurfaceState::ready());
    } else {
        setState(AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::bridgeSchemaInvalid));
    }
}

AppWebSurfaceObservationToken AppWebSurfaceCenter::observe(AppWebSurfaceObserver observer) {
    return m_observers.add(std::move(observer));
}

// Observers are notified even when the new state equals the old one, and only after it is stored,
// so they read the new value.
void AppWebSurfaceCenter::setState(AppWebSurfaceState state) {
    m_state = std::move(state);
    notify(AppWebSurfaceChange::state);
}

void AppWebSurfaceCenter::notify(AppWebSurfaceChange change) { m_observers.notify(change); }

} // namespace LQBatchRename
