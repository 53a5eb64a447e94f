#include "App/Shared/Host/LQBatchRenameAppDelegate.h"

#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Shared/Host/LQBatchRenameMainContent.h"

#include <utility>

namespace LQBatchRename {

// The composition's services: its workbench, its close confirmation and the main content built
// over it. Kept apart from the delegate's own steps, which reach the services only through
// LQBatchRenameAppDelegateServices.
void LQBatchRenameAppDelegate::configure(Utility::UtilityConfiguration configuration,
                                         std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                                         std::shared_ptr<AppRuntimeCompositionV1> composition) {
    LQBatchRenameAppDelegateServices services;
    if (composition) {
        services.owner = composition;
        services.workspace = &composition->workspace();
        services.closeConfirmation = composition->closeConfirmation();
        std::weak_ptr<AppRuntimeCompositionV1> weakComposition = composition;
        services.mainContent = [weakComposition, executor = m_environment.mainExecutor,
                                branding = configuration.shellBranding](const Utility::UtilityShellContext& context,
                                                                        QWidget* parent) -> QWidget* {
            const auto composition = weakComposition.lock();
            if (!composition) return nullptr;
            return new LQBatchRenameMainContent(*composition, executor, context, branding, parent);
        };
    }
    configure(std::move(configuration), std::move(coordinator), std::move(services));
    m_composition = std::move(composition);
}

} // namespace LQBatchRename
