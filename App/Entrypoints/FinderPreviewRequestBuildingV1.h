#pragma once

#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/UUID.h"

#include <string>
#include <vector>

namespace LQBatchRename {

// Port: makes the preview request for an ordered file-manager selection. For the coordinator to
// forward it, the request must be a preview with the entrypoint finderService and carry the
// identifier it is given. May block and throw; called on the coordinator's calling thread.
class FinderPreviewRequestBuildingV1 {
public:
    virtual ~FinderPreviewRequestBuildingV1() = default;
    virtual BatchRenameCore::OperationRequestV1 buildPreviewRequest(const std::vector<std::string>& orderedPaths,
                                                                    const BatchRenameCore::UUID& requestID) = 0;
};

} // namespace LQBatchRename
