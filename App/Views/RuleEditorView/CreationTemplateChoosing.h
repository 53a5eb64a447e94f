#pragma once

class QWidget;

namespace LQBatchRename {

class WorkspaceRuleEditing;
class RuleEditorFileChoosing;

// Asks for a creation template of the current creation kind and applies the chosen file. The answer
// is dropped when, by the time it arrives, the window is gone, the selected feature or the creation
// kind has changed, or a batch runs. Nothing happens while a batch runs.
void chooseCreationTemplate(RuleEditorFileChoosing& files, QWidget* window, WorkspaceRuleEditing& viewModel);

} // namespace LQBatchRename
