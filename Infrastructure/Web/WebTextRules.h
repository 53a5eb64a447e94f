#pragma once

#include <string>
#include <string_view>

// Text rules shared by the web policies (module-internal).
namespace LQBatchRename::WebTextRules {

// Full Unicode lower-casing (root locale); ASCII text takes a byte-wise path.
std::string lowercased(std::string_view text);

// True when the first or last scalar is white space or a line break (general category Z, the
// controls U+0009...U+000D, or U+0085).
bool hasSurroundingWhitespace(std::string_view text);

// Lower-cased, then every scalar that is not a letter, mark or digit removed.
std::string fieldNormalForm(std::string_view name);

} // namespace LQBatchRename::WebTextRules
