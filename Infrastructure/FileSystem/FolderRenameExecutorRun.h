#pragma once

// The executor's per-batch state, shared by its driver and its step machine. Not for other users.

#include "Infrastructure/FileSystem/FolderRenameExecutor.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/Support/FileSystemCalling.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {

// The folder that contains an intent, opened once while the batch is validated. Siblings share
// one; a folder whose parent is in the batch is held through that parent's folder itself.
struct ContainingFolder {
    ScopedDescriptor descriptor;
    int fd() const { return descriptor.get(); }
};
using ContainingFolders = std::map<std::string, std::shared_ptr<const ContainingFolder>, std::less<>>; // by item ID

struct FolderRenameExecutor::PreparedBatch {
    RuntimeItems runtimes;
    std::vector<std::string> orderedItemIDs; // parents before children, else input order
    ContainingFolders containingFolders;
};

struct FolderRenameExecutor::Run {
    const FolderRenameJournalContext& context;
    BatchRenameCore::OperationJournalSession& journal;
    RuntimeItems& runtimes;
    const std::vector<std::string>& orderedItemIDs;
    const ContainingFolders& containingFolders;

    int containingFolder(const std::string& itemID) const {
        const auto it = containingFolders.find(itemID);
        return it == containingFolders.end() ? -1 : it->second->fd();
    }
};

} // namespace LQBatchRename::Infrastructure
