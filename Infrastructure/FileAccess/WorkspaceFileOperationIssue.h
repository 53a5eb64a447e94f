#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string_view>
#include <utility>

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

inline constexpr std::array kWorkspaceFileOperationIssueRaw{
    std::pair{WorkspaceFileOperationIssue::missingItemOrPath, std::string_view{"missing-item-or-path"}},
    std::pair{WorkspaceFileOperationIssue::sourceChanged, std::string_view{"source-changed"}},
    std::pair{WorkspaceFileOperationIssue::resourceBusy, std::string_view{"resource-busy"}},
    std::pair{WorkspaceFileOperationIssue::permissionDenied, std::string_view{"permission-denied"}},
    std::pair{WorkspaceFileOperationIssue::destinationConflict, std::string_view{"destination-conflict"}},
    std::pair{WorkspaceFileOperationIssue::ioFailure, std::string_view{"io-failure"}},
};

// The retry message the workspace shows for the issue.
constexpr std::string_view message(WorkspaceFileOperationIssue issue) {
    switch (issue) {
    case WorkspaceFileOperationIssue::missingItemOrPath: return "文件或路径已被移动或不存在，请重新添加后重试";
    case WorkspaceFileOperationIssue::sourceChanged: return "文件状态已变化，请重新预览后重试";
    case WorkspaceFileOperationIssue::resourceBusy: return "文件正在被占用，请关闭相关程序后重试";
    case WorkspaceFileOperationIssue::permissionDenied: return "没有权限操作文件，请检查文件权限后重试";
    case WorkspaceFileOperationIssue::destinationConflict: return "目标位置已存在同名文件，请修改名称后重试";
    case WorkspaceFileOperationIssue::ioFailure: return "文件操作失败，请检查文件状态后重试";
    }
    return "文件操作失败，请检查文件状态后重试";
}

// The capability of an error type to name its issue itself.
class WorkspaceFileOperationErrorClassifiable {
public:
    virtual WorkspaceFileOperationIssue workspaceFileOperationIssue() const noexcept = 0;

protected:
    ~WorkspaceFileOperationErrorClassifiable() = default;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::WorkspaceFileOperationIssue> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kWorkspaceFileOperationIssueRaw;
};
