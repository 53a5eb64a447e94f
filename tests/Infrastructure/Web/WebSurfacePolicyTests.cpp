/*
 * Runs the policy's decisions on navigation, certificates, downloads and bridge installation
 * against small configurations built here. Each test creates its own policy from
 * fixtureConfiguration, emptyConfiguration or a local list, asks for a decision and compares the
 * outcome. Navigation and download decisions are first reduced to a short string, so that one
 * table row holds both input and expected result. Besides the outcomes, the tables fix the order
 * of the checks, because the refusal code tells which check stopped the request. Two further tests
 * make sure that a URL handed onward is kept out of printed text.
 */
#include "Infrastructure/Web/WebSurfacePolicy.h"

#include <gtest/gtest.h>

#include <sstream>

namespace LQBatchRename {
namespace {

using BatchRenameCore::rawValue;
using Surface = WebNavigationSurfaceV1;
using Trust = WebCertificateTrustV1;

WebRouteRuleV1 webSurfacePolicyRoute(const char* host, const char* prefix, int port = 443) { return WebRouteRuleV1(WebOriginV1(host, port), prefix); }

// All lists are empty, and 1 is the schema version. It cannot be left at 0, which the
// configuration refuses.
WebSurfacePolicyConfigurationV1 emptyConfiguration() { return WebSurfacePolicyConfigurationV1({}, {}, {}, {}, {}, {}, 1, {}, {}); }

// One route list per surface, each on its own host or prefix, so a decision shows which list it read.
WebSurfacePolicyConfigurationV1 fixtureConfiguration() {
    // The overlaps are deliberate. "/share" is on both the popup and the external browser list,
    // while pop.example.com is only on the first and help.example.com only on the second, which
    // separates the popup outcomes. The two download rules share a host, and the "/" rule also
    // covers paths under "/dl". The first rule lists a disk image type and "dmg" so that a test
    // can show that listing them does not admit them. Changing an entry can shift the expected
    // result of rows in several tables.
    return WebSurfacePolicyConfigurationV1(
        /*topLevel*/ {webSurfacePolicyRoute("example.com", "/app"), webSurfacePolicyRoute("example.com", "/docs/")},
        /*redirect*/ {webSurfacePolicyRoute("example.com", "/login")},
        /*subresource*/ {webSurfacePolicyRoute("cdn.example.com", "/")},
        /*popup*/ {webSurfacePolicyRoute("example.com", "/share"), webSurfacePolicyRoute("pop.example.com", "/")},
        /*externalBrowser*/ {webSurfacePolicyRoute("example.com", "/share"), webSurfacePolicyRoute("help.example.com", "/")},
        /*downloads*/
        {WebDownloadRuleV1(webSurfacePolicyRoute("files.example.com", "/dl"), {"application/pdf", "application/x-apple-diskimage"}, {"pdf", "dmg"}),
         WebDownloadRuleV1(webSurfacePolicyRoute("files.example.com", "/"), {"text/plain"}, {"txt"})},
        1, {WebBridgeMethodRuleV1("save", {webSurfacePolicyRoute("bridge.example.com", "/", 8443)}, {}, {}, 100)}, {});
}

// A decision in one word: "allow", "handoff" or the refusal code.
std::string webSurfacePolicySummary(const WebNavigationDecisionV1& decision) {
    switch (decision.kind()) {
    case WebNavigationDecisionV1::Kind::allowInWebView: return "allow";
    case WebNavigationDecisionV1::Kind::handoffToExternalBrowser: return "handoff";
    // The reason is dereferenced only for a cancelled decision, the one kind for which this helper
    // expects it to be set.
    case WebNavigationDecisionV1::Kind::cancel: return std::string(rawValue(*decision.cancelReason()));
    }
    // Reached only if the kind matches none of the cases above. Without it control could run off
    // the end of a function that returns a value, which is undefined behaviour.
    return {};
}

// One row of the navigation tables: the request's four inputs, then the expected word in the form
// webSurfacePolicySummary returns. The name becomes part of the test name and must be unique
// within its table.
struct NavigationCase {
    const char* name;
    const char* url;
    Surface surface;
    // Top-level, redirect and popup requests are refused when this is false, subresource requests
    // when it is true.
    bool mainFrame;
    bool userInitiated;
    const char* expected;
};

class Navigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(Navigation, DecidesByCheckedURLSurfaceFrameAndGesture) {
    const auto& c = GetParam();
    const WebSurfacePolicyV1 policy(fixtureConfiguration());
    // The braces fill the request by position. The two neighbouring flags are both bool, so
    // swapping them would still compile; the order is main frame, then user gesture.
    EXPECT_EQ(webSurfacePolicySummary(policy.decideNavigation({c.url, c.surface, c.mainFrame, c.userInitiated})), c.expected);
}

// Refused rows set the gesture flag, so a missing gesture cannot be the reason; most allowed rows
// leave it off to show that none is needed. Scheme and host are compared without regard to case,
// the path exactly and undecoded. Prefix "/app" admits "/app", "/app/" and "/app/x" but not
// "/appx". Prefix "/docs/" admits only itself, so "/docs/a" fails. An empty path satisfies "/" and
// not "/app". A missing host, port 0 and a bracketed host share the code for ambiguous paths.
INSTANTIATE_TEST_SUITE_P(
    URLCheck, Navigation,
    ::testing::Values(
        NavigationCase{"Malformed", "https://exa mple.com/app", Surface::topLevel, true, true, "malformed-url"},
        NavigationCase{"Http", "http://example.com/app", Surface::topLevel, true, true, "non-https"},
        NavigationCase{"NoScheme", "example.com/app", Surface::topLevel, true, true, "non-https"},
        NavigationCase{"UpperCaseScheme", "HTTPS://example.com/app", Surface::topLevel, true, false, "allow"},
        NavigationCase{"User", "https://u@example.com/app", Surface::topLevel, true, true, "credentialed-url"},
        NavigationCase{"Password", "https://:p@example.com/app", Surface::topLevel, true, true, "credentialed-url"},
        NavigationCase{"NoHost", "https:/app", Surface::topLevel, true, true, "encoded-path-ambiguity"},
        NavigationCase{"PortZero", "https://example.com:0/app", Surface::topLevel, true, true, "encoded-path-ambiguity"},
        NavigationCase{"BracketHost", "https://[::1]/app", Surface::topLevel, true, true, "encoded-path-ambiguity"},
        NavigationCase{"EncodedSlashUpper", "https://example.com/app%2Fx", Surface::topLevel, true, true, "encoded-path-ambiguity"},
        NavigationCase{"EncodedDot", "https://example.com/app/%2e%2E/x", Surface::topLevel, true, true, "encoded-path-ambiguity"},
        NavigationCase{"DotDot", "https://example.com/app/../x", Surface::topLevel, true, true, "encoded-path-ambiguity"},
        NavigationCase{"Backslash", "https://example.com/app\\x", Surface::topLevel, true, true, "malformed-url"},
        NavigationCase{"UpperCaseHost", "https://EXAMPLE.com/app", Surface::topLevel, true, false, "allow"},
        NavigationCase{"Explicit443", "https://example.com:443/app/x", Surface::topLevel, true, false, "allow"},
        NavigationCase{"OtherPort", "https://example.com:8443/app", Surface::topLevel, true, true, "route-not-allowed"},
        NavigationCase{"QueryAndFragmentIgnored", "https://example.com/app?x=1#top", Surface::topLevel, true, false, "allow"},
        NavigationCase{"PrefixFollowedBySlash", "https://example.com/app/", Surface::topLevel, true, false, "allow"},
        NavigationCase{"PrefixRunsOn", "https://example.com/appx", Surface::topLevel, true, true, "route-not-allowed"},
        NavigationCase{"PathCaseSensitive", "https://example.com/App", Surface::topLevel, true, true, "route-not-allowed"},
        NavigationCase{"EncodedLetterNotDecoded", "https://example.com/%61pp", Surface::topLevel, true, true, "route-not-allowed"},
        NavigationCase{"SlashPrefixIsExact", "https://example.com/docs/", Surface::topLevel, true, false, "allow"},
        NavigationCase{"SlashPrefixAdmitsNothingBelow", "https://example.com/docs/a", Surface::topLevel, true, true, "route-not-allowed"},
        NavigationCase{"EmptyPathNeedsRootPrefix", "https://example.com", Surface::topLevel, true, true, "route-not-allowed"},
        NavigationCase{"EmptyPathOnRootPrefix", "https://cdn.example.com", Surface::subresource, false, false, "allow"}),
    [](const auto& info) { return std::string(info.param.name); });

// A top-level URL off its own list needs a gesture before the external list counts:
// help.example.com gives "user-gesture-required" without one and "handoff" with one. A redirect to
// the same host is refused even with a gesture. A popup must be on both the popup and the external
// list: "/share" is handed off, while pop.example.com and help.example.com, each on one list, are
// refused. No popup row expects to open inside the web view.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, Navigation,
    ::testing::Values(
        NavigationCase{"TopLevelSubframe", "https://example.com/app", Surface::topLevel, false, true, "frame-not-allowed"},
        NavigationCase{"TopLevelNoGesture", "https://help.example.com/", Surface::topLevel, true, false, "user-gesture-required"},
        NavigationCase{"TopLevelHandoff", "https://help.example.com/a", Surface::topLevel, true, true, "handoff"},
        NavigationCase{"TopLevelNowhere", "https://other.com/", Surface::topLevel, true, true, "route-not-allowed"},
        NavigationCase{"Redirect", "https://example.com/login/x", Surface::redirect, true, false, "allow"},
        NavigationCase{"RedirectNeverHandedOff", "https://help.example.com/", Surface::redirect, true, true, "route-not-allowed"},
        NavigationCase{"RedirectSubframe", "https://example.com/login", Surface::redirect, false, false, "frame-not-allowed"},
        NavigationCase{"SubresourceMainFrame", "https://cdn.example.com/x.js", Surface::subresource, true, false, "frame-not-allowed"},
        NavigationCase{"Subresource", "https://cdn.example.com/x.js", Surface::subresource, false, false, "allow"},
        NavigationCase{"SubresourceElsewhere", "https://example.com/app", Surface::subresource, false, true, "route-not-allowed"},
        NavigationCase{"PopupHandoff", "https://example.com/share/1", Surface::popup, true, true, "handoff"},
        NavigationCase{"PopupNotExternal", "https://pop.example.com/", Surface::popup, true, true, "popup-not-allowed"},
        NavigationCase{"PopupNoGesture", "https://example.com/share", Surface::popup, true, false, "user-gesture-required"},
        NavigationCase{"PopupOffRoute", "https://help.example.com/", Surface::popup, true, true, "popup-not-allowed"},
        NavigationCase{"PopupOnTopLevelRoute", "https://example.com/app", Surface::popup, true, true, "popup-not-allowed"},
        NavigationCase{"PopupSubframe", "https://example.com/share", Surface::popup, false, true, "frame-not-allowed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSurfacePolicy, WithoutRoutesEveryNavigationIsCancelled) {
    const WebSurfacePolicyV1 policy(emptyConfiguration());
    const char* url = "https://example.com/";
    // This request and the next differ only in the gesture, which shows that the gesture is asked
    // for before the lack of any external route is reported.
    EXPECT_EQ(webSurfacePolicySummary(policy.decideNavigation({url, Surface::topLevel, true, false})), "user-gesture-required");
    EXPECT_EQ(webSurfacePolicySummary(policy.decideNavigation({url, Surface::topLevel, true, true})), "route-not-allowed");
    // The frame is checked before the routes: the subresource list is empty too, yet the refusal
    // names the frame.
    EXPECT_EQ(webSurfacePolicySummary(policy.decideNavigation({url, Surface::subresource, true, true})), "frame-not-allowed");
    EXPECT_EQ(webSurfacePolicySummary(policy.decideNavigation({url, Surface::popup, true, true})), "popup-not-allowed");
    EXPECT_EQ(policy.decideCertificate({WebOriginV1("example.com", 443), Trust::systemTrusted}),
              WebCertificateDecisionV1::cancel(WebPolicyDenyReasonV1::certificateOriginNotAllowed));
    EXPECT_EQ(policy.decideDownload({url, "text/plain", "a.txt"}), WebDownloadDecisionV1::cancel(WebPolicyDenyReasonV1::downloadNotAllowed));
    // With no methods there are no handler names, but both flags are still true, just as they are
    // for a plan with three handlers.
    EXPECT_EQ(policy.bridgeInstallationPlan(), (WebBridgeInstallationPlanV1{{}, true, true}));
}

TEST(WebSurfacePolicy, HandoffCarriesTheURLUnchangedAndNeverPrintsIt) {
    const WebSurfacePolicyV1 policy(fixtureConfiguration());
    // Upper-case host letter, explicit default port, query and fragment are all things that
    // matching folds or ignores. Comparing against this exact string shows that the caller's text
    // is passed on, not a normalised form of it.
    const std::string url = "https://Help.example.com:443/a/b?token=SECRET#frag";
    const auto decision = policy.decideNavigation({url, Surface::topLevel, true, true});
    // ASSERT stops the test on a null pointer, which the following lines would dereference.
    ASSERT_NE(decision.authorization(), nullptr);
    EXPECT_EQ(decision.authorization()->url(), url);
    EXPECT_EQ(decision.authorization()->description(), "ExternalBrowserAuthorizationV1(<redacted-url>)");
    EXPECT_EQ(decision.authorization()->debugDescription(), "ExternalBrowserAuthorizationV1(<redacted-url>)");
    std::ostringstream printed;
    // Streams the whole decision rather than the authorization alone, since a log line would more
    // likely print the outer object. The search is for the query value, the part of the URL that
    // must not leak.
    printed << decision;
    EXPECT_EQ(printed.str().find("SECRET"), std::string::npos) << printed.str();
}

TEST(WebSurfacePolicy, RouteMatchingIsTheSharedOriginCheck) {
    const std::vector<WebRouteRuleV1> rules{webSurfacePolicyRoute("example.com", "/docs")};
    // Called on the class with its own rule list, so no policy or configuration is involved.
    EXPECT_TRUE(WebSurfacePolicyV1::matches("https://example.com/docs", rules));
    EXPECT_TRUE(WebSurfacePolicyV1::matches("https://example.com/docs/a", rules));
    EXPECT_FALSE(WebSurfacePolicyV1::matches("https://example.com/docsx", rules));
    EXPECT_FALSE(WebSurfacePolicyV1::matches("http://example.com/docs", rules));
    // An empty list matches nothing; it does not mean that everything is open. Text that is not a
    // URL gives false on the next line rather than an exception.
    EXPECT_FALSE(WebSurfacePolicyV1::matches("https://example.com/docs", {}));
    EXPECT_FALSE(WebSurfacePolicyV1::matches("not a url", rules));
}

TEST(WebSurfacePolicy, CertificatesOnlyForOriginsTheWebViewLoadsAndOnlySystemTrusted) {
    const WebSurfacePolicyV1 policy(fixtureConfiguration());
    // Builds the origin from host and port alone. Certificate decisions depend on no path, unlike
    // the route checks above.
    const auto decide = [&](const char* host, int port, Trust trust) { return policy.decideCertificate({WebOriginV1(host, port), trust}); };
    const auto cancelled = [](WebPolicyDenyReasonV1 reason) { return WebCertificateDecisionV1::cancel(reason); };
    const auto originRefused = cancelled(WebPolicyDenyReasonV1::certificateOriginNotAllowed);

    // These four origins come in turn from the top-level, subresource and popup lists and from a
    // bridge method's route. The redirect list has no origin of its own in the fixture, as
    // example.com is also a top-level host, so dropping redirects from the lookup would go
    // unnoticed here.
    EXPECT_EQ(decide("example.com", 443, Trust::systemTrusted), WebCertificateDecisionV1::performDefaultHandling());
    EXPECT_EQ(decide("cdn.example.com", 443, Trust::systemTrusted), WebCertificateDecisionV1::performDefaultHandling());
    EXPECT_EQ(decide("pop.example.com", 443, Trust::systemTrusted), WebCertificateDecisionV1::performDefaultHandling());
    EXPECT_EQ(decide("bridge.example.com", 8443, Trust::systemTrusted), WebCertificateDecisionV1::performDefaultHandling());
    // The origin is accepted, so the refusal names the certificate itself. An undetermined trust
    // state is treated like a reported error.
    EXPECT_EQ(decide("example.com", 443, Trust::unknown), cancelled(WebPolicyDenyReasonV1::certificateFailure));
    EXPECT_EQ(decide("example.com", 443, Trust::certificateError), cancelled(WebPolicyDenyReasonV1::certificateFailure));
    EXPECT_EQ(decide("help.example.com", 443, Trust::systemTrusted), originRefused);  // external browser only
    EXPECT_EQ(decide("files.example.com", 443, Trust::systemTrusted), originRefused); // download rule only
    EXPECT_EQ(decide("bridge.example.com", 443, Trust::systemTrusted), originRefused); // port compared exactly
}

// One row of the download table. Type and file name are given as a server might send them, in any
// case, whereas the expected text has them in lower case.
struct DownloadCase {
    const char* name;
    const char* url;
    const char* mimeType;
    const char* filename;
    const char* expected; // "verify:<mime>:<extension>" or the refusal code
};

class Download : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(Download, NeverInTheWebViewDangerousNeverAdmitted) {
    const auto& c = GetParam();
    const WebSurfacePolicyV1 policy(fixtureConfiguration());
    const auto decision = policy.decideDownload({c.url, c.mimeType, c.filename});
    std::string got;
    // A decision holds either a verification request or a cancel reason. Testing the pointer first
    // keeps the dereference in the other branch to decisions without a request.
    if (const auto* request = decision.verificationRequest()) {
        EXPECT_EQ(request->url(), c.url);
        // Joins the normalised parts: "Application/PDF" with "Report.PDF" becomes
        // "verify:application/pdf:pdf". Admitted downloads thus end as a request for a further
        // check, not as permission to save.
        got = "verify:" + request->mimeType() + ":" + request->fileExtension();
    } else {
        got = std::string(rawValue(*decision.cancelReason()));
    }
    EXPECT_EQ(got, c.expected);
}

// Dangerous types are refused before the rules can admit them: "Setup.DMG" matches an allowed
// extension yet gives "unsafe-download-type". Type and extension must be admitted by the same
// rule. For "/dl/a" with "text/plain" and "a.pdf", the "/dl" rule lacks the type and the "/" rule
// lacks the extension, so the request fails although each part is listed somewhere. "/x/a.txt" is
// outside "/dl" and is admitted by the second rule. Names with a path separator, or with nothing
// before or after their only dot, are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Download,
    ::testing::Values(
        DownloadCase{"Admitted", "https://files.example.com/dl/a.pdf", "Application/PDF", "Report.PDF", "verify:application/pdf:pdf"},
        DownloadCase{"SecondRule", "https://files.example.com/x/a.txt", "text/plain", "a.txt", "verify:text/plain:txt"},
        DownloadCase{"DangerousExtensionEvenIfAllowed", "https://files.example.com/dl/a", "application/pdf", "Setup.DMG", "unsafe-download-type"},
        DownloadCase{"DangerousMIMEAnyCase", "https://files.example.com/dl/a", "Application/Octet-STREAM", "a.pdf", "unsafe-download-type"},
        DownloadCase{"DangerousMIMEEvenIfAllowed", "https://files.example.com/dl/a", "application/x-apple-diskimage", "a.pdf", "unsafe-download-type"},
        DownloadCase{"ShellScript", "https://files.example.com/dl/a", "text/plain", "run.sh", "unsafe-download-type"},
        DownloadCase{"LeadingDotOnly", "https://files.example.com/x/a", "text/plain", ".txt", "download-not-allowed"},
        DownloadCase{"Slash", "https://files.example.com/x/a", "text/plain", "dir/a.txt", "download-not-allowed"},
        DownloadCase{"Backslash", "https://files.example.com/x/a", "text/plain", "dir\\a.txt", "download-not-allowed"},
        DownloadCase{"TrailingDot", "https://files.example.com/x/a", "text/plain", "a.", "download-not-allowed"},
        DownloadCase{"WrongMIME", "https://files.example.com/dl/a", "text/plain", "a.pdf", "download-not-allowed"},
        DownloadCase{"OffRoute", "https://example.com/dl/a", "application/pdf", "a.pdf", "download-not-allowed"},
        DownloadCase{"Http", "http://files.example.com/dl/a", "application/pdf", "a.pdf", "non-https"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSurfacePolicy, VerificationRequestNeverPrintsItsURL) {
    const WebSurfacePolicyV1 policy(fixtureConfiguration());
    // The word "secret" is in both the URL and the file name. The fixed text expected below leaves
    // room for neither, nor for the type.
    const auto decision = policy.decideDownload({"https://files.example.com/dl/secret.pdf", "application/pdf", "secret.pdf"});
    ASSERT_NE(decision.verificationRequest(), nullptr);
    EXPECT_EQ(decision.verificationRequest()->description(), "NativeDownloadVerificationRequestV1(<redacted-url>)");
    EXPECT_EQ(decision.verificationRequest()->debugDescription(), "NativeDownloadVerificationRequestV1(<redacted-url>)");
}

TEST(WebSurfacePolicy, InstallationPlanSortsHandlerNamesByBytes) {
    const auto method = [](const char* name) { return WebBridgeMethodRuleV1(name, {webSurfacePolicyRoute("example.com", "/")}, {}, {}, 10); };
    // The names are given out of order and in mixed case. By byte value "C" (0x43) comes before
    // "a" (0x61) and "b" (0x62), whereas an order that ignores case would put it last.
    const WebSurfacePolicyV1 policy(WebSurfacePolicyConfigurationV1({}, {}, {}, {}, {}, {}, 1, {method("b"), method("a"), method("C")}, {}));
    EXPECT_EQ(policy.bridgeInstallationPlan(), (WebBridgeInstallationPlanV1{{"C", "a", "b"}, true, true}));
}

} // namespace
} // namespace LQBatchRename
