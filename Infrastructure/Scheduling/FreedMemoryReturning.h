#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LQBatchRename::Infrastructure {

// Gives the heap's free pages back to the system, in every arena (the main heap and each thread's),
// so that memory a long session released no longer counts as resident. It walks every arena while
// holding that arena's lock: call it on a worker, right after a large release, never on the main
// thread.
inline void returnFreedMemoryToSystem() noexcept {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace LQBatchRename::Infrastructure
