#include "App/Workspace/WorkspaceUndoRowSnapshot.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace LQBatchRename {

namespace {

// Rows per block: an unchanged block is shared as a whole, so a snapshot equal to the one before
// costs one pointer per block.
constexpr std::size_t kBlockSize = 32;

using RowValue = std::shared_ptr<const WorkspaceFileRow>;
using Block = std::vector<RowValue>;

struct IDHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};
// Row identifier to position in list order.
using Index = std::unordered_map<std::string, std::size_t, IDHash, std::equal_to<>>;

} // namespace

struct WorkspaceUndoRowSnapshot::Storage {
    std::vector<std::shared_ptr<const Block>> blocks;
    std::shared_ptr<const Index> index;
    std::size_t count = 0;

    const RowValue& at(std::size_t position) const { return (*blocks[position / kBlockSize])[position % kBlockSize]; }
};

WorkspaceUndoRowSnapshot WorkspaceUndoRowSnapshot::capture(const std::vector<WorkspaceFileRow>& rows) {
    return capture(rows, WorkspaceUndoRowSnapshot());
}

WorkspaceUndoRowSnapshot WorkspaceUndoRowSnapshot::capture(const std::vector<WorkspaceFileRow>& rows,
                                                           const WorkspaceUndoRowSnapshot& previous) {
    const Storage* before = previous.m_storage.get();

    // The same rows in the same order as before: the index and the positions carry over.
    bool sameRows = before != nullptr && before->count == rows.size();
    for (std::size_t i = 0; sameRows && i < rows.size(); ++i) sameRows = before->at(i)->id() == rows[i].id();

    auto storage = std::make_shared<Storage>();
    std::vector<const WorkspaceFileRow*> kept; // the rows recorded, in list order
    if (sameRows) {
        storage->index = before->index;
        kept.reserve(rows.size());
        for (const auto& row : rows) kept.push_back(&row);
    } else {
        auto index = std::make_shared<Index>();
        index->reserve(rows.size());
        kept.reserve(rows.size());
        for (const auto& row : rows) {
            if (index->emplace(row.id(), kept.size()).second) kept.push_back(&row);
        }
        storage->index = std::move(index);
    }
    storage->count = kept.size();

    // Each row's value from before when the row is unchanged since.
    auto valueFromBefore = [&](std::size_t position, const WorkspaceFileRow& row) -> const RowValue* {
        if (before == nullptr) return nullptr;
        std::size_t at = position;
        if (!sameRows) {
            const auto found = before->index->find(std::string_view(row.id()));
            if (found == before->index->end()) return nullptr;
            at = found->second;
        }
        const RowValue& value = before->at(at);
        return *value == row ? &value : nullptr;
    };

    storage->blocks.reserve((kept.size() + kBlockSize - 1) / kBlockSize);
    for (std::size_t first = 0; first < kept.size(); first += kBlockSize) {
        const std::size_t last = std::min(kept.size(), first + kBlockSize);
        auto block = std::make_shared<Block>();
        block->reserve(last - first);
        bool allShared = sameRows;
        for (std::size_t position = first; position < last; ++position) {
            if (const RowValue* shared = valueFromBefore(position, *kept[position])) {
                block->push_back(*shared);
            } else {
                block->push_back(std::make_shared<const WorkspaceFileRow>(*kept[position]));
                allShared = false;
            }
        }
        // Positions match when the rows are the same, so the block before holds exactly these values.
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

const WorkspaceFileRow* WorkspaceUndoRowSnapshot::find(const std::string& rowID) const {
    if (!m_storage) return nullptr;
    const auto found = m_storage->index->find(std::string_view(rowID));
    return found == m_storage->index->end() ? nullptr : m_storage->at(found->second).get();
}

void WorkspaceUndoRowSnapshot::forEach(const std::function<void(const WorkspaceFileRow&)>& visit) const {
    if (!m_storage) return;
    for (const auto& block : m_storage->blocks) {
        for (const auto& row : *block) visit(*row);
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
