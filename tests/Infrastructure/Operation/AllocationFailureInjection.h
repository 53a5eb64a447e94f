#pragma once

// Memory exhaustion on demand, for tests of what a component does when one allocation fails.
// The test executable replaces the global operator new and delete (AllocationFailureInjection.cpp):
// they allocate with malloc and free as usual until a test arms the injection. A sanitizer's
// allocator aborts instead of throwing std::bad_alloc, so a memory limit cannot show this.

#include <cstddef>

namespace LQBatchRename::Infrastructure::Testing {

// While alive, every operator new of `bytes` or more, in any thread, throws std::bad_alloc.
class LargeAllocationsFail {
public:
    explicit LargeAllocationsFail(std::size_t bytes);
    ~LargeAllocationsFail();
    LargeAllocationsFail(const LargeAllocationsFail&) = delete;
    LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;

    // How many allocations were refused so far.
    static std::size_t refused();
};

} // namespace LQBatchRename::Infrastructure::Testing
