#pragma once

// The text rules of the office document parts: what XML 1.0 allows in a document, and the
// escaping of element text and attribute values.

#include <string>
#include <string_view>

namespace LQBatchRename::XMLTextV1 {

// Keeps exactly the scalars XML 1.0 allows (U+0009, U+000A, U+000D, U+0020-U+D7FF,
// U+E000-U+FFFD, U+10000-U+10FFFF) and drops every other one. A byte sequence that is not
// UTF-8 becomes U+FFFD, so the result is always well-formed UTF-8.
std::string sanitized(std::string_view text);

// Appends `text` sanitized, then escaped for element text: "&" "&amp;", "<" "&lt;",
// ">" "&gt;"; quotes stay. Tabs, line feeds and carriage returns are kept as they are.
void appendEscapedText(std::string& out, std::string_view text);
std::string escapedText(std::string_view text);

// As appendEscapedText, for the text of a workbook's cell: a carriage return becomes "_x000D_"
// and a text of the shape "_xHHHH_" has its underscore written "_x005F_", so that a workbook
// reader gives back exactly `text`.
void appendEscapedCellText(std::string& out, std::string_view text);
// As appendEscapedText, for the text of a word-processing document: a carriage return becomes the
// character reference "&#13;", which an XML reader gives back as a carriage return.
void appendEscapedDocumentText(std::string& out, std::string_view text);

// Sanitized and escaped for an attribute value between double quotes: the element-text
// replacements, then '"' "&quot;" and "'" "&apos;".
std::string escapedAttribute(std::string_view text);

} // namespace LQBatchRename::XMLTextV1
