#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// How one download ended.
struct BriscoDownloadResult {
    enum class Outcome {
        completed, // the whole answer arrived
        stopped,   // a handler asked to stop; nothing more was read
        failed,    // the exchange broke (connection, time limit, fewer body bytes than announced)
        stalled,   // no byte arrived for the downloader's stall time: the transfer was given up
        tooSlow,   // the data came slower than the downloader's low-speed floor for its whole window
        refusedRedirect, // a redirect to an address that is not followed (not https, loopback)
        tooManyRedirects, // more redirects than the downloader follows (servers sending it round)
    };

    Outcome outcome = Outcome::failed;
    int statusCode = 0;                         // 0 when no answer head arrived
    std::optional<std::uint64_t> contentLength; // the answer's Content-Length, when it gave one
    std::string detail;                         // the transport's own text on failure, for developers
};

// Port: fetches one address with GET and streams the answer to the caller. Blocking; one call per
// download; safe to call from any thread. http and https only. Redirects of an address outside
// this machine are followed to https addresses outside this machine only, a few at most; an
// address on this machine is never redirected. The handlers see the final answer only.
// An address on this machine's loopback (localhost, 127.0.0.0/8, [::1]) is always fetched directly,
// never through a proxy; any other address uses the user's proxy settings (http_proxy,
// https_proxy, all_proxy, no_proxy) as libcurl reads them.
class BriscoUpdateDownloading {
public:
    struct Handlers {
        // The answer's head: its status and Content-Length. False stops the download.
        std::function<bool(int statusCode, std::optional<std::uint64_t> contentLength)> head;
        // One piece of the body, in order. False stops the download.
        std::function<bool(std::string_view bytes)> body;
        // Asked often while the transfer runs, also while no data flows (at least once a second).
        // False stops the download.
        std::function<bool()> keepGoing;
    };

    virtual ~BriscoUpdateDownloading() = default;
    virtual BriscoDownloadResult download(const std::string& url, std::chrono::milliseconds timeout,
                                          const Handlers& handlers) = 0;
};

// The port over libcurl: one easy handle per exchange, no signals, http and https only.
class CurlBriscoUpdateDownloader final : public BriscoUpdateDownloading {
public:
    struct Options {
        // A transfer that receives no byte for this long (also while it waits for the answer's
        // head) ends as `stalled`, however much of its total time is left.
        std::chrono::milliseconds stallTimeout{60 * 1000};
        // A transfer whose data arrive slower than `lowSpeedBytesPerSecond` on average over a whole
        // `lowSpeedWindow` ends as `tooSlow` (a server that drips a byte now and then).
        std::uint64_t lowSpeedBytesPerSecond = 1024;
        std::chrono::milliseconds lowSpeedWindow{30 * 1000};
        // The most redirects followed for one download, and the schemes they may lead to.
        int maximumRedirects = 5;
        std::vector<std::string> redirectSchemes{"https"};
        // Fixed answers for host names ("host:port:address", as libcurl's resolve list takes them).
        std::vector<std::string> resolve{};
    };

    CurlBriscoUpdateDownloader() = default;
    explicit CurlBriscoUpdateDownloader(Options options) : m_options(options) {}

    BriscoDownloadResult download(const std::string& url, std::chrono::milliseconds timeout,
                                  const Handlers& handlers) override;

    // Whether the address's host is this machine's loopback.
    static bool isLoopbackAddress(const std::string& url);

private:
    // One request; a redirect answer leaves its target in `redirect` and reaches no handler.
    BriscoDownloadResult exchange(const std::string& url, std::chrono::milliseconds timeout, const Handlers& handlers,
                                  std::optional<std::string>& redirect);

    Options m_options;
};

} // namespace Utility
