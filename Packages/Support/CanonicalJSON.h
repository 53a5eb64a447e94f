#pragma once

#include "Packages/Support/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// The canonical form every digest depends on:
// - UTF-8, no insignificant whitespace;
// - object members in ascending code-point (UTF-8 byte) order of their names, at every depth;
// - "/" unescaped; '"', '\\' and controls below U+0020 escaped (\b \f \n \r \t, else \u00xx);
// - integers as plain decimals; a whole double inside the int64 range as an integer, so that
//   "34.0" and "-0.0" never survive a round trip; other doubles in the shortest text that reads
//   back to the same value (fixed notation for exponents -4..15, else d.ddde±XX);
// - non-finite numbers and invalid UTF-8 are refused with EncodingError.
std::string encodeCanonicalJSON(const JSONValue& value);
void appendCanonicalJSON(std::string& out, const JSONValue& value);

struct JSONReadLimits {
    std::size_t maxBytes = 256u * 1024u * 1024u;
    std::size_t maxDepth = 128;
    // The memory the values read may hold at once (strings, array slots by capacity, object
    // members with their tree nodes, while arrays grow): this many times the input's length, and
    // never less than minimumDecodedBytes. A document whose values would take more is refused, so
    // a reader's peak stays within a few times what it was given.
    std::size_t decodedBytesPerInputByte = 8;
    std::size_t minimumDecodedBytes = 32u * 1024u * 1024u;
    // The most elements any one array may hold. A reader whose records list items sets it, so a
    // record of more items than it will take is refused at the first element past the count,
    // before the rest is read.
    std::size_t maxArrayElements = SIZE_MAX;
};

// Parses one JSON document into a JSONValue. Whole numbers within the int64 range become
// integers (7, 34.0, 1e3), other numbers doubles. Duplicate member names, invalid UTF-8, a raw
// NUL byte anywhere, numbers out of the double range, nesting beyond the limit, oversized input,
// arrays longer than the limit and values past the memory limit are refused with DecodingError. Every reader of stored JSON goes through here.
JSONValue parseJSON(std::string_view bytes, const JSONReadLimits& limits = {});

} // namespace BatchRenameCore
