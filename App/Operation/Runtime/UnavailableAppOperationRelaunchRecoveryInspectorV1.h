#pragma once

#include "App/Operation/Runtime/AppOperationRelaunchRecoveryV1.h"

namespace LQBatchRename {

// The inspector of a composition without an operation core: always answers `unavailable`,
// without looking at anything.
class UnavailableAppOperationRelaunchRecoveryInspectorV1 final : public AppOperationRelaunchRecoveryInspectingV1 {
public:
    UnavailableAppOperationRelaunchRecoveryInspectorV1() = default;

    AppOperationRelaunchRecoveryStateV1 inspectAtLaunch() override;
};

} // namespace LQBatchRename
