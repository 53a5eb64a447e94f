/*
 * Chooses one of four shared planners by the command's family and forwards the preview call to it,
 * keeping no state between calls.
 */
#include "App/Operation/Runtime/AppOperationPlannerRouterV1.h"

#include <cassert>
#include <utility>

namespace LQBatchRename {

AppOperationPlannerRouterV1::AppOperationPlannerRouterV1(std::shared_ptr<AppOperationFamilyPlanningV1> fileRename,
                                                         std::shared_ptr<AppOperationFamilyPlanningV1> folderRename,
                                                         std::shared_ptr<AppOperationFamilyPlanningV1> attributes,
                                                         std::shared_ptr<AppOperationFamilyPlanningV1> creation)
    : m_fileRename(std::move(fileRename)),
      m_folderRename(std::move(folderRename)),
      m_attributes(std::move(attributes)),
      m_creation(std::move(creation)) {
    // Tests the members because the parameters are already moved from; planner() dereferences them
    // without another check.
    assert(m_fileRename && m_folderRename && m_attributes && m_creation);
}

AppOperationFamilyPlanningV1& AppOperationPlannerRouterV1::planner(AppOperationFamilyV1 family) const {
    switch (family) {
    case AppOperationFamilyV1::fileRename: return *m_fileRename;
    case AppOperationFamilyV1::folderRename: return *m_folderRename;
    case AppOperationFamilyV1::attributes: return *m_attributes;
    case AppOperationFamilyV1::createFiles:
    // The shared planner still learns which creation family was asked for, since makePreview
    // passes the whole command on.
    case AppOperationFamilyV1::createFolders: return *m_creation;
    }
    // An out-of-range family lands on the file rename planner, matching operationKey's fallback;
    // by its interface, that planner answers a family it does not serve with
    // operationFamilyUnavailable.
    return *m_fileRename;
}

AppOperationPreviewProjectionV1 AppOperationPlannerRouterV1::makePreview(const AppOperationPreviewCommandV1& command,
                                                                         const BatchRenameCore::UUID& requestID) const {
    return planner(command.family).makePreview(command, requestID);
}

} // namespace LQBatchRename
