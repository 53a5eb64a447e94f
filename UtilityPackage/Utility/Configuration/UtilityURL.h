#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The parts of an absolute URL text: scheme ":" ["//" host [":" port]] path ["?" query]
// ["#" fragment]. Parsing is strict and changes nothing: no case folding, no decoding of "%XX", no
// dot-segment removal, no trimming. A text is refused (no value) when it holds anything outside
// the printable ASCII characters a URL may carry literally (spaces, controls, non-ASCII, "\", "<",
// ">", '"', "{", "}", "|", "^", "`"), a "%" not followed by two hexadecimal digits, user
// information ("user@host": a host could hide behind it), an empty or non-numeric port, a port
// above 65535, or a host other than a name of letters, digits, "-", "." and "_", a dotted IPv4
// address or a bracketed IPv6 literal.
struct UtilityURL {
    std::string scheme;                  // as written, e.g. "HTTPS"
    bool hasAuthority = false;           // "//" followed the scheme
    std::string host;                    // as written; an IPv6 literal without its brackets; empty when none
    std::optional<std::uint16_t> port;   // when written
    std::string path;                    // as written, escapes kept; may be empty
    std::optional<std::string> query;    // the text after "?", when there is a "?"
    std::optional<std::string> fragment; // the text after "#", when there is a "#"

    static std::optional<UtilityURL> parse(std::string_view text);

    // The scheme in ASCII lower case ("https", "http", "file", ...).
    std::string lowercasedScheme() const;
    // The URL text again: parse(text)->text() == text for every text that parses.
    std::string text() const;

    friend bool operator==(const UtilityURL&, const UtilityURL&) = default;
};

// Whether `host` (as UtilityURL::host gives it) names this machine's loopback interface: "localhost"
// in any letter case, a dotted IPv4 address in 127.0.0.0/8 written in plain decimal (no leading
// zeros, four parts), or the IPv6 address ::1 in any of its written forms. Anything else is not,
// including names under "localhost." and IPv4-mapped IPv6 addresses.
bool isLoopbackHost(std::string_view host);

} // namespace Utility
