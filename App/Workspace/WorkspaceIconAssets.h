#pragma once

#include "App/Workspace/WorkspaceFeature.h"

#include <array>
#include <optional>
#include <string_view>

namespace LQBatchRename {

// The image names of the home screen's feature tiles and of the sidebar's rows. The Qt side resolves a name to our own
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

// One sidebar row's pictures: the normal one, the active one (selected or hovered), and the title
// of the feature the row belongs to.
struct SidebarItem {
    std::string_view normalAsset;
    std::string_view activeAsset;
    std::string_view title;
};

// The sidebar's seven entries; the rows find theirs by the feature's title (first match).
inline constexpr std::array<SidebarItem, 7> sidebarItems{{
    {"WorkspaceSidebarFileRename", "WorkspaceSidebarFileRenameHover", "文件重命名"},
    {"WorkspaceSidebarFolderRename", "WorkspaceSidebarFolderRenameHover", "文件夹重命名"},
    {"WorkspaceSidebarFileTime", "WorkspaceSidebarFileTimeHover", "文件时间属性"},
    {"WorkspaceSidebarFolderTime", "WorkspaceSidebarFolderTimeHover", "文件夹时间属性"},
    {"WorkspaceSidebarExtractFileName", "WorkspaceSidebarExtractFileNameHover", "提取文件名称"},
    {"WorkspaceSidebarExtractFolderName", "WorkspaceSidebarExtractFolderNameHover", "提取文件夹名称"},
    {"WorkspaceSidebarNewFolder", "WorkspaceSidebarNewFolderHover", "批量新建文件夹"},
}};

// The entry whose title is `title`, none when no entry has it.
constexpr std::optional<SidebarItem> sidebarItem(std::string_view title) {
    for (const auto& item : sidebarItems) {
        if (item.title == title) return item;
    }
    return std::nullopt;
}

} // namespace WorkspaceIconAssets

} // namespace LQBatchRename
