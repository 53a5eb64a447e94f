/*
 * Cuts a URL text into its components by delimiters alone. A first pass refuses foreign bytes and
 * broken escapes, so the later steps only have to look for delimiters. split then takes off the
 * fragment, the query, the scheme and the authority, and what is left is the path. That order
 * matters, because a delimiter counts only once the parts that may hold it freely are gone. A
 * broken rule gives no value at all, never a partly filled result.
 */
#include "Infrastructure/Web/WebURLComponents.h"

namespace LQBatchRename {
namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool isSubDelimiter(char c) {
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

// Every byte belongs to the URI alphabet and every "%" starts a complete escape.
bool hasOnlyURIBytes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, so i + 2 reaches the end and
            // it is refused, while "%41" passes.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isUnreserved(c) || isSubDelimiter(c)) continue;
        switch (c) {
        // These pass here wherever they stand, since only their place decides whether they are
        // allowed; split checks "[", "]" and a second "#" again for each component.
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':
            continue;
        default:
            return false;
        }
    }
    return true;
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool holdsAny(std::string_view text, std::string_view bytes) { return text.find_first_of(bytes) != std::string_view::npos; }

// The inside of "[...]": an IPv6 address or an IPvFuture literal, judged by its alphabet only
// (the origin rule refuses every bracketed host anyway).
bool isValidIPLiteral(std::string_view inside) {
    if (inside.empty()) return false;
    for (char c : inside) {
        // "%" is not in this list, so a literal with an escaped zone such as "[fe80::1%25en0]" is
        // refused.
        if (!isUnreserved(c) && !isSubDelimiter(c) && c != ':') return false;
    }
    return true;
}

// An empty result has two meanings, which `valid` tells apart: no port given (true) or a non-digit
// found (false).
std::optional<std::int64_t> parsePort(std::string_view text, bool& valid) {
    valid = true;
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) {
            valid = false;
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // "70000" reaches 70,000 at its last digit and becomes 65,536; one more digit gives at
        // most 655,369, which is cut back again.
        if (value > 65'535) value = 65'536; // saturate: stays small whatever the digit count
    }
    return value;
}

} // namespace

std::optional<WebURLComponentsV1> WebURLComponentsV1::split(std::string_view text) {
    if (!hasOnlyURIBytes(text)) return std::nullopt;

    WebURLComponentsV1 parts;
    std::string_view rest = text;

    // Fragment, then query: "#" ends everything before it; a second "#" is not allowed.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        // Must come before the query search, because a fragment may hold "?": "a#b?c" has the
        // fragment "b?c" and no query.
        const std::string_view fragment = rest.substr(hash + 1);
        if (holdsAny(fragment, "#[]")) return std::nullopt;
        parts.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (holdsAny(query, "[]")) return std::nullopt;
        parts.query = std::string(query);
        rest = rest.substr(0, question);
    }

    // A scheme is the text before a ":" that comes before any "/". A relative reference's first
    // segment may not hold a ":", so a text with a ":" there that is no valid scheme is refused.
    const auto colon = rest.find(':');
    const auto slash = rest.find('/');
    // "a/b:c" has its ":" after the "/", so it has no scheme and stays a path; "1a:b" is refused
    // because a scheme must start with a letter.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        const std::string_view scheme = rest.substr(0, colon);
        if (!isValidScheme(scheme)) return std::nullopt;
        parts.scheme = std::string(scheme);
        rest = rest.substr(colon + 1);
    }

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        // "?" and "#" are already cut off, so "/" is the only end left to look for. "///x" gives
        // an empty host and the path "/x".
        const auto authorityEnd = rest.find('/');
        std::string_view authority = rest.substr(0, authorityEnd);
        rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            if (holdsAny(userInfo, "[]") || authority.find('@') != std::string_view::npos) return std::nullopt;
            // The first ":" separates: "a:b:c@h" gives user "a" and password "b:c". Without one,
            // substr with npos takes the whole text as the user.
            const auto separator = userInfo.find(':');
            parts.user = std::string(userInfo.substr(0, separator));
            if (separator != std::string_view::npos) parts.password = std::string(userInfo.substr(separator + 1));
        }

        std::string_view host;
        std::string_view portText;
        bool hasPortSeparator = false;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos || !isValidIPLiteral(authority.substr(1, close - 1))) return std::nullopt;
            // The brackets stay part of the host: "[::1]:8080" gives host "[::1]" and port text
            // "8080". Anything but a ":" after the "]" is refused.
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                hasPortSeparator = true;
                portText = after.substr(1);
            }
        } else {
            // The first ":" ends the host, so "h:80:90" leaves the port text "80:90", which
            // parsePort refuses.
            const auto separator = authority.find(':');
            host = authority.substr(0, separator);
            if (separator != std::string_view::npos) {
                hasPortSeparator = true;
                portText = authority.substr(separator + 1);
            }
            if (holdsAny(host, "[]")) return std::nullopt;
        }
        // Starts as true so that an authority without a ":" passes the test below.
        bool portValid = true;
        if (hasPortSeparator) parts.port = parsePort(portText, portValid);
        if (!portValid) return std::nullopt;
        parts.host = std::string(host);
    }

    if (holdsAny(rest, "[]")) return std::nullopt;
    parts.percentEncodedPath = std::string(rest);
    return parts;
}

} // namespace LQBatchRename
