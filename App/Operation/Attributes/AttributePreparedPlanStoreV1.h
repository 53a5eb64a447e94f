#pragma once

#include "App/Operation/Runtime/PreparedRequestStoreV1.h"
#include "Features/Attributes/Domain/AttributePlan.h"
#include "Features/Attributes/Domain/AttributeTimestamps.h"
#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Packages/Support/UUID.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace LQBatchRename {

// The in-memory hand-over point of the attributes family: the planner leaves each previewed item's
// grant and the request's plan here; the execution adapter reads them item by item and records
// the timestamps each changed item had before the change; the undo handler reads those back.
// Nothing is persisted; a request's entries go only when the runtime forgets the request (remove),
// so an undo of a request the runtime knows can be attempted again.
//
// Every operation runs alone under its map's lock and copies values out.
class AttributePreparedPlanStoreV1 {
public:
    // One prepared item. Every item of a request shares the request's one plan.
    struct Item {
        Infrastructure::FileAccessGrant grant;
        std::shared_ptr<const AttributePlan> plan;
        // The position in `plan->items` of the first plan item with this item's identifier; set
        // by the store, absent when the plan has no such item.
        std::optional<std::size_t> planItemIndex;

        const AttributePlanItem* planItem() const {
            return planItemIndex && plan && *planItemIndex < plan->items.size() ? &plan->items[*planItemIndex] : nullptr;
        }
    };

    // What undo needs for one item: its grant and the timestamps recorded for it before the change.
    struct UndoSnapshot {
        Infrastructure::FileAccessGrant grant;
        AttributeTimestampSnapshot timestamps;
    };

    using ItemMap = std::map<std::string, Item>;

    // Sets the request's prepared items, discarding what the request held before.
    void replace(const BatchRenameCore::UUID& requestID, ItemMap items);
    std::optional<Item> item(const BatchRenameCore::UUID& requestID, const std::string& itemID) const;

    // Sets (or replaces) the item's snapshot; snapshots of the request's other items stay.
    void recordUndoSnapshot(UndoSnapshot snapshot, const BatchRenameCore::UUID& requestID, const std::string& itemID);
    std::optional<UndoSnapshot> undoSnapshot(const BatchRenameCore::UUID& requestID, const std::string& itemID) const;

    // Forgets the request's items and snapshots; nothing for an unknown request.
    void remove(const BatchRenameCore::UUID& requestID);

    // How many requests have prepared items.
    std::size_t requestCount() const;

private:
    PreparedRequestStoreV1<ItemMap> m_plans;
    mutable std::mutex m_snapshotMutex;
    std::unordered_map<BatchRenameCore::UUID, std::map<std::string, UndoSnapshot>> m_undoSnapshots;
};

} // namespace LQBatchRename
