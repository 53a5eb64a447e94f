/*
 * Finds the newest attribute recovery request of the selected feature, and writes a plan's preview
 * names into the rows before binding that plan as the active one.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

std::optional<MainWorkspaceViewModel::UUID> MainWorkspaceViewModel::currentAttributeRecoveryRequestID() const {
    if (!isAttributeFeature(m_selectedFeature)) return std::nullopt;
    // A feature without an entry and one with an empty history give the same answer: no request to
    // recover.
    const auto history = m_attributeRecoveryRequestHistoryByFeature.find(m_selectedFeature);
    if (history == m_attributeRecoveryRequestHistoryByFeature.end() || history->second.empty()) return std::nullopt;
    return history->second.back();
}

void MainWorkspaceViewModel::applyPreview(const BatchRenameCore::OperationRequestV1& request,
                                          const BatchRenameCore::BatchPlanV1& plan,
                                          const std::map<std::string, std::string>& previewNamesByItemID) {
    editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, 0, m_rows.size()},
             [&](std::vector<WorkspaceFileRow>& rows) {
                 for (auto& row : rows) {
                     // A row whose id is not in the map keeps both its name and its status.
                     if (const auto name = previewNamesByItemID.find(row.id()); name != previewNamesByItemID.end()) {
                         row.previewName = name->second;
                         row.status = WorkspaceRowStatus::previewReady();
                     }
                 }
             });
    // Bound to the source revision as it stands after the row edit.
    setActivePlan(WorkspacePlanBinding(request, plan, m_sourceRevision));
}

} // namespace LQBatchRename
