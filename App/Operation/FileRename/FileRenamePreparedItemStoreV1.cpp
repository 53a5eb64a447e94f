#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"

#include <utility>

namespace LQBatchRename {

using BatchRenameCore::UUID;

void FileRenamePreparedItemStoreV1::storePreview(const UUID& requestID, ItemMap items,
                                                 BatchRenameCore::RenameRulePipeline pipeline) {
    std::scoped_lock lock(m_mutex);
    m_items.insert_or_assign(requestID, std::move(items));
    m_pipelines.insert_or_assign(requestID, std::move(pipeline));
}

std::optional<FileRenamePreparedItemStoreV1::Item> FileRenamePreparedItemStoreV1::item(const UUID& requestID,
                                                                                       std::string_view itemID) const {
    std::scoped_lock lock(m_mutex);
    const auto request = m_items.find(requestID);
    if (request == m_items.end()) return std::nullopt;
    const auto found = request->second.find(itemID);
    if (found == request->second.end()) return std::nullopt;
    return found->second;
}

FileRenamePreparedItemStoreV1::ItemMap FileRenamePreparedItemStoreV1::items(const UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    const auto request = m_items.find(requestID);
    if (request == m_items.end()) return {};
    return request->second;
}

bool FileRenamePreparedItemStoreV1::recordOutcome(const UUID& requestID, std::string_view itemID, std::string targetURL,
                                                  Infrastructure::StableFileIdentity committedIdentity) {
    std::scoped_lock lock(m_mutex);
    const auto request = m_items.find(requestID);
    if (request == m_items.end()) return false;
    const auto found = request->second.find(itemID);
    if (found == request->second.end()) return false;
    found->second.targetURL = std::move(targetURL);
    found->second.committedIdentity = std::move(committedIdentity);
    return true;
}

void FileRenamePreparedItemStoreV1::recordUndoState(const UUID& requestID, BatchRenameCore::DigestV1 digest) {
    std::scoped_lock lock(m_mutex);
    m_undoStateDigests.insert_or_assign(requestID, std::move(digest));
}

std::optional<BatchRenameCore::RenameRulePipeline> FileRenamePreparedItemStoreV1::pipeline(const UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    const auto found = m_pipelines.find(requestID);
    if (found == m_pipelines.end()) return std::nullopt;
    return found->second;
}

std::optional<BatchRenameCore::DigestV1> FileRenamePreparedItemStoreV1::undoStateDigest(const UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    const auto found = m_undoStateDigests.find(requestID);
    if (found == m_undoStateDigests.end()) return std::nullopt;
    return found->second;
}

std::optional<std::vector<AppOperationSourceCandidateV1>>
FileRenamePreparedItemStoreV1::sourceCandidates(const UUID& requestID, const std::vector<std::string>& itemIDs) const {
    std::scoped_lock lock(m_mutex);
    const auto request = m_items.find(requestID);
    if (request == m_items.end()) return std::nullopt;
    if (!m_pipelines.contains(requestID)) return std::nullopt;
    std::vector<AppOperationSourceCandidateV1> candidates;
    candidates.reserve(itemIDs.size());
    for (const std::string& itemID : itemIDs) {
        const auto found = request->second.find(itemID);
        if (found == request->second.end()) return std::nullopt;
        candidates.push_back({itemID, found->second.sourceURL, false});
    }
    return candidates;
}

void FileRenamePreparedItemStoreV1::remove(const UUID& requestID) {
    // The extracted entries own what they held and free it outside the lock.
    decltype(m_items)::node_type items;
    decltype(m_pipelines)::node_type pipeline;
    {
        std::scoped_lock lock(m_mutex);
        items = m_items.extract(requestID);
        pipeline = m_pipelines.extract(requestID);
        m_undoStateDigests.erase(requestID);
    }
}

std::size_t FileRenamePreparedItemStoreV1::requestCount() const {
    std::scoped_lock lock(m_mutex);
    return m_items.size();
}

} // namespace LQBatchRename
