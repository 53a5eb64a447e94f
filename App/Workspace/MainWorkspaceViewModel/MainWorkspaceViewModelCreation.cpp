/*
 * Gives the view model's creation methods bodies that change no member, post nothing and notify no
 * one, so calling them in any order leaves the workbench as it was.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

namespace LQBatchRename {

// Placeholder bodies: creation settings and rows are built in this file.

void MainWorkspaceViewModel::rebuildCreationPreviewRows() {}
void MainWorkspaceViewModel::refillCreationRandomTokens() {}
void MainWorkspaceViewModel::setCreationUsesSequence(bool) {}
void MainWorkspaceViewModel::setCreationSequenceOnly(bool) {}
void MainWorkspaceViewModel::applyCreationOutputDirectory(const std::string&) {}
void MainWorkspaceViewModel::applyCreationTemplate(const std::string&) {}
void MainWorkspaceViewModel::resetCreationWorkbench() {}
void MainWorkspaceViewModel::ensureDefaultCreationDirectory() {}
// Hands back a copy of the pattern whatever the two kinds are: "report.txt" comes back as
// "report.txt", and an empty pattern comes back empty.
std::string MainWorkspaceViewModel::patternByReplacingExtension(const std::string& pattern, CreationOutputKindV1, CreationOutputKindV1) { return pattern; }
void MainWorkspaceViewModel::creationPatternDidChange() {}
void MainWorkspaceViewModel::creationSequenceModeDidChange() {}
void MainWorkspaceViewModel::creationSequenceRandomSettingDidChange(const std::string&) {}
void MainWorkspaceViewModel::creationSequencePositionOffsetDidChange() {}
void MainWorkspaceViewModel::creationKindDidChange(CreationOutputKindV1) {}

} // namespace LQBatchRename
