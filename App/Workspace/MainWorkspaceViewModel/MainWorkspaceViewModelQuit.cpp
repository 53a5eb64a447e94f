#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

namespace LQBatchRename {

void MainWorkspaceViewModel::stopWorkForQuit() {
    m_imports->cancelImports();
    // A start that waits for its preview does not begin while the application ends.
    m_pendingExecuteAfterPreview = false;
    m_imports->dropPreviewAfterImport();
    m_preview->supersedeLocalPreviewRun();
    cancelSourceLocationCheck();
}

} // namespace LQBatchRename
