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

bool MainWorkspaceViewModel::stopPreparingStart() {
    // A press waits for its preview when it asked to execute after it, or while its rows are
    // checked (the check goes on with the press when it ends).
    const bool pressed = m_pendingExecuteAfterPreview || m_sourceLocationCheck != nullptr;
    if (!pressed) return false;
    m_pendingExecuteAfterPreview = false;
    m_preview->supersedeLocalPreviewRun();
    cancelSourceLocationCheck();
    return true;
}

} // namespace LQBatchRename
