#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

namespace Utility {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// libcurl's global set-up, once for the process before the first handle of this downloader.
bool initialiseLibcurlOnce() {
    static std::once_flag once;
    static bool initialised = false;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return initialised;
}

struct Transfer {
    CURL* easy = nullptr;
    const BriscoUpdateDownloading::Handlers* handlers = nullptr;
    bool headDelivered = false;
    bool stopped = false;
    bool stalled = false;
    std::chrono::milliseconds stallTimeout{0};
    curl_off_t lastReceived = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    int statusCode = 0;
    std::optional<std::uint64_t> contentLength;

    // Reads the final answer's status and length, once; false when the head handler stops.
    bool deliverHead() {
        if (headDelivered) return true;
        headDelivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        statusCode = static_cast<int>(status);
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            contentLength = static_cast<std::uint64_t>(length);
        if (handlers->head && !handlers->head(statusCode, contentLength)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        // The blank line after an interim (1xx) answer is not the end of the final head.
        if (status >= 200 && !transfer.deliverHead()) return 0;
    }
    return length;
}

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    if (!transfer.deliverHead()) return 0;
    if (transfer.handlers->body && !transfer.handlers->body(std::string_view(data, length))) {
        transfer.stopped = true;
        return 0; // anything but `length` ends the transfer
    }
    return length;
}

int progress(void* context, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.handlers->keepGoing && !transfer.handlers->keepGoing()) {
        transfer.stopped = true;
        return 1; // aborts with CURLE_ABORTED_BY_CALLBACK
    }
    const auto now = std::chrono::steady_clock::now();
    if (received != transfer.lastReceived) {
        transfer.lastReceived = received;
        transfer.lastProgress = now;
    } else if (now - transfer.lastProgress >= transfer.stallTimeout) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// IPv4 127.0.0.0/8, IPv6 ::1 and ::ffff:127.0.0.0/104, "localhost" and names below it.
bool isLoopbackHost(std::string host) {
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (host == "localhost" || host.ends_with(".localhost")) return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    std::array<unsigned char, 16> address{};
    if (::inet_pton(AF_INET, host.c_str(), address.data()) == 1) return address[0] == 127;
    if (::inet_pton(AF_INET6, host.c_str(), address.data()) != 1) return false;
    static constexpr std::array<unsigned char, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (address == loopback) return true;
    static constexpr std::array<unsigned char, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::equal(mapped.begin(), mapped.end(), address.begin()) && address[12] == 127;
}

} // namespace

bool CurlBriscoUpdateDownloader::isLoopbackAddress(const std::string& url) {
    const std::unique_ptr<CURLU, URLDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return false;
    const std::string text(host);
    curl_free(host);
    return isLoopbackHost(text);
}

BriscoDownloadResult CurlBriscoUpdateDownloader::download(const std::string& url, std::chrono::milliseconds timeout,
                                                          const Handlers& handlers) {
    BriscoDownloadResult result;
    if (!initialiseLibcurlOnce()) {
        result.detail = "curl_global_init failed";
        return result;
    }
    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        result.detail = "curl_easy_init failed";
        return result;
    }
    CURL* easy = handle.get();
    Transfer transfer;
    transfer.easy = easy;
    transfer.handlers = &handlers;
    transfer.stallTimeout = m_options.stallTimeout;
    char errorText[CURL_ERROR_SIZE] = {};
    const long totalMilliseconds = std::max<long>(1, static_cast<long>(timeout.count()));

    bool configured = true;
    const auto set = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(easy, option, value) != CURLE_OK) configured = false;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(errorText));
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HTTPGET, 1L);
    // The loopback server's addresses carry its access token: they never leave this machine, and
    // a proxy could not reach them anyway. An empty proxy turns the environment's proxy off.
    if (isLoopbackAddress(url)) set(CURLOPT_PROXY, "");
    set(CURLOPT_TIMEOUT_MS, totalMilliseconds);
    set(CURLOPT_CONNECTTIMEOUT_MS, std::min<long>(totalMilliseconds, 15'000L));
    set(CURLOPT_HEADERFUNCTION, &receiveHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &receiveBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    if (!configured) {
        result.detail = "curl_easy_setopt failed";
        return result;
    }

    const CURLcode code = curl_easy_perform(easy);
    if (code == CURLE_OK && !transfer.stopped) transfer.deliverHead(); // an answer without a body
    result.statusCode = transfer.statusCode;
    result.contentLength = transfer.contentLength;
    if (transfer.stalled) {
        result.outcome = BriscoDownloadResult::Outcome::stalled;
        result.detail = "no data for " + std::to_string(m_options.stallTimeout.count()) + " ms";
    } else if (transfer.stopped) {
        result.outcome = BriscoDownloadResult::Outcome::stopped;
    } else if (code == CURLE_OK) {
        result.outcome = BriscoDownloadResult::Outcome::completed;
    } else {
        result.outcome = BriscoDownloadResult::Outcome::failed;
        result.detail = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    }
    return result;
}

} // namespace Utility

