#pragma once

#include <cstddef>

namespace LQBatchRename {

// How many executed batches of one feature can be undone, newest first. The workbench remembers
// the rows of no more batches than this, and the operation runtime keeps the plans and results of
// no more executed batches per feature: what lies beyond is released, and its undo is refused.
inline constexpr std::size_t kWorkspaceUndoDepth = 3;

} // namespace LQBatchRename
