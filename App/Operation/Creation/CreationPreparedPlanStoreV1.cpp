#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"

#include <cassert>
#include <utility>

namespace LQBatchRename {

CreationPreparedPlanStoreV1::Item::Item(std::shared_ptr<const Preview> preview, std::size_t planIndex)
    : m_preview(std::move(preview)), m_planIndex(planIndex) {
    assert(m_preview && m_planIndex < m_preview->plan.items.size());
}

CreationPreparedPlanStoreV1::ItemMap CreationPreparedPlanStoreV1::entries(std::shared_ptr<const Preview> preview) {
    ItemMap out;
    if (!preview) return out;
    out.reserve(preview->plan.items.size());
    for (std::size_t i = 0; i < preview->plan.items.size(); ++i) {
        out.try_emplace(preview->plan.items[i].itemID, preview, i);
    }
    return out;
}

void CreationPreparedPlanStoreV1::replace(const BatchRenameCore::UUID& requestID, ItemMap items) {
    ItemMap previous;
    {
        std::scoped_lock lock(m_mutex);
        ItemMap& slot = m_items[requestID];
        previous = std::exchange(slot, std::move(items));
    }
    // The old entries (possibly the last owner of a large plan) are released outside the lock.
}

std::optional<CreationPreparedPlanStoreV1::Item> CreationPreparedPlanStoreV1::item(const BatchRenameCore::UUID& requestID,
                                                                                   const std::string& itemID) const {
    std::scoped_lock lock(m_mutex);
    const auto request = m_items.find(requestID);
    if (request == m_items.end()) return std::nullopt;
    const auto found = request->second.find(itemID);
    if (found == request->second.end()) return std::nullopt;
    return found->second;
}

void CreationPreparedPlanStoreV1::remove(const BatchRenameCore::UUID& requestID) {
    // The extracted entry (possibly the last owner of a large plan) is released outside the lock.
    decltype(m_items)::node_type items;
    {
        std::scoped_lock lock(m_mutex);
        items = m_items.extract(requestID);
    }
}

std::size_t CreationPreparedPlanStoreV1::requestCount() const {
    std::scoped_lock lock(m_mutex);
    return m_items.size();
}

CreationTemplatePayloadV1 PreparedCreationTemplateLoaderV1::loadAuthorizedTemplate(const CreationTemplateReferenceV1& reference) {
    if (!m_payload || m_payload->referenceID != reference.referenceID) throw CreationEffectErrorV1::rejected();
    return *m_payload;
}

} // namespace LQBatchRename
