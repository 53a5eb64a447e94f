#pragma once

#include <string_view>

namespace LQBatchRename::WorkspaceText {

// The text without leading and trailing white space and line breaks (every scalar with the Unicode
// White_Space property: blanks, tabs, line and paragraph separators, the ideographic space).
// Bytes that are not valid UTF-8 count as text, never as white space.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);

} // namespace LQBatchRename::WorkspaceText
