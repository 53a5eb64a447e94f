#pragma once

#include "App/Workspace/WorkspaceRandomSource.h"
#include "App/Workspace/WorkspaceRuleOptions.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// The sequence pieces of the names in the creation preview list. Separate from the rename
// pipeline: its random tokens are drawn afresh (the rename tokens are reproducible) from lower-case
// alphabets, and the view model keeps one token per row so the list does not change on every rebuild.
namespace CreationPreviewNaming {

// `width` clamped to 1...12 characters, each drawn uniformly from "0123456789",
// "abcdefghijklmnopqrstuvwxyz" or "0123456789abcdefghijklmnopqrstuvwxyz".
std::string makeRandomToken(std::int64_t width, WorkspaceRandomRule rule,
                            WorkspaceRandomSource& random = SystemWorkspaceRandomSource::shared());

// `date` in the fixed pattern of `format`: Gregorian calendar, locale "en_US_POSIX", ASCII digits,
// in `timeZone` (the host's zone unless given).
std::string formatDate(BatchRenameCore::RuleDate date, BatchRenameCore::WindowsDateFormat format,
                       const BatchRenameCore::RuleTimeZone& timeZone = BatchRenameCore::RuleTimeZone::current());

// The creation pattern for a typed name with one sequence placeholder put back by the position
// rule: the typed placeholders are dropped, then one goes at the start; at the end, which is before
// "." + `extension` when the name ends with it (any letter case), so that the number stays in the
// name, not behind its extension; or (custom) before the character at `customOffset`, clamped to
// 0...number of characters (grapheme clusters). Without `keepsToken` the name comes back bare.
// The token of a name goes where this placeholder stands.
std::string patternPlacingSequence(std::string_view typed, bool keepsToken, WorkspaceSequencePosition position,
                                   std::int64_t customOffset, std::optional<std::string_view> extension);

// The name of a creation pattern for one token: the token in place of the pattern's first
// placeholder, every other placeholder taken out. A pattern without one gives its text unchanged.
std::string nameFromPattern(std::string_view pattern, std::string_view token);

// Bijective base 26 over a-z: 1 "a", 26 "z", 27 "aa", 703 "aaa"; values below 1 give "a".
std::string letterToken(std::int64_t value);

} // namespace CreationPreviewNaming

} // namespace LQBatchRename
