/*
 * Opens the chooser for a creation template and applies the chosen path only if the workspace
 * still stands as it did when the chooser opened.
 */
#include "App/Views/RuleEditorView/CreationTemplateChoosing.h"

#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"

#include <QPointer>
#include <QWidget>

namespace LQBatchRename {

void chooseCreationTemplate(RuleEditorFileChoosing& files, QWidget* window, WorkspaceRuleEditing& viewModel) {
    if (viewModel.isBusy()) return;
    const WorkspaceFeature feature = viewModel.selectedFeature();
    const CreationOutputKindV1 kind = viewModel.creation().creationKind();
    // The guard tells the callback that the window was destroyed; the flag keeps a call made
    // without a window, whose guard is null from the start, from being dropped as well.
    QPointer<QWidget> guard(window);
    const bool hadWindow = window != nullptr;
    files.chooseFile(window, creationTemplateFileChoice(kind),
                     [guard, hadWindow, feature, kind, &viewModel](std::optional<std::string> path) {
        if (!path || (hadWindow && guard.isNull())) return;
        if (viewModel.isBusy() || viewModel.selectedFeature() != feature || viewModel.creation().creationKind() != kind) return;
        viewModel.creation().applyCreationTemplate(*path);
    });
}

} // namespace LQBatchRename
