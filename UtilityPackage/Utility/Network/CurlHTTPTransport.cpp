#include "UtilityPackage/Utility/Network/CurlHTTPTransport.h"
#include "UtilityPackage/Utility/Network/LoopbackAddress.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace Utility {

namespace {

using Error = HTTPTransportError;

// curl_global_init is not safe to run concurrently with anything else of libcurl; every transport
// runs it exactly once, before its first handle, and it stays for the process.
void initialiseLibcurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw Error(Error::Case::transportFailed, "curl_global_init failed");
    });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

bool isTokenCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

// A header value may hold neither a line break nor a NUL: either would let a value start a field
// or a request of its own.
bool isSafeHeaderValue(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// What the callbacks of one exchange collect. The body and the header block are refused as soon
// as they pass their limits, while they stream in.
struct Exchange {
    std::size_t maxBodyBytes = 0;
    std::size_t maxHeaderBytes = 0;
    std::string body;
    HTTPHeaderFields headers;
    std::size_t headerBytes = 0;
    bool tooLarge = false;
};

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    if (length > exchange.maxBodyBytes - exchange.body.size()) {
        exchange.tooLarge = true;
        return 0; // anything but `length` ends the transfer with CURLE_WRITE_ERROR
    }
    exchange.body.append(data, length);
    return length;
}

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    if (length > exchange.maxHeaderBytes - exchange.headerBytes) {
        exchange.tooLarge = true;
        return 0;
    }
    exchange.headerBytes += length;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new status line: the fields of an interim (1xx) answer do not belong to the final one.
        exchange.headers.clear();
        return length;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // An obsolete folded continuation of the previous field.
        if (!exchange.headers.empty()) {
            std::string& value = exchange.headers.back().second;
            const std::string_view more = trimmed(line);
            if (!more.empty()) value.append(value.empty() ? "" : " ").append(more);
        }
        return length;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return length; // the blank line that ends the block
    exchange.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                  std::string(trimmed(line.substr(colon + 1))));
    return length;
}

Error::Case caseFor(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return Error::Case::unsupportedScheme;
    case CURLE_URL_MALFORMAT: return Error::Case::invalidRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Error::Case::cannotFindHost;
    case CURLE_COULDNT_CONNECT: return Error::Case::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return Error::Case::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return Error::Case::secureConnectionFailed;
    case CURLE_FILESIZE_EXCEEDED: return Error::Case::responseTooLarge;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return Error::Case::connectionLost;
    default: return Error::Case::transportFailed;
    }
}

// Parses the address with libcurl's own parser (the one the transfer uses) and keeps it only
// when it is absolute http or https.
std::unique_ptr<CURLU, URLDeleter> parsedURL(const std::string& text) {
    std::unique_ptr<CURLU, URLDeleter> url(curl_url());
    if (!url) throw Error(Error::Case::transportFailed, "curl_url failed");
    if (text.empty() || text.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        throw Error(Error::Case::invalidRequest, "not an absolute URL");
    char* rawScheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK)
        throw Error(Error::Case::invalidRequest, "no scheme");
    const std::unique_ptr<char, CurlTextDeleter> scheme(rawScheme);
    const std::string lowerScheme = lowercased(scheme.get());
    if (lowerScheme != "http" && lowerScheme != "https")
        throw Error(Error::Case::unsupportedScheme, lowerScheme);
    return url;
}

template <class Value>
void setOption(CURL* handle, CURLoption option, Value value) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK)
        throw Error(Error::Case::transportFailed, "curl_easy_setopt failed");
}

} // namespace

CurlHTTPTransport::CurlHTTPTransport() : CurlHTTPTransport(Options{}) {}

CurlHTTPTransport::CurlHTTPTransport(Options options) : m_options(std::move(options)) {
    initialiseLibcurlOnce();
}

HTTPResponse CurlHTTPTransport::send(const HTTPRequest& request) {
    const std::string method = request.method.empty() ? std::string("GET") : request.method;
    if (!isToken(method)) throw Error(Error::Case::invalidRequest, "method is not a token");
    const std::unique_ptr<CURLU, URLDeleter> url = parsedURL(request.url);

    std::unique_ptr<curl_slist, ListDeleter> headerList;
    const auto appendHeader = [&](const std::string& line) {
        curl_slist* extended = curl_slist_append(headerList.get(), line.c_str());
        if (extended == nullptr) throw Error(Error::Case::transportFailed, "curl_slist_append failed");
        headerList.release();
        headerList.reset(extended);
    };
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isSafeHeaderValue(value))
            throw Error(Error::Case::invalidRequest, "header field is not sendable");
        // "Name;" is libcurl's way of sending a field with an empty value ("Name:" would drop it).
        appendHeader(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip before larger bodies, unless the caller asks for one.
    if (!request.header("Expect")) appendHeader("Expect:");

    const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) throw Error(Error::Case::transportFailed, "curl_easy_init failed");
    CURL* easy = handle.get();

    Exchange exchange;
    exchange.maxBodyBytes = m_options.maxResponseBodyBytes;
    exchange.maxHeaderBytes = m_options.maxResponseHeaderBytes;
    char errorText[CURL_ERROR_SIZE] = {};

    const long totalMilliseconds = std::max<long>(1, static_cast<long>(request.timeout.count()));
    const long connectMilliseconds =
        std::clamp<long>(static_cast<long>(m_options.connectTimeout.count()), 1, totalMilliseconds);

    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_ERRORBUFFER, errorText);
    setOption(easy, CURLOPT_CURLU, url.get());
    // This machine's own addresses never go through the user's proxy (an empty proxy turns the
    // environment's off), the same rule as the update downloads'.
    if (isLoopbackAddress(request.url)) setOption(easy, CURLOPT_PROXY, "");
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(easy, CURLOPT_MAXREDIRS, 0L);
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_options.caCertificatesFile.empty()) {
        setOption(easy, CURLOPT_CAINFO, m_options.caCertificatesFile.c_str());
        setOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    setOption(easy, CURLOPT_TIMEOUT_MS, totalMilliseconds);
    setOption(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMilliseconds);
    setOption(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_options.maxResponseBodyBytes));
    setOption(easy, CURLOPT_WRITEFUNCTION, &receiveBody);
    setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
    setOption(easy, CURLOPT_HEADERFUNCTION, &receiveHeader);
    setOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
    setOption(easy, CURLOPT_HTTPHEADER, headerList.get());

    if (method == "GET") {
        setOption(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        setOption(easy, CURLOPT_NOBODY, 1L);
    } else {
        // Every other method carries the body, even an empty one; the data is not copied and stays
        // valid for the call, since the request outlives it.
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        setOption(easy, CURLOPT_POSTFIELDS, request.body.data());
        if (method != "POST") setOption(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode result = curl_easy_perform(easy);
    if (result != CURLE_OK) {
        if (exchange.tooLarge) throw Error(Error::Case::responseTooLarge, "limit passed while receiving");
        const std::string detail = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(result));
        throw Error(caseFor(result), detail);
    }

    long status = 0;
    char* effectiveURL = nullptr;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveURL);

    HTTPResponse response;
    response.statusCode = static_cast<int>(status);
    response.url = effectiveURL != nullptr ? std::string(effectiveURL) : request.url;
    response.headers = std::move(exchange.headers);
    response.body = std::move(exchange.body);
    return response;
}

} // namespace Utility
