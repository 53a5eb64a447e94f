#pragma once

#include <string>
#include <vector>

namespace BatchRenameCore::Testing {

// A stored JSON document with a raw NUL byte placed where a reader that stops at the NUL would
// still find a whole document (or a damaged one).
struct NULPlacement {
    const char* name;
    std::string bytes;
};

// `document` must hold a string value written as "name":"text".
inline std::vector<NULPlacement> withNULBytes(const std::string& document) {
    std::string insideString = document;
    const std::size_t value = insideString.find("\":\"");
    if (value != std::string::npos) insideString.insert(value + 3, 1, '\0');
    return {
        {"InTheMiddle", document + '\0' + R"({"b":2})"},
        {"AtTheEnd", document + '\0'},
        {"InsideAString", insideString},
    };
}

} // namespace BatchRenameCore::Testing
