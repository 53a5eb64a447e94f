#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"

#include <algorithm>
#include <cassert>
#include <functional>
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

// MARK: - The kept items of an executed request

namespace {

std::uint32_t length(std::size_t size) {
    assert(size <= UINT32_MAX);
    return static_cast<std::uint32_t>(size);
}

} // namespace

FileRenamePreparedItemStoreV1::KeptItemTable::KeptItemTable(const ItemMap& items) {
    // Sized first, so the rows, the text and the tokens are each allocated once, at their size.
    std::size_t textSize = 0;
    std::size_t tokenCount = 0;
    std::array<const StableIdentityToken*, kTokens.size()> last{}; // of the latest item holding each token
    for (const auto& [itemID, item] : items) {
        const std::size_t shared = std::ranges::mismatch(item.sourceURL, item.targetURL).in1 - item.sourceURL.begin();
        textSize += itemID.size() + item.sourceURL.size() + item.targetURL.size() - shared;
        if (!item.committedIdentity) continue;
        for (std::size_t i = 0; i < kTokens.size(); ++i) {
            const auto& token = (*item.committedIdentity).*kTokens[i];
            if (!token) continue;
            if (last[i] == nullptr || *last[i] != *token) ++tokenCount;
            last[i] = &*token;
        }
    }
    m_rows.reserve(items.size());
    m_text.reserve(textSize);
    m_tokens.reserve(tokenCount);

    std::array<std::uint32_t, kTokens.size()> previous{kNoToken, kNoToken, kNoToken, kNoToken};
    for (const auto& [itemID, item] : items) {
        Row row;
        row.textOffset = m_text.size();
        const std::size_t shared = std::ranges::mismatch(item.sourceURL, item.targetURL).in1 - item.sourceURL.begin();
        row.idLength = length(itemID.size());
        row.sourceLength = length(item.sourceURL.size());
        row.targetSharedLength = length(shared);
        row.targetOwnLength = length(item.targetURL.size() - shared);
        m_text.append(itemID).append(item.sourceURL).append(item.targetURL, shared);
        const KeptItem kept = KeptItem::of(item);
        row.grantID = kept.grantID;
        row.digest = kept.m_digest;
        row.sourceKind = kept.sourceKind;
        row.processingMode = kept.processingMode;
        row.committed = kept.m_committed;
        row.committedKind = kept.m_committedKind;
        for (std::size_t i = 0; i < kTokens.size(); ++i) {
            if ((kept.m_presentTokens & (1u << i)) == 0) continue;
            if (previous[i] == kNoToken || m_tokens[previous[i]] != kept.m_tokens[i]) {
                previous[i] = length(m_tokens.size());
                m_tokens.push_back(kept.m_tokens[i]);
            }
            row.tokens[i] = previous[i];
        }
        m_rows.push_back(row);
    }
    assert(m_tokens.size() == tokenCount);
}

const FileRenamePreparedItemStoreV1::KeptItemTable::Row*
FileRenamePreparedItemStoreV1::KeptItemTable::row(std::string_view itemID) const {
    // The rows are in the order of the prepared map, which compares identifiers as string_view does.
    const auto found = std::ranges::lower_bound(m_rows, itemID, std::less<>{},
                                                [&](const Row& row) { return text(row.textOffset, row.idLength); });
    if (found == m_rows.end() || text(found->textOffset, found->idLength) != itemID) return nullptr;
    return &*found;
}

std::optional<FileRenamePreparedItemStoreV1::KeptItem>
FileRenamePreparedItemStoreV1::KeptItemTable::find(std::string_view itemID) const {
    const Row* found = row(itemID);
    if (found == nullptr) return std::nullopt;
    const std::string_view source = text(found->textOffset + found->idLength, found->sourceLength);
    KeptItem kept;
    kept.grantID = found->grantID;
    kept.sourceURL = std::string(source);
    kept.targetURL.reserve(found->targetSharedLength + found->targetOwnLength);
    kept.targetURL.append(source.substr(0, found->targetSharedLength))
        .append(text(found->textOffset + found->idLength + found->sourceLength, found->targetOwnLength));
    kept.sourceKind = found->sourceKind;
    kept.processingMode = found->processingMode;
    kept.m_digest = found->digest;
    kept.m_committed = found->committed;
    kept.m_committedKind = found->committedKind;
    for (std::size_t i = 0; i < kTokens.size(); ++i) {
        if (found->tokens[i] == kNoToken) continue;
        kept.m_presentTokens = static_cast<std::uint8_t>(kept.m_presentTokens | (1u << i));
        kept.m_tokens[i] = m_tokens[found->tokens[i]];
    }
    return kept;
}

std::optional<std::string> FileRenamePreparedItemStoreV1::KeptItemTable::sourceURL(std::string_view itemID) const {
    const Row* found = row(itemID);
    if (found == nullptr) return std::nullopt;
    return std::string(text(found->textOffset + found->idLength, found->sourceLength));
}

// MARK: - Kept requests

std::optional<FileRenamePreparedItemStoreV1::KeptItem> FileRenamePreparedItemStoreV1::keptItem(const UUID& requestID,
                                                                                               std::string_view itemID) const {
    using Found = std::optional<std::optional<KeptItem>>; // outer: the request is kept
    const auto fromKept = [&] {
        return m_kept.read(requestID, Found{}, [&](const KeptItemTable& items, const BatchRenameCore::RenameRulePipeline&) {
            return Found{items.find(itemID)};
        });
    };
    if (Found kept = fromKept()) return std::move(*kept);
    // Not kept yet; or kept between the two reads, and then read there.
    std::optional<Item> prepared = m_store.item(requestID, itemID);
    if (prepared) return KeptItem::of(*prepared);
    return fromKept().value_or(std::nullopt);
}

void FileRenamePreparedItemStoreV1::keepExecuted(const UUID& requestID) {
    using Kept = std::optional<std::pair<KeptItemTable, BatchRenameCore::RenameRulePipeline>>;
    Kept kept = m_store.read(requestID, Kept{}, [](const ItemMap& items, const BatchRenameCore::RenameRulePipeline& pipeline) {
        return Kept{std::in_place, KeptItemTable(items), pipeline};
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
    using Known = std::optional<Candidates>; // outer: the request is known to that store
    // `sourceOf(items, itemID)`: the item's source, absent for an unknown item.
    const auto candidatesOf = [&](const auto& sourceOf) {
        return [&](const auto& items, const BatchRenameCore::RenameRulePipeline&) {
            std::vector<AppOperationSourceCandidateV1> candidates;
            candidates.reserve(itemIDs.size());
            for (const std::string& itemID : itemIDs) {
                std::optional<std::string> source = sourceOf(items, itemID);
                if (!source) return Known{Candidates{}};
                candidates.push_back({itemID, std::move(*source), false});
            }
            return Known{Candidates{std::move(candidates)}};
        };
    };
    const auto fromKept = [&] {
        return m_kept.read(requestID, Known{}, candidatesOf([](const KeptItemTable& items, const std::string& itemID) {
                               return items.sourceURL(itemID);
                           }));
    };
    if (Known kept = fromKept()) return std::move(*kept);
    const auto preparedSource = [](const ItemMap& items, const std::string& itemID) -> std::optional<std::string> {
        const auto found = items.find(itemID);
        if (found == items.end()) return std::nullopt;
        return found->second.sourceURL;
    };
    if (Known prepared = m_store.read(requestID, Known{}, candidatesOf(preparedSource))) return std::move(*prepared);
    return fromKept().value_or(Candidates{}); // moved between the two reads
}

void FileRenamePreparedItemStoreV1::remove(const UUID& requestID) {
    m_store.remove(requestID);
    m_kept.remove(requestID);
    std::scoped_lock lock(m_undoMutex);
    m_undoStateDigests.erase(requestID);
}

std::size_t FileRenamePreparedItemStoreV1::requestCount() const { return m_store.requestCount() + m_kept.requestCount(); }

} // namespace LQBatchRename
