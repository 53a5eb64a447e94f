#pragma once

#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include <string>
#include <unordered_map>

namespace LQBatchRename {

// Reaches the preview part's stored manual names, for tests that start from names the rows'
// editors could not give (names of rows no feature lists, names beside imported ones).
struct WorkspacePreviewPartTestAccess {
    static std::unordered_map<std::string, std::string>& manualPreviewNames(WorkspacePreviewPart& part) {
        return part.m_manualPreviewNames;
    }
};

} // namespace LQBatchRename
