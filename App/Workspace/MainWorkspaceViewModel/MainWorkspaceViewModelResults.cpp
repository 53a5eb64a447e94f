/*
 * Merges the request histories kept per feature into one set, so an ID listed under several
 * features appears once.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

std::set<MainWorkspaceViewModel::UUID> MainWorkspaceViewModel::committedAttributeRequestIDs() const {
    std::set<UUID> ids;
    for (const auto& [feature, history] : m_attributeRecoveryRequestHistoryByFeature) ids.insert(history.begin(), history.end());
    return ids;
}


} // namespace LQBatchRename
