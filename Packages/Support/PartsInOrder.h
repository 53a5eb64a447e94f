#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// Writes the text of `count` parts, block by block, and hands each block's text to `take` in part
// order: `write(first, last, out)` appends the text of parts [first, last) to an empty `out`, and
// `take` gets the blocks [0, partsPerBlock), [partsPerBlock, 2 * partsPerBlock), ... one after
// the other, so that what `take` is handed, joined, is what writing every part in turn would
// give. A long text's blocks are written on several threads at once (`write` must be safe to call
// so) while the calling thread takes them in order; only a few blocks wait at a time. When a
// write throws, the blocks before it are taken and its error is rethrown; a `take` that throws
// ends the writing. A short text, or one for which no thread can be started, is written on the
// calling thread.
void writePartsInOrder(std::size_t count, std::size_t partsPerBlock,
                       const std::function<void(std::size_t first, std::size_t last, std::string& out)>& write,
                       const std::function<void(std::string_view text)>& take);

} // namespace BatchRenameCore
