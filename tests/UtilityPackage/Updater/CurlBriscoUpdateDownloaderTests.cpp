// The libcurl download port against real loopback servers: which fetches go through the user's
// proxy (a loopback listener that records every request it is sent) and how a stalled transfer ends.

#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"

#include "UtilityPackage/Utility/Network/LoopbackHTTPServer.h"
#include "UtilityPackage/Updater/RemotePackageDownloader.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace Utility {
namespace {

using LQBatchRename::TestSupport::LoopbackConnection;
using LQBatchRename::TestSupport::LoopbackHTTPServer;
using LQBatchRename::TestSupport::LoopbackRequest;

// Sets the proxy variables for one test and puts the previous values back.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::string& proxy) {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                 "NO_PROXY"}) {
            if (const char* value = std::getenv(name)) m_saved[name] = value;
            ::unsetenv(name);
        }
        ::setenv("http_proxy", proxy.c_str(), 1);
        ::setenv("all_proxy", proxy.c_str(), 1);
    }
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

Fetched fetch(BriscoUpdateDownloading& downloader, const std::string& url) {
    Fetched fetched;
    BriscoUpdateDownloading::Handlers handlers;
    handlers.head = [](int, std::optional<std::uint64_t>) { return true; };
    handlers.body = [&](std::string_view bytes) {
        fetched.body.append(bytes);
        return true;
    };
    handlers.keepGoing = [] { return true; };
    fetched.result = downloader.download(url, std::chrono::seconds(60), handlers);
    return fetched;
}

class CurlDownloaderProxy : public ::testing::Test {
protected:
    // Answers every request it is sent, so a request that went through it is seen and completes.
    LoopbackHTTPServer proxy{[](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.respond(200, "through the proxy");
    }};
    LoopbackHTTPServer service{[](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.respond(200, "direct");
    }};
    ProxyEnvironment environment{proxy.url("")};
    CurlBriscoUpdateDownloader downloader;
};

TEST_F(CurlDownloaderProxy, LoopbackFetchesNeverReachTheProxy) {
    const std::string path = "/token-abc/appcast.xml";
    for (const std::string& url : {service.url(path),
                                   "http://localhost:" + std::to_string(service.port()) + path}) {
        const Fetched fetched = fetch(downloader, url);
        EXPECT_EQ(fetched.result.outcome, BriscoDownloadResult::Outcome::completed) << url << " " << fetched.result.detail;
        EXPECT_EQ(fetched.body, "direct") << url;
    }
    EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front().target;
    EXPECT_EQ(proxy.connectionCount(), 0u);
}

TEST_F(CurlDownloaderProxy, RemoteDownloadsGoThroughTheUsersProxy) {
    const Fetched fetched = fetch(downloader, "http://updates.example.invalid/releases/pkg.tar.gz");
    EXPECT_EQ(fetched.result.outcome, BriscoDownloadResult::Outcome::completed) << fetched.result.detail;
    EXPECT_EQ(fetched.body, "through the proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://updates.example.invalid/releases/pkg.tar.gz");
}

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
    LoopbackHTTPServer server{[](const LoopbackRequest&, LoopbackConnection& connection) {
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n");
        connection.write(std::string(1000, 'p'));
        connection.holdUntilStopped();
    }};
    auto downloader = std::make_shared<CurlBriscoUpdateDownloader>(
        CurlBriscoUpdateDownloader::Options{.stallTimeout = std::chrono::seconds(1)});

    const Fetched fetched = fetch(*downloader, server.url("/pkg.tar.gz"));
    EXPECT_EQ(fetched.result.outcome, BriscoDownloadResult::Outcome::stalled);
    EXPECT_EQ(fetched.body.size(), 1000u);

    LQBatchRename::TestSupport::TemporaryFolder folder;
    RemotePackageDownloader packages(downloader);
    try {
        packages.downloadPackage(server.url("/pkg.tar.gz"), 100000, std::filesystem::path(folder.path()) / "cache", {}, {});
        FAIL() << "downloaded";
    } catch (const RemotePackageDownloadError& error) {
        EXPECT_EQ(error.kind, RemotePackageDownloadError::Case::downloadStalled) << error.what();
        EXPECT_NE(error.errorDescription().find("stalled"), std::string::npos);
    }
    server.stop();
}

} // namespace
} // namespace Utility
