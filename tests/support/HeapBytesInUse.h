#pragma once

#include "Infrastructure/Scheduling/FreedMemoryReturning.h"

#include <cstdint>

#if defined(LQ_SANITIZER_ALLOCATOR)
#include <sanitizer/allocator_interface.h>
#endif

namespace LQBatchRename::TestSupport {

// What the allocator serving the test has handed out and not had back, in bytes: the sanitizer's
// own count under a sanitizer, else the program's heap figure.
inline std::uint64_t heapBytesInUse() {
#if defined(LQ_SANITIZER_ALLOCATOR)
    return __sanitizer_get_current_allocated_bytes();
#else
    return Infrastructure::heapBytesInUse();
#endif
}

} // namespace LQBatchRename::TestSupport
