#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

enum class WorkspaceProgressStage : std::uint8_t { importing, processing };

// "导入中..." / "处理中..." (three full stops each).
std::string_view label(WorkspaceProgressStage stage);

// What the progress overlay shows while items are imported or processed.
class WorkspaceProgressPresentation {
public:
    // Above this many items the workbench shows "文件数量过多，请稍等一会" instead of a count.
    static constexpr std::int64_t largeBatchItemThreshold = 50'000;

    // The fraction is stored clamped to [0, 1]; not-a-number becomes 0.
    WorkspaceProgressPresentation(WorkspaceProgressStage stage, double fractionCompleted, bool isIndeterminate,
                                  std::optional<std::string> detail);

    WorkspaceProgressStage stage() const { return m_stage; }
    double fractionCompleted() const { return m_fractionCompleted; }
    bool isIndeterminate() const { return m_isIndeterminate; }
    const std::optional<std::string>& detail() const { return m_detail; }

    std::string_view label() const { return LQBatchRename::label(m_stage); }
    // The fraction times 100, rounded half away from zero (0...100).
    std::int64_t percentage() const;
    // Nothing while indeterminate, else the percentage.
    std::optional<std::int64_t> displayPercentage() const;

    // The detail line of a folder scan that has found `discoveredCount` items so far:
    // "正在扫描文件夹" for 0, "文件数量过多，请稍等一会" above the threshold, else "已发现 n 个".
    static std::string importDiscoveryDetail(std::int64_t discoveredCount);

    friend bool operator==(const WorkspaceProgressPresentation&, const WorkspaceProgressPresentation&) = default;

private:
    WorkspaceProgressStage m_stage;
    double m_fractionCompleted;
    bool m_isIndeterminate;
    std::optional<std::string> m_detail;
};

} // namespace LQBatchRename
