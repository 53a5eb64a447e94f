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
    case WorkspaceListKind::create: return row.originalName + "，" + row.sourceURL() + "，" + status;
    }
    return row.originalName;
}

} // namespace LQBatchRename::WorkspaceFileRowTexts
