#pragma once

// Any C library header defines __GLIBC__ on glibc; it must come before the test below.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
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

// The program and the benchmarks that drive it are linked with jemalloc (lq_link_program_allocator
// in CMakeLists.txt), the tests and the other tools are not, and the libraries below them are
// built once for all of them: which allocator serves the process is known only when it runs.
// jemalloc's control call is declared weak, so that it is null in a process jemalloc does not
// serve; linked with jemalloc, its malloc takes the place of the C library's in the whole process.
#if !defined(LQ_SANITIZER_ALLOCATOR)
extern "C" int mallctl(const char* name, void* oldValue, std::size_t* oldLength, void* newValue,
                       std::size_t newLength) __attribute__((weak));
#endif

namespace LQBatchRename::Infrastructure {

namespace FreedMemoryDetail {

// jemalloc's control call when jemalloc is the process's allocator, else null.
inline auto jemallocControl() noexcept {
#if defined(LQ_SANITIZER_ALLOCATOR)
    return static_cast<int (*)(const char*, void*, std::size_t*, void*, std::size_t)>(nullptr);
#else
    return &::mallctl;
#endif
}

// The C library's heap serves the process: not a sanitizer's, not jemalloc.
inline bool cLibraryHeapServes() noexcept {
#if defined(LQ_TUNES_C_LIBRARY_HEAP)
    return jemallocControl() == nullptr;
#else
    return false;
#endif
}

} // namespace FreedMemoryDetail

// Which allocator serves the process: "jemalloc <version>", "glibc" or "sanitizer".
inline std::string allocatorInUse() {
    if (auto* control = FreedMemoryDetail::jemallocControl()) {
        const char* version = nullptr;
        std::size_t length = sizeof(version);
        if (control("version", &version, &length, nullptr, 0) == 0 && version != nullptr)
            return std::string("jemalloc ") + version;
        return "jemalloc";
    }
    if (FreedMemoryDetail::cLibraryHeapServes()) return "glibc";
    return "sanitizer";
}

// Gives the heap's free pages back to the system, in every arena (the main heap and each thread's),
// so that memory a long session released no longer counts as resident.
// - Under jemalloc it purges every arena's unused dirty pages at once, ahead of its background
//   thread's schedule. jemalloc takes the arena's cache lock only to take each free extent out, and
//   gives the pages back without it, so a thread that allocates meanwhile does not wait for the
//   purge.
// - Under the C library's heap it walks every arena while holding that arena's lock: call it on a
//   worker, right after a large release, never on the main thread.
inline void returnFreedMemoryToSystem() noexcept {
    if (auto* control = FreedMemoryDetail::jemallocControl()) {
        // "arena.<all>.purge": 4096 is jemalloc's MALLCTL_ARENAS_ALL, the index naming every arena.
        control("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#if defined(LQ_TUNES_C_LIBRARY_HEAP)
    ::malloc_trim(0);
#endif
}

// What the allocator has handed out and not had back, in bytes, over all its arenas; 0 under a
// sanitizer. Under jemalloc it is its "stats.allocated" after a fresh reading; under the C library
// it is the small blocks in use (mallinfo2's uordblks), which walks every arena under its lock.
inline std::uint64_t heapBytesInUse() noexcept {
    if (auto* control = FreedMemoryDetail::jemallocControl()) {
        std::uint64_t epoch = 1;
        std::size_t epochLength = sizeof(epoch);
        control("epoch", &epoch, &epochLength, &epoch, epochLength);
        std::size_t allocated = 0;
        std::size_t length = sizeof(allocated);
        if (control("stats.allocated", &allocated, &length, nullptr, 0) != 0) return 0;
        return allocated;
    }
#if defined(LQ_TUNES_C_LIBRARY_HEAP)
    return ::mallinfo2().uordblks;
#else
    return 0;
#endif
}

// Fixes the C library heap's two thresholds for a long session of large batches (jemalloc takes
// its settings from the program, where it is linked, and needs nothing here). Left to itself, the
// C library raises the free top a heap keeps to twice the largest block freed so far (up to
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
    if (!FreedMemoryDetail::cLibraryHeapServes()) return;
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
#endif
}

// Turns off the C library heap's fast bins, so that a small block freed on a worker is merged into
// its heap as it is freed there, instead of all at once by the next large allocation on whichever
// thread makes it. Small blocks still come from the per-thread caches. jemalloc merges freed
// blocks on its own schedule and needs nothing here.
inline void mergeFreedBlocksAtOnce() noexcept {
#if defined(LQ_TUNES_C_LIBRARY_HEAP)
    if (!FreedMemoryDetail::cLibraryHeapServes()) return;
    ::mallopt(M_MXFAST, 0);
#endif
}

} // namespace LQBatchRename::Infrastructure
