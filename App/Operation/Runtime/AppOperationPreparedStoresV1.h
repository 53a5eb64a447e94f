#pragma once

#include "App/Operation/Runtime/AppOperationInterfacesV1.h"

#include <memory>

namespace LQBatchRename {

class AttributePreparedPlanStoreV1;
class CreationPreparedPlanStoreV1;
class FileRenamePreparedItemStoreV1;
class FolderRenamePreparedItemStoreV1;

// The prepared stores of the four families, released together for the runtime. A forgotten
// preview leaves every store; an executed request keeps what its undo and redo read (the rename
// items, the file rename ones in their kept form, the file rename pipeline and undo state, the
// attribute grants and snapshots) and drops its creation entries, since a creation batch is never
// undone. A request no longer the newest of its feature is set aside in each store that can keep
// what it holds out of memory (the file rename kept items).
class AppOperationPreparedStoresV1 final : public AppOperationPreparedStateReleasingV1 {
public:
    // No store may be null.
    AppOperationPreparedStoresV1(std::shared_ptr<FileRenamePreparedItemStoreV1> fileRename,
                                 std::shared_ptr<FolderRenamePreparedItemStoreV1> folderRename,
                                 std::shared_ptr<AttributePreparedPlanStoreV1> attributes,
                                 std::shared_ptr<CreationPreparedPlanStoreV1> creation);

    void releasePreview(const BatchRenameCore::UUID& requestID) override;
    void releaseExecuted(const BatchRenameCore::UUID& requestID) override;
    void setAside(const BatchRenameCore::UUID& requestID) override;

private:
    const std::shared_ptr<FileRenamePreparedItemStoreV1> m_fileRename;
    const std::shared_ptr<FolderRenamePreparedItemStoreV1> m_folderRename;
    const std::shared_ptr<AttributePreparedPlanStoreV1> m_attributes;
    const std::shared_ptr<CreationPreparedPlanStoreV1> m_creation;
};

} // namespace LQBatchRename
