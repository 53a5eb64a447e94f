#pragma once

#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeStateReadable.h"
#include "UtilityPackage/Utility/Windows/UtilityHexColor.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// The label before the ad items (a text key; shown as it is when no translation exists).
inline constexpr std::string_view clientAdStripLabel = "[应用推荐]";

// The colour of an ad colour text, or none where the caller's fallback applies: no text, a blank
// one, "transparent" in any case, or anything that does not start with "#" (colour names,
// functional notations). A "#" text is read by the configured-colour rule (utilityColorFromHex).
std::optional<UtilitySRGBColor> clientAdColor(const std::optional<std::string>& text);

// The items the strip shows: the host's list when it has at least one item, else the ad list of
// the runtime state (an empty host list counts as none). Empty: the strip shows nothing.
const std::vector<UtilityClientAdInfo>& clientAdStripItems(const std::optional<std::vector<UtilityClientAdInfo>>& itemsOverride,
                                                           const UtilityRuntimeStateReadable& runtimeState);

// The look of the whole strip, all taken from its first item.
struct UtilityClientAdStripStyle {
    // Font size of the texts, in points (never below 1).
    int fontSize = 12;
    // Text colour; none: the muted text colour.
    std::optional<UtilitySRGBColor> textColor{};
    // Fill of the rounded body; none: clear.
    std::optional<UtilitySRGBColor> bodyColor{};
    // Fill of the strip's whole rectangle behind the body, corners included; none: clear.
    std::optional<UtilitySRGBColor> backgroundColor{};
    // Corner radius of the body, in points (never negative).
    double cornerRadius = 0;
    // The icon's address; none: no icon at all.
    std::optional<std::string> iconURL{};
};

UtilityClientAdStripStyle clientAdStripStyle(const UtilityClientAdInfo& first);

// The address a click on the item opens in the browser; none when the item is inert: its type is
// 1, or its address is empty or not a well-formed address.
std::optional<std::string> clientAdClickURL(const UtilityClientAdInfo& item);

// Whether `text` reads as an address: non-empty, only characters an address may hold unescaped,
// every "%" followed by two hexadecimal digits, at most one "#".
bool isWellFormedAddress(std::string_view text);

} // namespace Utility
