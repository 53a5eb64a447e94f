#pragma once

#include "Infrastructure/Scheduling/MainExecutor.h"

#include <exception>
#include <functional>

namespace Utility {

// Turns one update cycle into one operation with a completion. Main thread only; the one stored
// completion is the only guard against overlapping cycles.
class BriscoUpdateCycleWaiter {
public:
    // The end of the awaited cycle, on the main executor: null when it ended normally.
    using Completion = std::function<void(std::exception_ptr)>;

    // The executor must outlive every completion this waiter posts.
    explicit BriscoUpdateCycleWaiter(LQBatchRename::MainExecutor& mainExecutor);
    BriscoUpdateCycleWaiter(const BriscoUpdateCycleWaiter&) = delete;
    BriscoUpdateCycleWaiter& operator=(const BriscoUpdateCycleWaiter&) = delete;

    // While a cycle is awaited, completes with updateCycleAlreadyInProgress and leaves that cycle
    // alone. Otherwise stores `completion` and runs `start`; when `start` throws, the completion is
    // dropped from the waiter and completes with that error. Otherwise the completion runs when
    // finish() is called. Completions are posted, never run inside this call.
    void waitForCycle(std::function<void()> start, Completion completion);
    // Ends the awaited cycle with `error` (null: normally). Without an awaited cycle, nothing happens;
    // so a completion runs exactly once and a second notification is ignored.
    void finish(std::exception_ptr error);

    bool isWaiting() const { return static_cast<bool>(m_continuation); }

private:
    LQBatchRename::MainExecutor& m_mainExecutor;
    Completion m_continuation;
};

} // namespace Utility
