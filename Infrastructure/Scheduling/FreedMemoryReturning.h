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

// Fixes the allocator's two thresholds for a long session of large batches. Left to itself, the
// allocator raises both once a large block is freed (up to 32 MiB for a block to get a mapping of
// its own, twice that for the free top of a heap to be kept), so after the first long batch every
// block of a few MiB comes from a heap, and each thread's heap keeps that much free for the life
// of the process. Fixed, a block of 4 MiB or more is mapped on its own and unmapped when freed,
// and a heap whose free top grows over 1 MiB gives it back as the block is freed. Call it once,
// first thing in main(), before any thread starts.
inline void configureAllocatorForLongSessions() noexcept {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

} // namespace LQBatchRename::Infrastructure
