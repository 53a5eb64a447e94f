/*
 * Answers each launch inspection with the same ready-made `unavailable` state and consults nothing
 * for it.
 */
#include "App/Operation/Runtime/UnavailableAppOperationRelaunchRecoveryInspectorV1.h"

namespace LQBatchRename {

AppOperationRelaunchRecoveryStateV1 UnavailableAppOperationRelaunchRecoveryInspectorV1::inspectAtLaunch() {
    return AppOperationRelaunchRecoveryStateV1::unavailable();
}

} // namespace LQBatchRename
