#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

namespace LQBatchRename {

void AppOperationWorkspaceViewModel::execute(const WorkspaceExecutionIntent&) {}
void AppOperationWorkspaceViewModel::cancelRequest(const UUID& requestID) {
    auto runtime = m_runtime;
    callRuntime<bool>([runtime, requestID] { return runtime->cancel(requestID); }, [](RuntimeOutcome<bool>) {});
}

} // namespace LQBatchRename
