#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace LQBatchRename {

// An item a finished batch or undo moved on disk, and the row that follows it: the grants follow
// from `from` to `to`; a listed row (at `listedIndex`, showing `to`) has its dates read again at `to`.
struct WorkspaceCommittedMove {
    std::string from;
    std::string to;
    std::optional<std::size_t> listedIndex;
};

} // namespace LQBatchRename
