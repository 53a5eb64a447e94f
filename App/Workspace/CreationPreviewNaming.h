#pragma once

#include "App/Workspace/WorkspaceRandomSource.h"
#include "App/Workspace/WorkspaceRuleOptions.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstdint>
#include <string>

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

// Bijective base 26 over a-z: 1 "a", 26 "z", 27 "aa", 703 "aaa"; values below 1 give "a".
std::string letterToken(std::int64_t value);

} // namespace CreationPreviewNaming

} // namespace LQBatchRename
