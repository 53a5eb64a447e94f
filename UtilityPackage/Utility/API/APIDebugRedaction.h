#pragma once

#include <string>
#include <string_view>

// What the API client may write about a request or an answer in a debug line. Machine
// identifiers, user tokens and signatures travel in the queries of the GET requests and in the
// form and JSON bodies; the signing keys never travel but must never be written either. So a
// debug line carries an address as scheme, host, port and path only (no query, no fragment),
// and a body with the value of every "token" and "sign" member replaced.
namespace Utility::APIDebugRedaction {

// The text written in place of a hidden value.
inline constexpr std::string_view kRedacted = "<redacted>";

// The names of the members whose values are hidden in a logged body.
bool isSensitiveName(std::string_view name);

// scheme "://" host [":" port] path of an absolute address: no user information, query or
// fragment. An empty text gives "(missing URL)"; a text that does not read as an absolute URL
// gives "(unreadable URL)", never the text itself.
std::string addressText(std::string_view url);

// A body for a debug line. Bytes that are not UTF-8: "<" byte count " bytes>". A JSON document:
// unchanged, unless a member with a sensitive name occurs at any depth, in which case the
// document is written again (compact, members sorted) with each such value replaced by
// kRedacted. Any other text is read as "&"-separated key=value pieces and the value of every
// piece whose key (percent-decoded) is sensitive is replaced by kRedacted; other pieces stay.
std::string bodyText(std::string_view body);

} // namespace Utility::APIDebugRedaction
