#pragma once

#include <cstddef>

namespace LQBatchRename {

// How many executed batches of one feature can be undone, newest first. The workbench remembers
// the rows of no more batches than this, and the operation runtime keeps the plans and results of
// no more executed batches per feature: what lies beyond is released, and its undo is refused.
inline constexpr std::size_t kWorkspaceUndoDepth = 3;

// A batch of at least this many items keeps what its undo reads on disk (in the cold store) from the
// moment it has run, the newest batch too, and reads it back, off the main thread, when it is
// undone: at 100,000 items that is about 35 MB (the operation runtime's plan, report and prepared
// items, and the workbench's rows) the process would otherwise hold for as long as the batch can be
// undone. Smaller batches keep the newest one's in memory; older ones go to disk whatever their size.
inline constexpr std::size_t kUndoKeptOnDiskFromItems = 5'000;

} // namespace LQBatchRename
