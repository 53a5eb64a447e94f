#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"

#include <utility>

namespace LQBatchRename {

using BatchRenameCore::UUID;

void FileRenamePreparedItemStoreV1::storePreview(const UUID& requestID, ItemMap items,
                                                 BatchRenameCore::RenameRulePipeline pipeline) {
    m_store.replace(requestID, std::move(items), std::move(pipeline));
}

std::optional<FileRenamePreparedItemStoreV1::Item> FileRenamePreparedItemStoreV1::item(const UUID& requestID,
                                                                                       std::string_view itemID) const {
    return m_store.item(requestID, itemID);
}

FileRenamePreparedItemStoreV1::ItemMap FileRenamePreparedItemStoreV1::items(const UUID& requestID) const {
    return m_store.items(requestID);
}

bool FileRenamePreparedItemStoreV1::recordOutcome(const UUID& requestID, std::string_view itemID, std::string targetURL,
                                                  Infrastructure::StableFileIdentity committedIdentity) {
    return m_store.update(requestID, itemID, [&](Item& item) {
        item.targetURL = std::move(targetURL);
        item.committedIdentity = std::move(committedIdentity);
    });
}

void FileRenamePreparedItemStoreV1::recordUndoState(const UUID& requestID, BatchRenameCore::DigestV1 digest) {
    std::scoped_lock lock(m_undoMutex);
    m_undoStateDigests.insert_or_assign(requestID, std::move(digest));
}

std::optional<BatchRenameCore::RenameRulePipeline> FileRenamePreparedItemStoreV1::pipeline(const UUID& requestID) const {
    return m_store.state(requestID);
}

std::optional<BatchRenameCore::DigestV1> FileRenamePreparedItemStoreV1::undoStateDigest(const UUID& requestID) const {
    std::scoped_lock lock(m_undoMutex);
    const auto found = m_undoStateDigests.find(requestID);
    if (found == m_undoStateDigests.end()) return std::nullopt;
    return found->second;
}

std::optional<std::vector<AppOperationSourceCandidateV1>>
FileRenamePreparedItemStoreV1::sourceCandidates(const UUID& requestID, const std::vector<std::string>& itemIDs) const {
    using Candidates = std::optional<std::vector<AppOperationSourceCandidateV1>>;
    return m_store.read(requestID, Candidates{}, [&](const ItemMap& items, const BatchRenameCore::RenameRulePipeline&) {
        std::vector<AppOperationSourceCandidateV1> candidates;
        candidates.reserve(itemIDs.size());
        for (const std::string& itemID : itemIDs) {
            const auto found = items.find(itemID);
            if (found == items.end()) return Candidates{};
            candidates.push_back({itemID, found->second.sourceURL, false});
        }
        return Candidates{std::move(candidates)};
    });
}

void FileRenamePreparedItemStoreV1::remove(const UUID& requestID) {
    m_store.remove(requestID);
    std::scoped_lock lock(m_undoMutex);
    m_undoStateDigests.erase(requestID);
}

std::size_t FileRenamePreparedItemStoreV1::requestCount() const { return m_store.requestCount(); }

} // namespace LQBatchRename
