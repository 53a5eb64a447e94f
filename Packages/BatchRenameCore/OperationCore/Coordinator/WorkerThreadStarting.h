#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace BatchRenameCore {

// Starts the worker thread of a run. The engine and the coordinator start every run through it,
// so a test can refuse a start the way the system does when it has no thread to give.
class WorkerThreadStarting {
public:
    virtual ~WorkerThreadStarting() = default;
    // A thread running `task`; throws std::system_error when no thread can be started, in which
    // case `task` never runs.
    virtual std::jthread start(std::function<void()> task) = 0;
};

// Starts a plain std::jthread.
std::shared_ptr<WorkerThreadStarting> systemWorkerThreadStarting();

} // namespace BatchRenameCore
