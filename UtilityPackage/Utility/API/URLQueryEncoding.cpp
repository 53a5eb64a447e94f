#include "UtilityPackage/Utility/API/URLQueryEncoding.h"

namespace Utility {

namespace {

constexpr char kURLQueryEncodingHexDigits[] = "0123456789ABCDEF";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

bool isQueryComponentSafe(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
    switch (byte) {
    case '-': case '.': case '_': case '~':                               // unreserved marks
    case '!': case '$': case '\'': case '(': case ')': case '*': case ',': case ';': // sub-delimiters
    case ':': case '@': case '/': case '?':
        return true;
    default:
        return false;
    }
}

std::string percentEncodeQueryComponent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isQueryComponentSafe(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kURLQueryEncodingHexDigits[byte >> 4]);
            out.push_back(kURLQueryEncodingHexDigits[byte & 0x0F]);
        }
    }
    return out;
}

bool isPercentEncodedQuery(std::string_view query) {
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (c == '%') {
            if (i + 2 >= query.size()) return false;
            if (!isHexDigit(query[i + 1]) || !isHexDigit(query[i + 2])) return false;
            i += 2;
            continue;
        }
        if (c == '&' || c == '=' || c == '+') continue;
        if (!isQueryComponentSafe(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

} // namespace Utility
