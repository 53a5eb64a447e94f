#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// Version texts compare by their numeric parts, one by one: the parts are the runs of ASCII
// digits ("1.10.0" has 1, 10, 0; any other character separates parts), each compared as a whole
// number (leading zeros ignored, any length), a missing trailing part counting as 0. So 1.10.0
// is newer than 1.9.3, 2.1.0 newer than 2.0.10, and 1.0 equals 1.0.0. A text without any digit
// before its first "-" has no version: comparing it gives no order.
// What follows the first "-" is a pre-release tag: a pre-release orders before its release
// ("1.2.0-rc1" before "1.2.0", after "1.1.9"), and two pre-releases of one release compare their
// tags in natural order (digit runs as whole numbers, letters without regard to case:
// "rc2" before "rc10", "alpha" before "beta", "beta" before "beta.2").
std::optional<std::strong_ordering> compareVersionTexts(std::string_view lhs, std::string_view rhs);

// Whether `remote` names a strictly newer version than `current`; false when either has no
// version (absent, or no digits).
bool isRemoteVersionNewer(const std::optional<std::string>& remote, std::string_view current);

} // namespace Utility
