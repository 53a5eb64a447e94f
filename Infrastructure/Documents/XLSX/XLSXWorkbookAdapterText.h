#pragma once

// Text helpers shared by the workbook adapter and the rule-name importer.

#include "Infrastructure/Documents/XLSX/XLSXDecodedWorkbook.h"

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure::WorkbookText {

// Space separators, tab, line feed through carriage return, next line, line and paragraph
// separators: the white-space-and-newline set that trimming removes.
bool isWhitespaceOrNewline(char32_t scalar);

// The text without leading and trailing white space and line breaks. Invalid UTF-8 is never cut
// inside a sequence: trimming stops at the first byte that does not decode.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Decodes the scalar that starts at `offset` and advances it; nothing for an ill-formed sequence
// (overlong forms, surrogates and values above U+10FFFF included), leaving `offset` unchanged.
std::optional<char32_t> decodeScalar(std::string_view text, std::size_t& offset);

// The plain decimal text, the UTC date-time, "true"/"false" of a decoded value; nothing for
// formulas, invalid and blank values and for dates that cannot be written with a four-digit year.
std::optional<std::string> plainValueText(const XLSXDecodedValue& value);

} // namespace LQBatchRename::Infrastructure::WorkbookText
