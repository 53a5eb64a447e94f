#include "App/Operation/Runtime/ExecutedBatchPlanV1.h"

#include "Packages/Support/DenseText.h"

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

using DenseText::Entry;
using DenseText::UUIDTail;

} // namespace

ExecutedBatchPlanV1::ExecutedBatchPlanV1(const BatchPlanV1& plan)
    : m_requestID(plan.requestID()),
      m_requestDigest(plan.requestDigest()),
      m_planDigest(plan.planDigest()),
      m_conflictPolicy(plan.conflictPolicy()) {
    // The texts of one item, absent for a field the item does not have: the identifier, then the
    // kept fields. Empty when a kept field is not a text.
    const auto textsOf = [](const BatchPlanItemV1& item) {
        std::array<const std::string*, 3> texts{&item.itemID(), nullptr, nullptr};
        for (std::size_t field = 0; field < kKeptFields.size(); ++field) {
            const auto found = item.additionalFields().find(kKeptFields[field]);
            if (found == item.additionalFields().end()) continue;
            if (!found->second.isString()) return std::optional<std::array<const std::string*, 3>>{};
            texts[field + 1] = &found->second.asString();
        }
        return std::optional{texts};
    };
    // Sized first, so the text is allocated once, at its size. Each text follows the previous one
    // of its kind.
    std::size_t textSize = 0;
    std::array<std::string_view, 3> previous{};
    for (const BatchPlanItemV1& item : plan.items()) {
        const auto texts = textsOf(item);
        if (!texts) {
            m_general.emplace(reducedPlan(plan));
            return;
        }
        textSize += 2;
        for (std::size_t text = 0; text < texts->size(); ++text) {
            const std::string* value = (*texts)[text];
            if (value == nullptr) continue;
            if (value->size() > std::numeric_limits<std::uint32_t>::max()) {
                m_general.emplace(reducedPlan(plan));
                return;
            }
            const Entry entry = DenseText::entryOf(*value, previous[text]);
            textSize += DenseText::numberSize(entry.shared) + DenseText::numberSize(entry.own) + entry.storedSize();
            previous[text] = *value;
        }
    }
    m_text.reserve(textSize);
    m_itemCount = plan.items().size();
    previous = {};
    for (const BatchPlanItemV1& item : plan.items()) {
        const auto texts = *textsOf(item);
        std::array<Entry, 3> entries{};
        unsigned present = 0, tails = 0;
        for (std::size_t text = 0; text < texts.size(); ++text) {
            if (texts[text] == nullptr) continue;
            if (text > 0) present |= 1u << (text - 1);
            entries[text] = DenseText::entryOf(*texts[text], previous[text]);
            tails |= static_cast<unsigned>(entries[text].tail) << (2 * text);
        }
        assert(static_cast<unsigned>(item.eligibility()) < 4);
        m_text.push_back(static_cast<char>(present | static_cast<unsigned>(item.eligibility()) << 2));
        m_text.push_back(static_cast<char>(tails));
        for (std::size_t text = 0; text < texts.size(); ++text) {
            if (texts[text] == nullptr) continue;
            DenseText::appendNumber(m_text, entries[text].shared);
            DenseText::appendNumber(m_text, entries[text].own);
            DenseText::append(m_text, *texts[text], entries[text]);
            previous[text] = *texts[text];
        }
    }
    assert(m_text.size() == textSize);
}

BatchPlanV1 ExecutedBatchPlanV1::plan() const {
    if (m_general) return *m_general;
    std::vector<BatchPlanItemV1> items;
    items.reserve(m_itemCount);
    std::size_t at = 0;
    std::array<std::string, 3> current; // the latest text of each kind
    for (std::size_t index = 0; index < m_itemCount; ++index) {
        const auto header = static_cast<unsigned char>(m_text[at++]);
        const auto tails = static_cast<unsigned char>(m_text[at++]);
        const auto next = [&](std::size_t text) -> const std::string& {
            Entry entry;
            entry.shared = DenseText::readNumber(m_text, at);
            entry.own = DenseText::readNumber(m_text, at);
            entry.tail = static_cast<UUIDTail>((tails >> (2 * text)) & 3);
            DenseText::decode(current[text], entry, m_text.data() + at);
            at += entry.storedSize();
            return current[text];
        };
        std::string itemID = next(0);
        JSONObject fields;
        for (std::size_t field = 0; field < kKeptFields.size(); ++field) {
            if ((header & (1u << field)) == 0) continue;
            fields.emplace(std::string(kKeptFields[field]), JSONValue(next(field + 1)));
        }
        items.emplace_back(std::move(itemID), static_cast<PlanItemEligibilityV1>((header >> 2) & 3), std::move(fields));
    }
    assert(at == m_text.size());
    return BatchPlanV1(m_requestID, m_requestDigest, m_planDigest, std::move(items), m_conflictPolicy);
}

} // namespace LQBatchRename
