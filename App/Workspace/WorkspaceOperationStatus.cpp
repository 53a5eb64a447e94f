/*
 * Translates operation state into what the status views can show. A phase maps to a shared
 * component state, a recovery code to its status text, and the counters to a progress fraction.
 * None of these changes the status, so they can be called in any order.
 */
#include "App/Workspace/WorkspaceOperationStatus.h"

#include <algorithm>
#include <array>
#include <utility>

namespace LQBatchRename {

DesignComponentState WorkspaceOperationPhase::designState() const {
    switch (kind) {
    case Case::empty: return DesignComponentState::empty;
    case Case::editing: return DesignComponentState::default_;
    case Case::previewing: return DesignComponentState::loading;
    case Case::previewReady: return DesignComponentState::preview;
    case Case::running: return DesignComponentState::progress;
    case Case::partial: return DesignComponentState::partial;
    case Case::succeeded: return DesignComponentState::success;
    // Cancelling looks the same as running; the state becomes disabled only once the phase is
    // cancelled.
    case Case::cancelling: return DesignComponentState::progress;
    case Case::cancelled: return DesignComponentState::disabled;
    case Case::failed: return DesignComponentState::error;
    case Case::permissionLimited: return DesignComponentState::permissionLimited;
    }
    return DesignComponentState::default_;
}

std::optional<std::string_view> WorkspaceOperationStatus::recoveryActionText(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTexts{{
        {"undo-guard-failed", "部分项目未能撤回，已安全停止：失败的项目保持现在的名称，处理后可再次撤回"},
        {"attribute-undo-failed", "部分时间属性未能撤回，已安全停止：请查看列表中失败的项目"},
        {"attribute-undo-creation-not-restorable", "已撤回修改时间；创建时间在本系统上无法修改，未被更改"},
        {"resume-from-journal-safe-point", "批量操作已在安全点停止，未完成的项目需要恢复：请重新打开程序并按提示处理"},
        {"rebuild-plan", "操作计划已失效，请重新预览后再开始"},
    }};
    // Codes must match exactly, including case. The array size is written out, so a sixth entry
    // needs it raised.
    for (const auto& [key, text] : kTexts) {
        if (key == code) return text;
    }
    return std::nullopt;
}

double WorkspaceOperationStatus::fractionCompleted() const {
    // Guards the division. Otherwise 3 of 4 gives 0.75, and 5 of 4 is held at 1.
    if (total == 0) return 0;
    return std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0);
}

} // namespace LQBatchRename
