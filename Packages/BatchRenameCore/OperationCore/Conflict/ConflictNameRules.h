#pragma once

#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The naming rules of the conflict resolver: where a collision suffix goes, how a name is cut to a
// volume's limit, and what a staging name is made of. "Character" means an extended grapheme
// cluster; lengths are UTF-16 code units, as volumes count them.
namespace BatchRenameCore::ConflictNameRules {

struct NameParts {
    std::string stem;
    std::string extension; // with its leading full stop, or empty
};

// A directory is never split. A file splits at its last full stop unless that is its first or
// last character: "report.final.txt" -> "report.final" + ".txt"; ".profile", "notes." and
// "README" stay whole.
NameParts nameParts(std::string_view name, ConflictItemKind kind);

// The longest prefix of whole characters whose UTF-16 length stays within the maximum; a
// maximum of 0 or less gives the empty string.
std::string prefix(std::string_view text, std::int64_t maximumUTF16Length);

// The token part of staging names: lower-cased (full Unicode mapping), reduced to the characters
// that are a single ASCII letter, digit or "-", cut to 32; "plan" when nothing is left.
std::string safeStagingToken(std::string_view token);

// Candidate n: the stem cut to fit, then "(n)" and the extension, with no space before "(".
// Nothing when the tail "(n)" + extension alone is longer than the limit.
std::optional<std::string> suffixedCandidate(const NameParts& parts, std::int64_t n, std::int64_t maximumUTF16Length);

} // namespace BatchRenameCore::ConflictNameRules
