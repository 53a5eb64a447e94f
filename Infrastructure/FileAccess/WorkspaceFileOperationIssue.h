#pragma once

namespace LQBatchRename::Infrastructure {

// How the workspace presents a failed file operation. The workspace's error presentation asks an
// error for its issue before any other classification.
enum class WorkspaceFileOperationIssue {
    missingItemOrPath,
    sourceChanged,    // "文件状态已变化，请重新预览后重试"
    resourceBusy,
    permissionDenied, // "没有权限操作文件，请检查文件权限后重试"
    destinationConflict,
    ioFailure,
};

// The capability of an error type to name its issue itself.
class WorkspaceFileOperationErrorClassifiable {
public:
    virtual WorkspaceFileOperationIssue workspaceFileOperationIssue() const noexcept = 0;

protected:
    ~WorkspaceFileOperationErrorClassifiable() = default;
};

} // namespace LQBatchRename::Infrastructure
