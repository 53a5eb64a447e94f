#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"

#include <cassert>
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

namespace {

using Infrastructure::StableFileIdentity;
using Infrastructure::StableIdentityToken;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of 64 lower-case hex characters, the one form of a digest and of an identity token.
BatchRenameCore::SHA256Bytes packHex(std::string_view text) {
    BatchRenameCore::SHA256Bytes bytes{};
    assert(text.size() == 2 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        assert(high >= 0 && low >= 0);
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

constexpr std::array kTokens{&StableFileIdentity::volume, &StableFileIdentity::resource, &StableFileIdentity::document,
                             &StableFileIdentity::generation};

} // namespace

FileRenamePreparedItemStoreV1::KeptItem FileRenamePreparedItemStoreV1::KeptItem::of(const Item& item) {
    KeptItem kept;
    kept.grantID = item.grant.id();
    kept.sourceURL = item.sourceURL;
    kept.targetURL = item.targetURL;
    kept.sourceKind = item.expectedSourceIdentity.kind;
    kept.processingMode = item.processingMode;
    kept.m_digest = packHex(item.expectedContentDigest.rawValue());
    if (const auto& identity = item.committedIdentity) {
        kept.m_committed = true;
        kept.m_committedKind = identity->kind;
        for (std::size_t i = 0; i < kTokens.size(); ++i) {
            const auto& token = (*identity).*kTokens[i];
            if (!token) continue;
            kept.m_presentTokens = static_cast<std::uint8_t>(kept.m_presentTokens | (1u << i));
            kept.m_tokens[i] = packHex(token->rawValue());
        }
    }
    return kept;
}

BatchRenameCore::DigestV1 FileRenamePreparedItemStoreV1::KeptItem::expectedContentDigest() const {
    return BatchRenameCore::DigestV1(BatchRenameCore::lowercaseHex(m_digest));
}

std::optional<StableFileIdentity> FileRenamePreparedItemStoreV1::KeptItem::committedIdentity() const {
    if (!m_committed) return std::nullopt;
    StableFileIdentity identity;
    identity.kind = m_committedKind;
    for (std::size_t i = 0; i < kTokens.size(); ++i) {
        if ((m_presentTokens & (1u << i)) != 0)
            identity.*kTokens[i] = StableIdentityToken::fromRawValue(BatchRenameCore::lowercaseHex(m_tokens[i]));
    }
    return identity;
}

std::optional<FileRenamePreparedItemStoreV1::KeptItem> FileRenamePreparedItemStoreV1::keptItem(const UUID& requestID,
                                                                                               std::string_view itemID) const {
    using Found = std::optional<std::optional<KeptItem>>; // outer: the request is kept
    Found kept = m_kept.read(requestID, Found{}, [&](const KeptItemMap& items, const BatchRenameCore::RenameRulePipeline&) {
        const auto found = items.find(itemID);
        return Found{found == items.end() ? std::nullopt : std::optional<KeptItem>(found->second)};
    });
    if (kept) return std::move(*kept);
    // Not kept yet; or kept between the two reads, and then read there.
    std::optional<Item> prepared = m_store.item(requestID, itemID);
    if (prepared) return KeptItem::of(*prepared);
    return m_kept.item(requestID, itemID);
}

void FileRenamePreparedItemStoreV1::keepExecuted(const UUID& requestID) {
    using Kept = std::optional<std::pair<KeptItemMap, BatchRenameCore::RenameRulePipeline>>;
    Kept kept = m_store.read(requestID, Kept{}, [](const ItemMap& items, const BatchRenameCore::RenameRulePipeline& pipeline) {
        KeptItemMap keptItems;
        for (const auto& [itemID, item] : items) keptItems.emplace_hint(keptItems.end(), itemID, KeptItem::of(item));
        return Kept{std::in_place, std::move(keptItems), pipeline};
    });
    if (!kept) return;
    m_kept.replace(requestID, std::move(kept->first), std::move(kept->second));
    m_store.remove(requestID);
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
    if (auto kept = m_kept.state(requestID)) return kept;
    if (auto prepared = m_store.state(requestID)) return prepared;
    return m_kept.state(requestID); // moved between the two reads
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
    using Known = std::optional<Candidates>; // outer: the request is known to that map
    const auto candidatesOf = [&](const auto& items, const BatchRenameCore::RenameRulePipeline&) {
        std::vector<AppOperationSourceCandidateV1> candidates;
        candidates.reserve(itemIDs.size());
        for (const std::string& itemID : itemIDs) {
            const auto found = items.find(itemID);
            if (found == items.end()) return Known{Candidates{}};
            candidates.push_back({itemID, found->second.sourceURL, false});
        }
        return Known{Candidates{std::move(candidates)}};
    };
    if (Known kept = m_kept.read(requestID, Known{}, candidatesOf)) return std::move(*kept);
    if (Known prepared = m_store.read(requestID, Known{}, candidatesOf)) return std::move(*prepared);
    return m_kept.read(requestID, Known{}, candidatesOf).value_or(Candidates{}); // moved between the two reads
}

void FileRenamePreparedItemStoreV1::remove(const UUID& requestID) {
    m_store.remove(requestID);
    m_kept.remove(requestID);
    std::scoped_lock lock(m_undoMutex);
    m_undoStateDigests.erase(requestID);
}

std::size_t FileRenamePreparedItemStoreV1::requestCount() const { return m_store.requestCount() + m_kept.requestCount(); }

} // namespace LQBatchRename
