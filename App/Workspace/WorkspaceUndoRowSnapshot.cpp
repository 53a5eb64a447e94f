#include "App/Workspace/WorkspaceUndoRowSnapshot.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string_view>

namespace LQBatchRename {

namespace {

// Rows per block: an unchanged block is shared as a whole, so a snapshot equal to the one before
// costs one pointer per block.
constexpr std::size_t kBlockSize = 32;

using RecordValue = std::shared_ptr<const WorkspaceUndoRowRecord>;
using Block = std::vector<RecordValue>;
// Positions in list order, sorted by the identifier of the record at each.
using Order = std::vector<std::uint32_t>;

} // namespace

WorkspaceUndoRowRecord WorkspaceUndoRowRecord::of(const WorkspaceFileRow& row) {
    return WorkspaceUndoRowRecord{row.id(), row.sourceURL(), row.createdAt, row.modifiedAt};
}

bool WorkspaceUndoRowRecord::records(const WorkspaceFileRow& row) const {
    return rowID == row.id() && sourceURL == row.sourceURL() && createdAt == row.createdAt && modifiedAt == row.modifiedAt;
}

struct WorkspaceUndoRowSnapshot::Storage {
    std::vector<std::shared_ptr<const Block>> blocks;
    std::shared_ptr<const Order> byID;
    std::size_t count = 0;

    const RecordValue& at(std::size_t position) const { return (*blocks[position / kBlockSize])[position % kBlockSize]; }

    // The position of the record of `rowID`, if any.
    std::optional<std::size_t> position(std::string_view rowID) const {
        const auto found = std::lower_bound(byID->begin(), byID->end(), rowID, [&](std::uint32_t at, std::string_view id) {
            return std::string_view(this->at(at)->rowID) < id;
        });
        if (found == byID->end() || this->at(*found)->rowID != rowID) return std::nullopt;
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
    for (std::size_t i = 0; sameRows && i < rows.size(); ++i) sameRows = before->at(i)->rowID == rows[i].id();

    auto storage = std::make_shared<Storage>();
    std::vector<const WorkspaceFileRow*> kept; // the rows recorded, in list order
    kept.reserve(rows.size());
    if (sameRows) {
        for (const auto& row : rows) kept.push_back(&row);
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
    if (sameRows) storage->byID = before->byID;
    storage->count = kept.size();

    // Each row's record from before when it records the same.
    auto recordFromBefore = [&](std::size_t position, const WorkspaceFileRow& row) -> const RecordValue* {
        if (before == nullptr) return nullptr;
        std::size_t at = position;
        if (!sameRows) {
            const auto found = before->position(row.id());
            if (!found) return nullptr;
            at = *found;
        }
        const RecordValue& value = before->at(at);
        return value->records(row) ? &value : nullptr;
    };

    storage->blocks.reserve((kept.size() + kBlockSize - 1) / kBlockSize);
    for (std::size_t first = 0; first < kept.size(); first += kBlockSize) {
        const std::size_t last = std::min(kept.size(), first + kBlockSize);
        auto block = std::make_shared<Block>();
        block->reserve(last - first);
        bool allShared = sameRows;
        for (std::size_t position = first; position < last; ++position) {
            if (const RecordValue* shared = recordFromBefore(position, *kept[position])) {
                block->push_back(*shared);
            } else {
                block->push_back(std::make_shared<const WorkspaceUndoRowRecord>(WorkspaceUndoRowRecord::of(*kept[position])));
                allShared = false;
            }
        }
        // Positions match when the rows are the same, so the block before holds exactly these records.
        if (allShared) {
            storage->blocks.push_back(before->blocks[first / kBlockSize]);
        } else {
            storage->blocks.push_back(std::move(block));
        }
    }

    WorkspaceUndoRowSnapshot snapshot;
    snapshot.m_storage = std::move(storage);
    return snapshot;
}

std::size_t WorkspaceUndoRowSnapshot::size() const { return m_storage ? m_storage->count : 0; }

const WorkspaceUndoRowRecord* WorkspaceUndoRowSnapshot::find(const std::string& rowID) const {
    if (!m_storage) return nullptr;
    const auto position = m_storage->position(rowID);
    return position ? m_storage->at(*position).get() : nullptr;
}

void WorkspaceUndoRowSnapshot::forEach(const std::function<void(const WorkspaceUndoRowRecord&)>& visit) const {
    if (!m_storage) return;
    for (const auto& block : m_storage->blocks) {
        for (const auto& record : *block) visit(*record);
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
