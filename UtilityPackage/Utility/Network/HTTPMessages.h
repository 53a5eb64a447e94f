#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Utility {

// Header fields in the order they are sent or were received. Names compare case-insensitively
// (ASCII); a received name may occur more than once.
using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

// The value of the first field named `name` (ASCII case-insensitive), when present.
std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name);
// Replaces every field named `name` (ASCII case-insensitive) by one field with `value`, kept at
// the place of the first one, or appended when there was none.
void setHeaderValue(HTTPHeaderFields& fields, std::string_view name, std::string value);

// One request to send. The transport refuses a request whose header names or values hold a line
// break or a NUL, whose method is not an HTTP token, or whose URL is not absolute http or https.
struct HTTPRequest {
    // Cap on the whole exchange (connection, sending, waiting and reading). The shell's service
    // requests use 60 seconds.
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};

    std::string method = "GET"; // an empty method is sent as GET
    std::string url;            // absolute address text; empty when none could be formed
    HTTPHeaderFields headers;
    std::string body;           // sent with every method but GET and HEAD
    std::chrono::milliseconds timeout = defaultTimeout;

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
    void setHeader(std::string_view name, std::string value) { setHeaderValue(headers, name, std::move(value)); }

    friend bool operator==(const HTTPRequest&, const HTTPRequest&) = default;
};

// One answer. Redirects are never followed: a 3xx answer comes back as it is.
struct HTTPResponse {
    int statusCode = 0;       // the final status (an interim 1xx answer is skipped)
    std::string url;          // the address that answered
    HTTPHeaderFields headers; // of the final answer
    std::string body;

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }

    friend bool operator==(const HTTPResponse&, const HTTPResponse&) = default;
};

} // namespace Utility
