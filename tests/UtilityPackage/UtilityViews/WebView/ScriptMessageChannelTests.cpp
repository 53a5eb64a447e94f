// The script bridge end to end: pages served on loopback by the test, loaded in an offscreen web
// view with the page's script-message channel, their messages dispatched by JSBridge.

#include "UtilityPackage/UtilityViews/WebView/ScriptMessageChannel.h"

#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or `timeout` passes; whether it held.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    // The condition is checked before the clock, so one that already holds returns without running
    // the loop, and one that comes true during the last turn still counts.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout.count()) return false;
        // Each turn runs a loop of its own for about 10 ms. The server, the page and the channel
        // all live on this thread and get ahead only while it runs.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A loopback HTTP server of fixed pages, on the event loop. "/drop" closes the connection without
// an answer (a failed load).
class PageServer {
public:
    PageServer() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is also the context object, so this connection goes away with it.
                // Deletion is deferred because the disconnect can be signalled from inside
                // answer().
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(*socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_listening = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return m_listening; }
    quint16 port() const { return m_server.serverPort(); }
    std::string origin(const char* host = "127.0.0.1") const {
        return std::string("http://") + host + ":" + std::to_string(port());
    }
    void add(const std::string& path, std::string html) { m_pages[path] = std::move(html); }

private:
    void answer(QTcpSocket& socket) {
        // Peeking leaves the bytes in the socket, so a request that arrives in pieces is seen
        // whole on a later readyRead. It is consumed once the blank line is there, which also
        // keeps it from being answered twice.
        const QByteArray request = socket.peek(socket.bytesAvailable());
        if (!request.contains("\r\n\r\n")) return;
        socket.readAll();
        // "GET /main.html HTTP/1.1" splits into three parts and the second is the path. A query is
        // not cut off, so it would have to be part of the registered path.
        const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
        const std::string path = requestLine.size() > 1 ? requestLine[1].toStdString() : "/";
        if (path == "/drop") {
            socket.abort();
            return;
        }
        const auto page = m_pages.find(path);
        const std::string body = page != m_pages.end() ? page->second : "not found";
        const std::string status = page != m_pages.end() ? "200 OK" : "404 Not Found";
        const std::string response = "HTTP/1.1 " + status +
                                     "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                                     "Connection: close\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body;
        socket.write(response.data(), static_cast<qint64>(response.size()));
        // Closes after the response has been written out, unlike abort() above, which drops the
        // connection at once.
        socket.disconnectFromHost();
    }

    QTcpServer m_server;
    bool m_listening = false;
    std::map<std::string, std::string> m_pages;
};

// The page as the shell's web view uses it for these checks: a new window loads in place; console
// lines and close requests are recorded.
class TestPage final : public QWebEnginePage {
public:
    // The page gets the profile but no parent, so its owner has to delete it before the profile.
    explicit TestPage(QWebEngineProfile* profile) : QWebEnginePage(profile) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) { load(request.requestedUrl()); });
        connect(this, &QWebEnginePage::windowCloseRequested, this, [this] { ++closeRequests; });
        connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) { loads.push_back(ok); });
    }

    std::vector<std::string> console;
    // One entry for each finished load, in order, true for success. Tests compare the size before
    // and after an action to tell a new load from an old one.
    std::vector<bool> loads;
    int closeRequests = 0;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
        console.push_back(message.toStdString());
    }
};

// What JSBridge knows of the web view: the address the page reports at the moment of asking and an
// allow list of one origin. Requests to resize or to open a link outside have no effect here.
class LoopbackWebView final : public UtilityWebViewPort {
public:
    // `allowedOrigin` must parse as an origin, as the result is dereferenced unchecked.
    LoopbackWebView(QWebEnginePage& page, const std::string& allowedOrigin)
        : m_page(page), m_allowList({*UtilityWebOrigin::of(allowedOrigin)}) {}

    std::string mainFrameURL() const override { return m_page.url().toString().toStdString(); }
    const UtilityWebOriginAllowList& allowList() const override { return m_allowList; }
    void resizeFromPage(double, double) override {}
    bool openExternalFromPage(std::string_view) override { return false; }

private:
    QWebEnginePage& m_page;
    UtilityWebOriginAllowList m_allowList;
};

// FRAME is a placeholder that SetUp() fills in, because the server's port is known only at run
// time.
const char* const kMainPage = R"(<!doctype html><html><body><p>main</p>
<iframe id="frame" src="FRAME"></iframe>
</body></html>)";

// Everything a cross-origin sub-frame could try: its own handlers, the channel transport, its
// parent's handlers and the event the shim uses.
const char* const kFramePage = R"(<!doctype html><html><body><script>
console.log('frame-webkit:' + typeof window.webkit);
console.log('frame-qt:' + typeof qt);
try { parent.window.webkit.messageHandlers.lqProcess.postMessage({method: 'closeWindow'}); console.log('frame-parent:posted'); }
catch (e) { console.log('frame-parent:blocked'); }
try { parent.dispatchEvent(new CustomEvent('lq-script-message', {detail: JSON.stringify(['lqProcess', '{"method":"closeWindow"}'])})); console.log('frame-event:sent'); }
catch (e) { console.log('frame-event:blocked'); }
console.log('frame-done');
</script></body></html>)";

const char* const kSecondPage = R"(<!doctype html><html><body><p>second</p></body></html>)";

// Wires up the whole path: the server feeds the page, the page's script posts to the channel, and
// the channel's callback notes the source and passes the message to the bridge. The bridge's
// actions end up in `effects` and its log in `lines`, so a test runs a script and then waits for
// one of these to change.
class ScriptMessageChannelEndToEnd : public ::testing::Test {
protected:
    // The application object comes first: the server's socket needs its event loop. The engine
    // opens no devtools port here either, whatever the environment asks (the shell's own profile
    // clears the request the same way before the engine starts).
    static void SetUpTestSuite() {
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
        LQBatchRename::Testing::qtTestApplication();
    }

    void SetUp() override {
        ASSERT_TRUE(server.listening());
        std::string main = kMainPage;
        main.replace(main.find("FRAME"), 5, server.origin("localhost") + "/frame.html");
        server.add("/main.html", main);
        server.add("/frame.html", kFramePage);
        server.add("/second.html", kSecondPage);

        profile = std::make_unique<QWebEngineProfile>(); // off the record
        page = std::make_unique<TestPage>(profile.get());
        view = std::make_unique<QWebEngineView>();
        view->setPage(page.get());
        view->resize(400, 300);
        webView = std::make_unique<LoopbackWebView>(*page, server.origin());

        // The actions just note their names, so a test can compare which ones ran, how often and
        // in what order.
        UtilityShellActions actions;
        actions.closeWebView = [this] { effects.push_back("closeWebView"); };
        actions.closeWebViewAfterPageDestroy = [this] { effects.push_back("closeWebViewAfterPageDestroy"); };
        actions.exitApplication = [this] { effects.push_back("exitApplication"); };
        bridge = std::make_unique<JSBridge>(actions, *webView, std::vector<UtilityWebOrigin>{}, executor,
                                            [this](std::string_view line) { lines.emplace_back(line); });
        // Owned by the page through the parent argument. The member is a QPointer, which turns
        // null when the page deletes the channel.
        channel = new ScriptMessageChannel(
            *page,
            [this](std::string_view name, std::string_view body, const JSBridgeMessageSource& source) {
                // Noted before the bridge decides, so `sources` also holds messages that are then
                // refused or ignored. Tests use it to tell a message stopped in the page from one
                // stopped by the bridge.
                sources.push_back(source);
                bridge->handle(name, body, source);
            },
            page.get());
    }

    void TearDown() override {
        // The view goes before the page it shows, and the page before its profile, which must
        // outlive it. The bridge is destroyed later with the fixture, so the channel's callback
        // does not outlive its target.
        view.reset();
        page.reset(); // deletes the channel
        profile.reset();
    }

    // Waits for a load to finish, not to succeed; callers check loads.back() for that. A failed
    // ASSERT only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // test as well.
    void load(const std::string& path) {
        const std::size_t before = page->loads.size();
        page->load(QUrl(QString::fromStdString(server.origin() + path)));
        ASSERT_TRUE(waitUntil([&] { return page->loads.size() > before; })) << "no load finished: " << path;
    }
    // Returns before the script has run, so what the script does has to be waited for.
    void run(const QString& script) { page->runJavaScript(script); }
    // Matches part of a line, whereas consoleHas() needs the whole line to be equal.
    bool logged(std::string_view text) const {
        for (const auto& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    bool consoleHas(const std::string& text) const {
        for (const auto& line : page->console) {
            if (line == text) return true;
        }
        return false;
    }

    PageServer server;
    LQBatchRename::Views::QtMainExecutor executor{QCoreApplication::instance()};
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<TestPage> page;
    std::unique_ptr<QWebEngineView> view;
    std::unique_ptr<LoopbackWebView> webView;
    std::unique_ptr<JSBridge> bridge;
    QPointer<ScriptMessageChannel> channel;
    std::vector<std::string> effects;
    std::vector<std::string> lines;
    std::vector<JSBridgeMessageSource> sources;
};

TEST_F(ScriptMessageChannelEndToEnd, MainFrameMessageIsDispatchedAndSubFrameReachesNothing) {
    ASSERT_NO_FATAL_FAILURE(load("/main.html"));
    ASSERT_TRUE(page->loads.back());
    // The frame logs this last, so the checks below see its complete output and not a part of it.
    ASSERT_TRUE(waitUntil([&] { return consoleHas("frame-done"); }));
    EXPECT_TRUE(consoleHas("frame-webkit:undefined"));
    EXPECT_TRUE(consoleHas("frame-qt:undefined"));
    EXPECT_TRUE(consoleHas("frame-parent:blocked"));
    EXPECT_TRUE(consoleHas("frame-event:blocked"));

    run(QStringLiteral("window.webkit.messageHandlers.IPCWC.postMessage({method: 'process-message', data: {name: "
                       "'destroyWindow'}}); window.webkit.messageHandlers.lqProcess.postMessage({method: 'exitAll'});"));
    ASSERT_TRUE(waitUntil([&] { return effects.size() >= 2; }));
    // The exact list also covers the frame: had its 'closeWindow' got through, a "closeWebView"
    // would stand here too.
    EXPECT_EQ(effects, (std::vector<std::string>{"closeWebViewAfterPageDestroy", "exitApplication"}));
    ASSERT_FALSE(sources.empty());
    // The first source noted belongs to the main page, so no message from the frame came in ahead
    // of it.
    EXPECT_EQ(sources.front().documentURL, server.origin() + "/main.html");
    EXPECT_TRUE(sources.front().isMainFrame);
}

TEST_F(ScriptMessageChannelEndToEnd, ThePageWorldSeesOnlyTheHandlers) {
    ASSERT_NO_FATAL_FAILURE(load("/second.html"));
    // The callbacks fill this local vector by reference, so the test waits for all four answers
    // before comparing them.
    std::vector<std::string> answers;
    // The last probe tries to overwrite window.webkit. Had the assignment worked, typeof would
    // give "number"; "object" shows that the handlers stayed in place.
    for (const char* probe : {"typeof qt", "typeof QWebChannel", "Object.keys(window.webkit.messageHandlers).join(',')",
                              "(function(){ try { window.webkit = 1; } catch (e) {} return typeof window.webkit; })()"}) {
        page->runJavaScript(QString::fromLatin1(probe),
                            [&answers](const QVariant& value) { answers.push_back(value.toString().toStdString()); });
    }
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 4; }));
    EXPECT_EQ(answers, (std::vector<std::string>{"undefined", "undefined",
                                                 "lqProcess,lqProcessSync,process-message,IPCWC,lqClose,lqLogin",
                                                 "object"}));
}

TEST_F(ScriptMessageChannelEndToEnd, JSONTextAndOversizedBodiesAreNotDispatched) {
    ASSERT_NO_FATAL_FAILURE(load("/main.html"));
    // Three messages in a row: an object given as JSON text, an object padded with 70000
    // characters, and a plain close. The close is sent last, so once its effect shows, the two
    // before it have had their turn.
    run(QStringLiteral("var h = window.webkit.messageHandlers.lqProcess;"
                       "h.postMessage(JSON.stringify({method: 'closeWindow'}));"
                       "h.postMessage({method: 'closeWindow', pad: 'x'.repeat(70000)});"
                       "window.webkit.messageHandlers.lqClose.postMessage();"));
    ASSERT_TRUE(waitUntil([&] { return !effects.empty(); }));
    EXPECT_EQ(effects, (std::vector<std::string>{"closeWebViewAfterPageDestroy"}));
    EXPECT_TRUE(logged("ignored malformed process body=String"));
    // The two are the JSON text, which the bridge received and ignored, and the close. A third
    // entry would mean that the oversized body had left the page.
    EXPECT_EQ(sources.size(), 2u) << "the oversized body went past the page shim";
}

TEST_F(ScriptMessageChannelEndToEnd, FailedLoadOnTheAllowedOriginAnswersNothing) {
    ASSERT_NO_FATAL_FAILURE(load("/drop"));
    ASSERT_FALSE(page->loads.back());
    // The page still reports the allowed address, but the document the engine shows for the
    // failure is its own error page: its message is refused.
    ASSERT_EQ(page->url().toString().toStdString(), server.origin() + "/drop");
    // Whether the error page has the handlers is left open. Without them the script logs
    // 'no-handlers'; with them the message arrives and must be refused. Either outcome ends the
    // wait.
    run(QStringLiteral("if (window.webkit) window.webkit.messageHandlers.lqProcess.postMessage({method: 'exitAll'});"
                       "else console.log('no-handlers');"));
    ASSERT_TRUE(waitUntil([&] { return !sources.empty() || consoleHas("no-handlers"); }));
    if (!sources.empty()) {
        // rfind() with position 0 returns 0 only if the text starts with the origin, so any other
        // result means that the message came from a document outside it.
        EXPECT_NE(sources.front().documentURL.rfind(server.origin(), 0), 0u) << sources.front().documentURL;
        EXPECT_TRUE(logged("refused handler=lqProcess: origin not allowed"));
    }
    // A good load afterwards shows that the failure did not disable the channel. The single effect
    // also proves that the earlier 'exitAll' was not carried out.
    ASSERT_NO_FATAL_FAILURE(load("/second.html"));
    run(QStringLiteral("window.webkit.messageHandlers.lqProcess.postMessage({method: 'closeWindow'});"));
    ASSERT_TRUE(waitUntil([&] { return !effects.empty(); }));
    EXPECT_EQ(effects, (std::vector<std::string>{"closeWebView"}));
}

TEST_F(ScriptMessageChannelEndToEnd, WindowOpenLoadsInPlaceAndTheNewDocumentIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(load("/main.html"));
    const std::size_t loadsBefore = page->loads.size();
    run(QStringLiteral("window.open('/second.html', '_blank');"));
    // Both conditions are needed: the address can change before the load has finished, and a
    // finished load alone does not say which page it was.
    ASSERT_TRUE(waitUntil([&] { return page->loads.size() > loadsBefore && page->url().path() == "/second.html"; }));
    run(QStringLiteral("window.webkit.messageHandlers.lqProcess.postMessage({method: 'closeWindow'});"));
    ASSERT_TRUE(waitUntil([&] { return !effects.empty(); }));
    EXPECT_EQ(effects, (std::vector<std::string>{"closeWebView"}));
    // The source names the document now shown, although the channel was set up before either page
    // was loaded.
    EXPECT_EQ(sources.back().documentURL, server.origin() + "/second.html");
}

// One script closes in both ways, and each is recorded separately: the posted message runs a shell
// action through the bridge, while window.close() arrives as the page's own signal. One entry in
// each record shows that neither sets off the other.
TEST_F(ScriptMessageChannelEndToEnd, WindowCloseReachesTheEngineAndLqCloseTheShell) {
    ASSERT_NO_FATAL_FAILURE(load("/second.html"));
    run(QStringLiteral("window.webkit.messageHandlers.lqClose.postMessage({}); window.close();"));
    ASSERT_TRUE(waitUntil([&] { return !effects.empty() && page->closeRequests > 0; }));
    EXPECT_EQ(effects, (std::vector<std::string>{"closeWebViewAfterPageDestroy"}));
    EXPECT_EQ(page->closeRequests, 1);
}

} // namespace
} // namespace Utility
