// The libcurl download port against real loopback servers: which fetches go through the user's
// proxy (a loopback listener that records every request it is sent) and how a stalled transfer ends.

#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"

#include "UtilityPackage/Utility/Network/LoopbackHTTPServer.h"
#include "UtilityPackage/Updater/RemotePackageDownloader.h"
#include "support/TemporaryFolder.h"
#include "UtilityPackage/Updater/UpdateFailureMessage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::TestSupport::LoopbackConnection;
using LQBatchRename::TestSupport::LoopbackHTTPServer;
using LQBatchRename::TestSupport::LoopbackRequest;

// Sets the proxy variables for one test and puts the previous values back.
class ProxyEnvironment {
public:
    // Clears all seven names first, because an inherited no_proxy could exempt a host and a
    // leftover https_proxy could send it elsewhere. Upper-case HTTP_PROXY is not in the list since
    // libcurl ignores that spelling. The environment belongs to the whole process, so no other
    // thread should read or change it meanwhile.
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                 "NO_PROXY"}) {
            // The value is copied into a string before unsetenv, which may invalidate the pointer
            // from getenv. Names that were not set are not recorded.
            if (const char* value = std::getenv(name)) m_saved[name] = value;
            ::unsetenv(name);
        }
        ::setenv("http_proxy", proxy.c_str(), 1);
        ::setenv("all_proxy", proxy.c_str(), 1);
    }
    // Both names are removed before the restore, because one that was unset originally has no
    // entry in m_saved and would otherwise keep the test's proxy.
    ~ProxyEnvironment() {
        ::unsetenv("http_proxy");
        ::unsetenv("all_proxy");
        for (const auto& [name, value] : m_saved) ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> m_saved;
};

struct Fetched {
    BriscoDownloadResult result;
    std::string body;
};

// Runs one download to its end with handlers that accept everything. The head handler ignores the
// status, so an error answer would still have its body collected; callers judge by outcome and
// body.
Fetched fetch(BriscoUpdateDownloading& downloader, const std::string& url) {
    Fetched fetched;
    BriscoUpdateDownloading::Handlers handlers;
    handlers.head = [](int, std::optional<std::uint64_t>) { return true; };
    // Bytes can arrive in several pieces, and each view is only borrowed for the call, so they are
    // appended to an owned string.
    handlers.body = [&](std::string_view bytes) {
        fetched.body.append(bytes);
        return true;
    };
    handlers.keepGoing = [] { return true; };
    fetched.result = downloader.download(url, std::chrono::seconds(60), handlers);
    return fetched;
}

// Member order matters: the proxy must be listening before its address goes into the environment,
// and the downloader is created after the variables are set. Destruction runs the other way, so
// the variables are restored before the servers go away.
class CurlDownloaderProxy : public ::testing::Test {
protected:
    // Answers every request it is sent, so a request that went through it is seen and completes.
    LoopbackHTTPServer proxy{[](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.respond(200, "through the proxy");
    }};
    // Answers with a different body from the proxy, so the text received shows which route a fetch
    // took.
    LoopbackHTTPServer service{[](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.respond(200, "direct");
    }};
    ProxyEnvironment environment{proxy.url("")};
    CurlBriscoUpdateDownloader downloader;
};

TEST_F(CurlDownloaderProxy, LoopbackFetchesNeverReachTheProxy) {
    const std::string path = "/token-abc/appcast.xml";
    // The same service is reached once by numeric address and once by the name localhost, since
    // both forms have to bypass the proxy.
    for (const std::string& url : {service.url(path),
                                   "http://localhost:" + std::to_string(service.port()) + path}) {
        const Fetched fetched = fetch(downloader, url);
        EXPECT_EQ(fetched.result.outcome, BriscoDownloadResult::Outcome::completed) << url << " " << fetched.result.detail;
        EXPECT_EQ(fetched.body, "direct") << url;
    }
    // The streamed message is evaluated only when the expectation fails, which means the list is
    // not empty and front() is valid.
    EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front().target;
    // Also catches a connection that was opened to the proxy without a request being sent on it.
    EXPECT_EQ(proxy.connectionCount(), 0u);
}

TEST_F(CurlDownloaderProxy, RemoteDownloadsGoThroughTheUsersProxy) {
    // Names under .invalid never resolve, so this fetch can complete only if the proxy is given
    // the request instead of the host being looked up here.
    const Fetched fetched = fetch(downloader, "http://updates.example.invalid/releases/pkg.tar.gz");
    EXPECT_EQ(fetched.result.outcome, BriscoDownloadResult::Outcome::completed) << fetched.result.detail;
    EXPECT_EQ(fetched.body, "through the proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A plain http request sent to a proxy carries the full URL as its target, where a direct
    // request would carry only the path.
    EXPECT_EQ(proxy.requests()[0].target, "http://updates.example.invalid/releases/pkg.tar.gz");
}

// The accepted cases cover the whole 127 block, the IPv6 loopback, its IPv4-mapped form, and
// localhost in any letter case or as a parent domain. The rejected ones include names that merely
// begin like a loopback host, such as localhost.example.com, and text that is no URL at all.
TEST(CurlDownloaderLoopback, RecognisesThisMachinesAddressesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:8080/a", true},          {"http://127.1.2.3/a", true},
        {"http://[::1]:9000/a", true},              {"http://LOCALHOST:1/a", true},
        {"http://app.localhost/a", true},           {"http://[::ffff:127.0.0.1]/a", true},
        {"http://128.0.0.1/a", false},              {"https://updates.example.com/a", false},
        {"http://localhost.example.com/a", false},  {"http://[::2]/a", false},
        {"http://127.0.0.1.example.com/a", false},  {"not a url", false},
    };
    for (const auto& [url, loopback] : cases) EXPECT_EQ(CurlBriscoUpdateDownloader::isLoopbackAddress(url), loopback) << url;
}

// A server that announces a package, sends a first part and then nothing: the transfer ends as
// stalled long before its total time, and the package download says so.
TEST(CurlDownloaderStall, ATransferWithoutDataForTheStallTimeEndsAsStalled) {
    // Announces 100000 bytes, sends 1000 and keeps the connection open. Closing it instead would
    // look like a cut-off transfer rather than a stall.
    LoopbackHTTPServer server{[](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
        connection.write(std::string(1000, 'p'));
        connection.holdUntilStopped();
    }};
    auto downloader = std::make_shared<CurlBriscoUpdateDownloader>(
        CurlBriscoUpdateDownloader::Options{.stallTimeout = std::chrono::seconds(1)});

    const Fetched fetched = fetch(*downloader, server.url("/pkg.tar.gz"));
    EXPECT_EQ(fetched.result.outcome, BriscoDownloadResult::Outcome::stalled);
    // The part that did arrive has already been passed to the body handler before the stall is
    // reported.
    EXPECT_EQ(fetched.body.size(), 1000u);

    LQBatchRename::TestSupport::TemporaryFolder folder;
    RemotePackageDownloader packages(downloader);
    try {
        // The expected size equals the announced Content-Length, so a size mismatch cannot be the
        // reason for the error.
        packages.downloadPackage(server.url("/pkg.tar.gz"), 100000, std::filesystem::path(folder.path()) / "cache", {}, {});
        // FAIL returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "downloaded";
    } catch (const RemotePackageDownloadError& error) {
        EXPECT_EQ(error.kind, RemotePackageDownloadError::Case::downloadStalled) << error.what();
        EXPECT_NE(error.errorDescription().find("stalled"), std::string::npos);
    }
    // Releases the handler that is still waiting in holdUntilStopped.
    server.stop();
}


// A server that takes the connection and never answers is cut off after the low-speed window, as a
// download without progress: it is not "too slow".
TEST(CurlDownloaderStall, AServerThatNeverAnswersEndsAsStalledNotTooSlow) {
    LoopbackHTTPServer server{[](const LoopbackRequest&, LoopbackConnection& connection) { connection.holdUntilStopped(); }};
    // With a stall time of 60 seconds, only the 500 millisecond low-speed window can end this
    // transfer soon. No byte arrives at all, which has to be reported as stalled and not as a low
    // rate.
    auto downloader = std::make_shared<CurlBriscoUpdateDownloader>(CurlBriscoUpdateDownloader::Options{
        .stallTimeout = std::chrono::seconds(60), .lowSpeedBytesPerSecond = 1024, .lowSpeedWindow = std::chrono::milliseconds(500)});
    const Fetched fetched = fetch(*downloader, server.url("/pkg.tar.gz"));
    EXPECT_EQ(fetched.result.outcome, BriscoDownloadResult::Outcome::stalled) << fetched.result.detail;

    LQBatchRename::TestSupport::TemporaryFolder folder;
    RemotePackageDownloader packages(downloader);
    try {
        packages.downloadPackage(server.url("/pkg.tar.gz"), 100000, std::filesystem::path(folder.path()) / "cache", {}, {});
        FAIL() << "downloaded";
    } catch (const RemotePackageDownloadError& error) {
        EXPECT_EQ(error.kind, RemotePackageDownloadError::Case::downloadStalled) << error.what();
        // std::current_exception refers to the caught error only inside this handler, so the
        // message has to be looked up here.
        EXPECT_EQ(updateFailureMessage(std::current_exception()), UtilityUpdateMessage::downloadStalled);
    }
    server.stop();
}

// A server that answers at once and then drips one byte now and then is cut off once its rate stays
// under the floor for a whole window, and the user reads why.
TEST(CurlDownloaderLowSpeed, ATransferThatStaysUnderTheFloorIsStoppedAndSaidSo) {
    LoopbackHTTPServer server{[](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
        // One byte every 50 milliseconds is about 20 bytes per second, far below the floor of
        // 1024, while the short gaps never come near the 60 second stall time. The loop stops when
        // the client has gone and a write fails, or after 600 drips, about 30 seconds.
        for (int drip = 0; drip < 600 && connection.write("p"); ++drip) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }};
    auto downloader = std::make_shared<CurlBriscoUpdateDownloader>(CurlBriscoUpdateDownloader::Options{
        .stallTimeout = std::chrono::seconds(60), .lowSpeedBytesPerSecond = 1024, .lowSpeedWindow = std::chrono::milliseconds(500)});
    const Fetched fetched = fetch(*downloader, server.url("/pkg.tar.gz"));
    EXPECT_EQ(fetched.result.outcome, BriscoDownloadResult::Outcome::tooSlow) << fetched.result.detail;
    EXPECT_LT(fetched.body.size(), 100000u);

    LQBatchRename::TestSupport::TemporaryFolder folder;
    RemotePackageDownloader packages(downloader);
    try {
        packages.downloadPackage(server.url("/pkg.tar.gz"), 100000, std::filesystem::path(folder.path()) / "cache", {}, {});
        FAIL() << "downloaded";
    } catch (const RemotePackageDownloadError& error) {
        EXPECT_EQ(error.kind, RemotePackageDownloadError::Case::downloadTooSlow) << error.what();
        // Compares the exact sentence shown to the user, so rewording that message means changing
        // this line as well.
        EXPECT_EQ(updateFailureUserText(std::current_exception()), "更新包下载速度过慢，已停止下载。请检查网络连接后重试。");
    }
    server.stop();
}

// Redirects: a package server outside this machine may send the download on to another (here two
// names fixed to loopback servers; plain http allowed for them in place of https), and the handlers
// see only the final answer. Redirects to plain http, to this machine, from this machine and past the
// bound are refused.
TEST(CurlDownloaderRedirects, AreFollowedOutsideThisMachineOnlyToHttpsAndAFewTimes) {
    // A proxy would receive these requests and look up the test names itself, and the fixed name
    // entries below would then have no effect.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(name);
    // Echoes the requested path, so the body proves which address the redirect led to.
    LoopbackHTTPServer mirror{[](const LoopbackRequest& request, LoopbackConnection& connection) {
        connection.respond(200, "package from " + request.target);
    }};
    std::string location;
    // Guards location, which the test writes and the origin's handler reads while serving a
    // request.
    std::mutex mutex;
    // Answers each request with a redirect to the current location, so pointing location back at
    // the origin is enough to make an endless loop.
    LoopbackHTTPServer origin{[&](const LoopbackRequest& request, LoopbackConnection& connection) {
        std::scoped_lock lock(mutex);
        (void)request;
        connection.respond(302, "", {{"Location", location}});
    }};
    // The form is host:port:address, as libcurl's resolve option expects. The URL then holds an
    // ordinary name, which does not count as this machine even though the connection goes to a
    // loopback server.
    const std::string resolveOrigin = "updates.test:" + std::to_string(origin.port()) + ":127.0.0.1";
    const std::string resolveMirror = "mirror.test:" + std::to_string(mirror.port()) + ":127.0.0.1";
    const std::string originURL = "http://updates.test:" + std::to_string(origin.port()) + "/pkg.tar.gz";
    const std::string mirrorURL = "http://mirror.test:" + std::to_string(mirror.port()) + "/files/pkg.tar.gz";
    CurlBriscoUpdateDownloader::Options lenient;
    lenient.redirectSchemes = {"http", "https"};
    lenient.resolve = {resolveOrigin, resolveMirror};
    // Differs from lenient only in the allowed schemes, so a different outcome for the same two
    // addresses comes from the scheme rule alone.
    CurlBriscoUpdateDownloader::Options strict = lenient;
    strict.redirectSchemes = {"https"};

    struct Row {
        const char* name;
        CurlBriscoUpdateDownloader::Options options;
        std::string from;
        std::string to;
        BriscoDownloadResult::Outcome outcome;
    };
    // Each refused row breaks one rule. The two rows that lead to this machine use https, so the
    // scheme is acceptable and the host must be the reason. The row from this machine uses the
    // same target that the first row accepts, so only its starting address differs.
    const std::vector<Row> rows{
        {"to another server", lenient, originURL, mirrorURL, BriscoDownloadResult::Outcome::completed},
        {"to plain http", strict, originURL, mirrorURL, BriscoDownloadResult::Outcome::refusedRedirect},
        {"to this machine", lenient, originURL, "https://127.0.0.1:" + std::to_string(mirror.port()) + "/pkg",
         BriscoDownloadResult::Outcome::refusedRedirect},
        {"to localhost", lenient, originURL, "https://localhost/pkg", BriscoDownloadResult::Outcome::refusedRedirect},
        {"from this machine", lenient, origin.url("/pkg.tar.gz"), mirrorURL, BriscoDownloadResult::Outcome::refusedRedirect},
        {"round and round", lenient, originURL, originURL, BriscoDownloadResult::Outcome::tooManyRedirects},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // The lock is limited to this block. If it were held during the download, the origin's
            // handler would wait for it and could not answer.
            std::scoped_lock lock(mutex);
            location = row.to;
        }
        CurlBriscoUpdateDownloader downloader(row.options);
        // Records every status passed to the head handler, so an intermediate 302 would show up
        // beside the final 200.
        std::vector<int> heads;
        BriscoUpdateDownloading::Handlers handlers;
        std::string body;
        handlers.head = [&](int status, std::optional<std::uint64_t>) {
            heads.push_back(status);
            return true;
        };
        handlers.body = [&](std::string_view bytes) {
            body.append(bytes);
            return true;
        };
        const BriscoDownloadResult result = downloader.download(row.from, std::chrono::seconds(60), handlers);
        EXPECT_EQ(result.outcome, row.outcome) << result.detail;
        if (row.outcome == BriscoDownloadResult::Outcome::completed) {
            EXPECT_EQ(heads, std::vector<int>{200});
            EXPECT_EQ(body, "package from /files/pkg.tar.gz");
            // The package download follows it into the update cache under the first address's name.
            LQBatchRename::TestSupport::TemporaryFolder folder;
            RemotePackageDownloader packages(std::make_shared<CurlBriscoUpdateDownloader>(row.options));
            // The expected length is that of the body just fetched, "package from
            // /files/pkg.tar.gz", which is 30 bytes.
            const std::filesystem::path file = packages.downloadPackage(
                row.from, static_cast<std::int64_t>(body.size()), std::filesystem::path(folder.path()) / "cache", {}, {});
            EXPECT_EQ(file.filename(), "pkg.tar.gz");
            std::ifstream in(file);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), body);
        } else {
            EXPECT_TRUE(heads.empty()) << "a redirect answer reached the handlers";
            // What the user reads: a loop between servers is no unsafe address.
            LQBatchRename::TestSupport::TemporaryFolder folder;
            RemotePackageDownloader packages(std::make_shared<CurlBriscoUpdateDownloader>(row.options));
            try {
                packages.downloadPackage(row.from, 100, std::filesystem::path(folder.path()) / "cache", {}, {});
                // ADD_FAILURE records the problem and carries on, so the remaining rows are still
                // checked.
                ADD_FAILURE() << "downloaded";
            } catch (const RemotePackageDownloadError&) {
                // Running past the redirect bound has its own message; the other refused rows
                // share redirectRefused.
                const bool loop = row.outcome == BriscoDownloadResult::Outcome::tooManyRedirects;
                EXPECT_EQ(updateFailureMessage(std::current_exception()),
                          loop ? UtilityUpdateMessage::redirectLoop : UtilityUpdateMessage::redirectRefused);
            }
        }
    }
    // Both requests come from the first row, one from the direct download and one from the package
    // download. A higher count would mean that a refused redirect had still been followed to the
    // mirror.
    EXPECT_EQ(mirror.requests().size(), 2u);
}

} // namespace
} // namespace Utility
