#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <vector>

namespace Utility {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isTagSeparator(char c) { return c == '.' || c == '-' || c == '_' || c == '~' || c == ' '; }
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view withoutLeadingZeros(std::string_view digits) {
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    return digits;
}

// Two digit runs without leading zeros, compared as whole numbers of any length.
std::strong_ordering compareNumbers(std::string_view lhs, std::string_view rhs) {
    if (lhs.size() != rhs.size()) return lhs.size() <=> rhs.size();
    return lhs.compare(rhs) <=> 0;
}

// One piece of a pre-release tag: a run of digits (a number) or a run of letters (a word).
struct TagPiece {
    bool numeric = false;
    std::string_view text; // a number without its leading zeros
};

// A version text taken apart: its release numbers, its pre-release pieces (none for a release).
struct ParsedVersion {
    std::vector<std::string_view> release;
    std::vector<TagPiece> preRelease;
    bool isPreRelease = false;
};

std::string_view versionTextTrimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<ParsedVersion> parse(std::string_view text) {
    text = versionTextTrimmed(text);
    // Build metadata after "+" takes no part in the order.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        if (build.empty()) return std::nullopt;
        for (char c : build) {
            if (!isDigit(c) && !isLetter(c) && c != '.' && c != '-' && c != '_') return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    ParsedVersion version;
    std::size_t index = 0;
    for (;;) {
        const std::size_t start = index;
        while (index < text.size() && isDigit(text[index])) ++index;
        if (index == start) return std::nullopt;
        version.release.push_back(withoutLeadingZeros(text.substr(start, index - start)));
        // "." and a digit continue the release; anything else begins the tag.
        if (index + 1 < text.size() && text[index] == '.' && isDigit(text[index + 1])) {
            ++index;
            continue;
        }
        break;
    }
    if (index == text.size()) return version;
    // The pre-release tag: an optional separator, then letters and digits in pieces, separated or not.
    std::string_view tag = text.substr(index);
    if (isTagSeparator(tag.front())) tag.remove_prefix(1);
    if (tag.empty() || !(isLetter(tag.front()) || isDigit(tag.front()))) return std::nullopt;
    version.isPreRelease = true;
    std::size_t i = 0;
    while (i < tag.size()) {
        if (isTagSeparator(tag[i])) {
            if (i + 1 >= tag.size() || isTagSeparator(tag[i + 1])) return std::nullopt;
            ++i;
            continue;
        }
        const std::size_t start = i;
        if (isDigit(tag[i])) {
            while (i < tag.size() && isDigit(tag[i])) ++i;
            version.preRelease.push_back({true, withoutLeadingZeros(tag.substr(start, i - start))});
        } else if (isLetter(tag[i])) {
            while (i < tag.size() && isLetter(tag[i])) ++i;
            version.preRelease.push_back({false, tag.substr(start, i - start)});
        } else {
            return std::nullopt;
        }
    }
    return version;
}

std::strong_ordering compareWords(std::string_view lhs, std::string_view rhs) {
    const std::size_t count = std::min(lhs.size(), rhs.size());
    for (std::size_t index = 0; index < count; ++index) {
        if (const auto order = lowered(lhs[index]) <=> lowered(rhs[index]); order != 0) return order;
    }
    return lhs.size() <=> rhs.size();
}

// Two tags piece by piece: numbers as numbers, words without regard to case, a number before a
// word; a tag that is the start of the other orders first.
std::strong_ordering comparePreReleases(const std::vector<TagPiece>& lhs, const std::vector<TagPiece>& rhs) {
    const std::size_t count = std::min(lhs.size(), rhs.size());
    for (std::size_t index = 0; index < count; ++index) {
        const TagPiece& a = lhs[index];
        const TagPiece& b = rhs[index];
        if (a.numeric != b.numeric) return a.numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        const auto order = a.numeric ? compareNumbers(a.text, b.text) : compareWords(a.text, b.text);
        if (order != 0) return order;
    }
    return lhs.size() <=> rhs.size();
}

} // namespace

bool isOrderedVersionText(std::string_view text) { return parse(text).has_value(); }

std::optional<std::strong_ordering> compareVersionTexts(std::string_view lhs, std::string_view rhs) {
    const std::optional<ParsedVersion> left = parse(lhs);
    const std::optional<ParsedVersion> right = parse(rhs);
    if (!left || !right) return std::nullopt;
    const std::size_t count = std::max(left->release.size(), right->release.size());
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view a = index < left->release.size() ? left->release[index] : std::string_view{};
        const std::string_view b = index < right->release.size() ? right->release[index] : std::string_view{};
        if (const auto order = compareNumbers(a, b); order != 0) return order;
    }
    // The same release: a pre-release comes before it.
    if (left->isPreRelease != right->isPreRelease)
        return left->isPreRelease ? std::strong_ordering::less : std::strong_ordering::greater;
    return comparePreReleases(left->preRelease, right->preRelease);
}

bool isRemoteVersionNewer(const std::optional<std::string>& remote, std::string_view current) {
    if (!remote) return false;
    const auto order = compareVersionTexts(*remote, current);
    return order && *order == std::strong_ordering::greater;
}

} // namespace Utility
