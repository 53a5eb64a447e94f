/*
 * Turns one creation preview into a map of entries that share it, keeps such maps by request
 * identifier, and answers template requests from the payload prepared with the preview.
 */
#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"

#include <cassert>
#include <utility>

namespace LQBatchRename {

CreationPreparedPlanStoreV1::Item::Item(std::shared_ptr<const Preview> preview, std::size_t planIndex)
    : m_preview(std::move(preview)), m_planIndex(planIndex) {
    // planItem() indexes the plan without a check, so a plan of 3 items allows only positions 0 to
    // 2.
    assert(m_preview && m_planIndex < m_preview->plan.items.size());
}

CreationPreparedPlanStoreV1::ItemMap CreationPreparedPlanStoreV1::entries(std::shared_ptr<const Preview> preview) {
    ItemMap out;
    if (!preview) return out;
    out.reserve(preview->plan.items.size());
    for (std::size_t i = 0; i < preview->plan.items.size(); ++i) {
        // The pointer is copied, not moved, because later turns still need it. Identifiers a, b, a
        // give two entries, a at 0 and b at 1.
        out.try_emplace(preview->plan.items[i].itemID, preview, i);
    }
    return out;
}

void CreationPreparedPlanStoreV1::replace(const BatchRenameCore::UUID& requestID, ItemMap items) {
    // The old entries (possibly the last owner of a large plan) are released outside the lock.
    m_store.replace(requestID, std::move(items));
}

std::optional<CreationPreparedPlanStoreV1::Item> CreationPreparedPlanStoreV1::item(const BatchRenameCore::UUID& requestID,
                                                                                   const std::string& itemID) const {
    // The returned entry co-owns its preview, so it stays usable after a later replace or remove.
    return m_store.item(requestID, itemID);
}

void CreationPreparedPlanStoreV1::remove(const BatchRenameCore::UUID& requestID) { m_store.remove(requestID); }

std::size_t CreationPreparedPlanStoreV1::requestCount() const { return m_store.requestCount(); }

CreationTemplatePayloadV1 PreparedCreationTemplateLoaderV1::loadAuthorizedTemplate(const CreationTemplateReferenceV1& reference) {
    // The empty check must come first, since the comparison dereferences the payload.
    if (!m_payload || m_payload->referenceID != reference.referenceID) throw CreationEffectErrorV1::rejected();
    return *m_payload;
}

} // namespace LQBatchRename
