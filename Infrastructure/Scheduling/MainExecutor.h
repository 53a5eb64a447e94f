#pragma once

#include <chrono>
#include <functional>

namespace LQBatchRename {

// Port: runs tasks on the main thread, one at a time, in the order they were posted. post() never
// runs the task inline and may be called from any thread. The application's executor posts into
// the UI event loop; tests drive a manual executor with virtual time.
class MainExecutor {
public:
    using Task = std::function<void()>;

    virtual ~MainExecutor() = default;

    virtual void post(Task task) = 0;
    // Runs `task` on the main thread once `delay` has passed (the executor's timers: a UI timer in
    // the application, virtual time in tests). Tasks due at the same moment run in posting order.
    virtual void postAfter(std::chrono::milliseconds delay, Task task) = 0;
};

} // namespace LQBatchRename
