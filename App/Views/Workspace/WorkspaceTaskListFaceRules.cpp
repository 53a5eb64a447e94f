/*
 * Decides what the task-list area shows and where, as free functions that keep no state here and
 * work from their arguments. Most choices start from the feature, sorted into file, folder or
 * creation kinds, and combine it with whether the list has rows, is busy, or is a drop target. The
 * item choices describe open panels for a caller to show, and nothing here opens one. Rectangles
 * and scales are left as fractions; only the toast's pixel size is rounded.
 */
#include "App/Views/Workspace/WorkspaceTaskListFaceRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace LQBatchRename {

namespace {
// Creating files does not count: this covers the features whose list is filled with existing
// files. Whatever is not listed here is treated as a folder feature by the callers, so those with
// creation features of their own must sort them out first.
bool isFileFeature(WorkspaceFeature feature) {
    return feature == WorkspaceFeature::fileRename || feature == WorkspaceFeature::fileAttributes ||
           feature == WorkspaceFeature::fileExtraction;
}
} // namespace

std::vector<WorkspaceToolbarItem> workspaceToolbarItems(WorkspaceFeature feature, bool hasRows) {
    std::vector<WorkspaceToolbarItem> items;
    // Creation has to be ruled out first, since the else branch below would otherwise give it the
    // add-folders button.
    if (isCreationFeature(feature)) return items;
    if (isFileFeature(feature)) {
        items = {WorkspaceToolbarItem::addFiles, WorkspaceToolbarItem::divider,
                 WorkspaceToolbarItem::importFilesFromFolders};
    } else {
        items = {WorkspaceToolbarItem::addFolders};
    }
    if (hasRows) {
        // The divider is added together with the clear item, so the group never ends in a divider.
        items.push_back(WorkspaceToolbarItem::divider);
        items.push_back(WorkspaceToolbarItem::clearList);
    }
    return items;
}

std::string_view workspaceToolbarItemTitle(WorkspaceToolbarItem item) {
    // Without a default case the compiler can warn when a new item is not handled. A divider has
    // no title and falls through to the empty result.
    switch (item) {
    case WorkspaceToolbarItem::addFiles: return "添加文件";
    case WorkspaceToolbarItem::importFilesFromFolders: return "从文件夹中导入文件";
    case WorkspaceToolbarItem::addFolders: return "添加文件夹";
    case WorkspaceToolbarItem::clearList: return "清空列表";
    case WorkspaceToolbarItem::divider: break;
    }
    return {};
}

std::string_view workspaceToolbarItemAsset(WorkspaceToolbarItem item) {
    switch (item) {
    case WorkspaceToolbarItem::addFiles: return "WorkspaceAddFile";
    case WorkspaceToolbarItem::importFilesFromFolders:
    case WorkspaceToolbarItem::addFolders: return "WorkspaceAddFolder";
    case WorkspaceToolbarItem::clearList: return "WorkspaceClearList";
    case WorkspaceToolbarItem::divider: break;
    }
    return {};
}

std::string_view workspaceToolbarItemIdentifier(WorkspaceToolbarItem item) {
    switch (item) {
    case WorkspaceToolbarItem::addFiles: return "toolbar-add-files";
    case WorkspaceToolbarItem::importFilesFromFolders: return "toolbar-import-files-from-folders";
    case WorkspaceToolbarItem::addFolders: return "toolbar-add-folders";
    case WorkspaceToolbarItem::clearList: return "toolbar-clear-list";
    case WorkspaceToolbarItem::divider: return "toolbar-divider";
    }
    return {};
}

WorkspaceItemChoice workspaceAddItemsChoice(bool files, bool directories) {
    // In field order: files, directories, several at once, no creating of folders, and the button
    // text.
    return WorkspaceItemChoice{files, directories, true, false, "添加"};
}

std::optional<WorkspaceItemChoice> workspaceToolbarItemChoice(WorkspaceToolbarItem item) {
    switch (item) {
    case WorkspaceToolbarItem::addFiles: return workspaceAddItemsChoice(true, false);
    case WorkspaceToolbarItem::addFolders: return workspaceAddItemsChoice(false, true);
    // Picks folders just as the add-folders item does; only the button text differs, and the files
    // inside are the caller's concern.
    case WorkspaceToolbarItem::importFilesFromFolders: return WorkspaceItemChoice{false, true, true, false, "导入"};
    case WorkspaceToolbarItem::clearList:
    case WorkspaceToolbarItem::divider: break;
    }
    return std::nullopt;
}

std::string workspaceMetaCountText(std::int64_t count) {
    // The longest 64-bit value takes 20 characters with its sign, so 32 bytes hold it and the
    // terminator.
    char buffer[32];
    // The cast makes the argument match %lld on platforms where int64_t is a plain long.
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(count));
    return buffer;
}

std::string_view workspaceMetaNoun(WorkspaceFeature feature, CreationOutputKindV1 creationKind) {
    if (!isCreationFeature(feature)) return countNoun(feature);
    return creationKind == CreationOutputKindV1::directory ? "文件夹" : "文件";
}

std::string workspaceMetaAccessibilityLabel(WorkspaceFeature feature, CreationOutputKindV1 creationKind,
                                            std::int64_t count) {
    return std::string(workspaceMetaNoun(feature, creationKind)) + " " + workspaceMetaCountText(count);
}

std::optional<std::string_view> workspaceMetaUndoTitle(WorkspaceFeature feature) {
    if (isRenameFeature(feature)) return std::string_view{"命名撤销"};
    if (isAttributeFeature(feature)) return std::string_view{"修改撤销"};
    return std::nullopt;
}

bool workspaceStartButtonEnabled(bool hasRows, bool isBusy) { return hasRows && !isBusy; }

bool workspaceShowsCreationEmptyState(WorkspaceFeature feature, bool hasRows) {
    return isCreationFeature(feature) && !hasRows;
}

// An area of 600 by 500 gives a width of 536 capped to 460 and a height of 230, placed at x 70 and
// y 123. The minimum wins over the area: in a width of 280 the card is still 300 wide and starts
// at x -10.
WorkspaceRect workspaceEmptyCardRect(double width, double height) {
    const double cardWidth = std::min(std::max(width - 64, 300.0), 460.0);
    const double cardHeight = std::min(std::max(height * 0.46, 200.0), 294.0);
    const double centreX = width * 0.5;
    const double centreY = height * 0.5 - 12;
    return {centreX - cardWidth / 2, centreY - cardHeight / 2, cardWidth, cardHeight};
}

// The size is fixed and only the position follows the area: 600 by 500 gives x 206.67 and y
// 111.83.
WorkspaceRect workspaceCreationEmptyStateRect(double width, double height) {
    const double frameWidth = 560.0 / 3;
    const double frameHeight = 649.0 / 3;
    return {width * 0.5 - frameWidth / 2, height * 0.5 - 30 - frameHeight / 2, frameWidth, frameHeight};
}

std::string_view workspaceEmptyStateAssetName(WorkspaceFeature feature) {
    switch (feature) {
    case WorkspaceFeature::fileRename: return "WorkspaceDragIconFileRename";
    case WorkspaceFeature::folderRename: return "WorkspaceDragIconFolderRename";
    case WorkspaceFeature::fileAttributes: return "WorkspaceDragIconFileTime";
    case WorkspaceFeature::folderAttributes: return "WorkspaceDragIconFolderTime";
    case WorkspaceFeature::fileExtraction: return "WorkspaceDragIconExtractFileName";
    case WorkspaceFeature::folderExtraction: return "WorkspaceDragIconExtractFolderName";
    // The creation features have no drag picture and share the one the creation empty state uses.
    case WorkspaceFeature::createFolders:
    case WorkspaceFeature::createFiles: break;
    }
    return "CreateEmptyInfo";
}

std::string_view workspaceEmptyCardTitle(WorkspaceFeature feature, bool isDropTargeted) {
    if (isDropTargeted) return "松开即可添加";
    return isFileFeature(feature) ? "点击添加/拖拽文件到此处" : "点击添加/拖拽文件夹到此处";
}

std::string_view workspaceEmptyCardBackgroundHex(bool isBusy, bool isDropTargeted, bool isHovered) {
    if (isBusy) return "#FBFCFC";
    if (isDropTargeted || isHovered) return "#F2F3F5";
    return "#F8F9FA";
}

// The light mode returns first, so the lines below deal only with the dark and high-contrast
// modes. Busy is tested before hover and drop, the same order as in the light fills.
DesignColor workspaceEmptyCardFill(const DesignRuntimeTheme& theme, bool isBusy, bool isDropTargeted, bool isHovered) {
    using DesignTokens::ColorMode;
    if (theme.mode == ColorMode::light) return designHex(workspaceEmptyCardBackgroundHex(isBusy, isDropTargeted, isHovered));
    if (isBusy) return theme.colors.surface;
    if (isDropTargeted || isHovered) {
        return theme.mode == ColorMode::dark ? theme.colors.line : theme.colors.surfaceRaised;
    }
    return theme.colors.surfaceRaised;
}

DesignColor workspaceEmptyCardBorder(const DesignRuntimeTheme& theme) {
    return theme.mode == DesignTokens::ColorMode::light ? designHex("#E7E7E7") : theme.colors.line;
}

WorkspaceItemChoice workspaceEmptyCardChoice(WorkspaceFeature feature) {
    const bool files = isFileFeature(feature);
    // Exactly one of the two flags is set, so the panel never mixes files and folders.
    return workspaceAddItemsChoice(files, !files);
}

double workspaceToastTextScale(double naturalWidth, double availableWidth, double minimumScale) {
    // The second test also keeps a zero or negative text width out of the division below.
    if (naturalWidth <= availableWidth || naturalWidth <= 0) return 1;
    // For 254 available, text 300 wide scales to about 0.847, while text 400 wide would need 0.635
    // and stops at the minimum of 0.78. A negative available width counts as 0 and so gives the
    // minimum as well.
    return std::max(std::max(availableWidth, 0.0) / naturalWidth, minimumScale);
}

// Rounding down keeps the text within the width, and the lower bound is rounded up so that it
// never drops under the minimum scale. At full size 16, text 300 wide in 254 gives 13.55 and so
// 13; at scale 0.78 the 12.48 would become 12, but the bound lifts it to 13.
int workspaceToastTextPixelSize(double naturalWidth, double availableWidth, double fullSize, double minimumScale) {
    const double scale = workspaceToastTextScale(naturalWidth, availableWidth, minimumScale);
    const int smallest = static_cast<int>(std::ceil(fullSize * minimumScale));
    return std::max(static_cast<int>(std::floor(fullSize * scale)), smallest);
}

bool workspaceShowsProcessingControls(WorkspaceFeature feature, bool hasRows) {
    return hasRows && isRenameFeature(feature);
}

std::string_view workspaceProcessingModeLabel(FileProcessingModeV1 mode) {
    switch (mode) {
    case FileProcessingModeV1::inPlace: return "原地改名";
    case FileProcessingModeV1::moveToFolder: return "改名后移动到…";
    case FileProcessingModeV1::copyToFolder: return "复制并改名到…";
    }
    return {};
}

// "/data/out//" loses its trailing slashes and gives "out". The root keeps its single slash and is
// returned as "/", since cutting after the slash would leave an empty title; a path without a
// slash is returned whole.
std::string workspaceProcessingDestinationTitle(const std::string& destinationPath) {
    if (destinationPath.empty()) return "选择文件夹";
    std::string_view path = destinationPath;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

// Unlike the add panels this takes a single folder and lets the user create one, as the
// destination may not exist yet.
WorkspaceItemChoice workspaceProcessingDestinationChoice() { return WorkspaceItemChoice{false, true, false, true, "选择"}; }

} // namespace LQBatchRename
