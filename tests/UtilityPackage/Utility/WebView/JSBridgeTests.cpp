/*
 * Drives a JSBridge with handler names and raw JSON bodies and checks the effects and debug lines
 * that come out. BridgeFixture joins the bridge to a fake web view, recording shell actions, a
 * manual executor and a fake clock; web view and shell effects land in one event list, so their
 * relative order can be compared. Handling a message only queues work: nothing appears in the list
 * until the executor is run. A parameterised table covers parsing, login rules and message
 * origins, and the separate tests cover ordering, the browser rate limit, log redaction, teardown
 * and handler names.
 */
#include "UtilityPackage/Utility/WebView/JSBridge.h"

#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Fakes::FakeClock;
using LQBatchRename::Fakes::ManualMainExecutor;

constexpr const char* kServicePage = "https://svc.example.com/apple/userCenter?u_id=7&sign=QUERYSECRET";
// Upper-case host and explicit port 443 name the same origin as kServicePage, so the login row
// that uses this page also proves that origins are compared after normalising case and default
// port.
constexpr const char* kLoginPage = "https://SVC.example.com:443/Index/UserLogin/DoMacMergeLogin?session_id=S";
// An origin the web view allows but the bridge is not given as a login origin: closeWindow is
// answered from here, while lqLogin and ChangeUserInfo are refused.
constexpr const char* kAdvicePage = "https://advice.example.com/QuestionAdvice/questionAdvice?sign=S";
// Internal pages may close the window, yet a login posted from one is refused.
constexpr const char* kInternalPage = "qrc:/pages/notice.html";
constexpr const char* kForeignPage = "https://evil.example.net/phish";

// The web view as the bridge sees it: the page it shows, the service and advice origins allowed,
// and the browser gate (http/https, at most one a second) that the real web view shares.
class FakeWebView final : public UtilityWebViewPort {
public:
    FakeWebView(const LQBatchRename::Clock& clock, std::vector<std::string>& events) : m_gate(clock), m_events(events) {}

    std::string mainFrameURL() const override { return url; }
    const UtilityWebOriginAllowList& allowList() const override { return m_allowList; }
    // The casts drop the fraction, so 800.0 is recorded as "800"; std::to_string on the double
    // itself would give "800.000000" and no expected string would match.
    void resizeFromPage(double width, double height) override {
        m_events.push_back("resize " + std::to_string(static_cast<int>(width)) + "x" +
                           std::to_string(static_cast<int>(height)));
    }
    // The gate is asked first and a refusal records nothing, so a "browser" event means the
    // address was admitted. The false result lets the caller tell a refusal from an opened page.
    bool openExternalFromPage(std::string_view address) override {
        if (!m_gate.admit(address)) return false;
        m_events.push_back("browser " + std::string(address));
        return true;
    }

    std::string url = kServicePage;

private:
    // The results of of() are dereferenced unchecked, so these literals have to be parseable
    // origins.
    UtilityWebOriginAllowList m_allowList{{*UtilityWebOrigin::of("https://svc.example.com"),
                                           *UtilityWebOrigin::of("https://advice.example.com")}};
    UtilityExternalOpenGate m_gate;
    // Refers to the fixture's list, which the shell actions also write to; that sharing is what
    // makes the order between web view effects and shell actions visible.
    std::vector<std::string>& m_events;
};

// Member order matters here. The executor and web view take references to the clock and event
// list, so those come first, and the bridge is built last because it uses everything above it.
// Destruction runs in reverse, so the bridge goes before the objects it refers to. The lambdas
// capture this, so a fixture has to stay where it was constructed.
struct BridgeFixture {
    FakeClock clock;
    // Shares the clock with the web view's gate, so a test moves a single time source for both.
    ManualMainExecutor executor{clock};
    std::vector<std::string> events;
    std::vector<std::string> logLines;
    FakeWebView webView{clock, events};
    // The origin list passed here holds the service alone, while the web view's allow list also
    // holds the advice origin. The difference separates pages that may post messages from pages
    // that may log in or change the user.
    std::unique_ptr<JSBridge> bridge = std::make_unique<JSBridge>(
        recordingActions(), webView, std::vector{*UtilityWebOrigin::of("https://svc.example.com")}, executor,
        [this](std::string_view line) { logLines.emplace_back(line); });

    // Runs inside the initialiser of bridge, when events already exists. The lambdas turn a call
    // into one line of text with its arguments, so a whole sequence can be compared as a vector of
    // strings.
    UtilityShellActions recordingActions() {
        UtilityShellActions actions;
        actions.closeWebView = [this] { events.push_back("closeWebView"); };
        // Recorded under its own word, because destroyWindow and lqClose must end here while
        // closeWindow must end in closeWebView.
        actions.closeWebViewAfterPageDestroy = [this] { events.push_back("closeWebViewAfterPageDestroy"); };
        actions.showToast = [this](const std::string& text) { events.push_back("toast " + text); };
        // Worded differently from the web view's "browser" event. A row expecting "browser ..."
        // therefore fails if the bridge sends the page's request straight to this action and
        // bypasses the gate.
        actions.openExternalURL = [this](const std::string& url) { events.push_back("openExternalURL " + url); };
        actions.recordLogin = [this](const std::string& token, const std::string& userId) {
            events.push_back("recordLogin " + token + " " + userId);
        };
        actions.logoutCurrentAccount = [this] { events.push_back("logoutCurrentAccount"); };
        actions.exitApplication = [this] { events.push_back("exitApplication"); };
        return actions;
    }

    // An empty documentURL stands for the page the web view shows now, the usual case of a main
    // frame posting for itself. A test that needs the two to differ passes the document
    // explicitly.
    void post(std::string_view handler, std::string_view body, std::string documentURL = {}, bool isMainFrame = true) {
        if (documentURL.empty()) documentURL = webView.url;
        bridge->handle(handler, body, JSBridgeMessageSource{std::move(documentURL), isMainFrame});
    }

    // Substring search over the lines collected so far, so a test can name just the telling part
    // of a message and stay independent of the text around it.
    bool logged(std::string_view text) const {
        for (const auto& line : logLines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

struct Case {
    // Becomes the test's name suffix, so it has to be unique in the table and made of letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    // Matched exactly, including case: the row with "lqprocess" expects the message to be ignored
    // as an unknown handler.
    const char* handler;
    // Owns its text because some bodies are built at run time, such as those from nested().
    std::string body;
    const char* page = kServicePage;     // the main frame's address; the message's document too
    std::vector<std::string> expected{}; // effects, in order
    // Null skips the check. Rows that give neither effects nor a line, such as
    // ResizeWithTextWidthDoesNothing, just require that nothing runs.
    const char* logLine = nullptr;       // a debug line that must appear
    // SubFrameRefused sets this to false while keeping the service page as document, so the flag
    // alone causes the refusal.
    bool isMainFrame = true;
    const char* document = nullptr;      // the posting document when it is not the main frame's page
};

class JSBridgeTable : public ::testing::TestWithParam<Case> {};

// Each row gets a fresh fixture, so the gate's last admission and the log do not leak between
// rows. The page and the posting document are set separately, which lets a row describe a message
// that arrives while the main frame shows something else.
TEST_P(JSBridgeTable, TurnsBodiesIntoActions) {
    const Case& c = GetParam();
    BridgeFixture fx;
    fx.webView.url = c.page;
    fx.post(c.handler, c.body, c.document != nullptr ? c.document : c.page, c.isMainFrame);
    // Checked before the executor runs: effects must be queued, since closing the view or calling
    // into it from within handle() would act while the message is still being processed.
    EXPECT_TRUE(fx.events.empty()) << "an effect ran inside handle()";
    fx.executor.runAll();
    // Compares the whole vector, so an extra, missing or reordered effect fails. A login, for
    // example, must give recordLogin, closeWebView and the toast in that order.
    EXPECT_EQ(fx.events, c.expected);
    if (c.logLine != nullptr) {
        EXPECT_TRUE(fx.logged(c.logLine)) << "missing debug line: " << c.logLine;
    }
}

// The padding alone already equals the limit, so the 33 bytes of JSON around it push the body
// over. It remains valid JSON with a known method, which leaves size as the sole reason to refuse
// it.
const std::string kOversized = R"({"method":"closeWindow","pad":")" + std::string(kJSBridgeMaximumBodyBytes, 'x') + R"("})";
// Fills up to exactly the limit: head is 31 bytes and tail 2, so a limit of 100 would give 67
// bytes of padding. Together with kOversized it pins the limit as inclusive.
const std::string kLargestAllowed = [] {
    const std::string head = R"({"method":"closeWindow","pad":")";
    const std::string tail = R"("})";
    return head + std::string(kJSBridgeMaximumBodyBytes - head.size() - tail.size(), 'x') + tail;
}();
// Builds a body with exactly depth containers. The loop adds depth - 1 arrays and the outer object
// is the last one: nested(3) gives data as [[0]], two arrays inside one object. Starting the loop
// at 0 would shift both boundary rows by one level.
std::string nested(std::size_t depth) {
    std::string inner = "0";
    for (std::size_t i = 1; i < depth; ++i) inner = "[" + inner + "]";
    return R"({"method":"closeWindow","data":)" + inner + "}";
}

// Boundary rows come in pairs, one accepted and one refused just past it. The user id
// 9007199254740991 is 2^53 - 1, the largest integer a script number holds with no neighbour
// rounding onto it, and the next value is refused. EnvelopeUnwrappedOnce fixes that one wrapper is
// removed and no more: the inner process-message is then treated as an unknown method. The closing
// lambda names the tests after the rows instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Bodies, JSBridgeTable,
    ::testing::Values(
        // Process messages: flat, enveloped, by "method" or "name", on any of the four names.
        Case{"CloseWindowOnLqProcess", "lqProcess", R"({"method":"closeWindow"})", kServicePage, {"closeWebView"}},
        Case{"CloseWindowOnFlatIPCWC", "IPCWC", R"({"method":"closeWindow","data":{}})", kServicePage, {"closeWebView"}},
        Case{"ProcessMessageEnvelopeByName", "lqProcess", R"({"method":"process-message","data":{"name":"destroyWindow"}})",
             kServicePage, {"closeWebViewAfterPageDestroy"}},
        Case{"IPCWCEnvelopeOpensBrowser", "process-message",
             R"({"method":"IPCWC","data":{"method":"openExternalUrl","data":"https://www.example.org/help?q=1"}})",
             kServicePage, {"browser https://www.example.org/help?q=1"}},
        Case{"EnvelopeUnwrappedOnce", "lqProcess",
             R"({"method":"IPCWC","data":{"method":"process-message","data":{"method":"closeWindow"}}})", kServicePage, {},
             "unhandled process method=process-message"},
        Case{"IPCWCWithTextDataStaysWrapped", "IPCWC", R"({"method":"IPCWC","data":"closeWindow"})", kServicePage, {},
             "unhandled process method=IPCWC"},
        Case{"ResizeByName", "lqProcessSync", R"({"name":"resize","data":{"width":800,"height":600,"windowName":"w"}})",
             kServicePage, {"resize 800x600"}, "process method=resize data={height=Int, width=Int, windowName=String}"},
        Case{"ResizeWithTextWidthDoesNothing", "lqProcess", R"({"method":"resize","data":{"width":"800","height":600}})"},
        Case{"ResizeLetterCaseMatchesNoRow", "lqProcess", R"({"method":"Resize","data":{"width":8,"height":6}})",
             kServicePage, {}, "unhandled process method=Resize"},
        Case{"NameUsedWhenMethodIsNotText", "lqProcess", R"({"method":7,"name":"exitAll"})", kServicePage,
             {"exitApplication"}, "dispatch exitAll -> Shell exitApplication"},
        Case{"MethodWinsOverName", "lqProcess", R"({"method":"closeWindow","name":"exitAll"})", kServicePage, {"closeWebView"}},
        Case{"ExitApp", "lqProcess", R"({"method":"exitapp"})", kServicePage, {"exitApplication"}},
        Case{"OpenExternalFromUrlKey", "lqProcess", R"({"method":"openExternalUrl","data":{"url":"http://example.org/a"}})",
             kServicePage, {"browser http://example.org/a"}},
        Case{"OpenExternalFileSchemeRefused", "lqProcess", R"({"method":"openExternalUrl","data":"file:///etc/passwd"})",
             kServicePage, {}, "refused openExternalUrl"},
        Case{"OpenExternalScriptSchemeRefused", "lqProcess", R"x({"method":"openExternalUrl","data":"javascript:alert(1)"})x",
             kServicePage, {}, "refused openExternalUrl"},
        Case{"OpenExternalUnparseableDropped", "lqProcess", R"({"method":"openExternalUrl","data":"not a url"})"},
        Case{"ChangeUserInfoClosesThenLogsOut", "lqProcess", R"({"method":"ChangeUserInfo","data":{}})", kServicePage,
             {"closeWebView", "logoutCurrentAccount"}},
        Case{"ChangeUserInfoFromAdviceRefused", "lqProcess", R"({"method":"ChangeUserInfo"})", kAdvicePage, {},
             "refused ChangeUserInfo"},
        Case{"LqCloseIgnoresBody", "lqClose", "not even JSON", kServicePage, {"closeWebViewAfterPageDestroy"}},
        // Malformed bodies.
        Case{"BodyAsJSONTextIsMalformed", "lqProcess", R"("{\"method\":\"closeWindow\"}")", kServicePage, {},
             "ignored malformed process body=String"},
        Case{"ArrayIsMalformed", "lqProcess", R"([{"method":"closeWindow"}])", kServicePage, {},
             "ignored malformed process body=Array"},
        Case{"NullIsMalformed", "lqProcess", "null", kServicePage, {}, "ignored malformed process body=Null"},
        Case{"NoMethodIsMalformed", "lqProcess", R"({"data":{"method":"closeWindow"}})", kServicePage, {},
             "ignored malformed process body={data=Dictionary}"},
        Case{"BrokenJSON", "lqProcess", R"({"method":"closeWindow")", kServicePage, {}, "body is not JSON"},
        Case{"UnknownHandler", "lqprocess", R"({"method":"closeWindow"})", kServicePage, {}, "ignored unknown handler=lqprocess"},
        Case{"OversizedBody", "lqProcess", kOversized, kServicePage, {}, "body too large"},
        Case{"LargestBodyAccepted", "lqProcess", kLargestAllowed, kServicePage, {"closeWebView"}},
        Case{"TooDeeplyNested", "lqProcess", nested(kJSBridgeMaximumBodyDepth + 1), kServicePage, {}, "nested too deeply"},
        Case{"DeepestNestingAccepted", "lqProcess", nested(kJSBridgeMaximumBodyDepth), kServicePage, {"closeWebView"}},
        // Logins: only from the service's pages, a non-empty token and a user id a script holds exactly.
        Case{"LoginRecordsClosesThenToasts", "lqLogin", R"({"token":"t0k","u_id":42})", kLoginPage,
             {"recordLogin t0k 42", "closeWebView", "toast 登录成功"}},
        Case{"LoginWithTextUserID", "lqLogin", R"({"token":"t0k","u_id":"u-9"})", kServicePage,
             {"recordLogin t0k u-9", "closeWebView", "toast 登录成功"}},
        Case{"LoginLargestExactUserID", "lqLogin", R"({"token":"t","u_id":9007199254740991})", kServicePage,
             {"recordLogin t 9007199254740991", "closeWebView", "toast 登录成功"}},
        Case{"LoginUserIDAbove2To53", "lqLogin", R"({"token":"t","u_id":9007199254740992})", kServicePage, {},
             "refused login"},
        Case{"LoginNegativeUserID", "lqLogin", R"({"token":"t","u_id":-1})", kServicePage, {}, "refused login"},
        Case{"LoginFractionalUserID", "lqLogin", R"({"token":"t","u_id":4.5})", kServicePage, {}, "refused login"},
        Case{"LoginUserIDMissing", "lqLogin", R"({"token":"t"})", kServicePage, {}, "refused login"},
        Case{"LoginEmptyToken", "lqLogin", R"({"token":"","u_id":42})", kServicePage, {}, "(empty token)"},
        Case{"LoginNumericToken", "lqLogin", R"({"token":12345,"u_id":42})", kServicePage, {}, "refused login"},
        Case{"LoginEmptyObject", "lqLogin", "{}", kServicePage, {}, "refused login"},
        Case{"LoginNotAnObject", "lqLogin", R"("t0k")"},
        Case{"LoginFromAdvicePageRefused", "lqLogin", R"({"token":"t","u_id":1})", kAdvicePage, {},
             "refused login: not a login or user-centre page"},
        Case{"LoginFromInternalPageRefused", "lqLogin", R"({"token":"t","u_id":1})", kInternalPage, {}, "refused login"},
        Case{"LoginPageMethod", "lqProcess", R"({"method":"login-page","data":{"token":"t","u_id":"5"}})", kServicePage,
             {"recordLogin t 5", "closeWebView", "toast 登录成功"}},
        Case{"LoginPageWithoutData", "lqProcess", R"({"method":"login-page"})"},
        // Where a message may come from.
        Case{"InternalPageAnswered", "lqProcess", R"({"method":"closeWindow"})", kInternalPage, {"closeWebView"}},
        Case{"AdvicePageAnswered", "lqProcess", R"({"method":"closeWindow"})", kAdvicePage, {"closeWebView"}},
        Case{"ForeignOriginRefused", "lqProcess", R"({"method":"closeWindow"})", kForeignPage, {}, "origin not allowed"},
        Case{"PlainHTTPOfServiceHostRefused", "lqProcess", R"({"method":"closeWindow"})", "http://svc.example.com/x", {},
             "origin not allowed"},
        Case{"OtherPortRefused", "lqProcess", R"({"method":"closeWindow"})", "https://svc.example.com:8443/x", {},
             "origin not allowed"},
        Case{"SubFrameRefused", "lqLogin", R"({"token":"t","u_id":1})", kServicePage, {}, "not the page's main frame", false},
        Case{"ForeignDocumentRefused", "lqProcess", R"({"method":"closeWindow"})", kServicePage, {},
             "origin not allowed", true, kForeignPage},
        // A message from an allowed page that raced the main frame's navigation to another one.
        Case{"DocumentOffTheMainFrameOriginRefused", "lqLogin", R"({"token":"t","u_id":1})", kServicePage, {},
             "origin not allowed", true, kAdvicePage},
        Case{"NoMainFrameYetRefused", "lqProcess", R"({"method":"closeWindow"})", "", {}, "origin not allowed", true,
             kServicePage}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses three different handler names, so the order must hold across handlers and not just within
// one. The count of 3 shows that each of these messages queued one task of its own.
TEST(JSBridge, EffectsRunAsTasksInMessageOrder) {
    BridgeFixture fx;
    fx.post("lqProcess", R"({"method":"resize","data":{"width":10,"height":20}})");
    fx.post("lqClose", "{}");
    fx.post("IPCWC", R"({"method":"closeWindow"})");
    EXPECT_TRUE(fx.events.empty());
    EXPECT_EQ(fx.executor.queued(), 3u);
    fx.executor.runAll();
    EXPECT_EQ(fx.events, (std::vector<std::string>{"resize 10x20", "closeWebViewAfterPageDestroy", "closeWebView"}));
}

TEST(JSBridge, OpensTheBrowserAtMostOnceASecond) {
    BridgeFixture fx;
    // Runs the executor after each post so the request meets the gate at the clock's current time;
    // requests left queued would all be judged at a later moment. The address is pasted into the
    // JSON unescaped, so it must not contain quotes or backslashes.
    const auto open = [&](const char* url) {
        fx.post("lqProcess", std::string(R"({"method":"openExternalUrl","data":")") + url + R"("})");
        fx.executor.runAll();
    };
    open("https://a.example.org/1");
    // At 999 ms the second address is refused, and one more millisecond makes a full second since
    // the first. The third is admitted then, which also shows that the refused attempt did not
    // restart the wait.
    fx.clock.advance(std::chrono::milliseconds(999));
    open("https://a.example.org/2");
    EXPECT_EQ(fx.events, (std::vector<std::string>{"browser https://a.example.org/1"}));
    EXPECT_TRUE(fx.logged("too soon"));
    fx.clock.advance(std::chrono::milliseconds(1));
    open("https://a.example.org/3");
    EXPECT_EQ(fx.events, (std::vector<std::string>{"browser https://a.example.org/1", "browser https://a.example.org/3"}));
}

// Plants marker words in the page address, login bodies and link query, then searches the log for
// them. The bodies take accepted, refused and unknown-method paths, because each can write its own
// line.
TEST(JSBridge, DebugLinesCarryNoTokensQueriesOrValues) {
    BridgeFixture fx;
    fx.webView.url = "https://svc.example.com/Index/UserLogin/DoMacMergeLogin?session_id=QUERYSECRET#FRAGSECRET";
    fx.post("lqLogin", R"({"token":"TOKENSECRET","u_id":"USERSECRET"})");
    fx.post("lqLogin", R"({"token":"","u_id":"USERSECRET"})");
    fx.post("lqProcess", R"({"method":"openExternalUrl","data":"https://x.example.org/p?key=QUERYSECRET"})");
    fx.post("lqProcess", R"({"method":"resize","data":{"width":"VALUESECRET","height":1}})");
    // In the raw string the backslash and n reach the JSON parser as an escape, so the decoded
    // method name holds a real line break. Logged as it stands, it would split one entry into two.
    fx.post("lqProcess", R"({"method":"m\nforged line","data":{"VALUESECRET":1}})");
    fx.executor.runAll();
    // Stops the test if nothing was logged, since the loop below would otherwise pass without
    // checking a line.
    ASSERT_FALSE(fx.logLines.empty());
    for (const auto& line : fx.logLines) {
        for (const char* secret : {"TOKENSECRET", "USERSECRET", "QUERYSECRET", "FRAGSECRET", "session_id", "key="}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    // The origin, path and body length stay in the log while the query and fragment go. The length
    // is that of the first body posted, 43 bytes.
    EXPECT_TRUE(fx.logged("received handler=lqLogin from=https://svc.example.com/Index/UserLogin/DoMacMergeLogin length=43"));
    EXPECT_TRUE(fx.logged("https://x.example.org/p"));
}

// The bridge is destroyed with three tasks still queued. The resize and browser tasks need the web
// view and must do nothing, while closeWindow goes to a shell action that must still run, or a
// page closed during teardown would leave the shell's state open.
TEST(JSBridge, WebViewEffectsAreDroppedOnceTheBridgeIsGoneButShellActionsRun) {
    BridgeFixture fx;
    fx.post("lqProcess", R"({"method":"resize","data":{"width":10,"height":20}})");
    fx.post("lqProcess", R"({"method":"openExternalUrl","data":"https://a.example.org/"})");
    fx.post("lqProcess", R"({"method":"closeWindow"})");
    fx.bridge.reset();
    fx.executor.runAll();
    EXPECT_EQ(fx.events, (std::vector<std::string>{"closeWebView"}));
}

// Fixes both the spelling and the order of the enumeration. Pages post under these exact strings,
// so a renamed case would cut off their messages.
TEST(JSBridge, HandlerNamesInRegistrationOrder) {
    std::vector<std::string_view> names;
    for (const auto name : BatchRenameCore::allCases<JSBridgeHandlerName>()) names.push_back(BatchRenameCore::rawValue(name));
    EXPECT_EQ(names, (std::vector<std::string_view>{"lqProcess", "lqProcessSync", "process-message", "IPCWC", "lqClose",
                                                    "lqLogin"}));
}

} // namespace
} // namespace Utility
