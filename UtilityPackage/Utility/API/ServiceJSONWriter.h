#pragma once

#include "Packages/Support/JSONValue.h"

#include <string>

namespace Utility {

// How the JSON of service request bodies and signatures is written. Object members are always in
// ascending order of their names (byte order of the UTF-8 text) and nothing is indented.
struct JSONWritingOptions {
    // Leave "/" inside strings as it is; by default every "/" is written "\/".
    bool withoutEscapingSlashes = false;

    friend bool operator==(const JSONWritingOptions&, const JSONWritingOptions&) = default;
};

// Compact UTF-8 JSON: '"', '\\' and controls escaped (\b \f \n \r \t, else \u00xx), other
// characters written as they are, "/" as the options say; integers as plain decimals, other
// numbers in the shortest text that reads back to the same value. A non-finite number or text
// that is not UTF-8 throws BatchRenameCore::EncodingError.
std::string writeServiceJSON(const BatchRenameCore::JSONValue& value, const JSONWritingOptions& options = {});

} // namespace Utility
