/*
 * Turns the ad data of the service into what a strip can show and open. The item list is chosen
 * first, its first item then gives the style of the whole strip, and each item is asked separately
 * for its click address. Values that can't be used become absent or are clamped, so callers apply
 * their own fallbacks instead of handling errors.
 */
#include "UtilityPackage/Utility/Shell/UtilityClientAdStripModel.h"

#include "Packages/Support/TextTrimming.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace Utility {
namespace {

constexpr std::int64_t inertItemType = 1;
// Beyond this a font or corner radius from the service is taken as this.
constexpr std::int64_t largestStripMeasure = 200;

// The cast matters: passing a negative char to the character functions is undefined behaviour.
bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// "%" is missing from the list on purpose, because isWellFormedAddress() checks it together with
// its two digits.
bool isAddressCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte)) return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=";
    return allowed.find(c) != std::string_view::npos;
}

std::string lowerCased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

} // namespace

std::optional<UtilitySRGBColor> clientAdColor(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*text);
    if (trimmed.empty() || lowerCased(trimmed) == "transparent" || trimmed.front() != '#') return std::nullopt;
    return utilityColorFromHex(trimmed);
}

// Returns a reference, not a copy, so an override passed in must outlive the use of the result; a
// temporary would leave it dangling.
const std::vector<UtilityClientAdInfo>& clientAdStripItems(const std::optional<std::vector<UtilityClientAdInfo>>& itemsOverride,
                                                           const UtilityRuntimeStateReadable& runtimeState) {
    if (itemsOverride && !itemsOverride->empty()) return *itemsOverride;
    return runtimeState.clientAdInfo();
}

UtilityClientAdStripStyle clientAdStripStyle(const UtilityClientAdInfo& first) {
    UtilityClientAdStripStyle style;
    // Clamped as a 64-bit value before narrowing, so a huge size cannot overflow int: 0 becomes 1
    // and 500 becomes 200.
    style.fontSize = static_cast<int>(std::clamp<std::int64_t>(first.fontSize, 1, largestStripMeasure));
    style.textColor = clientAdColor(first.fontColor);
    style.bodyColor = clientAdColor(first.gradientColor);
    style.backgroundColor = clientAdColor(first.backgroundColor);
    style.cornerRadius = static_cast<double>(std::clamp<std::int64_t>(first.fillet, 0, largestStripMeasure));
    // An address that is not well formed leaves the icon absent, and the rest of the style is
    // unaffected.
    if (!first.trumpet.empty() && isWellFormedAddress(first.trumpet)) style.iconURL = first.trumpet;
    return style;
}

std::optional<std::string> clientAdClickURL(const UtilityClientAdInfo& item) {
    // The type is decisive: such an item stays inert even when its address is well formed.
    if (item.type == inertItemType) return std::nullopt;
    if (!isWellFormedAddress(item.url)) return std::nullopt;
    return item.url;
}

// Judges characters only, not structure, so a text without a scheme such as "a/b" passes too.
bool isWellFormedAddress(std::string_view text) {
    if (text.empty()) return false;
    bool sawFragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // The length is tested first so that neither digit is read past the end: in "a%2" the
            // index is 1, and 1 + 2 reaches the size 3, so it is refused.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            // Skips the two digits; the loop's own step then moves past the last of them.
            i += 2;
            continue;
        }
        if (c == '#') {
            if (sawFragment) return false;
            sawFragment = true;
            continue;
        }
        if (!isAddressCharacter(c)) return false;
    }
    return true;
}

} // namespace Utility
