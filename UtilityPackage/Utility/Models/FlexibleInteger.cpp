#include "UtilityPackage/Utility/Models/FlexibleInteger.h"

#include "Packages/Support/TextTrimming.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace Utility {

using BatchRenameCore::JSONValue;

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign so that the lowest value, whose magnitude has no positive form, fits.
    const std::string_view signedDigits = negative ? text : digits;
    std::int64_t value = 0;
    const auto result = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (result.ec != std::errc{} || result.ptr != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> flexibleIntegerValue(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::integer: return value.asInteger();
    case JSONValue::Kind::number: {
        const double integral = std::trunc(value.asNumber());
        // [-2^63, 2^63) holds exactly the doubles that convert; the bounds are exact as doubles.
        if (!std::isfinite(integral) || integral < -9223372036854775808.0 || integral >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(integral);
    }
    case JSONValue::Kind::string: {
        const std::string_view trimmed = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(value.asString());
        if (trimmed.empty()) return std::nullopt;
        return parseDecimalInteger(trimmed);
    }
    case JSONValue::Kind::boolean: return value.asBoolean() ? 1 : 0;
    case JSONValue::Kind::null:
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> decodeFlexibleIntegerIfPresent(const BatchRenameCore::JSONObject& object,
                                                           std::string_view key) {
    const auto member = object.find(key);
    if (member == object.end()) return std::nullopt;
    return flexibleIntegerValue(member->second);
}

std::optional<std::int64_t> decodeFlexibleIntegerIfPresent(const BatchRenameCore::JSONObjectReader& reader,
                                                           std::string_view key) {
    return decodeFlexibleIntegerIfPresent(reader.object(), key);
}

} // namespace Utility
