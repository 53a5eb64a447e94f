#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace Utility {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelimiter(char c) { return std::strchr("!$&'()*+,;=", c) != nullptr && c != '\0'; }

// Path, query and fragment characters: the "pchar" set, "/", and for query and fragment also "?".
// Escapes are checked apart.
bool isPathCharacter(char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/'; }

// Whether every character of `part` is allowed (`allowQuestionMark` for query and fragment) and
// every "%" starts an escape of two hexadecimal digits.
bool isValidPart(std::string_view part, bool allowQuestionMark) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            if (i + 2 >= part.size()) return false;
            if (!isHexDigit(part[i + 1]) || !isHexDigit(part[i + 2])) return false;
            i += 2;
            continue;
        }
        if (isPathCharacter(c) || (allowQuestionMark && c == '?')) continue;
        return false;
    }
    return true;
}

bool isValidName(std::string_view host) {
    for (char c : host) {
        if (!(isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_')) return false;
    }
    return true;
}

bool isIPv6Literal(std::string_view text) {
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return false;
    for (char c : text) {
        if (!(isHexDigit(c) || c == ':' || c == '.')) return false;
    }
    in6_addr address{};
    return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// Splits "host[:port]" of the authority; false when either part is not allowed.
bool parseAuthority(std::string_view authority, UtilityURL& url) {
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view rest;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view literal = authority.substr(1, close - 1);
        if (!isIPv6Literal(literal)) return false;
        url.host = std::string(literal);
        rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
    } else {
        const std::size_t colon = authority.find(':');
        const std::string_view name = authority.substr(0, colon);
        if (!isValidName(name)) return false;
        url.host = std::string(name);
        if (colon != std::string_view::npos) rest = authority.substr(colon);
    }
    if (rest.empty()) return true;
    const std::string_view digits = rest.substr(1);
    if (url.host.empty() || digits.empty() || digits.size() > 5) return false;
    if (digits.size() > 1 && digits.front() == '0') return false; // "080" would not write back the same
    unsigned value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return false;
    url.port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

std::optional<UtilityURL> UtilityURL::parse(std::string_view text) {
    for (char c : text) {
        // Printable ASCII only; the characters a URL never carries literally are refused too.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\\<>\"{}|^`", c) != nullptr) return std::nullopt;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front())) return std::nullopt;
    UtilityURL url;
    for (char c : text.substr(0, colon)) {
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    }
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!isValidPart(fragment, true)) return std::nullopt;
        url.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!isValidPart(query, true)) return std::nullopt;
        url.query = std::string(query);
        rest = rest.substr(0, question);
    }
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority = true;
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        if (!parseAuthority(rest.substr(0, slash), url)) return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    if (!isValidPart(rest, false)) return std::nullopt;
    url.path = std::string(rest);
    return url;
}

std::string UtilityURL::lowercasedScheme() const {
    std::string lowered = scheme;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

std::string UtilityURL::text() const {
    std::string out = scheme + ":";
    if (hasAuthority) {
        out += "//";
        out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

bool isLoopbackHost(std::string_view host) {
    if (host.size() == 9) {
        bool localhost = true;
        for (std::size_t i = 0; i < host.size(); ++i) {
            const char c = host[i];
            const char lowered = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            if (lowered != "localhost"[i]) localhost = false;
        }
        if (localhost) return true;
    }
    if (host.find(':') != std::string_view::npos) {
        if (!isIPv6Literal(host)) return false;
        in6_addr address{};
        inet_pton(AF_INET6, std::string(host).c_str(), &address);
        return std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
    }
    // Four decimal parts 0..255 without leading zeros (a resolver may read "0127" as octal).
    int parts = 0;
    int first = -1;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = host.find('.', at);
        const std::string_view part = host.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
        int value = 0;
        for (char c : part) {
            if (!isDigit(c)) return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    return parts == 4 && first == 127;
}

} // namespace Utility
