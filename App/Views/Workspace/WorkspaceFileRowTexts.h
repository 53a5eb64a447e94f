#pragma once

// The texts a task-list row shows besides its names: the path of its path column, its tooltips and
// its spoken summary. No Qt; the row delegate and the table model read these.

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceListLayout.h"

#include <string>
#include <string_view>

namespace LQBatchRename {

class WorkspaceFileRow;

namespace WorkspaceFileRowTexts {

inline constexpr std::string_view gripToolTip = "拖动以调整顺序";
inline constexpr std::string_view manualBadgeToolTip = "已使用列表单项名称，不会被工作台规则覆盖";
inline constexpr std::string_view manualBadgeAccessibleName = "已手工设置新文件名";
inline constexpr std::string_view revealToolTip = "打开目录";
// The reveal button of a created item.
inline constexpr std::string_view creationRevealToolTip = "打开文件夹位置";
inline constexpr std::string_view removeToolTip = "删除";

// The path column's text: the folder an item will be created in for creation lists, the item's
// own location otherwise.
std::string pathText(const WorkspaceFileRow& row, WorkspaceListKind kind);

// The row's spoken summary (U+FF0C between parts):
// rename: original + "，新名称为 " + preview [+ "，已使用列表单项名称" for a hand-typed name] + "，" + status;
// attributes: original + "，创建 " + created + "，修改 " + modified + "，" + status;
// extract and create: original + "，" + location + "，" + status.
std::string accessibilityLabel(const WorkspaceFileRow& row, WorkspaceListKind kind, bool isManualNameOverride);

// The row actions a cell of the operate column offers.
struct RowActionsOffered {
    bool reveal = false;
    bool remove = false;
};

// What one cell says to a screen reader, the text it shows: the sort column "第 N 项" (N from 1,
// "，可拖动调整顺序"), the name, path and time columns their text ("无" when empty, "，已使用列表单项名称"
// after a hand-typed new name), the status column its status once, without a code (the fuller
// task-list label when it says more than the column's text), the operate column the actions it
// offers ("操作：打开目录、删除", "无可用操作").
std::string cellAccessibilityText(const WorkspaceFileRow& row, WorkspaceListKind kind, WorkspaceListColumn column,
                                  int rowIndex, bool isManualNameOverride, RowActionsOffered actions);

} // namespace WorkspaceFileRowTexts

} // namespace LQBatchRename
