/*
 * Turns a stage, a completed fraction and a count of found items into the texts and the whole
 * percentage a progress display shows. The constructor bounds the fraction, so percentage() needs
 * no checks of its own.
 */
#include "App/Workspace/WorkspaceProgressPresentation.h"

#include <cmath>

namespace LQBatchRename {

std::string_view label(WorkspaceProgressStage stage) {
    return stage == WorkspaceProgressStage::importing ? "导入中..." : "处理中...";
}

// NaN fails both comparisons, so without its own test it would be stored and reach the integer
// cast in percentage().
WorkspaceProgressPresentation::WorkspaceProgressPresentation(WorkspaceProgressStage stage, double fractionCompleted,
                                                             bool isIndeterminate, std::optional<std::string> detail)
    : m_stage(stage),
      m_fractionCompleted(std::isnan(fractionCompleted) || fractionCompleted < 0 ? 0.0
                          : fractionCompleted > 1                                 ? 1.0
                                                                                  : fractionCompleted),
      m_isIndeterminate(isIndeterminate),
      m_detail(std::move(detail)) {}

std::int64_t WorkspaceProgressPresentation::percentage() const {
    // 0.996 already reads 100, before the work is complete.
    return static_cast<std::int64_t>(std::round(m_fractionCompleted * 100));
}

std::optional<std::int64_t> WorkspaceProgressPresentation::displayPercentage() const {
    if (m_isIndeterminate) return std::nullopt;
    return percentage();
}

std::string WorkspaceProgressPresentation::importDiscoveryDetail(std::int64_t discoveredCount) {
    if (discoveredCount == 0) return "正在扫描文件夹";
    // 50000 itself still shows its count; 50001 does not.
    if (discoveredCount > largeBatchItemThreshold) return "文件数量过多，请稍等一会";
    return "已发现 " + std::to_string(discoveredCount) + " 个";
}

} // namespace LQBatchRename
