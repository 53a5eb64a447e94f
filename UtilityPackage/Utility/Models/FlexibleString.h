#pragma once

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/JSONValue.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The key with which a whole JSON object is walked when its member names are not fixed: made
// from a text it keeps the text and no integer; made from an integer its text is the decimal form.
using DynamicCodingKey = BatchRenameCore::AnyCodingKey;

// The service writes the same field as a string, a number or a boolean depending on the route.
// The flexible text rule reads any of them as text and never fails:
// - a string: its text unchanged;
// - an integer: its decimal text (200 -> "200", -7 -> "-7");
// - a number: without a fractional part and within the signed 64-bit range, the decimal text of
//   that integer (200.0 -> "200"); otherwise the shortest text that reads back to the same double
//   (2.5 -> "2.5", 1e20 -> "1e+20");
// - a boolean: "1" for true, "0" for false;
// - null, an object or an array: absent.
std::optional<std::string> flexibleStringValue(const BatchRenameCore::JSONValue& value);

// The flexible text rule for the member `key` of an object: absent when there is no such member.
std::optional<std::string> decodeFlexibleStringIfPresent(const BatchRenameCore::JSONObject& object,
                                                         std::string_view key);
std::optional<std::string> decodeFlexibleStringIfPresent(const BatchRenameCore::JSONObjectReader& reader,
                                                         std::string_view key);

// A flat JSON object whose members are all read as text by the flexible text rule; members that
// give no text (null, objects, arrays) are left out.
struct FlexibleStringDictionary {
    std::map<std::string, std::string, std::less<>> values;

    // Throws BatchRenameCore::DecodingError (typeMismatch) when the body is not a JSON object.
    static FlexibleStringDictionary fromJSON(const BatchRenameCore::JSONValue& json);

    // The text under `key`, when present.
    std::optional<std::string> value(std::string_view key) const;

    friend bool operator==(const FlexibleStringDictionary&, const FlexibleStringDictionary&) = default;
};

} // namespace Utility
