#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <vector>

namespace Utility {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The runs of ASCII digits, each without its leading zeros ("007" gives "7", "0" gives "").
std::vector<std::string_view> numericParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t index = 0;
    while (index < text.size()) {
        if (!isDigit(text[index])) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        while (index < text.size() && isDigit(text[index])) ++index;
        std::string_view part = text.substr(start, index - start);
        while (!part.empty() && part.front() == '0') part.remove_prefix(1);
        parts.push_back(part);
    }
    return parts;
}

// Two digit runs without leading zeros, compared as whole numbers of any length.
std::strong_ordering compareParts(std::string_view lhs, std::string_view rhs) {
    if (lhs.size() != rhs.size()) return lhs.size() <=> rhs.size();
    return lhs.compare(rhs) <=> 0;
}

} // namespace

std::optional<std::strong_ordering> compareVersionTexts(std::string_view lhs, std::string_view rhs) {
    const auto left = numericParts(lhs);
    const auto right = numericParts(rhs);
    if (left.empty() || right.empty()) return std::nullopt;
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view a = index < left.size() ? left[index] : std::string_view{};
        const std::string_view b = index < right.size() ? right[index] : std::string_view{};
        if (const auto order = compareParts(a, b); order != 0) return order;
    }
    return std::strong_ordering::equal;
}

bool isRemoteVersionNewer(const std::optional<std::string>& remote, std::string_view current) {
    if (!remote) return false;
    const auto order = compareVersionTexts(*remote, current);
    return order && *order == std::strong_ordering::greater;
}

} // namespace Utility
