#pragma once

// The plain rules of the task-list area's faces (toolbar, meta bar, empty states, processing bar):
// which controls a feature shows, their texts, colours and geometry. No Qt; the widgets read these.

#include "App/Workspace/WorkspaceFeature.h"
#include "DesignSystem/Core/DesignRuntimeTheme.h"
#include "Features/Creation/CreationDomainV1.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

using Infrastructure::FileProcessingModeV1;

// ---- Toolbar and meta bar ----

enum class WorkspaceToolbarItem : std::uint8_t { addFiles, importFilesFromFolders, addFolders, clearList, divider };

// What an open panel may choose and what its confirm button says.
struct WorkspaceItemChoice {
    bool files = false;
    bool directories = false;
    bool multipleSelection = true;
    bool canCreateDirectories = false;
    std::string prompt;

    friend bool operator==(const WorkspaceItemChoice&, const WorkspaceItemChoice&) = default;
};

// The toolbar's button group left to right, dividers included: none for the creation features, and
// "清空列表" only while the list has rows.
std::vector<WorkspaceToolbarItem> workspaceToolbarItems(WorkspaceFeature feature, bool hasRows);
std::string_view workspaceToolbarItemTitle(WorkspaceToolbarItem item);
std::string_view workspaceToolbarItemAsset(WorkspaceToolbarItem item);
std::string_view workspaceToolbarItemIdentifier(WorkspaceToolbarItem item);
// The panel an add item opens; none for clear and divider.
std::optional<WorkspaceItemChoice> workspaceToolbarItemChoice(WorkspaceToolbarItem item);
// The add panel: files or folders, several at once, "添加".
WorkspaceItemChoice workspaceAddItemsChoice(bool files, bool directories);

// "%lld" of the count: a plain integer, no grouping.
std::string workspaceMetaCountText(std::int64_t count);
// The meta bar's kind word: what the list holds, and for creation what is created (folders for the
// folder kind, files for every other kind).
std::string_view workspaceMetaNoun(WorkspaceFeature feature, CreationOutputKindV1 creationKind);
// The meta bar's accessibility label: kind word, one space, count.
std::string workspaceMetaAccessibilityLabel(WorkspaceFeature feature, CreationOutputKindV1 creationKind,
                                            std::int64_t count);
// "命名撤销" / "修改撤销" for the rename and attribute features; none for the others.
std::optional<std::string_view> workspaceMetaUndoTitle(WorkspaceFeature feature);

inline constexpr std::string_view kWorkspaceStartButtonHint = "生成不可变计划后立即执行";
bool workspaceStartButtonEnabled(bool hasRows, bool isBusy);

// ---- Empty states ----

struct WorkspaceRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const WorkspaceRect&, const WorkspaceRect&) = default;
};

bool workspaceShowsCreationEmptyState(WorkspaceFeature feature, bool hasRows);
// The card inside an area of width × height: min(max(W − 64, 300), 460) by
// min(max(H × 0.46, 200), 294), centred 12 above the area's middle.
WorkspaceRect workspaceEmptyCardRect(double width, double height);
// The creation illustration's frame, 560/3 × 649/3, centred 30 above the middle.
WorkspaceRect workspaceCreationEmptyStateRect(double width, double height);

std::string_view workspaceEmptyStateAssetName(WorkspaceFeature feature);
std::string_view workspaceEmptyCardTitle(WorkspaceFeature feature, bool isDropTargeted);
// Busy wins over drop-targeted, which wins over hovered.
std::string_view workspaceEmptyCardBackgroundHex(bool isBusy, bool isDropTargeted, bool isHovered);
// The card's fill under the theme in force. The light mode uses the fixed fills above; the dark and
// high-contrast modes take theirs from the theme's panels, so the card never stays light on a dark
// window: busy the surface, hovered or drop-targeted the line colour (dark) or the raised surface
// (high contrast, whose line colour is white), otherwise the raised surface.
DesignColor workspaceEmptyCardFill(const DesignRuntimeTheme& theme, bool isBusy, bool isDropTargeted, bool isHovered);
// The card's idle border: "#E7E7E7" in the light mode, the theme's line colour otherwise.
DesignColor workspaceEmptyCardBorder(const DesignRuntimeTheme& theme);
// The card's panel: files only for the file features, folders only for the others.
WorkspaceItemChoice workspaceEmptyCardChoice(WorkspaceFeature feature);

inline constexpr std::string_view kWorkspaceEmptyCardHint = "点击选择，或将项目拖到虚线区域内";
inline constexpr std::string_view kWorkspaceCreationEmptyText = "暂无文件信息～";
inline constexpr std::string_view kWorkspaceCreationEmptyLabel = "暂无文件信息";
inline constexpr std::string_view kWorkspaceCreationEmptyHint = "请在右侧工作台导入表格或切换到自定义创建以生成预览";

// ---- Toasts ----

// The file-name validation notice: 16 px text in a 254 × 66 box, at most two lines; a line too
// wide for the box first shrinks, down to 0.78 of its size, and only then wraps.
inline constexpr double kWorkspaceValidationToastTextSize = 16;
inline constexpr double kWorkspaceValidationToastMinimumScale = 0.78;
// The scale of text `naturalWidth` wide (on one line, at full size) in `availableWidth`: 1 when it
// fits, else the scale that makes it fit, never below the minimum (the text then wraps).
double workspaceToastTextScale(double naturalWidth, double availableWidth,
                               double minimumScale = kWorkspaceValidationToastMinimumScale);
// The whole pixel size the toast's text takes at that scale: the largest that still fits, never
// below the minimum scale's size rounded up.
int workspaceToastTextPixelSize(double naturalWidth, double availableWidth, double fullSize = kWorkspaceValidationToastTextSize,
                                double minimumScale = kWorkspaceValidationToastMinimumScale);

// ---- Processing bar ----

bool workspaceShowsProcessingControls(WorkspaceFeature feature, bool hasRows);
std::string_view workspaceProcessingModeLabel(FileProcessingModeV1 mode);
inline constexpr FileProcessingModeV1 kWorkspaceProcessingModes[] = {
    FileProcessingModeV1::inPlace, FileProcessingModeV1::moveToFolder, FileProcessingModeV1::copyToFolder};
// "选择文件夹" for no folder, else the path's last component (trailing slashes ignored).
std::string workspaceProcessingDestinationTitle(const std::string& destinationPath);
// The destination panel: one folder, folders may be created, "选择".
WorkspaceItemChoice workspaceProcessingDestinationChoice();

} // namespace LQBatchRename
