/*
 * Streams the answer to one GET request through libcurl to the caller's handlers, and gives it up
 * when it stalls, drips too slowly or leads to an address that may not be followed. The outer loop
 * follows redirects itself and checks each target before asking again, while each exchange makes a
 * single request on a fresh easy handle. During that request libcurl calls back into the header,
 * body and progress functions, which share one Transfer on the exchange's stack. They note there
 * why they ended the transfer, because libcurl's result code tells no more than that a callback
 * aborted it.
 */
#include "UtilityPackage/Updater/BriscoUpdateDownloading.h"
#include "UtilityPackage/Utility/Network/LoopbackAddress.h"

#include <curl/curl.h>


#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

namespace Utility {

namespace {

// Lets a unique_ptr own the handle, so that exchange() frees it on its early returns as well.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// libcurl's global set-up, once for the process before the first handle of this downloader.
bool initialiseLibcurlOnce() {
    // Threads that arrive together wait here for the one set-up. A failure is remembered too: it
    // is not tried again, and later downloads in this process end with the same failure.
    static std::once_flag once;
    static bool initialised = false;
    std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return initialised;
}

struct URLHandleDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// A Location field's address, resolved against the address asked; empty when it does not resolve.
std::string resolvedAddress(const std::string& base, const std::string& location) {
    // Setting a second URL on the same handle resolves it against the first: a base path of /a/b
    // and a Location of c give /a/c. The flag on the second call lets a scheme libcurl does not
    // support through, so that the refusal in download() can still quote the address.
    const std::unique_ptr<CURLU, URLHandleDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return {};
    char* text = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string result(text);
    // The text was allocated by libcurl, so it is copied first and then released with libcurl's
    // own function.
    curl_free(text);
    return result;
}

// State of a single request, shared by the three callbacks through their context pointer. It
// borrows the handle and the handlers, so both must outlive curl_easy_perform().
struct Transfer {
    CURL* easy = nullptr;
    const BriscoUpdateDownloading::Handlers* handlers = nullptr;
    bool headDelivered = false;
    bool stopped = false;
    bool stalled = false;
    bool unanswered = false; // stalled before any answer came
    bool tooSlow = false;
    // A redirect answer: its target, and nothing of it reaches the handlers.
    std::optional<std::string> redirect;
    std::chrono::milliseconds stallTimeout{0};
    std::uint64_t lowSpeedBytesPerSecond = 0;
    std::chrono::milliseconds lowSpeedWindow{0};
    // No real count equals -1, so the first progress call counts as progress even at 0 bytes and
    // restarts the stall clock.
    curl_off_t lastReceived = -1;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    curl_off_t windowReceived = 0;
    int statusCode = 0;
    std::optional<std::uint64_t> contentLength;
    std::string url;                     // the address asked
    std::optional<std::string> location; // the current answer's Location field

    // Reads the final answer's status and length, once; false when the head handler stops or the
    // answer is a redirect.
    bool deliverHead() {
        // Reached from the blank line, from each body piece and after the transfer. Later calls
        // repeat the first verdict and do not call the head handler again.
        if (headDelivered) return !redirect && !stopped;
        headDelivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        statusCode = static_cast<int>(status);
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && location) {
            // The redirect is set even when the target does not resolve. The empty text then fails
            // to parse in download(), which refuses it, so the answer is not mistaken for a final
            // one.
            redirect = resolvedAddress(url, *location);
            return false;
        }
        // A negative length means that the answer gave none, and contentLength stays empty; a
        // stated length of 0 is kept as 0.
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

// libcurl hands over one complete header line per call, including the status line and the closing
// blank line, without a terminating null. Returning anything but the line's length aborts the
// transfer.
std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    // Each answer's own Location field (an interim answer's does not count).
    if (line.starts_with("HTTP/")) transfer.location.reset();
    if (line.size() > 9 && std::equal(line.begin(), line.begin() + 9, "location:", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
        // Drops the nine characters of the field name, then the blanks and line end around the
        // value: "Location: /new\r\n" leaves "/new".
        std::string_view value = line.substr(9);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        transfer.location = std::string(value);
    }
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
    // The head must be settled before any body byte is passed on. For a redirect this answers
    // false, so the body of the redirect answer never reaches the caller.
    if (!transfer.deliverHead()) return 0;
    if (transfer.handlers->body && !transfer.handlers->body(std::string_view(data, length))) {
        transfer.stopped = true;
        return 0; // anything but `length` ends the transfer
    }
    return length;
}

// libcurl calls this during the transfer, also while no data flows, which makes it the place for
// time checks. The caller's wish to stop is asked first, so it wins over a stall found in the same
// call.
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
    // The low-speed floor, over whole windows: fewer bytes in one than the floor allows ends it.
    if (transfer.lowSpeedBytesPerSecond > 0 && now - transfer.windowStart >= transfer.lowSpeedWindow) {
        // Calls do not fall exactly on the window's end, so the floor is scaled by the time that
        // really passed: at 1024 bytes/s, 30 s demand 30720 bytes and 31 s demand 31744.
        const double seconds = std::chrono::duration<double>(now - transfer.windowStart).count();
        const auto bytes = static_cast<double>(received - transfer.windowReceived);
        // Nothing at all in a whole window (a server that never answers) is no progress, not a slow one.
        if (bytes == 0 && !transfer.headDelivered) {
            transfer.stalled = true;
            transfer.unanswered = true;
            return 1;
        }
        if (bytes < static_cast<double>(transfer.lowSpeedBytesPerSecond) * seconds) {
            transfer.tooSlow = true;
            return 1;
        }
        // Each window is judged by its own bytes. A fast start therefore cannot make up for a
        // later stretch below the floor.
        transfer.windowStart = now;
        transfer.windowReceived = received;
    }
    return 0;
}

struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

} // namespace

// The qualified name is needed: unqualified, the call would find this member itself and recurse
// without end.
bool CurlBriscoUpdateDownloader::isLoopbackAddress(const std::string& url) { return Utility::isLoopbackAddress(url); }

namespace {

// The parts of an address: its scheme (lower case) and host, when it parses.
std::optional<std::pair<std::string, std::string>> schemeAndHost(const std::string& url) {
    // With flags 0, an address without a scheme, or with one libcurl does not support, fails to
    // parse. The caller treats the missing result as a reason to refuse.
    const std::unique_ptr<CURLU, URLDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) return std::nullopt;
    std::string schemeText(scheme);
    curl_free(scheme);
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return std::nullopt;
    std::string hostText(host);
    curl_free(host);
    std::transform(schemeText.begin(), schemeText.end(), schemeText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::pair{std::move(schemeText), std::move(hostText)};
}

} // namespace

BriscoDownloadResult CurlBriscoUpdateDownloader::download(const std::string& url, std::chrono::milliseconds timeout,
                                                          const Handlers& handlers) {
    // One deadline covers all hops: with 60 s in total and 20 s spent on the first answer, the
    // next exchange gets 40 s.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Judged once, from the first address. It holds for later hops too, since a redirect to a
    // loopback host is refused below.
    const bool local = isLoopbackAddress(url);
    std::string current = url;
    for (int hop = 0;; ++hop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::optional<std::string> redirect;
        BriscoDownloadResult result = exchange(current, std::max(left, std::chrono::milliseconds(1)), handlers, redirect);
        if (!redirect) return result;
        // A redirect is followed only from outside this machine, to https outside it, a few times.
        const auto target = schemeAndHost(*redirect);
        std::string refusal;
        // With a maximum of 5, the redirects met at hops 0 to 4 may be followed, and the one met
        // at hop 5 ends here because 5 + 1 > 5. A loopback address skips this test to get its own
        // refusal.
        if (!local && hop + 1 > m_options.maximumRedirects) {
            BriscoDownloadResult endless;
            endless.outcome = BriscoDownloadResult::Outcome::tooManyRedirects;
            endless.statusCode = result.statusCode;
            endless.detail = "more than " + std::to_string(m_options.maximumRedirects) + " redirects: " + redirect->substr(0, 256);
            return endless;
        }
        // The order matters: the second test catches a target that did not parse, so the third can
        // read its host.
        if (local) refusal = "a loopback address is never redirected";
        else if (!target || std::find(m_options.redirectSchemes.begin(), m_options.redirectSchemes.end(), target->first) ==
                                m_options.redirectSchemes.end())
            refusal = "redirect to an address that is not https";
        else if (isLoopbackHostName(target->second)) refusal = "redirect to this machine";
        if (!refusal.empty()) {
            BriscoDownloadResult refused;
            refused.outcome = BriscoDownloadResult::Outcome::refusedRedirect;
            refused.statusCode = result.statusCode;
            refused.detail = refusal + ": " + redirect->substr(0, 256);
            return refused;
        }
        current = *redirect;
    }
}

BriscoDownloadResult CurlBriscoUpdateDownloader::exchange(const std::string& url, std::chrono::milliseconds timeout,
                                                          const Handlers& handlers, std::optional<std::string>& redirect) {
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
    transfer.url = url;
    transfer.stallTimeout = m_options.stallTimeout;
    transfer.lowSpeedBytesPerSecond = m_options.lowSpeedBytesPerSecond;
    transfer.lowSpeedWindow = m_options.lowSpeedWindow;
    char errorText[CURL_ERROR_SIZE] = {};
    // At least 1, because libcurl reads a timeout of 0 as no limit. The connect limit below is the
    // smaller of this and 15 s: 60000 ms in total give 15000, and 4000 ms give 4000.
    const long totalMilliseconds = std::max<long>(1, static_cast<long>(timeout.count()));

    bool configured = true;
    // Gathers failures so that one test after the last option is enough. curl_easy_setopt is
    // variadic and converts nothing, hence the L suffixes and explicit pointer casts at the calls.
    const auto set = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(easy, option, value) != CURLE_OK) configured = false;
    };
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, static_cast<char*>(errorText));
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by download(), one checked exchange at a time.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_HTTPGET, 1L);
    struct ListDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    // libcurl keeps a pointer to this list instead of copying it, so the list must live until the
    // transfer has ended.
    std::unique_ptr<curl_slist, ListDeleter> resolve;
    for (const std::string& entry : m_options.resolve) {
        // Append returns the head of the extended list, the same pointer as before except for the
        // first entry. Ownership is released before the reset, which would otherwise free the list
        // just extended. On failure the old list stays owned.
        curl_slist* longer = curl_slist_append(resolve.get(), entry.c_str());
        if (longer == nullptr) configured = false;
        else {
            (void)resolve.release();
            resolve.reset(longer);
        }
    }
    if (resolve) set(CURLOPT_RESOLVE, resolve.get());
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
    if (code == CURLE_OK && !transfer.stopped && !transfer.redirect) transfer.deliverHead(); // an answer without a body
    result.statusCode = transfer.statusCode;
    result.contentLength = transfer.contentLength;
    // The notes left by the callbacks are read before the result code, since an abort from a
    // callback also shows up there as an error. The outcome set for a redirect stays inside
    // download(), which builds its own result or asks again.
    if (transfer.redirect) {
        redirect = transfer.redirect;
        result.outcome = BriscoDownloadResult::Outcome::stopped;
    } else if (transfer.stalled) {
        result.outcome = BriscoDownloadResult::Outcome::stalled;
        result.detail = transfer.unanswered ? "no answer for " + std::to_string(m_options.lowSpeedWindow.count()) + " ms"
                                            : "no data for " + std::to_string(m_options.stallTimeout.count()) + " ms";
    } else if (transfer.tooSlow) {
        result.outcome = BriscoDownloadResult::Outcome::tooSlow;
        result.detail = "under " + std::to_string(m_options.lowSpeedBytesPerSecond) + " bytes/s for " +
                        std::to_string(m_options.lowSpeedWindow.count()) + " ms";
    } else if (transfer.stopped) {
        result.outcome = BriscoDownloadResult::Outcome::stopped;
    } else if (code == CURLE_OK) {
        result.outcome = BriscoDownloadResult::Outcome::completed;
    } else {
        result.outcome = BriscoDownloadResult::Outcome::failed;
        // The buffer starts out empty, so a first character means that libcurl wrote a specific
        // message; otherwise the general text for the code is used.
        result.detail = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
    }
    return result;
}

} // namespace Utility

