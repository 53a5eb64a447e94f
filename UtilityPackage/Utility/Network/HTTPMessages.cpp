#include "UtilityPackage/Utility/Network/HTTPMessages.h"

#include <algorithm>

namespace Utility {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

} // namespace

std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name) {
    for (const auto& [fieldName, value] : fields) {
        if (sameName(fieldName, name)) return value;
    }
    return std::nullopt;
}

void setHeaderValue(HTTPHeaderFields& fields, std::string_view name, std::string value) {
    auto first = std::find_if(fields.begin(), fields.end(), [&](const auto& field) { return sameName(field.first, name); });
    if (first == fields.end()) {
        fields.emplace_back(std::string(name), std::move(value));
        return;
    }
    first->second = std::move(value);
    fields.erase(std::remove_if(std::next(first), fields.end(), [&](const auto& field) { return sameName(field.first, name); }),
                 fields.end());
}

} // namespace Utility
