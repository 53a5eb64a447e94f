#include "App/Workspace/WorkspaceUndoRowSnapshot.h"

#include "Packages/Support/ColdBytes.h"
#include "Packages/Support/DenseText.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <stdexcept>

namespace LQBatchRename {

namespace {

using BatchRenameCore::RuleDate;
// Positions in list order, sorted by the identifier of the row at each.
using Order = std::vector<std::uint32_t>;
using BlockRows = std::span<const WorkspaceFileRow* const>;

std::uint32_t narrowed(std::size_t value, std::size_t limit = std::numeric_limits<std::uint32_t>::max()) {
    if (value > limit) throw std::length_error("WorkspaceUndoRowSnapshot: a block of rows is too large");
    return static_cast<std::uint32_t>(value);
}

// The first eight bytes of `id` as one big-endian number, zeros past its end: two identifiers whose
// numbers differ compare as their numbers do.
std::uint64_t leadingBytes(std::string_view id) {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        bytes = (bytes << 8) | (i < id.size() ? static_cast<unsigned char>(id[i]) : 0U);
    }
    return bytes;
}

std::int64_t milliseconds(const std::optional<RuleDate>& date) { return date ? date->time_since_epoch().count() : 0; }

std::optional<RuleDate> date(bool present, std::int64_t milliseconds) {
    if (!present) return std::nullopt;
    return RuleDate(std::chrono::milliseconds(milliseconds));
}

// The first number of a snapshot's bytes: how they are laid out.
constexpr std::uint32_t kBytesFormat = 1;
// Bits of a row's flags byte.
constexpr unsigned char kHasCreatedAt = 1;
constexpr unsigned char kHasModifiedAt = 2;

void appendFixed(std::string& out, std::int64_t value) {
    auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i, bits >>= 8) out.push_back(static_cast<char>(bits & 0xff));
}

// Reads a snapshot's bytes front to back; anything past their end or out of range throws.
class BytesReader {
public:
    explicit BytesReader(std::string_view bytes) : m_bytes(bytes) {}

    [[noreturn]] static void malformed(const char* what) {
        throw std::invalid_argument(std::string("WorkspaceUndoRowSnapshot: ") + what);
    }

    bool atEnd() const { return m_at == m_bytes.size(); }
    std::size_t remaining() const { return m_bytes.size() - m_at; }

    // A number as DenseText::appendNumber writes it.
    std::uint32_t number() {
        const auto value = BatchRenameCore::DenseText::readCheckedNumber(m_bytes, m_at);
        if (!value) malformed(m_at >= m_bytes.size() ? "the bytes end early" : "a number is too large");
        return *value;
    }
    unsigned char byte() { return static_cast<unsigned char>(take(1)[0]); }
    std::int64_t fixed() {
        const std::string_view stored = take(8);
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(stored[static_cast<std::size_t>(i)]);
        return static_cast<std::int64_t>(bits);
    }
    std::string_view take(std::size_t size) {
        if (size > remaining()) malformed("the bytes end early");
        const std::string_view taken = m_bytes.substr(m_at, size);
        m_at += size;
        return taken;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

} // namespace

WorkspaceUndoRowRecord WorkspaceUndoRowRecord::of(const WorkspaceFileRow& row) {
    return WorkspaceUndoRowRecord{row.id(), row.sourceURL(), row.createdAt, row.modifiedAt};
}

struct WorkspaceUndoRowSnapshot::Block {
    // One row. Its identifier and the tail of its location follow one another in the block's text
    // from `textStart`; its location is the first `sharedLocation` bytes of the row before's
    // location (none for the block's first row) followed by that tail.
    struct Row {
        std::uint32_t textStart = 0;
        std::uint32_t idSize : 30 = 0;
        std::uint32_t hasCreatedAt : 1 = 0;
        std::uint32_t hasModifiedAt : 1 = 0;
        std::uint32_t sharedLocation = 0;
        std::uint32_t locationTailSize = 0;
        std::int64_t createdAt = 0; // milliseconds since the epoch, when present
        std::int64_t modifiedAt = 0;
    };

    std::vector<Row> rows;
    std::string text;

    std::string_view id(const Row& row) const { return std::string_view(text).substr(row.textStart, row.idSize); }
    std::string_view locationTail(const Row& row) const {
        return std::string_view(text).substr(row.textStart + row.idSize, row.locationTailSize);
    }

    // Turns `location`, the location of the row before `index` (anything for the first row), into
    // that of the row at `index`.
    void advance(std::size_t index, std::string& location) const {
        const Row& row = rows[index];
        location.resize(row.sharedLocation);
        location.append(locationTail(row));
    }

    // The location of the row at `index` alone: each byte it shares with the rows before is read
    // from the nearest of them that stored it in its tail.
    std::string location(std::size_t index) const {
        const Row& row = rows[index];
        std::string out(row.sharedLocation + row.locationTailSize, '\0');
        locationTail(row).copy(out.data() + row.sharedLocation, row.locationTailSize);
        // The first row shares nothing, so the walk ends there at the latest.
        for (std::size_t needed = row.sharedLocation, at = index; needed > 0;) {
            const Row& before = rows[--at];
            if (before.sharedLocation >= needed) continue;
            locationTail(before).copy(out.data() + before.sharedLocation, needed - before.sharedLocation);
            needed = before.sharedLocation;
        }
        return out;
    }

    WorkspaceUndoRowRecord record(std::size_t index) const {
        const Row& row = rows[index];
        return WorkspaceUndoRowRecord{std::string(id(row)), location(index), date(row.hasCreatedAt, row.createdAt),
                                      date(row.hasModifiedAt, row.modifiedAt)};
    }

    // True when storing `listed` would give this block. `location` and `listedLocation` are scratch.
    bool records(BlockRows listed, std::string& location, std::string& listedLocation) const {
        if (listed.size() != rows.size()) return false;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const Row& row = rows[index];
            const WorkspaceFileRow& candidate = *listed[index];
            if (id(row) != candidate.id() || bool(row.hasCreatedAt) != candidate.createdAt.has_value() ||
                bool(row.hasModifiedAt) != candidate.modifiedAt.has_value() ||
                row.createdAt != milliseconds(candidate.createdAt) ||
                row.modifiedAt != milliseconds(candidate.modifiedAt)) {
                return false;
            }
            advance(index, location);
            listedLocation.clear();
            candidate.appendSourceURL(listedLocation);
            if (location != listedLocation) return false;
        }
        return true;
    }

    // The block of `listed`, made in one pass: its entries and its text are each allocated once, at
    // their final size. `text`, `location` and `previousLocation` are scratch.
    static std::shared_ptr<const Block> of(BlockRows listed, std::string& text, std::string& location,
                                           std::string& previousLocation) {
        auto block = std::make_shared<Block>();
        block->rows.reserve(listed.size());
        text.clear();
        previousLocation.clear();
        for (const WorkspaceFileRow* listedRow : listed) {
            location.clear();
            listedRow->appendSourceURL(location);
            const std::size_t shared = BatchRenameCore::DenseText::sharedPrefixLength(previousLocation, location);
            Row row;
            row.textStart = narrowed(text.size());
            row.idSize = narrowed(listedRow->id().size(), (std::size_t{1} << 30) - 1);
            row.hasCreatedAt = listedRow->createdAt.has_value();
            row.hasModifiedAt = listedRow->modifiedAt.has_value();
            row.sharedLocation = narrowed(shared);
            row.locationTailSize = narrowed(location.size() - shared);
            row.createdAt = milliseconds(listedRow->createdAt);
            row.modifiedAt = milliseconds(listedRow->modifiedAt);
            text += listedRow->id();
            text.append(location, shared);
            narrowed(text.size());
            block->rows.push_back(row);
            std::swap(previousLocation, location);
        }
        block->text = text;
        return block;
    }
};

struct WorkspaceUndoRowSnapshot::Storage {
    std::vector<std::shared_ptr<const Block>> blocks;
    std::shared_ptr<const Order> byID;
    std::size_t count = 0;

    const Block& blockOf(std::size_t position) const { return *blocks[position / kRowsPerBlock]; }
    std::string_view id(std::size_t position) const {
        const Block& block = blockOf(position);
        return block.id(block.rows[position % kRowsPerBlock]);
    }

    // The position of the row of `rowID`, if any.
    std::optional<std::size_t> position(std::string_view rowID) const {
        const auto found = std::lower_bound(byID->begin(), byID->end(), rowID,
                                            [&](std::uint32_t at, std::string_view wanted) { return id(at) < wanted; });
        if (found == byID->end() || id(*found) != rowID) return std::nullopt;
        return *found;
    }
};

WorkspaceUndoRowSnapshot WorkspaceUndoRowSnapshot::capture(const std::vector<WorkspaceFileRow>& rows) {
    return capture(rows, WorkspaceUndoRowSnapshot());
}

WorkspaceUndoRowSnapshot WorkspaceUndoRowSnapshot::capture(const std::vector<WorkspaceFileRow>& rows,
                                                           const WorkspaceUndoRowSnapshot& previous) {
    const Storage* before = previous.m_storage.get();

    // The same rows in the same order as before: the order by identifier carries over.
    bool sameRows = before != nullptr && before->count == rows.size();
    for (std::size_t i = 0; sameRows && i < rows.size(); ++i) sameRows = before->id(i) == rows[i].id();

    auto storage = std::make_shared<Storage>();
    std::vector<const WorkspaceFileRow*> kept; // the rows recorded, in list order
    kept.reserve(rows.size());
    if (sameRows) {
        for (const auto& row : rows) kept.push_back(&row);
        storage->byID = before->byID;
    } else {
        // Of rows sharing an identifier the first in list order is kept (a stable sort keeps them
        // in list order among themselves).
        // Sorted by the identifiers' first bytes, read as one number, and by the whole identifiers
        // only where those agree: the same order as by the whole identifiers, with far fewer
        // visits to the rows.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) keyed[i] = {leadingBytes(rows[i].id()), static_cast<std::uint32_t>(i)};
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return rows[a.second].id() < rows[b.second].id();
        });
        Order sorted(rows.size());
        for (std::size_t i = 0; i < keyed.size(); ++i) sorted[i] = keyed[i].second;
        std::vector<std::pair<std::uint64_t, std::uint32_t>>().swap(keyed);
        std::vector<bool> keep(rows.size(), false);
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (i == 0 || rows[sorted[i]].id() != rows[sorted[i - 1]].id()) keep[sorted[i]] = true;
        }
        std::vector<std::uint32_t> keptPosition(rows.size(), 0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!keep[i]) continue;
            keptPosition[i] = static_cast<std::uint32_t>(kept.size());
            kept.push_back(&rows[i]);
        }
        auto byID = std::make_shared<Order>();
        byID->reserve(kept.size());
        for (const std::uint32_t at : sorted) {
            if (keep[at]) byID->push_back(keptPosition[at]);
        }
        storage->byID = std::move(byID);
    }
    storage->count = kept.size();

    // A block is the one at its place before when that one stores exactly its rows (the same list,
    // or one that changed only after it); any other block is stored anew.
    std::string text, location, otherLocation;
    storage->blocks.reserve((kept.size() + kRowsPerBlock - 1) / kRowsPerBlock);
    for (std::size_t first = 0; first < kept.size(); first += kRowsPerBlock) {
        const BlockRows listed(kept.data() + first, std::min(kept.size(), first + kRowsPerBlock) - first);
        const std::size_t index = first / kRowsPerBlock;
        if (before != nullptr && index < before->blocks.size() &&
            before->blocks[index]->records(listed, location, otherLocation)) {
            storage->blocks.push_back(before->blocks[index]);
        } else {
            storage->blocks.push_back(Block::of(listed, text, location, otherLocation));
        }
    }

    WorkspaceUndoRowSnapshot snapshot;
    snapshot.m_storage = std::move(storage);
    return snapshot;
}

std::size_t WorkspaceUndoRowSnapshot::size() const {
    if (m_setAside) return m_setAsideSize;
    return m_storage ? m_storage->count : 0;
}

WorkspaceUndoRowSnapshot::Entry WorkspaceUndoRowSnapshot::find(std::string_view rowID) const {
    assert(!isSetAside());
    Entry entry;
    if (!m_storage) return entry;
    const auto position = m_storage->position(rowID);
    if (!position) return entry;
    const Block& block = m_storage->blockOf(*position);
    const std::size_t index = *position % kRowsPerBlock;
    entry.m_stored = &block.rows[index];
    entry.m_record = block.record(index);
    return entry;
}

void WorkspaceUndoRowSnapshot::forEach(const std::function<void(const WorkspaceUndoRowRecord&)>& visit) const {
    assert(!isSetAside());
    if (!m_storage) return;
    // One record is refilled for every row.
    WorkspaceUndoRowRecord record;
    for (const auto& block : m_storage->blocks) {
        for (std::size_t index = 0; index < block->rows.size(); ++index) {
            const Block::Row& row = block->rows[index];
            block->advance(index, record.sourceURL);
            record.rowID.assign(block->id(row));
            record.createdAt = date(row.hasCreatedAt, row.createdAt);
            record.modifiedAt = date(row.hasModifiedAt, row.modifiedAt);
            visit(record);
        }
    }
}

// MARK: - Bytes

// The bytes: the format, the row count; each block's text, then for each of its rows the size of
// its identifier, the location length it shares with the row before, the size of its location's
// tail, a flags byte and the dates present (eight bytes each, little-endian); then the order by
// identifier. A row's identifier and tail follow the row before's in its block's text.
void WorkspaceUndoRowSnapshot::appendTo(std::string& out) const {
    if (m_setAside) {
        out += m_setAside->read();
        return;
    }
    using BatchRenameCore::DenseText::appendNumber;
    std::size_t expected = 10 + size() * 8;
    if (m_storage) {
        for (const auto& block : m_storage->blocks) expected += block->text.size() + 5;
    }
    out.reserve(out.size() + expected);
    appendNumber(out, kBytesFormat);
    appendNumber(out, narrowed(size()));
    if (!m_storage) return;
    for (const auto& block : m_storage->blocks) {
        appendNumber(out, narrowed(block->text.size()));
        out += block->text;
        for (const Block::Row& row : block->rows) {
            appendNumber(out, row.idSize);
            appendNumber(out, row.sharedLocation);
            appendNumber(out, row.locationTailSize);
            out.push_back(static_cast<char>((row.hasCreatedAt ? kHasCreatedAt : 0) |
                                            (row.hasModifiedAt ? kHasModifiedAt : 0)));
            if (row.hasCreatedAt) appendFixed(out, row.createdAt);
            if (row.hasModifiedAt) appendFixed(out, row.modifiedAt);
        }
    }
    for (const std::uint32_t position : *m_storage->byID) appendNumber(out, position);
}

WorkspaceUndoRowSnapshot WorkspaceUndoRowSnapshot::readFrom(std::string_view bytes) {
    BytesReader in(bytes);
    if (in.number() != kBytesFormat) BytesReader::malformed("unknown format");
    const std::size_t count = in.number();
    // Every row takes at least five bytes (three numbers, its flags, its place in the order): a
    // garbled count is refused before anything is allocated for it.
    if (count > in.remaining() / 5) BytesReader::malformed("more rows than bytes");
    if (count == 0) {
        if (!in.atEnd()) BytesReader::malformed("bytes after the end");
        return WorkspaceUndoRowSnapshot();
    }

    auto storage = std::make_shared<Storage>();
    storage->count = count;
    storage->blocks.reserve((count + kRowsPerBlock - 1) / kRowsPerBlock);
    for (std::size_t first = 0; first < count; first += kRowsPerBlock) {
        auto block = std::make_shared<Block>();
        const std::size_t textSize = in.number();
        block->text = std::string(in.take(textSize));
        const std::size_t rows = std::min(kRowsPerBlock, count - first);
        block->rows.reserve(rows);
        std::size_t textAt = 0;
        std::size_t previousLocation = 0; // the length of the row before's location
        for (std::size_t index = 0; index < rows; ++index) {
            const std::size_t idSize = in.number();
            const std::size_t shared = in.number();
            const std::size_t tail = in.number();
            const unsigned char flags = in.byte();
            if (idSize >= (std::size_t{1} << 30)) BytesReader::malformed("an identifier is too long");
            if (shared > previousLocation) BytesReader::malformed("a location shares more than the row before has");
            if ((flags & ~(kHasCreatedAt | kHasModifiedAt)) != 0) BytesReader::malformed("unknown flags");
            Block::Row row;
            row.textStart = static_cast<std::uint32_t>(textAt);
            row.idSize = static_cast<std::uint32_t>(idSize);
            row.sharedLocation = static_cast<std::uint32_t>(shared);
            row.locationTailSize = static_cast<std::uint32_t>(tail);
            row.hasCreatedAt = (flags & kHasCreatedAt) != 0;
            row.hasModifiedAt = (flags & kHasModifiedAt) != 0;
            if (row.hasCreatedAt) row.createdAt = in.fixed();
            if (row.hasModifiedAt) row.modifiedAt = in.fixed();
            block->rows.push_back(row);
            textAt += idSize + tail;
            previousLocation = shared + tail;
        }
        // Sizes only grow the sum, so a sum that ends at the text's end kept every row inside it.
        if (textAt != textSize) BytesReader::malformed("a block's text does not hold exactly its rows");
        storage->blocks.push_back(std::move(block));
    }

    // The order by identifier: every position once, identifiers strictly increasing.
    auto byID = std::make_shared<Order>();
    byID->reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t position = in.number();
        if (position >= count) BytesReader::malformed("a position past the rows");
        if (!byID->empty() && !(storage->id(byID->back()) < storage->id(position))) {
            BytesReader::malformed("the order by identifier is not increasing");
        }
        byID->push_back(position);
    }
    if (!in.atEnd()) BytesReader::malformed("bytes after the end");
    storage->byID = std::move(byID);

    WorkspaceUndoRowSnapshot snapshot;
    snapshot.m_storage = std::move(storage);
    return snapshot;
}

// MARK: - Setting aside

std::optional<WorkspaceUndoRowSnapshot> WorkspaceUndoRowSnapshot::setAside(BatchRenameCore::ColdByteStore& store) const {
    if (m_setAside) return *this;
    std::string bytes;
    appendTo(bytes);
    auto kept = store.keep(bytes);
    if (!kept) return std::nullopt;
    WorkspaceUndoRowSnapshot snapshot;
    snapshot.m_setAside = std::move(kept);
    snapshot.m_setAsideSize = size();
    return snapshot;
}

WorkspaceUndoRowSnapshot WorkspaceUndoRowSnapshot::loaded() const {
    if (!m_setAside) return *this;
    const std::string bytes = m_setAside->read();
    try {
        auto snapshot = readFrom(bytes);
        if (snapshot.size() != m_setAsideSize) BytesReader::malformed("a different number of rows");
        return snapshot;
    } catch (const std::invalid_argument& error) {
        // Bytes that read back but do not decode are as lost as bytes that cannot be read.
        throw BatchRenameCore::ColdBytesUnreadable(error.what());
    }
}

// MARK: - Weak references

WorkspaceUndoRowSnapshot WorkspaceUndoRowSnapshot::WeakReference::lock() const {
    WorkspaceUndoRowSnapshot snapshot;
    snapshot.m_storage = m_storage.lock();
    return snapshot;
}

WorkspaceUndoRowSnapshot::WeakReference WorkspaceUndoRowSnapshot::weakReference() const {
    WeakReference reference;
    reference.m_storage = m_storage;
    return reference;
}

} // namespace LQBatchRename
