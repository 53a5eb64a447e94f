/*
 * Replaces the global allocation operators with versions over malloc and aligned_alloc that can be
 * told to refuse large requests. A LargeAllocationsFail object sets one process-wide threshold,
 * which both allocation helpers check before asking for memory, and its destructor lifts it again.
 * Refusals are counted for as long as the process runs, so a test has to compare the count before
 * and after.
 */
#include "tests/Infrastructure/Operation/AllocationFailureInjection.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// The largest possible value means disarmed: no real request reaches it.
std::atomic<std::size_t> g_failFrom{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> g_refused{0};

void* allocate(std::size_t size) {
    // The threshold itself is refused: armed with 4096, a request of 4095 bytes passes and one of
    // 4096 throws.
    if (size >= g_failFrom.load(std::memory_order_relaxed)) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // malloc may return null for 0 bytes, while operator new must return a usable pointer, so an
    // empty request takes one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto align = static_cast<std::size_t>(alignment);
    // Compares the size asked for, not the rounded one, so a threshold means the same for both
    // helpers.
    if (size >= g_failFrom.load(std::memory_order_relaxed)) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // aligned_alloc wants a size that is a multiple of the alignment: 40 bytes at 32 become 71 /
    // 32 * 32 = 64. An empty request takes one full alignment unit.
    const std::size_t rounded = (size == 0 ? align : (size + align - 1) / align * align);
    if (void* memory = std::aligned_alloc(align, rounded)) return memory;
    throw std::bad_alloc();
}

} // namespace

namespace LQBatchRename::Infrastructure::Testing {

LargeAllocationsFail::LargeAllocationsFail(std::size_t bytes) { g_failFrom.store(bytes); }
// Disarms completely instead of restoring an earlier threshold, so two objects must not overlap in
// lifetime.
LargeAllocationsFail::~LargeAllocationsFail() { g_failFrom.store(std::numeric_limits<std::size_t>::max()); }
std::size_t LargeAllocationsFail::refused() { return g_refused.load(); }

} // namespace LQBatchRename::Infrastructure::Testing

// Every form, so that no allocation of this executable pairs one allocator with another's release.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms must report failure as null; an exception leaving a noexcept function would
// end the process. A refusal is still counted, since allocate does that before throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
// free also releases memory from aligned_alloc, so the aligned and sized forms can ignore their
// extra arguments.
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
