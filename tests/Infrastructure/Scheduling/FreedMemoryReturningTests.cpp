#include "Infrastructure/Scheduling/FreedMemoryReturning.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace LQBatchRename::Infrastructure {
namespace {

// The program returns freed memory from several workers at once, and the first of those calls may
// be the process's first: that must hold under every allocator the program is built with (the
// sanitizers' own allocator leaves the C library's heap untouched until such a call).
TEST(FreedMemoryReturning, ManyWorkersMayReturnMemoryAtOnceFromTheFirstCall) {
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&] {
            while (!go.load()) {
            }
            returnFreedMemoryToSystem();
        });
    }
    go = true;
    for (auto& worker : workers) worker.join();
    std::vector<char> block(8 << 20, 'x');
    block.clear();
    block.shrink_to_fit();
    returnFreedMemoryToSystem();
    SUCCEED();
}

} // namespace
} // namespace LQBatchRename::Infrastructure
