/*
 * Keeps each request's prepared folders in memory by passing every operation on to m_store, keyed
 * by request and then by item ID. storePreview has to come before commit, since commit changes an
 * existing item and never creates one.
 */
#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"

#include <utility>

namespace LQBatchRename {

void FolderRenamePreparedItemStoreV1::storePreview(const BatchRenameCore::UUID& requestID, ItemMap items) {
    m_store.replace(requestID, std::move(items));
}

std::optional<FolderRenamePreparedItemStoreV1::Item>
FolderRenamePreparedItemStoreV1::item(const BatchRenameCore::UUID& requestID, std::string_view itemID) const {
    return m_store.item(requestID, itemID);
}

FolderRenamePreparedItemStoreV1::ItemMap FolderRenamePreparedItemStoreV1::items(const BatchRenameCore::UUID& requestID) const {
    return m_store.items(requestID);
}

bool FolderRenamePreparedItemStoreV1::commit(const BatchRenameCore::UUID& requestID, std::string_view itemID, Commit commit) {
    // targetURL changes here from the planned path to the one reported at commit. Setting
    // committedIdentity in the same update means that an item seen as committed already carries
    // its final path.
    return m_store.update(requestID, itemID, [&](Item& item) {
        item.liveSourceURL = std::move(commit.liveSourceURL);
        item.targetURL = std::move(commit.targetURL);
        item.committedIdentity = std::move(commit.committedIdentity);
        item.committedContentDigest = std::move(commit.committedContentDigest);
    });
}

void FolderRenamePreparedItemStoreV1::remove(const BatchRenameCore::UUID& requestID) { m_store.remove(requestID); }

std::size_t FolderRenamePreparedItemStoreV1::requestCount() const { return m_store.requestCount(); }

} // namespace LQBatchRename
