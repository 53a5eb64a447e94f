// Stand-in definitions of the URL parts and header helpers until their own sources are merged.
#include "UtilityPackage/Utility/Configuration/UtilityURL.h"
#include "UtilityPackage/Utility/Network/HTTPMessages.h"

#include <algorithm>
#include <cctype>

namespace Utility {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

} // namespace

std::optional<UtilityURL> UtilityURL::parse(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::string_view("\\<>\"{}|^`").find(c) != std::string_view::npos)
            return std::nullopt;
    }
    UtilityURL url;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        url.hasAuthority = true;
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (const std::size_t portColon = authority.rfind(':'); portColon != std::string_view::npos) {
            url.port = static_cast<std::uint16_t>(std::stoi(std::string(authority.substr(portColon + 1))));
            authority = authority.substr(0, portColon);
        }
        url.host = std::string(authority);
    }
    url.path = std::string(rest);
    return url;
}

std::string UtilityURL::text() const {
    std::string out = scheme + ":";
    if (hasAuthority) {
        out += "//" + host;
        if (port) out += ":" + std::to_string(*port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name) {
    for (const auto& [field, value] : fields)
        if (sameName(field, name)) return value;
    return std::nullopt;
}

void setHeaderValue(HTTPHeaderFields& fields, std::string_view name, std::string value) {
    auto first = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return sameName(f.first, name); });
    if (first == fields.end()) {
        fields.emplace_back(std::string(name), std::move(value));
        return;
    }
    first->second = std::move(value);
    fields.erase(std::remove_if(std::next(first), fields.end(), [&](const auto& f) { return sameName(f.first, name); }),
                 fields.end());
}

} // namespace Utility
