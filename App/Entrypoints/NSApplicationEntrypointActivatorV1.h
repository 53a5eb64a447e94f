#pragma once

#include "App/Entrypoints/EntrypointApplicationActivatingV1.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <functional>

namespace LQBatchRename {

// Activates the application by running the function it is given (raising the main window) on the
// main executor. Callable from any thread; returns once the work is posted.
class NSApplicationEntrypointActivatorV1 final : public EntrypointApplicationActivatingV1 {
public:
    NSApplicationEntrypointActivatorV1(MainExecutor& mainExecutor, std::function<void()> activate);

    void activateMainApplication() override;

private:
    MainExecutor& m_mainExecutor;
    std::function<void()> m_activate;
};

} // namespace LQBatchRename
