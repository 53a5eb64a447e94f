#include "App/Entrypoints/NSApplicationEntrypointActivatorV1.h"

#include <utility>

namespace LQBatchRename {

NSApplicationEntrypointActivatorV1::NSApplicationEntrypointActivatorV1(MainExecutor& mainExecutor,
                                                                       std::function<void()> activate)
    : m_mainExecutor(mainExecutor), m_activate(std::move(activate)) {}

void NSApplicationEntrypointActivatorV1::activateMainApplication() {
    if (m_activate) m_mainExecutor.post(m_activate);
}

} // namespace LQBatchRename
