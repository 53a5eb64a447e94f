/*
 * Gives inert bodies to a group of preview members. They ignore their arguments and change no
 * state; the queries answer with an empty map, no name or false, so a caller sees no manual name
 * and no accepted edit.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder bodies: the local preview is built in this file.

void MainWorkspaceViewModel::invalidateAuthoritativePlan(const std::string&) {}
void MainWorkspaceViewModel::refreshLocalPreview() {}
void MainWorkspaceViewModel::scheduleLocalPreviewRefresh(std::int64_t) {}
std::map<std::string, WorkspaceRowStatus> MainWorkspaceViewModel::preservedTerminalListStatuses() const { return {}; }
std::optional<std::string> MainWorkspaceViewModel::manualPreviewName(const std::string&) const { return std::nullopt; }
// The whole name goes into the first component and the second stays empty: "a.txt" gives {"a.txt",
// {}}, with no split at the dot, whatever the flag says.
MainWorkspaceViewModel::ManualPreviewNameComponents MainWorkspaceViewModel::manualPreviewNameComponents(const std::string& name, bool) { return {name, {}}; }
bool MainWorkspaceViewModel::updateManualPreviewBaseName(const std::string&, const std::string&) { return false; }
void MainWorkspaceViewModel::notePendingManualPreviewBaseName(const std::string&, const std::string&) {}
void MainWorkspaceViewModel::discardPendingManualPreviewBaseName(const std::string&) {}
bool MainWorkspaceViewModel::restoreOriginalPreviewName(const std::string&) { return false; }
void MainWorkspaceViewModel::ruleDraftDidChange(const WorkspaceRuleDraft&) {}
void MainWorkspaceViewModel::attributeDraftDidChange() {}

} // namespace LQBatchRename
