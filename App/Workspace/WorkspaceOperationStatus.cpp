#include "App/Workspace/WorkspaceOperationStatus.h"

#include <algorithm>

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
    case Case::cancelling: return DesignComponentState::progress;
    case Case::cancelled: return DesignComponentState::disabled;
    case Case::failed: return DesignComponentState::error;
    case Case::permissionLimited: return DesignComponentState::permissionLimited;
    }
    return DesignComponentState::default_;
}

double WorkspaceOperationStatus::fractionCompleted() const {
    if (total == 0) return 0;
    return std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0);
}

} // namespace LQBatchRename
