#pragma once

#include <string_view>

namespace LQBatchRename::WorkspaceText {

// `text` without white space and line breaks at both ends (Unicode White_Space: blanks, tabs,
// line feeds to carriage returns, next line, line and paragraph separators, the ideographic
// space). Bytes that are not UTF-8 stop the trimming, so nothing is cut inside a sequence.
std::string_view trimmed(std::string_view text);

} // namespace LQBatchRename::WorkspaceText
