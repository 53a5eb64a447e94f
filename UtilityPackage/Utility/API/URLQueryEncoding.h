#pragma once

#include <string>
#include <string_view>

// The one rule for the characters of a URL query: which may stand unescaped, how a text is
// percent-encoded for a query, and whether a text already is a well-formed encoded query.
namespace Utility {

// Letters, digits, "-" "." "_" "~", the sub-delimiters "!" "$" "'" "(" ")" "*" "," ";" and
// ":" "@" "/" "?". The sub-delimiters "&", "=" and "+" are left out: they separate or change
// the meaning of query entries, so a key or value that holds one carries it escaped.
bool isQueryComponentSafe(unsigned char byte);

// Every byte outside the safe set as "%" and two upper-case hexadecimal digits (a space as "%20",
// never "+"; a multi-byte UTF-8 character as one escape per byte).
std::string percentEncodeQueryComponent(std::string_view text);

// Whether `query` can stand after "?" unchanged: every byte is safe, or one of "&" "=" "+", or
// "%" followed by two hexadecimal digits.
bool isPercentEncodedQuery(std::string_view query);

} // namespace Utility
