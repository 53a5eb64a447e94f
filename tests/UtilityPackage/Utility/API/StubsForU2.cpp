// Stand-in definitions of the header helpers until their own sources are merged.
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
