#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"

#include <utility>

namespace LQBatchRename {

void FolderRenamePreparedItemStoreV1::storePreview(const BatchRenameCore::UUID& requestID, ItemMap items) {
    std::scoped_lock lock(m_mutex);
    m_items.insert_or_assign(requestID, std::move(items));
}

std::optional<FolderRenamePreparedItemStoreV1::Item>
FolderRenamePreparedItemStoreV1::item(const BatchRenameCore::UUID& requestID, std::string_view itemID) const {
    std::scoped_lock lock(m_mutex);
    const auto request = m_items.find(requestID);
    if (request == m_items.end()) return std::nullopt;
    const auto found = request->second.find(itemID);
    if (found == request->second.end()) return std::nullopt;
    return found->second;
}

FolderRenamePreparedItemStoreV1::ItemMap FolderRenamePreparedItemStoreV1::items(const BatchRenameCore::UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    const auto request = m_items.find(requestID);
    if (request == m_items.end()) return {};
    return request->second;
}

bool FolderRenamePreparedItemStoreV1::commit(const BatchRenameCore::UUID& requestID, std::string_view itemID, Commit commit) {
    std::scoped_lock lock(m_mutex);
    const auto request = m_items.find(requestID);
    if (request == m_items.end()) return false;
    const auto found = request->second.find(itemID);
    if (found == request->second.end()) return false;
    Item& item = found->second;
    item.liveSourceURL = std::move(commit.liveSourceURL);
    item.targetURL = std::move(commit.targetURL);
    item.committedIdentity = std::move(commit.committedIdentity);
    item.committedContentDigest = std::move(commit.committedContentDigest);
    return true;
}

void FolderRenamePreparedItemStoreV1::remove(const BatchRenameCore::UUID& requestID) {
    // The extracted entry owns its items and frees them outside the lock.
    decltype(m_items)::node_type items;
    {
        std::scoped_lock lock(m_mutex);
        items = m_items.extract(requestID);
    }
}

std::size_t FolderRenamePreparedItemStoreV1::requestCount() const {
    std::scoped_lock lock(m_mutex);
    return m_items.size();
}

} // namespace LQBatchRename
