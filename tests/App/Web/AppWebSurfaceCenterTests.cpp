/*
 * These tests drive a web surface centre that judges navigations, bridge messages, certificates
 * and downloads against a policy, then publishes the outcome as a state. Main-thread work is
 * queued on a manual executor, so a test decides when results land by calling runAll. External
 * hand-offs go to a fake opener that keeps each completion until the test answers it, which
 * exposes the time between request and reply. The Fixture joins these parts and checks that no
 * callback runs inside the call that started it. Later tests destroy the centre while work is
 * outstanding, follow observer notifications and check how each state is shown to the user.
 */
#include "App/Web/AppWebSurfaceCenter.h"
#include "App/Web/AppWebSurfacePlaceholders.h"
#include "App/Web/PendingWebSurfaceContent.h"

#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {

// Lets gtest print a state in failure messages and in PrintToString traces. It stands outside the
// anonymous namespace, beside the state type, so that argument-dependent lookup can find it. The
// kind appears as its integer value, and the blocked and pending kinds add the reason or request
// ID that tells two such states apart.
std::ostream& operator<<(std::ostream& out, const AppWebSurfaceState& state) {
    out << "state(" << static_cast<int>(state.kind);
    if (state.kind == AppWebSurfaceState::Case::blocked) out << ", " << BatchRenameCore::rawValue(state.reason);
    if (state.kind == AppWebSurfaceState::Case::pendingAuthoritativeVerification) out << ", " << state.requestID.uuidString();
    return out << ")";
}

namespace {

using BatchRenameCore::UUID;
using Fakes::ManualMainExecutor;

// Holds every completion until the test answers it.
class HeldOpener final : public ExternalBrowserOpeningV1 {
public:
    // Records the URL and stores the completion without calling it, so the hand-off stays open
    // until answer is called.
    void performExternalHandoff(const std::string& url, Completion completion) override {
        urls.push_back(url);
        held.push_back(std::move(completion));
    }
    // Answers the oldest held hand-off first. At least one must be held, because front on an empty
    // vector is undefined.
    void answer(bool opened) {
        // The completion is moved out and its slot erased before the call, so the list is already
        // consistent if the completion leads to another hand-off.
        auto completion = std::move(held.front());
        held.erase(held.begin());
        completion(opened);
    }
    std::vector<std::string> urls;
    std::vector<Completion> held;
};

// A bridge completion that ran and granted nothing.
std::optional<std::optional<WebBridgeAuthorizationV1>> answeredWithoutAuthorization() {
    // In-place construction fills the outer optional with an empty inner one. Returning plain
    // nullopt would leave the outer one empty, which here means that the completion never ran.
    return std::optional<std::optional<WebBridgeAuthorizationV1>>(std::in_place, std::nullopt);
}

WebOriginV1 origin(const char* host) { return WebOriginV1(host, 443); }

WebSurfacePolicyConfigurationV1 emptyConfiguration() { return failClosedWebSurfaceConfiguration(); }

// One page host, one external host, one download rule and two bridge methods.
WebSurfacePolicyConfigurationV1 configuredConfiguration() {
    // This one rule is shared by the page list, the download rule and both bridge methods, so
    // account.example.com is the host for all of them. help.example.com appears just in the
    // external list, which is why navigating there leads to the opener.
    const WebRouteRuleV1 pages(origin("account.example.com"), "/");
    return WebSurfacePolicyConfigurationV1(
        {pages}, {}, {}, {}, {WebRouteRuleV1(origin("help.example.com"), "/")},
        {WebDownloadRuleV1(pages, {"application/pdf"}, {"pdf"})}, 1,
        {WebBridgeMethodRuleV1("signIn", {pages}, {"code"}, {}, 1024),
         WebBridgeMethodRuleV1("close", {pages}, {}, {}, 1024)},
        {});
}

// Builds a top-level navigation. The gesture flag defaults to true, since a request without a
// gesture can be refused for that reason before its route matters.
WebNavigationRequestV1 topLevel(std::string url, bool userInitiated = true) {
    return WebNavigationRequestV1{std::move(url), WebNavigationSurfaceV1::topLevel, true, userInitiated};
}

// Builds a signIn message from the main frame of the allowed page, with empty contents. Version 1
// is accepted under the configured rules, while passing 2 gives a message refused for its schema.
WebBridgeMessageV1 message(const char* nonce, const UUID& requestID, std::int64_t schemaVersion = 1) {
    return WebBridgeMessageV1{schemaVersion, "signIn", "https://account.example.com/login", WebBridgeFrameV1::mainFrame,
                              nonce, requestID, {}};
}

struct Fixture {
    // The centre is built from main and opener, so it relies on both being declared above it.
    // Members are initialised in declaration order, whatever the initialiser list says.
    explicit Fixture(const WebSurfacePolicyConfigurationV1& configuration)
        : center(main, configuration, ControlledExternalBrowserHandoffV1(opener)) {}

    // Runs one navigation to its end and returns the action, or an empty optional if no answer
    // came. Use it for requests that finish without the opener: the callback refers to a local
    // variable, which a held hand-off would outlive.
    std::optional<AppWebNavigationAction> navigate(const WebNavigationRequestV1& request) {
        std::optional<AppWebNavigationAction> action;
        center.handleNavigation(request, [&](AppWebNavigationAction a) { action = a; });
        EXPECT_FALSE(action.has_value()) << "answered inside the call";
        // The answer is delivered here, when the queue is drained. The check above has already
        // shown that handleNavigation did not call back directly.
        main.runAll();
        return action;
    }
    // The authorization, or none; the outer optional is empty when the completion never ran.
    std::optional<std::optional<WebBridgeAuthorizationV1>> evaluate(const WebBridgeMessageV1& m) {
        // The two layers separate three outcomes: outer empty means no answer, inner empty means
        // refused, and both filled means an authorization was granted.
        std::optional<std::optional<WebBridgeAuthorizationV1>> result;
        center.evaluateBridge(m, [&](std::optional<WebBridgeAuthorizationV1> a) { result = std::move(a); });
        EXPECT_FALSE(result.has_value()) << "answered inside the call";
        main.runAll();
        return result;
    }

    // Declaration order matters here: the centre comes last, so it is built after the executor and
    // opener it uses and destroyed before them.
    ManualMainExecutor main;
    std::shared_ptr<HeldOpener> opener = std::make_shared<HeldOpener>();
    AppWebSurfaceCenter center;
};

// The configuration lists signIn before close, yet the plan is expected to name close first, so
// the handler names come out sorted rather than in rule order.
TEST(AppWebSurfaceCenter, StartsIdleWithNothingPendingAndTheFixedEvidence) {
    Fixture f(configuredConfiguration());
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::idle());
    EXPECT_TRUE(f.center.pendingRequestIDs().empty());
    EXPECT_EQ(f.center.visualEvidence(), "pending-human-review");
    EXPECT_EQ(f.center.bridgeInstallationPlan().messageHandlerNames, (std::vector<std::string>{"close", "signIn"}));
}

// The same host gives three different reasons. With a gesture it fails on the missing route,
// without one the gesture is reported instead, and plain http is reported as nonHTTPS even though
// the route is missing too.
TEST(AppWebSurfaceCenter, UnderTheEmptyConfigurationEveryNavigationAndMessageIsRefused) {
    Fixture f(emptyConfiguration());
    f.center.beginLoading();
    EXPECT_EQ(f.navigate(topLevel("https://account.example.com/", true)), AppWebNavigationAction::cancel);
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::routeNotAllowed));
    EXPECT_EQ(f.navigate(topLevel("https://account.example.com/", false)), AppWebNavigationAction::cancel);
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::userGestureRequired));
    EXPECT_EQ(f.navigate(topLevel("http://account.example.com/")), AppWebNavigationAction::cancel);
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::nonHTTPS));

    EXPECT_EQ(f.evaluate(message("AAAAAAAAAAAAAAAA", UUID::random())), answeredWithoutAuthorization());
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::bridgeMethodNotAllowed));
    EXPECT_TRUE(f.center.pendingRequestIDs().empty());
    // A refused navigation must not reach the opener, so no URL may have been recorded.
    EXPECT_TRUE(f.opener->urls.empty());
    EXPECT_TRUE(f.center.bridgeInstallationPlan().messageHandlerNames.empty());
}

// The request carries no user gesture and still passes, because a page rule covers it. Under the
// empty configuration the same kind of request is refused for lacking one.
TEST(AppWebSurfaceCenter, AnAllowedPageMakesTheSurfaceReady) {
    Fixture f(configuredConfiguration());
    f.center.beginLoading();
    EXPECT_EQ(f.navigate(topLevel("https://account.example.com/login", false)), AppWebNavigationAction::allowInWebView);
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::ready());
}

// Both rows follow one hand-off through its stages: the opener is asked, the state stays at
// loading, the reply arrives, and the queue is drained. The view gets cancel in both rows, since
// the page is not to load there; the opener's reply decides just the final state.
TEST(AppWebSurfaceCenter, AHandOffKeepsTheStateUntilTheOpenerAnswersAndIsAlwaysCancelledInTheView) {
    struct Row {
        bool opened;
        AppWebSurfaceState expected;
    };
    for (const Row& row : {Row{true, AppWebSurfaceState::ready()}, Row{false, AppWebSurfaceState::externalHandoffFailed()}}) {
        SCOPED_TRACE(row.opened);
        Fixture f(configuredConfiguration());
        f.center.beginLoading();
        std::optional<AppWebNavigationAction> action;
        f.center.handleNavigation(topLevel("https://help.example.com/faq"), [&](AppWebNavigationAction a) { action = a; });
        // Draining the queue here shows that the navigation is waiting for the opener and not for
        // queued work: the state and the action are still unchanged afterwards.
        f.main.runAll();
        EXPECT_EQ(f.opener->urls, std::vector<std::string>{"https://help.example.com/faq"});
        EXPECT_EQ(f.center.state(), AppWebSurfaceState::loading());
        EXPECT_FALSE(action.has_value());

        f.opener->answer(row.opened);
        EXPECT_EQ(f.center.state(), AppWebSurfaceState::loading()) << "applied off the main executor";
        f.main.runAll();
        EXPECT_EQ(f.center.state(), row.expected);
        EXPECT_EQ(action, AppWebNavigationAction::cancel);
    }
}

// The opener must already hold the completion when handleNavigation returns, because this test
// answers it without draining the executor first.
TEST(AppWebSurfaceCenter, AnOpenerAnsweringOnAnotherThreadIsAppliedOnTheMainExecutor) {
    Fixture f(configuredConfiguration());
    std::optional<AppWebNavigationAction> action;
    f.center.handleNavigation(topLevel("https://help.example.com/"), [&](AppWebNavigationAction a) { action = a; });
    // Joining before the next line makes the other thread's work visible and keeps the state from
    // being read while that thread runs. The state is still idle, as beginLoading was not called
    // and the reply is only queued.
    std::thread([&] { f.opener->answer(true); }).join();
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::idle());
    f.main.runAll();
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::ready());
    EXPECT_EQ(action, AppWebNavigationAction::cancel);
}

// The URL used here would be handed to the browser under the configured policy, but this centre
// blocks it as routeNotAllowed and refuses a system-trusted certificate for the same host.
TEST(AppWebSurfacePlaceholders, TheFailClosedCentreRefusesEverythingAndRetryOutlivesIt) {
    ManualMainExecutor main;
    auto center = makeFailClosedWebSurfaceCenter(main);
    const auto retry = webSurfaceRetry(center);

    std::optional<AppWebNavigationAction> action;
    center->handleNavigation(topLevel("https://help.example.com/"), [&](AppWebNavigationAction a) { action = a; });
    main.runAll();
    EXPECT_EQ(action, AppWebNavigationAction::cancel);
    EXPECT_EQ(center->state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::routeNotAllowed));
    EXPECT_EQ(center->certificateDecision({origin("help.example.com"), WebCertificateTrustV1::systemTrusted}),
              WebCertificateDecisionV1::cancel(WebPolicyDenyReasonV1::certificateOriginNotAllowed));

    // While the centre exists, retry has the same visible effect as beginLoading and clears the
    // blocked state.
    retry();
    EXPECT_EQ(center->state(), AppWebSurfaceState::loading());
    center.reset();
    retry(); // the centre is gone: nothing happens
}

// No manual answer is needed, because this opener reports failure by itself. One drain is enough
// to reach the failed state and cancel the navigation.
TEST(AppWebSurfaceCenter, TheFailClosedOpenerEndsAHandOffInFailure) {
    ManualMainExecutor main;
    AppWebSurfaceCenter center(main, configuredConfiguration(),
                               ControlledExternalBrowserHandoffV1(std::make_shared<FailClosedExternalBrowserOpenerV1>()));
    std::optional<AppWebNavigationAction> action;
    center.handleNavigation(topLevel("https://help.example.com/"), [&](AppWebNavigationAction a) { action = a; });
    main.runAll();
    EXPECT_EQ(center.state(), AppWebSurfaceState::externalHandoffFailed());
    EXPECT_EQ(action, AppWebNavigationAction::cancel);
}

TEST(AppWebSurfaceCenter, AnOpenerAnsweringAfterTheCentreIsGoneStillCancelsAndTouchesNothing) {
    ManualMainExecutor main;
    auto opener = std::make_shared<HeldOpener>();
    // Declared outside the inner block because the completion writes to it after the centre has
    // been destroyed.
    std::optional<AppWebNavigationAction> action;
    {
        AppWebSurfaceCenter center(main, configuredConfiguration(), ControlledExternalBrowserHandoffV1(opener));
        center.handleNavigation(topLevel("https://help.example.com/"), [&](AppWebNavigationAction a) { action = a; });
        main.runAll();
    }
    // The centre is gone, but the test's own shared pointer keeps the opener and its held
    // completion alive. The view still needs a reply for its navigation, so cancel must be
    // delivered.
    opener->answer(true);
    main.runAll();
    EXPECT_EQ(action, AppWebNavigationAction::cancel);
}

// A passing certificate or download check must not disturb what the surface shows. The test
// therefore repeats both checks from the loading, ready and blocked states.
TEST(AppWebSurfaceCenter, LetThroughCertificatesAndVerifiedDownloadsLeaveTheStateAlone) {
    Fixture f(configuredConfiguration());
    for (const AppWebSurfaceState& before :
         {AppWebSurfaceState::loading(), AppWebSurfaceState::ready(),
          AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::routeNotAllowed)}) {
        SCOPED_TRACE(testing::PrintToString(before));
        // Each state is reached through the public calls, and exactly one of these three lines
        // acts per round. The assertion below stops the test if the setup did not reach the wanted
        // state.
        if (before == AppWebSurfaceState::loading()) f.center.beginLoading();
        if (before == AppWebSurfaceState::ready()) f.navigate(topLevel("https://account.example.com/"));
        if (before.kind == AppWebSurfaceState::Case::blocked) f.navigate(topLevel("https://elsewhere.example.com/"));
        ASSERT_EQ(f.center.state(), before);

        EXPECT_EQ(f.center.certificateDecision({origin("account.example.com"), WebCertificateTrustV1::systemTrusted}),
                  WebCertificateDecisionV1::performDefaultHandling());
        // Even a download that matches the rule is cancelled in the view and passed on for native
        // verification, so a match does not mean the file is accepted.
        EXPECT_EQ(f.center.downloadDecision({"https://account.example.com/r.pdf", "application/pdf", "r.pdf"}).kind(),
                  WebDownloadDecisionV1::Kind::cancelAndRequireNativeVerification);
        EXPECT_EQ(f.center.state(), before);
    }
}

TEST(AppWebSurfaceCenter, RefusedCertificatesAndDownloadsBlockWithTheirCode) {
    Fixture f(configuredConfiguration());
    // The external list allows this host to be opened in the browser, which does not extend to
    // accepting its certificate inside the view.
    EXPECT_EQ(f.center.certificateDecision({origin("help.example.com"), WebCertificateTrustV1::systemTrusted}),
              WebCertificateDecisionV1::cancel(WebPolicyDenyReasonV1::certificateOriginNotAllowed));
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::certificateOriginNotAllowed));
    // Leaves the blocked state first, so the next check shows a block set by the download and not
    // one left by the certificate.
    f.center.beginLoading();
    EXPECT_EQ(f.center.downloadDecision({"https://elsewhere.example.com/r.pdf", "application/pdf", "r.pdf"}),
              WebDownloadDecisionV1::cancel(WebPolicyDenyReasonV1::downloadNotAllowed));
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::downloadNotAllowed));
}

// Follows two requests through the pending set. Each verdict removes its own ID, and a verdict for
// an ID that is no longer pending, or was never known, is reported as a replay.
TEST(AppWebSurfaceCenter, PendingMessagesResolveOneByOneAndASecondVerdictIsAReplay) {
    Fixture f(configuredConfiguration());
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    const auto authorizationA = f.evaluate(message("nonce-aaaaaaaaaaaa", a));
    // Both layers are checked before the dereferences below, which would be undefined on an empty
    // optional.
    ASSERT_TRUE(authorizationA.has_value() && authorizationA->has_value());
    EXPECT_EQ((*authorizationA)->requestID(), a);
    EXPECT_TRUE((*authorizationA)->requiresAuthoritativeVerification());
    ASSERT_TRUE(f.evaluate(message("nonce-bbbbbbbbbbbb", b)).value().has_value());
    // The state can name one request, so it shows the latest, b, while the set keeps both a and b.
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::pendingAuthoritativeVerification(b));
    EXPECT_EQ(f.center.pendingRequestIDs(), (std::set<UUID>{a, b}));

    f.center.applyAuthoritativeResolution(a, true);
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::ready()) << "although b is still pending";
    EXPECT_EQ(f.center.pendingRequestIDs(), std::set<UUID>{b});

    // A negative verdict also takes the ID out of the set, and the surface reports it as
    // bridgeSchemaInvalid.
    f.center.applyAuthoritativeResolution(b, false);
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::bridgeSchemaInvalid));
    EXPECT_TRUE(f.center.pendingRequestIDs().empty());

    // The verdict's value makes no difference once the ID is not pending: acceptance cannot make
    // the surface ready a second time.
    for (const bool accepted : {true, false}) {
        f.center.beginLoading();
        f.center.applyAuthoritativeResolution(a, accepted);
        EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::bridgeReplay));
        f.center.applyAuthoritativeResolution(UUID::random(), accepted);
        EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::bridgeReplay));
    }
}

// Schema version 2 is the one thing that differs from the messages accepted elsewhere. The
// completion still runs, with an empty authorization, and the request ID is not kept.
TEST(AppWebSurfaceCenter, ARejectedMessageBlocksAndLeavesNothingPending) {
    Fixture f(configuredConfiguration());
    EXPECT_EQ(f.evaluate(message("nonce-aaaaaaaaaaaa", UUID::random(), 2)),
              answeredWithoutAuthorization());
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::bridgeSchemaInvalid));
    EXPECT_TRUE(f.center.pendingRequestIDs().empty());
}

TEST(AppWebSurfaceCenter, AnEvaluationsOutcomeReplacesWhatWasSetWhileItWasUnderWay) {
    Fixture f(configuredConfiguration());
    const UUID id = UUID::random();
    std::optional<std::optional<WebBridgeAuthorizationV1>> result;
    f.center.evaluateBridge(message("nonce-aaaaaaaaaaaa", id), [&](auto a) { result = std::move(a); });
    // This takes effect at once, while the evaluation's outcome waits in the queue. Draining the
    // queue afterwards replaces loading with the pending state, so the last outcome applied wins.
    f.center.beginLoading();
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::loading());
    f.main.runAll();
    EXPECT_EQ(f.center.state(), AppWebSurfaceState::pendingAuthoritativeVerification(id));
    ASSERT_TRUE(result.has_value() && result->has_value());
}

// The centre is destroyed between the call and the drain. The caller must still get its answer,
// and it has to be the empty one, since no centre remains to track the request.
TEST(AppWebSurfaceCenter, AMessageJudgedAfterTheCentreIsGoneGrantsNothing) {
    ManualMainExecutor main;
    std::optional<std::optional<WebBridgeAuthorizationV1>> result;
    {
        AppWebSurfaceCenter center(main, configuredConfiguration(),
                                   ControlledExternalBrowserHandoffV1(std::make_shared<FailClosedExternalBrowserOpenerV1>()));
        center.evaluateBridge(message("nonce-aaaaaaaaaaaa", UUID::random()), [&](auto a) { result = std::move(a); });
    }
    main.runAll();
    EXPECT_EQ(result, answeredWithoutAuthorization());
}

// The token returned by observe controls how long the callback stays registered, so it has to be
// kept for as long as changes are wanted.
TEST(AppWebSurfaceCenter, ObserversHearEveryPublishedChangeUntilTheirTokenIsDropped) {
    Fixture f(configuredConfiguration());
    std::vector<AppWebSurfaceChange> heard;
    auto token = f.center.observe([&](AppWebSurfaceChange change) { heard.push_back(change); });
    f.center.beginLoading();
    f.center.beginLoading();
    f.evaluate(message("nonce-aaaaaaaaaaaa", UUID::random()));
    // Two loads and one accepted message give four notifications. The pending set is announced
    // before the final state change.
    EXPECT_EQ(heard, (std::vector<AppWebSurfaceChange>{AppWebSurfaceChange::state, AppWebSurfaceChange::state,
                                                       AppWebSurfaceChange::pendingRequestIDs, AppWebSurfaceChange::state}));
    // Dropping the token ends the subscription, so the load that follows must leave the count at
    // four.
    token.reset();
    f.center.beginLoading();
    EXPECT_EQ(heard.size(), 4u);
}

// Checks the mapping from state to displayed content row by row. An empty string in a row means
// that the state has no such symbol, colour or code.
TEST(PendingWebSurfaceContent, ShowsEachStateWithItsTitleSymbolColourAndRetry) {
    using Layout = PendingWebSurfaceContent::Layout;
    struct Row {
        AppWebSurfaceState state;
        Layout layout;
        const char* symbol;
        const char* title;
        const char* colourHex;
        // Filled for the blocked rows, where it names the refusal reason. The title is the same
        // for both of them, so the code is what tells them apart.
        const char* code;
        // True for the blocked and failed hand-off rows, where the user can try again, and false
        // for the idle, loading, pending and ready ones.
        bool showsRetry;
    };
    const Row rows[] = {
        {AppWebSurfaceState::idle(), Layout::label, "safari", "等待打开安全页面", "", "", false},
        {AppWebSurfaceState::loading(), Layout::progress, "", "正在加载安全页面…", "", "", false},
        {AppWebSurfaceState::pendingAuthoritativeVerification(UUID::random()), Layout::progress, "",
         "已收到页面信号，等待服务端验证…", "", "", false},
        {AppWebSurfaceState::ready(), Layout::label, "checkmark.shield.fill", "页面已通过导航策略", "#35C979", "", false},
        {AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::routeNotAllowed), Layout::blocked, "shield.slash.fill",
         "页面已被安全策略阻止", "#D74747", "route-not-allowed", true},
        {AppWebSurfaceState::blocked(WebPolicyDenyReasonV1::bridgePayloadTooLarge), Layout::blocked, "shield.slash.fill",
         "页面已被安全策略阻止", "#D74747", "bridge-payload-too-large", true},
        {AppWebSurfaceState::externalHandoffFailed(), Layout::label, "exclamationmark.triangle.fill", "无法打开外部浏览器",
         "#D98B32", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        const PendingWebSurfaceContent content = pendingWebSurfaceContent(row.state);
        EXPECT_EQ(content.layout, row.layout);
        EXPECT_EQ(content.symbol, row.symbol);
        EXPECT_EQ(content.title, row.title);
        EXPECT_EQ(content.colourHex, row.colourHex);
        EXPECT_EQ(content.code, row.code);
        EXPECT_EQ(content.showsRetry, row.showsRetry);
        // Only the pending state explains that a page signal grants nothing by itself.
        EXPECT_EQ(content.note.empty(), row.state.kind != AppWebSurfaceState::Case::pendingAuthoritativeVerification);
    }
}

} // namespace
} // namespace LQBatchRename
