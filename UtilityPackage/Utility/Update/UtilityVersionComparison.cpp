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

std::strong_ordering compareNumericParts(const std::vector<std::string_view>& left,
                                        const std::vector<std::string_view>& right) {
    const std::size_t count = std::max(left.size(), right.size());
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view a = index < left.size() ? left[index] : std::string_view{};
        const std::string_view b = index < right.size() ? right[index] : std::string_view{};
        if (const auto order = compareParts(a, b); order != 0) return order;
    }
    return std::strong_ordering::equal;
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Two pre-release tags in natural order: runs of digits compare as whole numbers, everything else
// character by character without regard to ASCII letter case; a digit run orders before any other
// character, and a tag that is a prefix of the other orders first.
std::strong_ordering comparePreReleases(std::string_view lhs, std::string_view rhs) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < lhs.size() && j < rhs.size()) {
        if (isDigit(lhs[i]) && isDigit(rhs[j])) {
            const std::size_t startI = i;
            const std::size_t startJ = j;
            while (i < lhs.size() && isDigit(lhs[i])) ++i;
            while (j < rhs.size() && isDigit(rhs[j])) ++j;
            std::string_view a = lhs.substr(startI, i - startI);
            std::string_view b = rhs.substr(startJ, j - startJ);
            while (!a.empty() && a.front() == '0') a.remove_prefix(1);
            while (!b.empty() && b.front() == '0') b.remove_prefix(1);
            if (const auto order = compareParts(a, b); order != 0) return order;
            continue;
        }
        if (isDigit(lhs[i]) != isDigit(rhs[j])) return isDigit(lhs[i]) ? std::strong_ordering::less : std::strong_ordering::greater;
        if (const auto order = lowered(lhs[i]) <=> lowered(rhs[j]); order != 0) return order;
        ++i;
        ++j;
    }
    return (lhs.size() - i == 0 ? 0 : 1) <=> (rhs.size() - j == 0 ? 0 : 1);
}

// A version text as its release (before the first "-") and its pre-release tag (after it).
struct VersionText {
    std::string_view release;
    std::optional<std::string_view> preRelease;
};

VersionText split(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return {text, std::nullopt};
    return {text.substr(0, dash), text.substr(dash + 1)};
}

} // namespace

std::optional<std::strong_ordering> compareVersionTexts(std::string_view lhs, std::string_view rhs) {
    const VersionText left = split(lhs);
    const VersionText right = split(rhs);
    const auto leftParts = numericParts(left.release);
    const auto rightParts = numericParts(right.release);
    if (leftParts.empty() || rightParts.empty()) return std::nullopt;
    if (const auto order = compareNumericParts(leftParts, rightParts); order != 0) return order;
    // The same release: a pre-release comes before it.
    if (!left.preRelease || !right.preRelease) {
        if (!left.preRelease && !right.preRelease) return std::strong_ordering::equal;
        return left.preRelease ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return comparePreReleases(*left.preRelease, *right.preRelease);
}

bool isRemoteVersionNewer(const std::optional<std::string>& remote, std::string_view current) {
    if (!remote) return false;
    const auto order = compareVersionTexts(*remote, current);
    return order && *order == std::strong_ordering::greater;
}

} // namespace Utility
