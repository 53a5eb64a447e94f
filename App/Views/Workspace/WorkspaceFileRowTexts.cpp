/*
 * Builds the path and screen-reader strings of a task-list row from the arguments alone; no state
 * is kept, so calls may come in any order. The table model serves the cell text as a cell's
 * accessible text and the row summary as its description. Both take the status wording from the
 * row's status for the given list kind.
 */
#include "App/Views/Workspace/WorkspaceFileRowTexts.h"

#include "App/Workspace/WorkspaceFileRow.h"

namespace LQBatchRename::WorkspaceFileRowTexts {

std::string pathText(const WorkspaceFileRow& row, WorkspaceListKind kind) {
    return kind == WorkspaceListKind::create ? row.parentPath.str() : row.sourceURL();
}

std::string accessibilityLabel(const WorkspaceFileRow& row, WorkspaceListKind kind, bool isManualNameOverride) {
    const std::string status = row.status.taskListLabel(kind);
    switch (kind) {
    case WorkspaceListKind::rename:
        return row.originalName + "，新名称为 " + row.previewName + (isManualNameOverride ? "，已使用列表单项名称" : "") +
               "，" + status;
    case WorkspaceListKind::attributes:
        return row.originalName + "，创建 " + row.createdAtLabel() + "，修改 " + row.modifiedAtLabel() + "，" + status;
    case WorkspaceListKind::extract:
    // Creation lists speak `sourceURL()` here, while their path cell speaks the parent folder
    // through `pathText`.
    case WorkspaceListKind::create: return row.originalName + "，" + row.sourceURL() + "，" + status;
    }
    // Reached only for a kind that no case above handles.
    return row.originalName;
}

std::string cellAccessibilityText(const WorkspaceFileRow& row, WorkspaceListKind kind, WorkspaceListColumn column,
                                  int rowIndex, bool isManualNameOverride, RowActionsOffered actions) {
    using Column = WorkspaceListColumn;
    const auto orNone = [](std::string text) { return text.empty() ? std::string("无") : text; };
    switch (column) {
    case Column::sort: return "第 " + std::to_string(rowIndex + 1) + " 项，可拖动调整顺序";
    case Column::originalName:
    case Column::fileName: return orNone(row.originalName);
    // The suffix follows the fallback, so an empty hand-typed name reads "无，已使用列表单项名称".
    case Column::newName: return orNone(row.previewName) + (isManualNameOverride ? "，已使用列表单项名称" : "");
    case Column::filePath:
    case Column::path: return orNone(pathText(row, kind));
    case Column::createdAt: return orNone(row.createdAtLabel());
    case Column::modifiedAt: return orNone(row.modifiedAtLabel());
    case Column::status: {
        // The status once, in the user's words: the column's short text, or the fuller label when
        // it says more. The code stays in the tooltip, for a report.
        const std::string label = row.status.statusColumnLabel(kind);
        const std::string full = row.status.taskListLabel(kind);
        // With both texts empty, `orNone` still gives the cell something to say.
        if (full.empty() || full == label) return orNone(label);
        // A full label that contains the short one is spoken alone, so "失败" with "失败：无权限" is not
        // said twice.
        if (label.empty() || full.find(label) != std::string::npos) return full;
        return label + "，" + full;
    }
    case Column::operate: {
        std::string offered;
        const std::string_view reveal = kind == WorkspaceListKind::create ? creationRevealToolTip : revealToolTip;
        // The model sets `reveal` only when the button is both visible and enabled.
        if (actions.reveal) offered += reveal;
        // The separator goes in only after a reveal text; a lone remove gives "操作：删除".
        if (actions.remove) offered += (offered.empty() ? "" : "、") + std::string(removeToolTip);
        return offered.empty() ? std::string("无可用操作") : "操作：" + offered;
    }
    }
    return {};
}

} // namespace LQBatchRename::WorkspaceFileRowTexts
