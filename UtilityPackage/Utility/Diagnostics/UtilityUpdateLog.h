#pragma once

#include <string>
#include <string_view>

// The update area's lines in the diagnostic log (the program's log sink, category "update"). The
// shell's debug logger writes nothing; what goes wrong while checking, downloading, verifying or
// installing an update is written here with its cause, so a failure the user saw can be traced.
// Every line passes through `redacted` first: addresses keep only their scheme and host, and long
// runs of token-like characters (access tokens, signatures, keys, digests) are replaced.
namespace Utility::UtilityUpdateLog {

inline constexpr std::string_view category = "update";
// Runs of letters, digits and "+/=_-%" at least this long, with a digit among them, are replaced by
// "[redacted]" (words joined by hyphens stay).
inline constexpr std::size_t redactedRunLength = 24;

// "<topic>: <cause>" at error level.
void failure(std::string_view topic, std::string_view cause);
// "<topic>: <message>" at notice level: a step worth keeping that is not a failure.
void notice(std::string_view topic, std::string_view message);

// `text` without secrets: "scheme://host/…" for every address (user information, path, query and
// fragment dropped), "[redacted]" for every long token-like run that holds a digit.
std::string redacted(std::string_view text);

} // namespace Utility::UtilityUpdateLog
