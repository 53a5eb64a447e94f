#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Stand-ins for members that other concerns define (the list's name sort, the generated-name
// restrictions and the undo memory); this file and their declarations in the item import's
// private members go once those files define them.

void MainWorkspaceViewModel::applyListNameSortIfNeeded() {}

void MainWorkspaceViewModel::reportGeneratedFilenameRestrictions(
    const std::vector<WorkspaceFileRow>&, const std::unordered_map<std::string, std::string>&) {}

std::string MainWorkspaceViewModel::currentFilenameValidationMessage() const {
    for (const auto& row : m_rows) {
        if (auto message = WorkspaceRuleDraft::filenameValidationMessage(row.previewName)) return *message;
    }
    return std::string(WorkspaceRuleDraft::illegalFilenameCharactersNotice);
}

std::set<MainWorkspaceViewModel::UUID> MainWorkspaceViewModel::committedAttributeRequestIDs() const {
    std::set<UUID> ids;
    for (const auto& [feature, history] : m_attributeRecoveryRequestHistoryByFeature) ids.insert(history.begin(), history.end());
    return ids;
}

} // namespace LQBatchRename
