#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelImportState.h"

#include <utility>

namespace LQBatchRename {

void MainWorkspaceViewModel::stopWorkForQuit() {
    cancelImports();
    // A start that waits for its preview does not begin while the application ends.
    m_pendingExecuteAfterPreview = false;
    // The rows are listed already; their preview names are dropped, and the import entry ends.
    if (auto preview = std::exchange(m_previewAfterImport, nullptr)) {
        if (preview->done) std::exchange(preview->done, nullptr)();
    }
    m_preview->supersedeLocalPreviewRun();
    cancelSourceLocationCheck();
}

} // namespace LQBatchRename
