/*
 * Holds what later steps look up about a request's renamed files, in two stages. A preview's items
 * sit whole in m_store, where recordOutcome writes each result; keepExecuted then packs them into
 * an immutable KeptItemTable in m_kept. setAside may move that table's bytes to the cold store,
 * and keptItems reads them back on demand. keptItem, pipeline and sourceCandidates ask m_kept,
 * then m_store, then m_kept again, because a request can move between the reads. m_keptMutex
 * guards m_kept and m_undoMutex the undo digests; the two are never held together.
 */
#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"

#include "App/Workspace/Logger.h"
#include "Packages/Support/DenseText.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::UUID;

// The cold store may be null: setAside then does nothing and every kept table stays in memory.
FileRenamePreparedItemStoreV1::FileRenamePreparedItemStoreV1(std::shared_ptr<BatchRenameCore::ColdByteStore> coldStore)
    : m_coldStore(std::move(coldStore)) {}

void FileRenamePreparedItemStoreV1::storePreview(const UUID& requestID, ItemMap items,
                                                 BatchRenameCore::RenameRulePipeline pipeline) {
    m_store.replace(requestID, std::move(items), std::move(pipeline));
}

// Answers from the prepared stage only, as items() does. Once keepExecuted has moved the request,
// its items are reached through keptItem instead.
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

// Upper-case letters give -1 like any other character, so packHex accepts one spelling only and
// expectedContentDigest can rebuild the very same text from the bytes.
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
        // Two characters make one byte, the high half first: "3f" gives 3 * 16 + 15 = 63.
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

// The position in this list is the token's bit number in m_presentTokens and in Row::tokens, and
// its index in every latest-token array. Four entries is also the limit of the row format, which
// puts four "present" bits and four "new" bits into one byte.
constexpr std::array kTokens{&StableFileIdentity::volume, &StableFileIdentity::resource, &StableFileIdentity::document,
                             &StableFileIdentity::generation};

} // namespace

// Reduces a prepared item to fixed-size bytes and its two texts. Of the grant only the identifier
// is taken, and of the source's expected identity only the kind, so neither a bookmark nor the
// source's tokens can be had from a kept item.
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
            // Records which tokens exist, since the bytes of an absent one say nothing. With the
            // first and the fourth token present the mask is 1 | 8 = 9.
            kept.m_presentTokens = static_cast<std::uint8_t>(kept.m_presentTokens | (1u << i));
            kept.m_tokens[i] = token->bytes();
        }
    }
    return kept;
}

// The inverse of packHex: 32 bytes become the 64 lower-case characters they were packed from.
BatchRenameCore::DigestV1 FileRenamePreparedItemStoreV1::KeptItem::expectedContentDigest() const {
    return BatchRenameCore::DigestV1(BatchRenameCore::lowercaseHex(m_digest));
}

std::optional<StableFileIdentity> FileRenamePreparedItemStoreV1::KeptItem::committedIdentity() const {
    // An item without a recorded outcome has no committed identity at all. That differs from a
    // committed one whose tokens are all absent, which still answers with its kind.
    if (!m_committed) return std::nullopt;
    StableFileIdentity identity;
    identity.kind = m_committedKind;
    for (std::size_t i = 0; i < kTokens.size(); ++i) {
        if ((m_presentTokens & (1u << i)) != 0)
            identity.*kTokens[i] = StableIdentityToken::fromBytes(m_tokens[i]);
    }
    return identity;
}

// MARK: - The kept items of an executed request

namespace {

namespace DenseText = BatchRenameCore::DenseText;
using DenseText::Entry;
using DenseText::UUIDTail;

// Layout of Row::flags: the processing mode in the two low bits, then one bit each for a committed
// identity, a grant and a digest that differ from the previous row's. Mode 1, committed, with a
// new grant and the old digest, is 0x01 | 0x04 | 0x08 = 0x0d. readFrom refuses bits above these
// five.
constexpr std::uint8_t kModeBits = 0x03;
constexpr std::uint8_t kCommitted = 0x04;
constexpr std::uint8_t kNewGrant = 0x08;
constexpr std::uint8_t kNewDigest = 0x10;

// Offsets and counts are held in 32 bits to keep rows and blocks small, so a table's text may hold
// at most UINT32_MAX bytes.
std::uint32_t length(std::size_t size) {
    assert(size <= UINT32_MAX);
    return static_cast<std::uint32_t>(size);
}

// Text `text` of a row as a DenseText entry; the identifier shares nothing.
template <class Row>
Entry entryOf(const Row& row, std::size_t text) {
    // Texts are numbered 0 identifier, 1 source, 2 target. The identifier has no slot in `shared`,
    // hence the index one lower, and each text has two bits in `tails`. With tails 0x24 the forms
    // are 0 for the identifier, (0x24 >> 2) & 3 = 1 for the source and 2 for the target.
    return Entry{text == 0 ? 0 : row.shared[text - 1], row.own[text], static_cast<UUIDTail>((row.tails >> (2 * text)) & 3)};
}

template <class Row>
std::size_t storedSize(const Row& row) {
    // Also the distance from this row's text to the next row's, as the three texts of each row are
    // stored back to back.
    return entryOf(row, 0).storedSize() + entryOf(row, 1).storedSize() + entryOf(row, 2).storedSize();
}

} // namespace

// Packs the items in map order, which rowIndex relies on for its binary search. Grants, digests
// and tokens go into side lists, with a new entry only where the value changes: grants A, A, B, A
// take three entries, A, B, A. The table copies all it needs and refers to nothing in `items`
// afterwards.
FileRenamePreparedItemStoreV1::KeptItemTable::KeptItemTable(const ItemMap& items) {
    // Five 32-bit numbers and four single bytes, with no padding. A change to Row has to be
    // carried into kRowSize, appendTo and readFrom as well.
    static_assert(sizeof(Row) == 24);
    // Each row's texts: the identifier shares nothing, the source follows the previous row's
    // (nothing at the start of a block), the target follows its own source.
    std::string_view previousSource;
    std::size_t index = 0;
    // Carries state from call to call, the running index and the previous source, so each pass has
    // to call it exactly once per item, in map order, starting from a reset state.
    const auto entriesOf = [&](const std::string& itemID, const Item& item) {
        const std::string_view after = index++ % kBlockRows == 0 ? std::string_view{} : previousSource;
        const std::array entries{DenseText::entryOf(itemID, std::string_view{}), DenseText::entryOf(item.sourceURL, after),
                                 DenseText::entryOf(item.targetURL, item.sourceURL)};
        previousSource = item.sourceURL;
        return entries;
    };
    // Sized first, so the rows, the blocks, the text and each list are allocated once, at their size.
    std::size_t textSize = 0;
    std::size_t grantCount = 0, digestCount = 0, tokenCount = 0;
    const Item* previous = nullptr;
    for (const auto& [itemID, item] : items) {
        for (const Entry& entry : entriesOf(itemID, item)) textSize += entry.storedSize();
        // Compares with the previous item only, just as the filling pass compares with the back of
        // its list. Searching the whole list here would give a smaller count than the rows need.
        if (previous == nullptr || previous->grant.id() != item.grant.id()) ++grantCount;
        if (previous == nullptr || previous->expectedContentDigest != item.expectedContentDigest) ++digestCount;
        previous = &item;
    }
    std::array<const StableIdentityToken*, kTokens.size()> last{}; // of the latest item holding each token
    for (const auto& [itemID, item] : items) {
        if (!item.committedIdentity) continue;
        for (std::size_t i = 0; i < kTokens.size(); ++i) {
            const auto& token = (*item.committedIdentity).*kTokens[i];
            if (!token) continue;
            // A token is compared with the latest item that held one of the same kind. Items in
            // between that lack it do not end the run, so values 7, absent, 7 count as one.
            if (last[i] == nullptr || *last[i] != *token) ++tokenCount;
            last[i] = &*token;
        }
    }
    assert(textSize <= UINT32_MAX);
    m_rows.reserve(items.size());
    // Rounded up, so a last block that is only partly filled has its entry too.
    m_blocks.reserve((items.size() + kBlockRows - 1) / kBlockRows);
    m_text.reserve(textSize);
    m_grants.reserve(grantCount);
    m_digests.reserve(digestCount);
    m_tokens.reserve(tokenCount);

    // Index in m_tokens of the latest value of each kind, kNone until there is one. The four kinds
    // share one list, so the latest of each must be tracked by itself.
    std::array<std::uint32_t, kTokens.size()> latestTokens{kNone, kNone, kNone, kNone};
    // The counting pass left the last source and the item count behind. Without this reset the
    // first row would share text with the last one, and blocks would start at other rows than
    // m_blocks says.
    previousSource = {};
    index = 0;
    for (const auto& [itemID, item] : items) {
        if (m_rows.size() % kBlockRows == 0) {
            // The snapshot is taken before the block's first row adds anything, so place() has to
            // count that row's own new values as well.
            m_blocks.push_back({length(m_text.size()), length(m_grants.size()), length(m_digests.size()),
                                length(m_tokens.size()), latestTokens});
        }
        Row row;
        const auto entries = entriesOf(itemID, item);
        const std::array<std::string_view, 3> texts{itemID, item.sourceURL, item.targetURL};
        for (std::size_t text = 0; text < texts.size(); ++text) {
            if (text > 0) row.shared[text - 1] = entries[text].shared;
            row.own[text] = entries[text].own;
            row.tails = static_cast<std::uint8_t>(row.tails | (static_cast<unsigned>(entries[text].tail) << (2 * text)));
            DenseText::append(m_text, texts[text], entries[text]);
        }
        const KeptItem kept = KeptItem::of(item);
        unsigned flags = static_cast<unsigned>(kept.processingMode);
        // The mode must fit in two bits. A value of 4 or more would run into kCommitted and the
        // flags above it.
        assert((flags & ~kModeBits) == 0);
        if (kept.m_committed) flags |= kCommitted;
        // The empty check makes the first row always carry kNewGrant, and the digest below
        // likewise; place() depends on it when it turns its counts into indices.
        if (m_grants.empty() || m_grants.back() != kept.grantID) {
            flags |= kNewGrant;
            m_grants.push_back(kept.grantID);
        }
        if (m_digests.empty() || m_digests.back() != kept.m_digest) {
            flags |= kNewDigest;
            m_digests.push_back(kept.m_digest);
        }
        row.flags = static_cast<std::uint8_t>(flags);
        // Source kind in the low four bits, committed kind in the high four: kinds 1 and 2 give
        // 0x21. For an uncommitted item the high half has no meaning, and kCommitted tells the two
        // cases apart.
        row.kinds = static_cast<std::uint8_t>(static_cast<unsigned>(kept.sourceKind) |
                                              static_cast<unsigned>(kept.m_committedKind) << 4);
        unsigned tokens = 0;
        for (std::size_t i = 0; i < kTokens.size(); ++i) {
            if ((kept.m_presentTokens & (1u << i)) == 0) continue;
            tokens |= 1u << i;
            if (latestTokens[i] == kNone || m_tokens[latestTokens[i]] != kept.m_tokens[i]) {
                // Bits 0 to 3 say which tokens the row holds, bits 4 to 7 which of them are new in
                // m_tokens. A row with the first two tokens, of which only the second changed, has
                // 0x03 | 0x20 = 0x23.
                tokens |= 1u << (i + 4);
                latestTokens[i] = length(m_tokens.size());
                m_tokens.push_back(kept.m_tokens[i]);
            }
        }
        row.tokens = static_cast<std::uint8_t>(tokens);
        m_rows.push_back(row);
    }
    // Both passes must have found the same runs and the same text, otherwise the lists were
    // reserved at the wrong size.
    assert(m_text.size() == textSize && m_grants.size() == grantCount && m_digests.size() == digestCount &&
           m_tokens.size() == tokenCount);
}

// Finds where a row's text starts and which list entries belong to it, by replaying the rows from
// the start of its block. The cost is bounded by the block length, however long the table is.
// `rowIndex` must be an existing row.
FileRenamePreparedItemStoreV1::KeptItemTable::Place
FileRenamePreparedItemStoreV1::KeptItemTable::place(std::size_t rowIndex) const {
    const Block& block = m_blocks[rowIndex / kBlockRows];
    Place place;
    place.textOffset = block.textOffset;
    std::uint32_t grants = block.grantsBefore, digests = block.digestsBefore, tokens = block.tokensBefore;
    std::array<std::uint32_t, 4> latest = block.latestTokens;
    for (std::size_t at = rowIndex - rowIndex % kBlockRows;; ++at) {
        const Row& row = m_rows[at];
        if ((row.flags & kNewGrant) != 0) ++grants;
        if ((row.flags & kNewDigest) != 0) ++digests;
        for (std::size_t i = 0; i < latest.size(); ++i) {
            // New tokens are numbered in the order in which the constructor appended them: row by
            // row and, within a row, by position in kTokens.
            if ((row.tokens & (1u << (i + 4))) != 0) latest[i] = tokens++;
        }
        // The row's own flags count, but its own text does not: the offset has to stay at the
        // beginning of the row's text.
        if (at == rowIndex) break;
        place.textOffset = length(place.textOffset + storedSize(row));
    }
    const Row& row = m_rows[rowIndex];
    assert(grants > 0 && digests > 0); // the first row holds a new grant and a new digest
    // The counts include everything up to this row, so the value in force is the last one counted:
    // after three new grants the row uses index 2.
    place.grant = grants - 1;
    place.digest = digests - 1;
    for (std::size_t i = 0; i < latest.size(); ++i) {
        // `latest` may hold a token that an earlier row brought in and this one lacks. Only
        // present tokens are copied, and the others stay kNone for find to skip.
        if ((row.tokens & (1u << i)) != 0) place.tokens[i] = latest[i];
    }
    return place;
}

// `buffer` must already hold the text that this one shares its beginning with: the previous row's
// source for a source, the row's own source for a target. For an identifier its content does not
// matter, as nothing is shared.
void FileRenamePreparedItemStoreV1::KeptItemTable::decode(std::string& buffer, const Row& row, std::uint32_t textOffset,
                                                          std::size_t text) const {
    std::size_t at = textOffset;
    for (std::size_t before = 0; before < text; ++before) at += entryOf(row, before).storedSize();
    DenseText::decode(buffer, entryOf(row, text), m_text.data() + at);
}

// A source is stored as a difference from the one before it, so it can only be rebuilt by decoding
// every source from the start of the block, each over the last in the same string.
std::string FileRenamePreparedItemStoreV1::KeptItemTable::source(std::size_t rowIndex) const {
    // From the block's first row, whose source shares nothing.
    const std::size_t first = rowIndex - rowIndex % kBlockRows;
    std::string source;
    std::uint32_t textOffset = m_blocks[rowIndex / kBlockRows].textOffset;
    for (std::size_t at = first; at <= rowIndex; ++at) {
        decode(source, m_rows[at], textOffset, 1);
        textOffset = length(textOffset + storedSize(m_rows[at]));
    }
    return source;
}

std::optional<std::size_t> FileRenamePreparedItemStoreV1::KeptItemTable::rowIndex(std::string_view itemID) const {
    // The rows are in the order of the prepared map, which compares identifiers as string_view does.
    std::string buffer;
    // The view points into `buffer` and holds only until the next call, so each result is compared
    // at once.
    const auto idAt = [&](std::size_t index) -> std::string_view {
        decode(buffer, m_rows[index], place(index).textOffset, 0);
        return buffer;
    };
    std::size_t low = 0, high = m_rows.size(); // the first row not below itemID is in [low, high]
    while (low < high) {
        // Written this way the sum cannot overflow. With 5 rows the first probe is row 2, and the
        // search goes on in rows 3 to 5 or 0 to 2, where 5 stands for "no such row".
        const std::size_t middle = low + (high - low) / 2;
        if (idAt(middle) < itemID) low = middle + 1;
        else high = middle;
    }
    // The end is tested first, because idAt needs an existing row; this covers an empty table as
    // well.
    if (low == m_rows.size() || idAt(low) != itemID) return std::nullopt;
    return low;
}

std::optional<FileRenamePreparedItemStoreV1::KeptItem>
FileRenamePreparedItemStoreV1::KeptItemTable::find(std::string_view itemID) const {
    const std::optional<std::size_t> index = rowIndex(itemID);
    if (!index) return std::nullopt;
    const Row& found = m_rows[*index];
    const Place at = place(*index);
    KeptItem kept;
    kept.grantID = m_grants[at.grant];
    kept.sourceURL = source(*index);
    // The target is stored as a difference from this row's source, so the source has to be in
    // place before decode runs over it.
    kept.targetURL = kept.sourceURL;
    decode(kept.targetURL, found, at.textOffset, 2);
    kept.sourceKind = found.sourceKind();
    kept.processingMode = static_cast<Infrastructure::FileProcessingModeV1>(found.flags & kModeBits);
    kept.m_digest = m_digests[at.digest];
    kept.m_committed = (found.flags & kCommitted) != 0;
    kept.m_committedKind = found.committedKind();
    for (std::size_t i = 0; i < kTokens.size(); ++i) {
        if (at.tokens[i] == kNone) continue;
        kept.m_presentTokens = static_cast<std::uint8_t>(kept.m_presentTokens | (1u << i));
        kept.m_tokens[i] = m_tokens[at.tokens[i]];
    }
    return kept;
}

// Spares the target, the lists and the identity that find would also decode, for callers that need
// only the source.
std::optional<std::string> FileRenamePreparedItemStoreV1::KeptItemTable::sourceURL(std::string_view itemID) const {
    const std::optional<std::size_t> index = rowIndex(itemID);
    if (!index) return std::nullopt;
    return source(*index);
}

// MARK: - Writing the table out and reading it back

namespace {

// Little-endian numbers of fixed width and runs of bytes, appended in order.
void appendFixed(std::string& out, std::uint32_t value) {
    // Lowest byte first, whatever the machine's own order: 300 is written as 2c 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

template <std::size_t N>
void appendBytes(std::string& out, const std::array<std::uint8_t, N>& bytes) {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Reads what appendFixed and appendBytes wrote, refusing to read past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    std::string_view take(std::size_t count) {
        if (count > m_bytes.size() - m_at) throw std::invalid_argument("kept item table cut short");
        const std::string_view taken = m_bytes.substr(m_at, count);
        m_at += count;
        return taken;
    }
    std::uint32_t fixed() {
        const std::string_view bytes = take(4);
        std::uint32_t value = 0;
        // The cast through unsigned char matters where char is signed: byte 0xff would otherwise
        // extend to 0xffffffff and overwrite the higher bytes.
        for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        return value;
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(take(1)[0]); }
    template <std::size_t N>
    std::array<std::uint8_t, N> bytes() {
        std::array<std::uint8_t, N> out{};
        std::memcpy(out.data(), take(N).data(), N);
        return out;
    }
    // A count of items of at least `itemSize` bytes each, refused when fewer bytes are left.
    std::uint32_t count(std::size_t itemSize) {
        const std::uint32_t value = fixed();
        if (value > (m_bytes.size() - m_at) / itemSize) throw std::invalid_argument("kept item table cut short");
        return value;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

// Bytes of one row as written: two shared lengths, three own lengths, then tails, kinds, flags and
// tokens.
constexpr std::size_t kRowSize = 5 * 4 + 4;

// Throws the same type as Reader does, so keptItems handles a malformed table and a truncated one
// in a single catch.
void fileRenamePreparedItemStoreRefuse(const char* what) { throw std::invalid_argument(std::string("malformed kept item table: ") + what); }

} // namespace

// Writes five counts, the rows, the text, then grants, digests and tokens, in the order readFrom
// takes them. The blocks are left out, as readFrom derives them from the rows. It appends after
// whatever `out` holds, whereas readFrom expects a view that starts and ends with the table.
void FileRenamePreparedItemStoreV1::KeptItemTable::appendTo(std::string& out) const {
    out.reserve(out.size() + 5 * 4 + m_rows.size() * kRowSize + m_text.size() + m_grants.size() * 16 +
                (m_digests.size() + m_tokens.size()) * 32);
    appendFixed(out, length(m_rows.size()));
    appendFixed(out, length(m_text.size()));
    appendFixed(out, length(m_grants.size()));
    appendFixed(out, length(m_digests.size()));
    appendFixed(out, length(m_tokens.size()));
    for (const Row& row : m_rows) {
        for (const std::uint32_t shared : row.shared) appendFixed(out, shared);
        for (const std::uint32_t own : row.own) appendFixed(out, own);
        out.push_back(static_cast<char>(row.tails));
        out.push_back(static_cast<char>(row.kinds));
        out.push_back(static_cast<char>(row.flags));
        out.push_back(static_cast<char>(row.tokens));
    }
    out.append(m_text);
    for (const UUID& grant : m_grants) appendBytes(out, grant.bytes());
    for (const auto& digest : m_digests) appendBytes(out, digest);
    for (const auto& token : m_tokens) appendBytes(out, token);
}

// Rebuilds a table and checks it completely before returning it, because place, decode and find
// index without checks of their own. Throws std::invalid_argument for anything that does not fit
// together.
FileRenamePreparedItemStoreV1::KeptItemTable FileRenamePreparedItemStoreV1::KeptItemTable::readFrom(std::string_view bytes) {
    Reader reader(bytes);
    KeptItemTable table;
    const std::uint32_t rowCount = reader.fixed();
    const std::uint32_t textSize = reader.fixed();
    const std::uint32_t grantCount = reader.fixed();
    const std::uint32_t digestCount = reader.fixed();
    const std::uint32_t tokenCount = reader.fixed();
    // Computed in std::size_t, not in the 32 bits of the counts. For 2 rows, 100 text bytes, 1
    // grant, 2 digests and 3 tokens it is 48 + 100 + 16 + 160 = 324, so the input must be 344
    // bytes long with its header.
    const std::size_t expected = std::size_t{rowCount} * kRowSize + textSize + std::size_t{grantCount} * 16 +
                                 (std::size_t{digestCount} + tokenCount) * 32;
    // The five reads above have succeeded, so the subtraction cannot wrap. After this check the
    // counts are bounded by the input, and so are the allocations made from them.
    if (expected != bytes.size() - 5 * 4) fileRenamePreparedItemStoreRefuse("its size is not that of its counts");

    table.m_rows.resize(rowCount);
    for (Row& row : table.m_rows) {
        for (std::uint32_t& shared : row.shared) shared = reader.fixed();
        for (std::uint32_t& own : row.own) own = reader.fixed();
        row.tails = reader.byte();
        row.kinds = reader.byte();
        row.flags = reader.byte();
        row.tokens = reader.byte();
    }
    // Copied, since the reader only hands out views into `bytes`, which the table outlives:
    // keptItems passes in a temporary.
    table.m_text = std::string(reader.take(textSize));
    table.m_grants.reserve(grantCount);
    for (std::uint32_t i = 0; i < grantCount; ++i) table.m_grants.emplace_back(reader.bytes<16>());
    table.m_digests.reserve(digestCount);
    for (std::uint32_t i = 0; i < digestCount; ++i) table.m_digests.push_back(reader.bytes<32>());
    table.m_tokens.reserve(tokenCount);
    for (std::uint32_t i = 0; i < tokenCount; ++i) table.m_tokens.push_back(reader.bytes<32>());
    assert(reader.atEnd());

    // Every row in order, as the lookups walk them: each text within the text and sharing no more
    // than the text it follows holds, each value it names present in its list. The blocks follow.
    std::size_t textOffset = 0, sourceSize = 0;
    std::uint32_t grants = 0, digests = 0, tokens = 0;
    std::array<std::uint32_t, kTokens.size()> latest{kNone, kNone, kNone, kNone};
    table.m_blocks.reserve((rowCount + kBlockRows - 1) / kBlockRows);
    for (std::size_t index = 0; index < table.m_rows.size(); ++index) {
        const Row& row = table.m_rows[index];
        if (index % kBlockRows == 0) {
            // The same snapshot as in the constructor, again taken before the row's own new values
            // are counted.
            table.m_blocks.push_back({length(textOffset), grants, digests, tokens, latest});
            sourceSize = 0; // a block's first source shares nothing
        }
        std::array<std::size_t, 3> sizes{};
        for (std::size_t text = 0; text < sizes.size(); ++text) {
            if (((row.tails >> (2 * text)) & 3) > static_cast<unsigned>(UUIDTail::lowerCase)) fileRenamePreparedItemStoreRefuse("unknown text form");
            const Entry entry = entryOf(row, text);
            // The limit is the decoded length of the text that this one follows: nothing for an
            // identifier, the previous source for a source, and for a target sizes[1], which the
            // round before has just set.
            const std::size_t sharable = text == 0 ? 0 : text == 1 ? sourceSize : sizes[1];
            if (entry.shared > sharable) fileRenamePreparedItemStoreRefuse("a text shares more than the text before it holds");
            // The decoded length, not the stored one: a UUID tail counts with the 36 characters of
            // its text form.
            sizes[text] = std::size_t{entry.shared} + entry.own + (entry.tail == UUIDTail::none ? 0 : 36);
            // textOffset grows only after this test, so it never exceeds the text size and the
            // subtraction cannot wrap.
            if (entry.storedSize() > table.m_text.size() - textOffset) fileRenamePreparedItemStoreRefuse("a text lies beyond the table's text");
            textOffset += entry.storedSize();
        }
        sourceSize = sizes[1];
        if ((row.flags & kModeBits) >= Infrastructure::kFileProcessingModeV1Raw.size() || (row.flags & ~0x1f) != 0) fileRenamePreparedItemStoreRefuse("unknown flags");
        if ((row.kinds & 0x0f) >= Infrastructure::kFileObjectKindRaw.size() ||
            (row.kinds >> 4) >= Infrastructure::kFileObjectKindRaw.size())
            fileRenamePreparedItemStoreRefuse("unknown kind");
        if ((row.flags & kNewGrant) != 0) ++grants;
        if ((row.flags & kNewDigest) != 0) ++digests;
        // Passes only if the first row brings both a grant and a digest, which is what lets
        // place() subtract one from its counts.
        if (grants == 0 || digests == 0) fileRenamePreparedItemStoreRefuse("a row before any grant or digest");
        for (std::size_t i = 0; i < latest.size(); ++i) {
            const bool present = (row.tokens & (1u << i)) != 0, fresh = (row.tokens & (1u << (i + 4))) != 0;
            if (fresh && !present) fileRenamePreparedItemStoreRefuse("a new token the row does not hold");
            // Numbered exactly as place() does it, so the blocks built here agree with later
            // lookups.
            if (fresh) latest[i] = tokens++;
            else if (present && latest[i] == kNone) fileRenamePreparedItemStoreRefuse("a token before any of its kind");
        }
    }
    // Equal totals also prove that every index place() can produce lies within its list, since the
    // running counts only grow towards them.
    if (textOffset != table.m_text.size() || grants != grantCount || digests != digestCount || tokens != tokenCount)
        fileRenamePreparedItemStoreRefuse("its rows do not hold what its lists hold");
    return table;
}

// MARK: - Kept requests

namespace {

const Logger& storeLogger() {
    static const Logger logger(std::string(Logger::applicationSubsystem), "FileRenamePreparedItems");
    return logger;
}

} // namespace

// Returns null only when the request is not kept. The bytes are read and decoded without the lock,
// so other requests are not held up, and the result is entered afterwards if the request has not
// changed. A caller's shared pointer keeps its table alive even if the request is set aside or
// removed meanwhile.
std::shared_ptr<const FileRenamePreparedItemStoreV1::KeptItemTable>
FileRenamePreparedItemStoreV1::keptItems(const UUID& requestID) const {
    std::shared_ptr<const BatchRenameCore::ColdBytes> setAside;
    {
        std::scoped_lock lock(m_keptMutex);
        const auto found = m_kept.find(requestID);
        if (found == m_kept.end()) return nullptr;
        if (found->second.items) return found->second.items;
        setAside = found->second.setAsideItems;
    }
    // A kept request holds its table, its set-aside bytes or both. Each change to an entry has to
    // leave at least one of them.
    assert(setAside);
    std::shared_ptr<const KeptItemTable> items;
    bool unreadable = false;
    try {
        items = std::make_shared<const KeptItemTable>(KeptItemTable::readFrom(setAside->read()));
    } catch (const BatchRenameCore::ColdBytesUnreadable& error) {
        storeLogger().log(LogLevel::error, "kept items of request " + requestID.lowercaseString() +
                                               " could not be read back; its undo and redo are unavailable: " + error.what());
        unreadable = true;
    } catch (const std::invalid_argument& error) {
        storeLogger().log(LogLevel::error, "kept items of request " + requestID.lowercaseString() +
                                               " read back malformed; its undo and redo are unavailable: " + error.what());
        unreadable = true;
    }
    // Unreadable items are as if released: the request answers no item from now on.
    if (unreadable) items = std::make_shared<const KeptItemTable>();
    // Declared before the lock on purpose: locals are destroyed in reverse order, so the mutex is
    // free again before this lets go of the bytes.
    std::shared_ptr<const BatchRenameCore::ColdBytes> dropped; // released outside the lock
    std::scoped_lock lock(m_keptMutex);
    const auto found = m_kept.find(requestID);
    // The request may have been removed or replaced during the read. The table is then not
    // entered, but this caller still gets the items it asked for.
    if (found != m_kept.end() && found->second.setAsideItems == setAside) {
        if (found->second.items) return found->second.items; // read back meanwhile by another reader
        found->second.items = items;
        if (unreadable) dropped = std::move(found->second.setAsideItems);
    }
    return items;
}

// Frees the memory of a kept request by moving its table to the cold store. Does nothing for a
// request that is not kept or is already set aside; if the store cannot take the bytes, the table
// stays in memory.
void FileRenamePreparedItemStoreV1::setAside(const UUID& requestID) {
    if (!m_coldStore) return;
    std::shared_ptr<const KeptItemTable> items;
    {
        std::shared_ptr<const KeptItemTable> dropped; // released outside the lock
        std::scoped_lock lock(m_keptMutex);
        const auto found = m_kept.find(requestID);
        if (found == m_kept.end() || !found->second.items) return;
        // Already written out and read back since: the same items are on the store still.
        if (found->second.setAsideItems) {
            dropped = std::move(found->second.items);
            return;
        }
        items = found->second.items;
    }
    // Nothing to gain for an empty table. This also covers the empty one that keptItems enters for
    // unreadable items.
    if (items->size() == 0) return;
    std::string bytes;
    items->appendTo(bytes);
    std::shared_ptr<const BatchRenameCore::ColdBytes> setAside = m_coldStore->keep(bytes);
    if (!setAside) return; // cannot be kept there: stays in memory
    std::scoped_lock lock(m_keptMutex);
    const auto found = m_kept.find(requestID);
    // Writing happened without the lock, so the entry must still hold the very table that was
    // written. If the request was removed, replaced or set aside by another call, the new bytes
    // are simply let go.
    if (found == m_kept.end() || found->second.items != items || found->second.setAsideItems) return;
    found->second.setAsideItems = std::move(setAside);
    found->second.items.reset(); // `items` still holds them: they go when this returns, outside the lock
}

std::optional<FileRenamePreparedItemStoreV1::KeptItem> FileRenamePreparedItemStoreV1::keptItem(const UUID& requestID,
                                                                                               std::string_view itemID) const {
    using Found = std::optional<std::optional<KeptItem>>; // outer: the request is kept
    // The outer optional separates "this request is not kept" from "it is kept but has no such
    // item". Only the first sends the search on to the prepared store.
    const auto fromKept = [&] {
        const std::shared_ptr<const KeptItemTable> items = keptItems(requestID);
        return items ? Found{items->find(itemID)} : Found{};
    };
    if (Found kept = fromKept()) return std::move(*kept);
    // Not kept yet; or kept between the two reads, and then read there.
    std::optional<Item> prepared = m_store.item(requestID, itemID);
    if (prepared) return KeptItem::of(*prepared);
    return fromKept().value_or(std::nullopt);
}

// Moves a request from the prepared to the kept stage. A request that m_store does not hold, such
// as one moved already, is left as it is, so a second call changes nothing.
void FileRenamePreparedItemStoreV1::keepExecuted(const UUID& requestID) {
    using Kept = std::optional<std::pair<KeptItemTable, BatchRenameCore::RenameRulePipeline>>;
    Kept kept = m_store.read(requestID, Kept{}, [](const ItemMap& items, const BatchRenameCore::RenameRulePipeline& pipeline) {
        return Kept{std::in_place, KeptItemTable(items), pipeline};
    });
    if (!kept) return;
    KeptRequest entry{std::make_shared<const KeptItemTable>(std::move(kept->first)), nullptr, std::move(kept->second)};
    {
        std::scoped_lock lock(m_keptMutex);
        std::swap(m_kept[requestID], entry); // what the request held before goes outside the lock
    }
    // Must come after the entry is in m_kept. In the other order a reader could find the request
    // in neither place; this way the second look at m_kept finds it.
    m_store.remove(requestID);
}

// Reaches only the prepared store, so outcomes have to be recorded before keepExecuted, which
// packs the items as they are at that moment.
bool FileRenamePreparedItemStoreV1::recordOutcome(const UUID& requestID, std::string_view itemID, std::string targetURL,
                                                  Infrastructure::StableFileIdentity committedIdentity) {
    return m_store.update(requestID, itemID, [&](Item& item) {
        // A file that landed where it was planned keeps the planned text: a long batch then makes
        // no new text per item.
        if (item.targetURL != targetURL) item.targetURL = std::move(targetURL);
        item.committedIdentity = std::move(committedIdentity);
        if (!item.grant.bookmarkData().empty()) {
            // Swapped out, not assigned: a text assigned from an empty one keeps its buffer, and the
            // bookmark's would stay allocated until the item goes.
            Infrastructure::FileAccessGrant withoutBookmark(item.grant.id(), item.grant.kind(), {},
                                                            item.grant.expectedIdentity());
            std::swap(item.grant, withoutBookmark);
        }
    });
}

// Kept apart from the items under a mutex of its own, so it works in either stage. A later digest
// for the same request replaces the earlier one.
void FileRenamePreparedItemStoreV1::recordUndoState(const UUID& requestID, BatchRenameCore::DigestV1 digest) {
    std::scoped_lock lock(m_undoMutex);
    m_undoStateDigests.insert_or_assign(requestID, std::move(digest));
}

// The pipeline stays in memory when the items are set aside, so this never reads the cold store.
// The copy is made under the lock.
std::optional<BatchRenameCore::RenameRulePipeline> FileRenamePreparedItemStoreV1::pipeline(const UUID& requestID) const {
    const auto fromKept = [&]() -> std::optional<BatchRenameCore::RenameRulePipeline> {
        std::scoped_lock lock(m_keptMutex);
        const auto found = m_kept.find(requestID);
        if (found == m_kept.end()) return std::nullopt;
        return found->second.pipeline;
    };
    if (auto kept = fromKept()) return kept;
    if (auto prepared = m_store.state(requestID)) return prepared;
    return fromKept(); // moved between the two reads
}

std::optional<BatchRenameCore::DigestV1> FileRenamePreparedItemStoreV1::undoStateDigest(const UUID& requestID) const {
    std::scoped_lock lock(m_undoMutex);
    const auto found = m_undoStateDigests.find(requestID);
    if (found == m_undoStateDigests.end()) return std::nullopt;
    return found->second;
}

// All or nothing: one unknown identifier makes the whole answer absent. Otherwise the candidates
// follow the order of `itemIDs`, repeats included, and an empty list for a known request gives an
// empty result rather than an absent one.
std::optional<std::vector<AppOperationSourceCandidateV1>>
FileRenamePreparedItemStoreV1::sourceCandidates(const UUID& requestID, const std::vector<std::string>& itemIDs) const {
    using Candidates = std::optional<std::vector<AppOperationSourceCandidateV1>>;
    using Known = std::optional<Candidates>; // outer: the request is known to that store
    // `sourceOf(items, itemID)`: the item's source, absent for an unknown item.
    const auto candidatesOf = [&](const auto& sourceOf) {
        // The trailing pack lets one lambda serve both calls: the kept table is passed alone,
        // while m_store.read also passes the pipeline.
        return [&](const auto& items, const auto&...) {
            std::vector<AppOperationSourceCandidateV1> candidates;
            candidates.reserve(itemIDs.size());
            for (const std::string& itemID : itemIDs) {
                std::optional<std::string> source = sourceOf(items, itemID);
                // The outer value is present and the inner one absent: the request was found here,
                // so the other store is not asked.
                if (!source) return Known{Candidates{}};
                candidates.push_back({itemID, std::move(*source), false});
            }
            return Known{Candidates{std::move(candidates)}};
        };
    };
    const auto fromKept = [&] {
        const std::shared_ptr<const KeptItemTable> items = keptItems(requestID);
        if (!items) return Known{};
        return candidatesOf([](const KeptItemTable& kept, const std::string& itemID) { return kept.sourceURL(itemID); })(*items);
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

// Clears all three places a request can have data in. The inner block ends the first lock before
// the second is taken, so the two mutexes are never nested.
void FileRenamePreparedItemStoreV1::remove(const UUID& requestID) {
    m_store.remove(requestID);
    {
        decltype(m_kept)::node_type removed; // released outside the lock
        std::scoped_lock lock(m_keptMutex);
        removed = m_kept.extract(requestID);
    }
    std::scoped_lock lock(m_undoMutex);
    m_undoStateDigests.erase(requestID);
}

// Requests whose items are set aside count too, as their entry stays in m_kept. The two numbers
// are read one after the other, not as one snapshot.
std::size_t FileRenamePreparedItemStoreV1::requestCount() const {
    std::size_t kept = 0;
    {
        std::scoped_lock lock(m_keptMutex);
        kept = m_kept.size();
    }
    return m_store.requestCount() + kept;
}

} // namespace LQBatchRename
