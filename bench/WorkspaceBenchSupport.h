#pragma once

// The workbench's view model as the benchmarks build it.

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelEnvironment.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/Scheduling/FreedMemoryReturning.h"
#include "Packages/Support/FileSystemCalling.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace LQBench {

// The allocator set up as the program's main() sets it, before any benchmark runs.
inline const bool allocatorConfigured = [] {
    LQBatchRename::Infrastructure::configureAllocatorForLongSessions();
    return true;
}();

// The standard environment on `executor` with the settings kept in `defaultsPath` (a scratch
// file); `adjust` changes the environment further before the view model is made.
inline std::unique_ptr<LQBatchRename::MainWorkspaceViewModel> makeBenchWorkspace(
    std::shared_ptr<LQBatchRename::MainExecutor> executor, const std::string& defaultsPath,
    const std::function<void(LQBatchRename::MainWorkspaceViewModelEnvironment&)>& adjust = {}) {
    auto environment = LQBatchRename::MainWorkspaceViewModelEnvironment::standard(
        std::move(executor), nullptr, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    environment.userDefaults = std::make_shared<LQBatchRename::Infrastructure::UserDefaultsFileStore>(defaultsPath, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    if (adjust) adjust(environment);
    return std::make_unique<LQBatchRename::MainWorkspaceViewModel>(
        BatchRenameCore::RulePipelineProcessor(), LQBatchRename::WorkspaceActionRouter(),
        BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr, std::nullopt, std::move(environment));
}

} // namespace LQBench
