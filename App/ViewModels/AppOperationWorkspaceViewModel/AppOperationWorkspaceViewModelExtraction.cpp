#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"

namespace LQBatchRename {

void AppOperationWorkspaceViewModel::exportExtraction() {}
void AppOperationWorkspaceViewModel::installExtractionExport(std::shared_ptr<ExtractionDocumentRouterV1> router,
                                                             std::shared_ptr<ProductDocumentOutputStoreV1> store) {
    m_extractionRouter = std::move(router);
    m_documentOutputStore = std::move(store);
    m_workspace.updateActions(makeActions());
}

} // namespace LQBatchRename
