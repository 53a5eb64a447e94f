#pragma once

// Any C library header defines __GLIBC__ on glibc; it must come before the test below.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under a sanitizer the sanitizer's own allocator serves every block and the C library's heap is
// never set up; tuning or trimming it from several threads at once would set it up concurrently,
// which the C library does not allow. The calls below touch the C library's heap only when it is
// the heap in use.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LQ_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LQ_SANITIZER_ALLOCATOR 1
#endif
#if defined(__GLIBC__) && !defined(LQ_SANITIZER_ALLOCATOR)
#define LQ_TUNES_C_LIBRARY_HEAP 1
#endif

namespace LQBatchRename::Infrastructure {

// Gives the heap's free pages back to the system, in every arena (the main heap and each thread's),
// so that memory a long session released no longer counts as resident. It walks every arena while
// holding that arena's lock: call it on a worker, right after a large release, never on the main
// thread.
inline void returnFreedMemoryToSystem() noexcept {
#if defined(LQ_TUNES_C_LIBRARY_HEAP)
    ::malloc_trim(0);
#endif
}

// Fixes the allocator's two thresholds for a long session of large batches. Left to itself, the
// allocator raises the free top a heap keeps to twice the largest block freed so far (up to
// 64 MiB), so after the first long batch each thread's heap holds that much free for the life of
// the process. Fixed, a heap gives a free top over 2 MiB back as soon as a block is freed, and a
// block of 32 MiB or more (the largest the allocator would otherwise heap) gets a mapping of its
// own from the start. The free top matters because returnFreedMemoryToSystem() gives back the free
// pages inside every heap but the top of the threads' heaps: each of those keeps what lies under
// this threshold, and a session that runs its work on many threads has many such heaps. At 1 MiB
// the table's work at 100,000 rows gave pages back and took them again on every pass. Call it
// once, first thing in main(), before any thread starts.
inline void configureAllocatorForLongSessions() noexcept {
#if defined(LQ_TUNES_C_LIBRARY_HEAP)
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
#endif
}

// Turns off the allocator's fast bins, so that a small block freed on a worker is merged into its
// heap as it is freed there, instead of all at once by the next large allocation on whichever
// thread makes it. Small blocks still come from the per-thread caches.
inline void mergeFreedBlocksAtOnce() noexcept {
#if defined(LQ_TUNES_C_LIBRARY_HEAP)
    ::mallopt(M_MXFAST, 0);
#endif
}

} // namespace LQBatchRename::Infrastructure
