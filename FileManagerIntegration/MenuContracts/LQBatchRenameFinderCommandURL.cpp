/*
 * Writes a file-manager command as a URL and reads it back. The URL is built by make, and the two
 * "with" functions may append a note to its query. The readers share no state: whichever is called
 * splits the text again through split, then picks what it needs. Readers of query items do not
 * look at scheme, host or path, so a caller has to ask isCommand for that separately. Text that
 * does not split gives nothing, false, zero or an empty list.
 */
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>

namespace LQBatchRename::LQBatchRenameFinderCommandURL {

namespace {

// isCommand compares this with a lower-cased host, so it must stay in lower case; kPath is
// compared exactly.
constexpr std::string_view kHost = "finder";
constexpr std::string_view kPath = "/command";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// The negative result for a character that is no hex digit is what split tests for to refuse a
// broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Changes ASCII letters alone, whatever the locale, which is enough for comparing schemes and
// hosts.
std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool isSchemeText(std::string_view text) {
    if (text.empty() || !isAlpha(text.front())) return false;
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// A character a URL may hold as it is: unreserved, reserved, or "%" (checked with its digits).
bool isURLCharacter(char c) {
    static constexpr std::string_view reserved = ":/?#[]@!$&'()*+,;=%";
    return isUnreserved(c) || reserved.find(c) != std::string_view::npos;
}

// Every byte but the unreserved characters and "/" is written as %XX: "+", "&", "=", "%", "#",
// spaces, line breaks and the bytes of non-ASCII text included, so every value reads back as it was.
std::string percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isUnreserved(c) || c == '/') {
            out.push_back(c);
        } else {
            // A plain char may be signed, and a negative value would index outside the digits. The
            // byte 0xC3 gives 12 and 3, written "%C3".
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
    }
    return out;
}

// The decoded text, or nothing when it is not well-formed UTF-8 or holds a NUL character (no
// such text is a path, an identifier or a command). "+" stays "+".
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Reads two characters past a "%" without a bounds check, so the text must be a slice of a URL
    // that passed the loop in split. Cutting at a delimiter cannot break an escape, as no
    // delimiter is a hex digit. "%2F" gives 2 * 16 + 15 = 47, which is "/".
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%') {
            // Escapes were checked when the URL was split.
            out.push_back(static_cast<char>(hexValue(text[at + 1]) * 16 + hexValue(text[at + 2])));
            at += 2;
        } else {
            out.push_back(text[at]);
        }
    }
    // Checked on the finished text, because one non-ASCII character is spread over several
    // escapes.
    if (out.find('\0') != std::string::npos || !BatchRenameCore::UnicodeText::isValidUTF8(out)) return std::nullopt;
    return out;
}

// Name and value fail separately: an item that does not decode stays in the list and leaves the
// rest of the URL usable, while a bad host or path refuses the whole URL.
struct QueryItem {
    std::optional<std::string> name; // nothing when it does not decode
    std::optional<std::string> value; // nothing without "=" or when it does not decode
};

struct URLParts {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::string path;
    std::vector<QueryItem> queryItems;
};

// The URL split into its components, without resolving it against anything; nothing when the
// text is not a URL (a character a URL cannot hold, a broken escape, a malformed scheme).
std::optional<URLParts> split(std::string_view url) {
    // Covers the whole text, fragment included, before anything is cut or decoded; percentDecoded
    // relies on it. In "a%4" the "%" is at 1 and 1 + 2 reaches the size 3, so the escape is
    // refused.
    for (std::size_t at = 0; at < url.size(); ++at) {
        if (!isURLCharacter(url[at])) return std::nullopt;
        if (url[at] == '%' && (at + 2 >= url.size() || hexValue(url[at + 1]) < 0 || hexValue(url[at + 2]) < 0))
            return std::nullopt;
    }
    URLParts parts;
    std::string_view rest = url;
    // Cut first, since a ":", "/" or "?" after the "#" belongs to the fragment and must not steer
    // the steps below.
    if (const std::size_t fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);

    const std::size_t colon = rest.find(':');
    // A colon ends a scheme only ahead of the first "/" or "?", so "/a:b" is a path without a
    // scheme. With neither present, npos is larger than the colon's position and the test still
    // holds.
    if (colon != std::string_view::npos && colon < rest.find_first_of("/?")) {
        if (!isSchemeText(rest.substr(0, colon))) return std::nullopt;
        parts.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
        std::string_view host = rest.substr(0, authorityEnd);
        // User information goes before the port is looked for, because it may hold a ":" itself.
        if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
        // A bracketed address has colons of its own, so it ends at "]" and not at the first colon:
        // "[::1]:80" gives "[::1]".
        if (!host.empty() && host.front() == '[') {
            const std::size_t close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = host.substr(0, close + 1);
        } else if (const std::size_t port = host.find(':'); port != std::string_view::npos) {
            host = host.substr(0, port);
        }
        const std::optional<std::string> decodedHost = percentDecoded(host);
        if (!decodedHost) return std::nullopt;
        parts.host = *decodedHost;
        rest.remove_prefix(authorityEnd);
    }
    const std::size_t question = rest.find('?');
    // Without a "?" the position is npos and substr takes all that is left.
    const std::optional<std::string> decodedPath = percentDecoded(rest.substr(0, question));
    if (!decodedPath) return std::nullopt;
    parts.path = *decodedPath;
    if (question == std::string_view::npos) return parts;

    std::string_view query = rest.substr(question + 1);
    // The query is cut at "&" and at the first "=" before decoding, so an escaped "%26" or "%3D"
    // stays part of its value. "path=/a=b" gives the value "/a=b", and "a=1&" ends with an item
    // whose name is empty.
    for (;;) {
        const std::size_t ampersand = query.find('&');
        const std::string_view item = query.substr(0, ampersand);
        const std::size_t equals = item.find('=');
        QueryItem decoded;
        decoded.name = percentDecoded(item.substr(0, equals));
        if (equals != std::string_view::npos) decoded.value = percentDecoded(item.substr(equals + 1));
        parts.queryItems.push_back(std::move(decoded));
        if (ampersand == std::string_view::npos) break;
        query.remove_prefix(ampersand + 1);
    }
    return parts;
}

// The first query item named `name` (names compared exactly), or nothing.
std::optional<QueryItem> firstItem(std::string_view url, std::string_view name) {
    std::optional<URLParts> parts = split(url);
    if (!parts) return std::nullopt;
    // The first match decides even when it has no value: "command&command=x" yields an item
    // without one, and the second is not consulted.
    for (QueryItem& item : parts->queryItems) {
        if (item.name == name) return std::move(item);
    }
    return std::nullopt;
}

} // namespace

std::string scheme(const Infrastructure::BundleInformation& mainBundle) {
    return mainBundle.trimmedString("LQBatchRenameFinderURLScheme", "lqbatchrename");
}

// Keeps the order of the paths and refuses the whole URL for one unusable path, so no item is
// dropped silently. The paths "/a b" and "/c&d" end the URL with "&path=/a%20b&path=/c%26d".
std::optional<std::string> make(const Infrastructure::BundleInformation& mainBundle, const BatchRenameCore::UUID& requestID,
                                LQBatchRenameFinderMenuCommand command, const std::vector<std::string>& paths) {
    const std::string urlScheme = scheme(mainBundle);
    // split refuses a malformed scheme, so a URL made with one could not be read back.
    if (!isSchemeText(urlScheme)) return std::nullopt;
    std::string url = urlScheme;
    url += "://";
    url += kHost;
    url += kPath;
    url += "?request_id=";
    url += requestID.lowercaseString();
    url += "&command=";
    url += percentEncoded(BatchRenameCore::rawValue(command));
    for (const std::string& path : paths) {
        // A text the readers could not give back unchanged is no part of a URL.
        if (path.find('\0') != std::string::npos || !BatchRenameCore::UnicodeText::isValidUTF8(path)) return std::nullopt;
        url += "&path=";
        url += percentEncoded(path);
    }
    return url;
}

// Scheme and host match in any letter case. The query is not examined, so true does not promise a
// request identifier or a known command.
bool isCommand(const Infrastructure::BundleInformation& mainBundle, std::string_view url) {
    const std::optional<URLParts> parts = split(url);
    if (!parts) return false;
    const std::string urlScheme = lowercased(parts->scheme.value_or(std::string()));
    if (urlScheme != "lqbatchrename" && urlScheme != "lqbatchrenamedebug" && urlScheme != lowercased(scheme(mainBundle)))
        return false;
    return parts->host && lowercased(*parts->host) == kHost && parts->path == kPath;
}

std::optional<BatchRenameCore::UUID> requestID(std::string_view url) {
    const std::optional<QueryItem> item = firstItem(url, "request_id");
    if (!item || !item->value) return std::nullopt;
    return BatchRenameCore::UUID::parse(*item->value);
}

std::optional<LQBatchRenameFinderMenuCommand> command(std::string_view url) {
    const std::optional<QueryItem> item = firstItem(url, "command");
    if (!item || !item->value) return std::nullopt;
    return BatchRenameCore::fromRawValue<LQBatchRenameFinderMenuCommand>(*item->value);
}

// Order and duplicates are kept. An item without a usable value is skipped and the others still
// count, so the list may be shorter than the number of "path" items.
std::vector<std::string> paths(std::string_view url) {
    std::vector<std::string> out;
    std::optional<URLParts> parts = split(url);
    if (!parts) return out;
    for (QueryItem& item : parts->queryItems) {
        if (item.name == "path" && item.value) out.push_back(std::move(*item.value));
    }
    return out;
}

// Appends with "&", so the URL must already have a query, as make gives it, and no fragment. A
// count of zero adds nothing, and the reader answers 0 for a missing item.
std::string withRefusedNonUTF8Count(std::string url, std::size_t count) {
    if (count == 0) return url;
    url += "&refused_non_utf8=";
    url += std::to_string(count);
    return url;
}

std::size_t refusedNonUTF8Count(std::string_view url) {
    const std::optional<QueryItem> item = firstItem(url, "refused_non_utf8");
    // Decimal digits only, short enough to be a count of items.
    if (!item || !item->value || item->value->empty() || item->value->size() > 12) return 0;
    // Twelve digits reach at most 999999999999, which a 64-bit size cannot overflow. "12" runs 0,
    // 1, then 1 * 10 + 2 = 12.
    std::size_t count = 0;
    for (const char c : *item->value) {
        if (!isDigit(c)) return 0;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return count;
}

// Needs a URL that already has a query and no fragment, like the count above.
std::string withTooManyItems(std::string url) { return url + "&too_many_items=1"; }

bool hasTooManyItems(std::string_view url) {
    const std::optional<QueryItem> item = firstItem(url, "too_many_items");
    // An item without a value compares unequal to "1", so a bare "too_many_items" reads as false.
    return item && item->value == "1";
}

} // namespace LQBatchRename::LQBatchRenameFinderCommandURL
