#pragma once

#include <cstddef>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// `text` without the white space and line breaks (Unicode White_Space: tab, line feed, vertical
// tab, form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000) at both ends. Bytes that are not well-formed UTF-8 are kept as text.
std::string_view trimmedWhiteSpaceAndLineBreaks(std::string_view text);

// `text` without horizontal white space (tab and the space separators: space, U+00A0, U+1680,
// U+2000..U+200A, U+202F, U+205F, U+3000) at both ends.
std::string_view trimmedHorizontalWhiteSpace(std::string_view text);

// The length in bytes of the line break that starts `text` (line feed, vertical tab, form feed,
// carriage return, carriage return + line feed, U+0085, U+2028, U+2029), or 0.
std::size_t lineBreakLength(std::string_view text);

} // namespace LQBatchRename::Infrastructure
