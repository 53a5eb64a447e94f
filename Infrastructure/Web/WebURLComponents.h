#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// A URL text taken apart into its RFC 3986 components exactly as written: nothing is decoded,
// normalised or resolved ("%2e%2E" and "%7e" stay as they are), so route matching sees the
// percent-encoded path the page actually asked for.
struct WebURLComponentsV1 {
    std::optional<std::string> scheme;   // as written (case kept)
    std::optional<std::string> user;     // present whenever the authority holds a user part, even ""
    std::optional<std::string> password; // present whenever the user part holds a ":"
    std::optional<std::string> host;     // present whenever there is an authority (may be ""); case kept
    // The explicit port; an empty port text ("host:") counts as none. A port above 65,535 reads as
    // 65,536 so that no digit string can overflow.
    std::optional<std::int64_t> port;
    std::string percentEncodedPath; // "" when the URL has no path
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    friend bool operator==(const WebURLComponentsV1&, const WebURLComponentsV1&) = default;

    // No value when the text is not an RFC 3986 URI reference: a character outside the URI
    // alphabet (space, control, non-ASCII), a "%" not followed by two hex digits, a malformed
    // scheme, a port with a non-digit, or an unbalanced or malformed "[...]" host.
    static std::optional<WebURLComponentsV1> split(std::string_view text);
};

} // namespace LQBatchRename
