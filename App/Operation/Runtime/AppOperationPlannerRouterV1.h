#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/AppOperationInterfacesV1.h"

#include <memory>

namespace LQBatchRename {

// Hands a command to the planner of its family: fileRename, folderRename and attributes to their
// own planners, createFiles and createFolders both to the creation planner. It looks at nothing
// but the family; checking the projection against the command is the runtime's job. Copies share
// the planners.
class AppOperationPlannerRouterV1 {
public:
    // All four planners are required (none may be null).
    AppOperationPlannerRouterV1(std::shared_ptr<AppOperationFamilyPlanningV1> fileRename,
                                std::shared_ptr<AppOperationFamilyPlanningV1> folderRename,
                                std::shared_ptr<AppOperationFamilyPlanningV1> attributes,
                                std::shared_ptr<AppOperationFamilyPlanningV1> creation);

    const std::shared_ptr<AppOperationFamilyPlanningV1>& fileRename() const { return m_fileRename; }
    const std::shared_ptr<AppOperationFamilyPlanningV1>& folderRename() const { return m_folderRename; }
    const std::shared_ptr<AppOperationFamilyPlanningV1>& attributes() const { return m_attributes; }
    const std::shared_ptr<AppOperationFamilyPlanningV1>& creation() const { return m_creation; }

    // The planner that serves `family`.
    AppOperationFamilyPlanningV1& planner(AppOperationFamilyV1 family) const;

    // The chosen planner's projection, unchanged; its error passes through unchanged.
    AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command,
                                                const BatchRenameCore::UUID& requestID) const;

private:
    std::shared_ptr<AppOperationFamilyPlanningV1> m_fileRename;
    std::shared_ptr<AppOperationFamilyPlanningV1> m_folderRename;
    std::shared_ptr<AppOperationFamilyPlanningV1> m_attributes;
    std::shared_ptr<AppOperationFamilyPlanningV1> m_creation;
};

} // namespace LQBatchRename
