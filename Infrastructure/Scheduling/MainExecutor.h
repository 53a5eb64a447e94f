#pragma once

#include <functional>

namespace LQBatchRename {

// Port: runs tasks on the main thread, one at a time, in the order they were posted. post() never
// runs the task inline and may be called from any thread. The application's executor posts into
// the UI event loop; tests drive a manual executor.
class MainExecutor {
public:
    using Task = std::function<void()>;

    virtual ~MainExecutor() = default;

    virtual void post(Task task) = 0;
};

} // namespace LQBatchRename
