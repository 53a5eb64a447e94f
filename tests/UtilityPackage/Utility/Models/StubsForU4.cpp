// Temporary definitions of the flexible text rule that the models' tests link against while the
// answer envelope is built beside them; this file goes away when the modules meet.

#include "UtilityPackage/Utility/Models/FlexibleString.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace Utility {



using BatchRenameCore::JSONValue;

namespace {

// The shortest text that reads back to the same double ("2.5", "1e+20").
std::string shortestText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc{}) return {};
    return std::string(buffer, result.ptr);
}

std::string numberText(double value) {
    // [-2^63, 2^63) holds exactly the doubles that convert to a signed 64-bit integer; the
    // bounds are powers of two, so comparing against them as doubles is exact.
    constexpr double lowest = -9223372036854775808.0;
    constexpr double pastHighest = 9223372036854775808.0;
    if (std::isfinite(value) && std::trunc(value) == value && value >= lowest && value < pastHighest)
        return std::to_string(static_cast<std::int64_t>(value));
    // A fraction, or a whole number beyond the 64-bit range: the double's own shortest text.
    return shortestText(value);
}

} // namespace

std::optional<std::string> flexibleStringValue(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::string: return value.asString();
    case JSONValue::Kind::integer: return std::to_string(value.asInteger());
    case JSONValue::Kind::number: return numberText(value.asNumber());
    case JSONValue::Kind::boolean: return std::string(value.asBoolean() ? "1" : "0");
    case JSONValue::Kind::null:
    case JSONValue::Kind::array:
    case JSONValue::Kind::object: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> decodeFlexibleStringIfPresent(const BatchRenameCore::JSONObject& object,
                                                         std::string_view key) {
    const auto member = object.find(key);
    if (member == object.end()) return std::nullopt;
    return flexibleStringValue(member->second);
}

std::optional<std::string> decodeFlexibleStringIfPresent(const BatchRenameCore::JSONObjectReader& reader,
                                                         std::string_view key) {
    return decodeFlexibleStringIfPresent(reader.object(), key);
}

FlexibleStringDictionary FlexibleStringDictionary::fromJSON(const JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    FlexibleStringDictionary dictionary;
    for (const auto& [name, member] : reader.object()) {
        const DynamicCodingKey key(name);
        if (std::optional<std::string> text = flexibleStringValue(member))
            dictionary.values.insert_or_assign(key.stringValue, std::move(*text));
    }
    return dictionary;
}

std::optional<std::string> FlexibleStringDictionary::value(std::string_view key) const {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

} // namespace Utility
