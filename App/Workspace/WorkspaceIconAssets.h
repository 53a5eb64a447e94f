#pragma once

#include "App/Workspace/WorkspaceFeature.h"

#include <optional>
#include <string_view>

namespace LQBatchRename {

// The image names of the home screen's feature tiles. The Qt side resolves a name to our own
// picture in the design system's resources.
namespace WorkspaceIconAssets {

// The home-tile image of `feature`; creating files has no tile image of its own.
constexpr std::optional<std::string_view> homeTileAsset(WorkspaceFeature feature) {
    switch (feature) {
    case WorkspaceFeature::fileRename: return "HomeFileRename";
    case WorkspaceFeature::folderRename: return "HomeFolderRename";
    case WorkspaceFeature::fileAttributes: return "HomeFileAttributes";
    case WorkspaceFeature::folderAttributes: return "HomeFolderAttributes";
    case WorkspaceFeature::fileExtraction: return "HomeFileExtraction";
    case WorkspaceFeature::folderExtraction: return "HomeFolderExtraction";
    case WorkspaceFeature::createFolders: return "HomeCreateFolders";
    case WorkspaceFeature::createFiles: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace WorkspaceIconAssets

} // namespace LQBatchRename
