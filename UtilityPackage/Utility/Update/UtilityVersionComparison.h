#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The one order of version texts, used by the update offer, the engine, the installer and the
// start. A version text is, after trimming white space: an optional "v", a release of numbers
// separated by "." ("1.10.0"), then optionally a pre-release tag and optionally build metadata.
//  - Release numbers compare one by one as whole numbers (leading zeros ignored, any length), a
//    missing trailing number counting as 0: 1.10.0 is newer than 1.9.3, 1.0 equals 1.0.0.
//  - A pre-release tag follows the release directly ("1.2.0rc1") or after one of "-", "~", ".", "_"
//    or a space ("1.2.0-rc1", "1.2.0~rc1", "1.2.0.rc1", "1.2.0 beta 1"); it is made of letters and
//    digits, separated or not by those characters. A pre-release orders before its release and
//    after any earlier release. Two tags compare piece by piece: runs of digits as numbers, runs of
//    letters without regard to case, a number before a word, and a tag that begins the other first
//    ("rc2" before "rc10", "alpha" before "beta", "beta" before "beta.2"; "rc1" equals "RC-1").
//  - Build metadata after "+" (letters, digits, ".", "-", "_") takes no part: "1.2.0+build5" is
//    neither newer nor older than "1.2.0".
// Any other text has no version and orders with nothing ("beta", "2.0 (build 7)", "1.2.0-").
std::optional<std::strong_ordering> compareVersionTexts(std::string_view lhs, std::string_view rhs);

// Whether the text is a version text of the order above.
bool isOrderedVersionText(std::string_view text);

// Whether `remote` names a strictly newer version than `current`; false when either has no
// version (absent, or no digits).
bool isRemoteVersionNewer(const std::optional<std::string>& remote, std::string_view current);

} // namespace Utility
