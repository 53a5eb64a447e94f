#include "Packages/Support/FileURL.h"

namespace BatchRenameCore::FileURL {

namespace {

// Unreserved characters and those a path may carry unescaped.
bool fileURLKeepsUnescaped(unsigned char c) {
    // "%", "?" and "#" must stay out of this set: toPath reads "%" as the start of an escape and
    // refuses the other two.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '/':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@':
        return true;
    default:
        return false;
    }
}

int fileURLHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string fromPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    url.reserve(url.size() + path.size());
    for (char ch : path) {
        // Unsigned, so that a byte such as 0xC3 shifts down to index 12 in kHex instead of a
        // negative one.
        const auto c = static_cast<unsigned char>(ch);
        if (fileURLKeepsUnescaped(c)) {
            url.push_back(ch);
        } else {
            url.push_back('%');
            url.push_back(kHex[c >> 4]);
            url.push_back(kHex[c & 0x0F]);
        }
    }
    return url;
}

std::optional<std::string> toPath(std::string_view url) {
    constexpr std::string_view kScheme = "file://";
    constexpr std::string_view kLocalhost = "localhost";
    if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    std::string_view rest = url.substr(kScheme.size());
    if (rest.substr(0, kLocalhost.size()) == kLocalhost) rest.remove_prefix(kLocalhost.size());
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        // A NUL byte as written is refused like an escaped one: the path would end there.
        if (c == '?' || c == '#' || c == '\0') return std::nullopt;
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        if (i + 2 >= rest.size()) return std::nullopt;
        const int high = fileURLHexValue(rest[i + 1]);
        const int low = fileURLHexValue(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>((high << 4) | low);
        if (decoded == '\0') return std::nullopt;
        path.push_back(decoded);
        // Stops on the second hex digit; the loop's own increment then moves past it.
        i += 2;
    }
    return path;
}

} // namespace BatchRenameCore::FileURL
