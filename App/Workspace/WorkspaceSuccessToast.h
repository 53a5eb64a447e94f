#pragma once

#include "App/Workspace/WorkspaceDestinationCapability.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// The short message lines shown after a batch ends, each with a leading symbol ("🎉" for a
// success, "🚫" for a failure or an unusable destination). Fixed once made.
class WorkspaceSuccessToast {
public:
    struct Line {
        std::string symbol;
        std::string message;
        // symbol + "|" + message
        std::string id() const { return symbol + "|" + message; }
        friend bool operator==(const Line&, const Line&) = default;
    };

    static constexpr std::string_view successSymbol = "🎉";
    static constexpr std::string_view failureSymbol = "🚫";
    static constexpr std::string_view renameMessage = "文件命名成功";
    static constexpr std::string_view folderRenameMessage = "文件夹命名成功";
    static constexpr std::string_view attributeMessage = "修改成功";
    static constexpr std::string_view transferDiskSpaceMessage = "磁盘空间不足";
    static constexpr std::string_view extractionDiskSpaceMessage = "磁盘空间不足";
    static constexpr std::string_view pathUnusableMessage = "当前路径无法创建，请更换保存路径";
    static constexpr std::string_view pathInsufficientSpaceMessage = "当前路径空间不足，请更换保存路径";

    // A toast of exactly one line.
    WorkspaceSuccessToast(std::string symbol, std::string message);
    explicit WorkspaceSuccessToast(std::vector<Line> lines);

    // The count, "个", the noun, the outcome, and "（reason）" when a reason is given (an empty
    // reason still adds the brackets).
    static std::string countMessage(std::int64_t count, std::string_view noun, std::string_view outcome,
                                    const std::optional<std::string>& reason = std::nullopt);
    // One "🚫" line with the issue's message.
    static WorkspaceSuccessToast destination(WorkspaceDestinationIssue issue);

    const std::vector<Line>& lines() const { return m_lines; }
    // The first line's symbol, "🎉" when there is none.
    std::string symbol() const;
    // The first line's message, empty when there is none.
    std::string message() const;

    friend bool operator==(const WorkspaceSuccessToast&, const WorkspaceSuccessToast&) = default;

private:
    std::vector<Line> m_lines;
};

} // namespace LQBatchRename
