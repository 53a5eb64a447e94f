#pragma once

#include <cstddef>

namespace LQBatchRename {

// The table of a long list's index (items or rows by identifier) is made in a turn of its own and
// written through once made. It holds four entries a bucket: a table of a bucket an entry would be
// four times as large, on pages the system hands out fresh, all written in that one turn (about
// 0.8 MB at 100,000 rows); a lookup walks a few more entries.
inline constexpr float kLongListIndexLoad = 4.0F;

// Makes `index`'s table for `count` entries.
template <class Index>
void makeLongListIndexTable(Index& index, std::size_t count) {
    index.max_load_factor(kLongListIndexLoad);
    index.reserve(count);
}

// Whether `index`'s table is not made for `count` entries yet.
template <class Index>
bool longListIndexTableMissing(const Index& index, std::size_t count) {
    return static_cast<double>(index.bucket_count()) * static_cast<double>(index.max_load_factor()) <
           static_cast<double>(count);
}

} // namespace LQBatchRename
