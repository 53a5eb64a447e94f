// Stands in for the shell configuration and the composition root until they are merged; every
// stub ends the program with status 70. Delete this file when they land.

#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"

#include <cstdio>
#include <cstdlib>

namespace LQBatchRename {
namespace {

[[noreturn]] void notMerged(const char* what) {
    std::fprintf(stderr, "LQBatchRename: %s is not part of this build yet.\n", what);
    std::exit(70);
}

} // namespace

Utility::UtilityConfiguration LQBatchRenameUtilityConfiguration::make(Channel) { notMerged("the shell configuration"); }

struct AppRuntimeCompositionV1::Members {};
AppRuntimeCompositionV1::AppRuntimeCompositionV1(AppDistributionChannelV1, std::shared_ptr<Utility::UtilityAppCoordinator>,
                                                 AppRuntimeCompositionEnvironment) {
    notMerged("the composition root");
}
AppRuntimeCompositionV1::~AppRuntimeCompositionV1() = default;
void AppRuntimeCompositionV1::start(std::function<void()>) { notMerged("the composition root"); }
const std::shared_ptr<AppOperationWorkspaceViewModel>& AppRuntimeCompositionV1::operation() const {
    notMerged("the composition root");
}
MainWorkspaceViewModel& AppRuntimeCompositionV1::workspace() const { notMerged("the composition root"); }
const std::shared_ptr<AppSettingsViewModel>& AppRuntimeCompositionV1::settings() const {
    notMerged("the composition root");
}
const std::shared_ptr<LQBatchRenameCloseConfirmationState>& AppRuntimeCompositionV1::closeConfirmation() const {
    notMerged("the composition root");
}

} // namespace LQBatchRename
