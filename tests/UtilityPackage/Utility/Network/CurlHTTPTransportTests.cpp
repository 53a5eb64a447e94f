#include "UtilityPackage/Utility/Network/CurlHTTPTransport.h"

#include "UtilityPackage/Utility/Network/LoopbackHTTPServer.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace Utility {
// Failures name the case in test output.
void PrintTo(HTTPTransportError::Case value, std::ostream* out) { *out << HTTPTransportError(value).what(); }
} // namespace Utility

namespace {

using LQBatchRename::TestSupport::LoopbackConnection;
using LQBatchRename::TestSupport::LoopbackHTTPServer;
using LQBatchRename::TestSupport::LoopbackRequest;
using Utility::CurlHTTPTransport;
using Utility::HTTPRequest;
using Utility::HTTPResponse;
using Utility::HTTPTransportError;

constexpr std::size_t kMiB = 1024u * 1024u;

HTTPRequest get(std::string url) {
    HTTPRequest request;
    request.url = std::move(url);
    return request;
}

HTTPTransportError::Case failureOf(CurlHTTPTransport& transport, const HTTPRequest& request) {
    try {
        const HTTPResponse response = transport.send(request);
        ADD_FAILURE() << "answered " << response.statusCode << " for " << request.url;
    } catch (const HTTPTransportError& error) {
        return error.kind;
    }
    return HTTPTransportError::Case::transportFailed;
}

// Answers with the status given as the path ("/404") and a body naming it.
void answerPathStatus(const LoopbackRequest& request, LoopbackConnection& connection) {
    const int status = std::stoi(request.target.substr(1));
    connection.respond(status, status == 204 || status == 304 ? "" : "status " + std::to_string(status));
}

TEST(CurlHTTPTransport, HandsBackEveryStatusWithItsBody) {
    LoopbackHTTPServer server(answerPathStatus);
    CurlHTTPTransport transport;
    for (int status : {200, 201, 204, 301, 400, 404, 500, 503}) {
        const HTTPRequest request = get(server.url("/" + std::to_string(status)));
        const HTTPResponse response = transport.send(request);
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(response.body, status == 204 ? "" : "status " + std::to_string(status));
        EXPECT_EQ(response.url, request.url);
    }
}

TEST(CurlHTTPTransport, SendsMethodTargetHeadersAndBodyExactly) {
    LoopbackHTTPServer server([](const LoopbackRequest&, LoopbackConnection& connection) { connection.respond(200, "ok"); });
    CurlHTTPTransport transport;

    HTTPRequest post;
    post.method = "POST";
    post.url = server.url("/logs/clientlogs?a=1&b=%20x");
    post.headers = {{"Content-Type", "application/json"}, {"X-Empty", ""}, {"User-Agent", "LQBatchRename/1.0"}};
    static constexpr char kBody[] = "{\"名\":\"值\"}\0tail";
    post.body = std::string(kBody, sizeof kBody - 1);
    // Larger than the size at which a client would otherwise first ask "Expect: 100-continue".
    HTTPRequest put = post;
    put.method = "PUT";
    put.body.assign(2 * kMiB, 'p');
    HTTPRequest remove = get(server.url("/item/7"));
    remove.method = "DELETE";
    HTTPRequest plain = get(server.url("/Index/UserLogin/DoloadInfo?sign=ABC"));
    plain.body = "dropped"; // a GET carries no body

    for (const HTTPRequest* request : {&post, &put, &remove, &plain}) EXPECT_EQ(transport.send(*request).body, "ok");

    const std::vector<LoopbackRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/logs/clientlogs?a=1&b=%20x");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("X-Empty"), "");
    EXPECT_EQ(seen[0].header("User-Agent"), "LQBatchRename/1.0");
    EXPECT_EQ(seen[0].body, post.body);
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].body.size(), put.body.size());
    EXPECT_EQ(seen[1].header("Expect"), std::nullopt);
    EXPECT_EQ(seen[2].method, "DELETE");
    EXPECT_EQ(seen[2].target, "/item/7");
    EXPECT_EQ(seen[3].method, "GET");
    EXPECT_EQ(seen[3].target, "/Index/UserLogin/DoloadInfo?sign=ABC");
    EXPECT_EQ(seen[3].body, "");
}

TEST(CurlHTTPTransport, ReceivesTheFinalAnswersHeaderFields) {
    LoopbackHTTPServer server([](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.write("HTTP/1.1 100 Continue\r\nX-Interim: yes\r\n\r\n");
        connection.respond(200, "{}", {{"content-type", "application/json"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"},
                                       {"X-Padded", "  v  "}});
    });
    CurlHTTPTransport transport;
    const HTTPResponse response = transport.send(get(server.url("/")));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.header("Content-Type"), "application/json");
    EXPECT_EQ(response.header("X-Padded"), "v");
    EXPECT_EQ(response.header("X-Interim"), std::nullopt);
    std::vector<std::string> cookies;
    for (const auto& [name, value] : response.headers) {
        if (name == "Set-Cookie") cookies.push_back(value);
    }
    EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
}

// One rule for this machine's addresses, as for the update downloads: the user's proxy is used for
// addresses elsewhere and never for loopback ones (the client service on this machine answers itself).
TEST(CurlHTTPTransport, LoopbackRequestsNeverGoThroughTheUsersProxyOthersDo) {
    LoopbackHTTPServer proxy([](const LoopbackRequest&, LoopbackConnection& connection) { connection.respond(200, "proxy"); });
    LoopbackHTTPServer service([](const LoopbackRequest&, LoopbackConnection& connection) { connection.respond(200, "direct"); });
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"http_proxy", "all_proxy", "no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        ::unsetenv(name);
    }
    ::setenv("http_proxy", proxy.url("").c_str(), 1);
    CurlHTTPTransport transport;
    for (const std::string& url : {service.url("/Index/UserLogin/DoloadInfo"),
                                   "http://localhost:" + std::to_string(service.port()) + "/Index/Ad/clientAd"}) {
        EXPECT_EQ(transport.send(get(url)).body, "direct") << url;
    }
    EXPECT_EQ(transport.send(get("http://service.example.invalid/Index/UserLogin/DoloadInfo")).body, "proxy");
    ::unsetenv("http_proxy");
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(CurlHTTPTransport, NeverFollowsARedirect) {
    LoopbackHTTPServer server([](const LoopbackRequest& request, LoopbackConnection& connection) {
        if (request.target == "/target") {
            connection.respond(200, "followed");
            return;
        }
        connection.respond(302, "", {{"Location", request.target.substr(request.target.find('=') + 1)}});
    });
    CurlHTTPTransport transport;
    const std::string here = "127.0.0.1:" + std::to_string(server.port());
    const std::vector<std::string> locations = {"ftp://" + here + "/target", "file:///etc/passwd",
                                                "https://" + here + "/target", "http://" + here + "/target", "/target"};
    for (const std::string& location : locations) {
        const HTTPRequest request = get(server.url("/go?to=" + location));
        const HTTPResponse response = transport.send(request);
        EXPECT_EQ(response.statusCode, 302) << location;
        EXPECT_EQ(response.header("Location"), location);
        EXPECT_EQ(response.url, request.url);
    }
    EXPECT_EQ(server.requests().size(), locations.size()); // the target was never asked for
}

TEST(CurlHTTPTransport, AnAnswerThatNeverComesTimesOut) {
    LoopbackHTTPServer server([](const LoopbackRequest&, LoopbackConnection& connection) { connection.holdUntilStopped(); });
    CurlHTTPTransport transport;
    HTTPRequest request = get(server.url("/slow"));
    request.timeout = std::chrono::milliseconds(300);
    EXPECT_EQ(failureOf(transport, request), HTTPTransportError::Case::timedOut);
}

TEST(CurlHTTPTransport, RefusesABodyPastTheLimitWhileItStreamsIn) {
    constexpr std::size_t offered = 64 * kMiB;
    std::atomic<std::size_t> written{0};
    LoopbackHTTPServer server([&](const LoopbackRequest& request, LoopbackConnection& connection) {
        const std::string chunk(64 * 1024, 'x');
        if (request.target == "/announced") {
            // The length is announced: refused before any of the body is read.
            connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(10 * kMiB + 1) + "\r\n\r\n");
            while (connection.bytesWritten() < 10 * kMiB && connection.write(chunk)) {
            }
        } else {
            // No length: the body ends when the connection closes; the client must stop reading.
            connection.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            while (connection.bytesWritten() < offered && connection.write(chunk)) {
            }
            written = connection.bytesWritten();
        }
    });
    CurlHTTPTransport transport;
    EXPECT_EQ(failureOf(transport, get(server.url("/announced"))), HTTPTransportError::Case::responseTooLarge);
    EXPECT_EQ(failureOf(transport, get(server.url("/streamed"))), HTTPTransportError::Case::responseTooLarge);
    server.stop();
    EXPECT_LT(written.load(), offered) << "the client read the whole body before refusing it";
}

TEST(CurlHTTPTransport, TheBodyLimitIsInclusive) {
    LoopbackHTTPServer server([](const LoopbackRequest& request, LoopbackConnection& connection) {
        const std::size_t size = std::stoul(request.target.substr(1));
        if (size == 0) {
            connection.respond(200, std::string(1000, 'a'));
            return;
        }
        connection.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(size, 'a'));
    });
    CurlHTTPTransport::Options options;
    options.maxResponseBodyBytes = 1000;
    CurlHTTPTransport transport(options);
    EXPECT_EQ(transport.send(get(server.url("/0"))).body.size(), 1000u);
    EXPECT_EQ(transport.send(get(server.url("/1000"))).body.size(), 1000u);
    EXPECT_EQ(failureOf(transport, get(server.url("/1001"))), HTTPTransportError::Case::responseTooLarge);
}

TEST(CurlHTTPTransport, RefusesAnOversizedHeaderBlock) {
    LoopbackHTTPServer server([](const LoopbackRequest&, LoopbackConnection& connection) {
        std::string head = "HTTP/1.1 200 OK\r\n";
        for (int i = 0; i < 400; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
        connection.write(head + "Content-Length: 0\r\n\r\n");
    });
    CurlHTTPTransport transport;
    EXPECT_EQ(failureOf(transport, get(server.url("/"))), HTTPTransportError::Case::responseTooLarge);
}

TEST(CurlHTTPTransport, ABodyCutShortIsALostConnection) {
    LoopbackHTTPServer server([](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..");
    });
    CurlHTTPTransport transport;
    EXPECT_EQ(failureOf(transport, get(server.url("/"))), HTTPTransportError::Case::connectionLost);
}

TEST(CurlHTTPTransport, NoListenerIsACannotConnect) {
    int port = 0;
    {
        LoopbackHTTPServer server(answerPathStatus);
        port = server.port();
    } // closed: nothing listens on the port any more
    CurlHTTPTransport transport;
    EXPECT_EQ(failureOf(transport, get("http://127.0.0.1:" + std::to_string(port) + "/")),
              HTTPTransportError::Case::cannotConnect);
    EXPECT_EQ(failureOf(transport, get("http://host.invalid/")), HTTPTransportError::Case::cannotFindHost);
}

TEST(CurlHTTPTransport, RefusesUnsendableRequestsBeforeConnecting) {
    LoopbackHTTPServer server(answerPathStatus);
    const std::string base = server.url("/200");
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        const char* name;
        HTTPRequest request;
        HTTPTransportError::Case expected;
    };
    HTTPRequest injectedValue = get(base);
    injectedValue.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
    HTTPRequest nulInValue = get(base);
    nulInValue.headers = {{"X-Note", std::string("a\0b", 3)}};
    HTTPRequest spaceInName = get(base);
    spaceInName.headers = {{"X Note", "a"}};
    HTTPRequest badMethod = get(base);
    badMethod.method = "GET /admin HTTP/1.1\r\n";
    const std::vector<Case> cases = {
        {"FTP", get("ftp://" + hostAndPort + "/200"), HTTPTransportError::Case::unsupportedScheme},
        {"File", get("file:///etc/passwd"), HTTPTransportError::Case::unsupportedScheme},
        {"Empty", get(""), HTTPTransportError::Case::invalidRequest},
        {"Relative", get("/200"), HTTPTransportError::Case::invalidRequest},
        {"InjectedValue", injectedValue, HTTPTransportError::Case::invalidRequest},
        {"NulInValue", nulInValue, HTTPTransportError::Case::invalidRequest},
        {"SpaceInName", spaceInName, HTTPTransportError::Case::invalidRequest},
        {"BadMethod", badMethod, HTTPTransportError::Case::invalidRequest},
    };
    CurlHTTPTransport transport;
    for (const Case& c : cases) EXPECT_EQ(failureOf(transport, c.request), c.expected) << c.name;
    server.stop();
    EXPECT_EQ(server.connectionCount(), 0u);
}

// Run under ThreadSanitizer too: calls from several threads at once, each on its own handle.
TEST(CurlHTTPTransport, ServesConcurrentCallersEachTheirOwnAnswer) {
    LoopbackHTTPServer server([](const LoopbackRequest& request, LoopbackConnection& connection) {
        connection.respond(200, "answer to " + request.target);
    });
    CurlHTTPTransport transport;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                try {
                    if (transport.send(get(server.url(path))).body != "answer to " + path) ++wrong;
                } catch (const HTTPTransportError&) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.requests().size(), 30u);
}

// An HTTPS server run by the system Python with a self-signed certificate for "localhost".
class TLSServer {
public:
    TLSServer() {
        // Everything the child needs is made before fork(): it only duplicates descriptors and
        // executes the interpreter.
        const std::string fixtures = std::string(LQ_TEST_FIXTURES) + "/network/";
        const std::string python = LQBatchRename::TestSupport::systemPython();
        const std::string script = fixtures + "tls_server.py";
        const std::string certificate = fixtures + "localhost-cert.pem";
        const std::string key = fixtures + "localhost-key.pem";
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::execl(python.c_str(), python.c_str(), script.c_str(), certificate.c_str(), key.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_stdin = input[1];
        std::string line;
        pollfd readable{output[0], POLLIN, 0};
        char c = 0;
        while (::poll(&readable, 1, 20'000) > 0 && ::read(output[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(output[0]);
        if (!line.empty()) m_port = std::stoi(line);
    }
    ~TLSServer() {
        if (m_stdin >= 0) ::close(m_stdin); // the server exits when its input closes
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

TEST(CurlHTTPTransport, VerifiesTheServersCertificateAndHostName) {
    LQ_REQUIRE_SYSTEM_PYTHON("ssl");
    TLSServer server;
    ASSERT_NE(server.port(), 0) << "the HTTPS server did not start";
    const std::string port = std::to_string(server.port());

    // The system's trust store does not know the self-signed certificate.
    CurlHTTPTransport systemTrust;
    EXPECT_EQ(failureOf(systemTrust, get("https://localhost:" + port + "/")),
              HTTPTransportError::Case::secureConnectionFailed);

    CurlHTTPTransport::Options options;
    options.caCertificatesFile = std::string(LQ_TEST_FIXTURES) + "/network/localhost-cert.pem";
    CurlHTTPTransport fixtureTrust(options);
    // Trusted, but issued for "localhost" only: an address by number does not match.
    EXPECT_EQ(failureOf(fixtureTrust, get("https://127.0.0.1:" + port + "/")),
              HTTPTransportError::Case::secureConnectionFailed);
    const HTTPResponse response = fixtureTrust.send(get("https://localhost:" + port + "/"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, "secure");
}

} // namespace
