/*
 * Connects a view's appearances to the shell's start. The coordinator is shared with the root view
 * that body() builds, while each appearance gets its own small task object recording whether its
 * start is still awaited. Disappearing or destruction marks the latest task over, which silences
 * its callback without stopping the coordinator.
 */
#include "UtilityPackage/Utility/Shell/UtilityApplication.h"

#include <utility>

namespace Utility {

// The coordinator is made before anything is stored, so a rejected configuration leaves nothing.
UtilityApplication::UtilityApplication(UtilityConfiguration configuration, UtilitySceneViewBuilder slidePanel,
                                       UtilitySceneViewBuilder mainContent, UtilityAppCoordinatorEnvironment environment)
    : m_coordinator(std::make_shared<UtilityAppCoordinator>(configuration, std::move(environment))),
      m_configuration(std::move(configuration)), m_slidePanel(std::move(slidePanel)), m_mainContent(std::move(mainContent)) {}

// The coordinator is shared and may outlive this object, so a start still pending must not call
// `finished` after destruction.
UtilityApplication::~UtilityApplication() { viewDidDisappear(); }

std::shared_ptr<UtilitySceneView> UtilityApplication::body(const UtilityRootShellViewFactory& makeRootView) const {
    return makeRootView(UtilityRootShellViewInputs{m_configuration, m_coordinator, m_slidePanel, m_mainContent});
}

void UtilityApplication::viewDidAppear(std::function<void()> finished) {
    // One task per appearance; one still running from an earlier appearance is left to finish.
    auto task = std::make_shared<StartTask>();
    m_startTask = task;
    // The callback holds the task itself and not `this`, so it stays valid once m_startTask is
    // replaced or reset.
    m_coordinator->start([task, finished = std::move(finished)] {
        if (task->isOver) return;
        // Set before `finished` runs, so that isStartTaskRunning() already answers false inside it
        // for the latest task.
        task->isOver = true;
        if (finished) finished();
    });
}

void UtilityApplication::viewDidDisappear() {
    if (m_startTask) m_startTask->isOver = true;
    m_startTask.reset();
}

bool UtilityApplication::isStartTaskRunning() const { return m_startTask && !m_startTask->isOver; }

const UtilityConfiguration& UtilityApplication::configuration() const { return m_configuration; }

const std::shared_ptr<UtilityAppCoordinator>& UtilityApplication::coordinator() const { return m_coordinator; }

} // namespace Utility
