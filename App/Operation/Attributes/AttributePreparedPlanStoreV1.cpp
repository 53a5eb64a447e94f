/*
 * Keeps the prepared items and the undo snapshots of each request in two separate maps, each under
 * its own lock. Preparing a request first resolves every item's position in its plan, so later
 * lookups take the stored position; snapshots are added item by item, and removal clears both maps
 * for the request.
 */
#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"

#include <utility>

namespace LQBatchRename {

void AttributePreparedPlanStoreV1::replace(const BatchRenameCore::UUID& requestID, ItemMap items) {
    // Each item learns where its plan item sits, so execution never scans the whole plan.
    std::unordered_map<const AttributePlan*, std::unordered_map<std::string_view, std::size_t>> indexes;
    for (auto& [itemID, item] : items) {
        // Clears any position the caller passed in, so an item without a plan, or missing from it,
        // ends up with none.
        item.planItemIndex.reset();
        if (!item.plan) continue;
        auto [entry, fresh] = indexes.try_emplace(item.plan.get());
        if (fresh) {
            // Built once per distinct plan. try_emplace keeps the first position of a repeated
            // identifier: for a, b, a the index holds a=0 and b=1. The string_view keys stay valid
            // because the items hold the plan.
            for (std::size_t i = 0; i < item.plan->items.size(); ++i) entry->second.try_emplace(item.plan->items[i].itemID, i);
        }
        if (const auto found = entry->second.find(itemID); found != entry->second.end()) item.planItemIndex = found->second;
    }
    m_plans.replace(requestID, std::move(items));
}

std::optional<AttributePreparedPlanStoreV1::Item> AttributePreparedPlanStoreV1::item(const BatchRenameCore::UUID& requestID,
                                                                                     const std::string& itemID) const {
    return m_plans.item(requestID, itemID);
}

void AttributePreparedPlanStoreV1::recordUndoSnapshot(UndoSnapshot snapshot, const BatchRenameCore::UUID& requestID,
                                                      const std::string& itemID) {
    std::scoped_lock lock(m_snapshotMutex);
    m_undoSnapshots[requestID].insert_or_assign(itemID, std::move(snapshot));
}

std::optional<AttributePreparedPlanStoreV1::UndoSnapshot>
AttributePreparedPlanStoreV1::undoSnapshot(const BatchRenameCore::UUID& requestID, const std::string& itemID) const {
    std::scoped_lock lock(m_snapshotMutex);
    const auto request = m_undoSnapshots.find(requestID);
    if (request == m_undoSnapshots.end()) return std::nullopt;
    const auto found = request->second.find(itemID);
    if (found == request->second.end()) return std::nullopt;
    return found->second;
}

void AttributePreparedPlanStoreV1::remove(const BatchRenameCore::UUID& requestID) {
    m_plans.remove(requestID);
    // The extracted snapshots are freed outside the lock.
    decltype(m_undoSnapshots)::node_type snapshots;
    // Locals are destroyed in reverse order, so the lock, declared after the node handle, is
    // released before the snapshots are freed.
    std::scoped_lock lock(m_snapshotMutex);
    snapshots = m_undoSnapshots.extract(requestID);
}

std::size_t AttributePreparedPlanStoreV1::requestCount() const { return m_plans.requestCount(); }

} // namespace LQBatchRename
