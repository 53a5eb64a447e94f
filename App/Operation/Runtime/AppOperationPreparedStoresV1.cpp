/*
 * Passes the runtime's three release calls on to the prepared stores by request ID alone. The
 * family of the request is not given, so releasePreview asks all four stores, while the other two
 * calls touch only the stores they concern.
 */
#include "App/Operation/Runtime/AppOperationPreparedStoresV1.h"

#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"
#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"

#include <cassert>
#include <utility>

namespace LQBatchRename {

AppOperationPreparedStoresV1::AppOperationPreparedStoresV1(std::shared_ptr<FileRenamePreparedItemStoreV1> fileRename,
                                                           std::shared_ptr<FolderRenamePreparedItemStoreV1> folderRename,
                                                           std::shared_ptr<AttributePreparedPlanStoreV1> attributes,
                                                           std::shared_ptr<CreationPreparedPlanStoreV1> creation)
    : m_fileRename(std::move(fileRename)),
      m_folderRename(std::move(folderRename)),
      m_attributes(std::move(attributes)),
      m_creation(std::move(creation)) {
    // Tests the members, since the moves above have already emptied the parameters. The methods
    // below dereference the stores without a further check.
    assert(m_fileRename && m_folderRename && m_attributes && m_creation);
}

void AppOperationPreparedStoresV1::releasePreview(const BatchRenameCore::UUID& requestID) {
    m_fileRename->remove(requestID);
    m_folderRename->remove(requestID);
    m_attributes->remove(requestID);
    m_creation->remove(requestID);
}

// The folder rename and attribute stores are left alone here, so their entries stay available for
// undo and redo; within this class only releasePreview drops them.
void AppOperationPreparedStoresV1::releaseExecuted(const BatchRenameCore::UUID& requestID) {
    m_fileRename->keepExecuted(requestID);
    m_creation->remove(requestID);
}

void AppOperationPreparedStoresV1::setAside(const BatchRenameCore::UUID& requestID) { m_fileRename->setAside(requestID); }

} // namespace LQBatchRename
