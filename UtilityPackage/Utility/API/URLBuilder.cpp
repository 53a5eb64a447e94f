#include "UtilityPackage/Utility/API/URLBuilder.h"

#include "UtilityPackage/Utility/API/URLQueryEncoding.h"
#include "UtilityPackage/Utility/API/UtilityAPIPath.h"
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"

#include <utility>

namespace Utility {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// What one path segment may hold unescaped: letters, digits, "-" "." "_" "~", the
// sub-delimiters, ":" and "@". Everything else, "%" and "/" included, is escaped.
bool isPathSegmentSafe(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
    switch (byte) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@':
        return true;
    default:
        return false;
    }
}

void appendPathComponent(std::string& path, std::string_view component) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    for (const char c : component) {
        const auto byte = static_cast<unsigned char>(c);
        if (isPathSegmentSafe(byte)) {
            path.push_back(c);
        } else {
            path.push_back('%');
            path.push_back(kHexDigits[byte >> 4]);
            path.push_back(kHexDigits[byte & 0x0F]);
        }
    }
}

} // namespace

URLBuilder::URLBuilder(APIEndpoints endpoints) : m_endpoints(std::move(endpoints)) {}

std::optional<std::string> URLBuilder::makeURL(std::string_view endpoint, std::string_view path, std::string_view query) {
    auto url = UtilityURL::parse(endpoint);
    if (!url) return std::nullopt;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) appendPathComponent(url->path, path.substr(start, end - start));
        start = end + 1;
    }
    if (!query.empty()) {
        // The caller's query goes in byte for byte; one that is not already well-formed
        // percent-encoding would make a URL that means something else, so none is made.
        if (!isPercentEncodedQuery(query)) return std::nullopt;
        url->query = std::string(query);
    }
    std::string text = url->text();
    if (!UtilityURL::parse(text)) return std::nullopt;
    return text;
}

std::optional<std::string> URLBuilder::clientUpdateSetURL(std::string_view query) const {
    return makeURL(m_endpoints.baseURL, UtilityAPIPath::clientUpdateSet, query);
}

std::optional<std::string> URLBuilder::doLoadInfoURL(std::string_view query) const {
    return makeURL(m_endpoints.baseURL, UtilityAPIPath::doLoadInfo, query);
}

std::optional<std::string> URLBuilder::clientLogsURL() const {
    return makeURL(m_endpoints.logsURL, UtilityAPIPath::clientLogs, {});
}

std::optional<std::string> URLBuilder::clientAdURL(std::string_view query) const {
    return makeURL(m_endpoints.wssURL, UtilityAPIPath::clientAd, query);
}

std::optional<std::string> URLBuilder::loginURL(std::string_view query) const {
    return makeURL(m_endpoints.baseURL, UtilityAPIPath::loginPage, query);
}

std::optional<std::string> URLBuilder::userCenterURL(std::string_view query) const {
    return makeURL(m_endpoints.baseURL, UtilityAPIPath::userCenter, query);
}

std::optional<std::string> URLBuilder::customerServiceURL(std::string_view query) const {
    return makeURL(m_endpoints.baseURL, UtilityAPIPath::customJump, query);
}

std::optional<std::string> URLBuilder::feedbackURL(std::string_view query) const {
    return makeURL(m_endpoints.trAdviceURL, UtilityAPIPath::feedback, query);
}

} // namespace Utility
