/*
 * Runs each task on its own std::jthread, through one stateless starter that the process shares.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <utility>

namespace BatchRenameCore {

namespace {

class SystemWorkerThreadStarting final : public WorkerThreadStarting {
public:
    std::jthread start(std::function<void()> task) override { return std::jthread(std::move(task)); }
};

} // namespace

std::shared_ptr<WorkerThreadStarting> systemWorkerThreadStarting() {
    // Initialised exactly once, even when several threads make the first call together.
    static const auto starting = std::make_shared<SystemWorkerThreadStarting>();
    return starting;
}

} // namespace BatchRenameCore
