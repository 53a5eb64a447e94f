/*
 * Builds toasts and the counted sentences shown in them. A toast made from an empty list is
 * allowed, so the accessors check for a first line before reading it.
 */
#include "App/Workspace/WorkspaceSuccessToast.h"

namespace LQBatchRename {

WorkspaceSuccessToast::WorkspaceSuccessToast(std::string symbol, std::string message)
    : m_lines{Line{std::move(symbol), std::move(message)}} {}

WorkspaceSuccessToast::WorkspaceSuccessToast(std::vector<Line> lines) : m_lines(std::move(lines)) {}

std::string WorkspaceSuccessToast::countMessage(std::int64_t count, std::string_view noun, std::string_view outcome,
                                                const std::optional<std::string>& reason) {
    std::string text = std::to_string(count) + "个";
    text += noun;
    text += outcome;
    // A count of 3, "文件", "失败" and the reason "磁盘空间不足" give "3个文件失败（磁盘空间不足）".
    if (reason) text += "（" + *reason + "）";
    return text;
}

WorkspaceSuccessToast WorkspaceSuccessToast::destination(WorkspaceDestinationIssue issue) {
    // The namespace is spelled out because the member message() would hide the free function here.
    return WorkspaceSuccessToast(std::string(failureSymbol), std::string(LQBatchRename::message(issue)));
}

std::string WorkspaceSuccessToast::symbol() const {
    return m_lines.empty() ? std::string(successSymbol) : m_lines.front().symbol;
}

std::string WorkspaceSuccessToast::message() const { return m_lines.empty() ? std::string() : m_lines.front().message; }

} // namespace LQBatchRename
