#pragma once

// Waits on a test's own thread for work done on other threads.

#include <chrono>
#include <thread>

namespace LQBatchRename::Testing {

// Waits (without a deadline the test would hang on) until `ready` holds; false if it never did.
template <class Ready>
bool waitFor(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace LQBatchRename::Testing
