#pragma once

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Utility {

// A decimal integer: an optional single "+" or "-" and one or more ASCII digits, nothing else,
// within the signed 64-bit range. Anything else (a lone sign, a decimal point, inner or outer
// spaces, letters, overflow) gives nothing.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// The service writes the same number as an integer, a fractional number, a string or a boolean
// depending on the route. The flexible integer rule reads any of them and never fails:
// - an integer: itself;
// - a number: its integral part, toward zero (2.9 -> 2, -2.9 -> -2); nothing when that lies
//   outside the signed 64-bit range or the number is not finite;
// - a string: trimmed of white space and line breaks, then parseDecimalInteger ("14" and " 14 "
//   -> 14; "", "14px", "1.5" -> nothing);
// - a boolean: 1 for true, 0 for false;
// - null, an object or an array: nothing.
std::optional<std::int64_t> flexibleIntegerValue(const BatchRenameCore::JSONValue& value);

// The flexible integer rule for the member `key` of an object: absent when there is no such member.
std::optional<std::int64_t> decodeFlexibleIntegerIfPresent(const BatchRenameCore::JSONObject& object,
                                                           std::string_view key);
std::optional<std::int64_t> decodeFlexibleIntegerIfPresent(const BatchRenameCore::JSONObjectReader& reader,
                                                           std::string_view key);

} // namespace Utility
