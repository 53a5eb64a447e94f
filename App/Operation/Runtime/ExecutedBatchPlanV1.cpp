#include "App/Operation/Runtime/ExecutedBatchPlanV1.h"

#include <cassert>
#include <limits>
#include <string_view>
#include <utility>

namespace LQBatchRename {

using namespace BatchRenameCore;

namespace {

constexpr std::array<std::string_view, 2> kKeptFields{"source_reference", "final_target_reference"};

// The plan with only the kept fields of each item.
BatchPlanV1 reducedPlan(const BatchPlanV1& plan) {
    std::vector<BatchPlanItemV1> items;
    items.reserve(plan.items().size());
    for (const BatchPlanItemV1& item : plan.items()) {
        JSONObject fields;
        for (const std::string_view key : kKeptFields) {
            if (const auto found = item.additionalFields().find(key); found != item.additionalFields().end())
                fields.emplace(found->first, found->second);
        }
        items.emplace_back(item.itemID(), item.eligibility(), std::move(fields));
    }
    return BatchPlanV1(plan.requestID(), plan.requestDigest(), plan.planDigest(), std::move(items), plan.conflictPolicy());
}

std::uint32_t length(const std::string& text) {
    assert(text.size() <= std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(text.size());
}

} // namespace

ExecutedBatchPlanV1::ExecutedBatchPlanV1(const BatchPlanV1& plan)
    : m_requestID(plan.requestID()),
      m_requestDigest(plan.requestDigest()),
      m_planDigest(plan.planDigest()),
      m_conflictPolicy(plan.conflictPolicy()) {
    // Sized first, so the text and the items are each allocated once.
    std::size_t textSize = 0;
    for (const BatchPlanItemV1& item : plan.items()) {
        textSize += item.itemID().size();
        for (const std::string_view key : kKeptFields) {
            const auto found = item.additionalFields().find(key);
            if (found == item.additionalFields().end()) continue;
            if (!found->second.isString() || found->second.asString().size() > std::numeric_limits<std::uint32_t>::max()) {
                m_general.emplace(reducedPlan(plan));
                return;
            }
            textSize += found->second.asString().size();
        }
    }
    m_text.reserve(textSize);
    m_items.reserve(plan.items().size());
    for (const BatchPlanItemV1& item : plan.items()) {
        Item kept;
        kept.idLength = length(item.itemID());
        kept.eligibility = item.eligibility();
        m_text += item.itemID();
        for (std::size_t field = 0; field < kKeptFields.size(); ++field) {
            const auto found = item.additionalFields().find(kKeptFields[field]);
            if (found == item.additionalFields().end()) continue;
            const std::string& value = found->second.asString();
            kept.presentFields = static_cast<std::uint8_t>(kept.presentFields | (1u << field));
            kept.fieldLengths[field] = length(value);
            m_text += value;
        }
        m_items.push_back(kept);
    }
}

BatchPlanV1 ExecutedBatchPlanV1::plan() const {
    if (m_general) return *m_general;
    std::vector<BatchPlanItemV1> items;
    items.reserve(m_items.size());
    std::size_t at = 0;
    const auto next = [&](std::uint32_t size) {
        std::string text = m_text.substr(at, size);
        at += size;
        return text;
    };
    for (const Item& item : m_items) {
        std::string itemID = next(item.idLength);
        JSONObject fields;
        for (std::size_t field = 0; field < kKeptFields.size(); ++field) {
            if ((item.presentFields & (1u << field)) == 0) continue;
            fields.emplace(std::string(kKeptFields[field]), JSONValue(next(item.fieldLengths[field])));
        }
        items.emplace_back(std::move(itemID), item.eligibility, std::move(fields));
    }
    return BatchPlanV1(m_requestID, m_requestDigest, m_planDigest, std::move(items), m_conflictPolicy);
}

} // namespace LQBatchRename
