#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"

namespace LQBatchRename {

// Asks the inspector (which reads the journal store, so off the main executor) whether an earlier
// run left a batch unfinished, publishes what it found and the action it proposes, and puts the
// message on the workbench's status line. Resumes nothing and writes nothing.
void AppOperationWorkspaceViewModel::inspectRecoveryAtLaunch() {
    auto inspector = m_relaunchRecoveryInspector;
    callRuntime<AppOperationRelaunchRecoveryStateV1>(
        [inspector] {
            // No inspector, or one that broke its promise not to throw: nothing could be inspected.
            if (!inspector) return AppOperationRelaunchRecoveryStateV1::unavailable();
            try {
                return inspector->inspectAtLaunch();
            } catch (...) {
                return AppOperationRelaunchRecoveryStateV1::unavailable();
            }
        },
        [this](RuntimeOutcome<AppOperationRelaunchRecoveryStateV1> outcome) {
            const auto state = outcome.value.value_or(AppOperationRelaunchRecoveryStateV1::unavailable());
            setRelaunchRecoveryState(state);
            auto decision = AppOperationRelaunchRecoveryDecisionV1::forState(state);
            setRelaunchRecoveryAction(std::move(decision.action));
            // Nothing pending: the action says so and everything else stays as it was.
            if (!decision.statusMessage) return;
            setIntegrationError(*decision.statusMessage);
            m_workspace.results().reportPermissionLimited(*decision.statusMessage);
        });
}

} // namespace LQBatchRename
