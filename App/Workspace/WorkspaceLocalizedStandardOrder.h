#pragma once

#include <string>
#include <string_view>

namespace LQBatchRename::WorkspaceLocalizedStandardOrder {

// The order in which the workbench lists names and paths, as a file manager shows them: letter
// case and character width do not decide, runs of digits compare by their numeric value ("a9"
// before "a10"), and letters follow the collation of the host's locale. Texts are UTF-8; text
// that is not is compared with its invalid bytes replaced.

// Negative when `a` goes first, positive when `b` does, zero when neither does.
int compare(std::string_view a, std::string_view b);

// A key whose plain byte order (std::string's operator<) is the order of compare(): made once
// per text, it lets a long list be sorted without collating a pair of texts per comparison.
std::string sortKey(std::string_view text);

} // namespace LQBatchRename::WorkspaceLocalizedStandardOrder
