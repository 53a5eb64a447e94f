#include "App/Workspace/WorkspaceUndoRowSnapshot.h"

#include "Packages/Support/DenseText.h"

#include <algorithm>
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

std::int64_t milliseconds(const std::optional<RuleDate>& date) { return date ? date->time_since_epoch().count() : 0; }

std::optional<RuleDate> date(bool present, std::int64_t milliseconds) {
    if (!present) return std::nullopt;
    return RuleDate(std::chrono::milliseconds(milliseconds));
}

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
        Order sorted(rows.size());
        std::iota(sorted.begin(), sorted.end(), 0U);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return rows[a].id() < rows[b].id(); });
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

std::size_t WorkspaceUndoRowSnapshot::size() const { return m_storage ? m_storage->count : 0; }

WorkspaceUndoRowSnapshot::Entry WorkspaceUndoRowSnapshot::find(std::string_view rowID) const {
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
