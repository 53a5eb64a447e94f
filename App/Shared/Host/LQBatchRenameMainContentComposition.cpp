// The main content over the composition root. Kept apart from the content itself so that a program
// that builds the content from its own inputs does not link the composition.

#include "App/Shared/Host/LQBatchRenameMainContent.h"

#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Views/Workspace/WorkspaceDesktopFileManager.h"
#include "App/Views/Workspace/WorkspaceItemPanels.h"
#include "Infrastructure/Scheduling/Clock.h"

#include <utility>

namespace LQBatchRename {

LQBatchRenameMainContentInputs mainContentInputs(AppRuntimeCompositionV1& composition,
                                                 std::shared_ptr<MainExecutor> mainExecutor,
                                                 Utility::UtilityShellContext context, Utility::ShellBranding branding) {
    auto fileManager = std::make_shared<WorkspaceDesktopFileManager>();
    RuleEditorEnvironment ruleEditor;
    ruleEditor.mainExecutor = mainExecutor;
    ruleEditor.clock = std::make_shared<SystemClock>();
    // The composition's own store of the defaults file: one reader, one reset notice.
    ruleEditor.userDefaults = composition.standardDefaults();
    ruleEditor.fileManager = fileManager;
    return LQBatchRenameMainContentInputs{
        .context = std::move(context),
        .branding = std::move(branding),
        .settings = composition.settings(),
        .operation = composition.operation(),
        .workspace = &composition.workspace(),
        .closeConfirmation = composition.closeConfirmation(),
        .start = [&composition] { composition.start(); },
        .mainExecutor = std::move(mainExecutor),
        .chooser = std::make_shared<QtWorkspaceItemChooser>(),
        .fileManager = std::move(fileManager),
        .ruleEditor = std::move(ruleEditor),
        .imageLoader = nullptr,
        .fetchAdIcon = {},
        .recovery = composition.recovery(),
    };
}

LQBatchRenameMainContent::LQBatchRenameMainContent(AppRuntimeCompositionV1& composition,
                                                   std::shared_ptr<MainExecutor> mainExecutor,
                                                   Utility::UtilityShellContext context, Utility::ShellBranding branding,
                                                   QWidget* parent)
    : LQBatchRenameMainContent(mainContentInputs(composition, std::move(mainExecutor), std::move(context),
                                                 std::move(branding)),
                               parent) {}

} // namespace LQBatchRename
