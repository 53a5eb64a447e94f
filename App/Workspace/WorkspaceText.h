#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace LQBatchRename::WorkspaceText {

// The text without leading and trailing white space and line breaks (every scalar with the Unicode
// White_Space property: blanks, tabs, line and paragraph separators, the ideographic space).
// Bytes that are not valid UTF-8 count as text, never as white space.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

// The byte offset of the boundary before the `index`-th character (extended grapheme cluster) of
// `text`, `index` taken as 0 at least and the text's length at most.
std::size_t characterByteOffset(std::string_view text, std::int64_t index);

} // namespace LQBatchRename::WorkspaceText
