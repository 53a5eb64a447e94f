/*
 * Packs a finished plan's items into one string and unpacks them on request. The constructor goes
 * over the items twice with the same entry computation, once to measure and once to write, and
 * plan() reads the bytes in that order, rebuilding each text from the latest one of its kind. A
 * plan that cannot be packed is held reduced in m_general, which plan() and appendTo() look at
 * first. readFrom() reverses appendTo() and walks the packed text before accepting it, because
 * plan() relies on its layout.
 */
#include "App/Operation/Runtime/ExecutedBatchPlanV1.h"

#include "Packages/Support/KeptBytes.h"
#include "Packages/Support/ColdBytes.h"
#include "Packages/Support/DenseText.h"
#include "Packages/Support/EnumRawValue.h"

#include <cassert>
#include <limits>
#include <string_view>
#include <utility>

namespace LQBatchRename {

using namespace BatchRenameCore;

namespace {

// The position here is part of the stored layout: it picks the presence bit and the tail slot of
// each field. Swapping the two names would make bytes already kept read back with the references
// exchanged.
constexpr std::array<std::string_view, 2> kKeptFields{"source_reference", "final_target_reference"};

// The plan with only the kept fields of each item.
BatchPlanV1 reducedPlan(const BatchPlanV1& plan) {
    std::vector<BatchPlanItemV1> items;
    items.reserve(plan.items().size());
    for (const BatchPlanItemV1& item : plan.items()) {
        JSONObject fields;
        const JSONObject all = item.additionalFields();
        for (const std::string_view key : kKeptFields) {
            // A value is taken whatever its type, which lets this reduced form carry the fields
            // the packed one refuses.
            if (const auto found = all.find(key); found != all.end()) fields.emplace(found->first, found->second);
        }
        items.emplace_back(item.itemID(), item.eligibility(), std::move(fields));
    }
    return BatchPlanV1(plan.requestID(), plan.requestDigest(), plan.planDigest(), std::move(items), plan.conflictPolicy());
}

using DenseText::Entry;
using DenseText::UUIDTail;

// How a kept plan's bytes begin: its dense form, or the reduced plan itself.
enum class KeptForm : std::uint8_t { dense, general };

} // namespace

ExecutedBatchPlanV1::ExecutedBatchPlanV1(const BatchPlanV1& plan)
    : m_requestID(plan.requestID()),
      m_requestDigest(plan.requestDigest()),
      m_planDigest(plan.planDigest()),
      m_conflictPolicy(plan.conflictPolicy()) {
    // The texts of one item, absent for a field the item does not have: the identifier, then the
    // kept fields. Empty when a kept field is not a text.
    const auto textsOf = [](const BatchPlanItemV1& item) {
        std::array<std::optional<std::string_view>, 3> texts{std::string_view(item.itemID()), std::nullopt, std::nullopt};
        for (std::size_t field = 0; field < kKeptFields.size(); ++field) {
            texts[field + 1] = item.stringField(kKeptFields[field]);
            // stringField() gives nothing both for a missing field and for one of another type;
            // hasField() tells them apart. A missing one just stays absent, while the other type
            // yields the empty outer optional that sends the whole plan to m_general.
            if (!texts[field + 1] && item.hasField(kKeptFields[field]))
                return std::optional<std::array<std::optional<std::string_view>, 3>>{};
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
            const std::optional<std::string_view>& value = (*texts)[text];
            // An absent text leaves previous as it was. If items 1 and 3 have a target reference
            // and item 2 has none, item 3's is measured against item 1's, and plan() matches this
            // by changing its current text only when it reads one.
            if (!value) continue;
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
    // Both passes must begin from empty texts; otherwise the first item would be encoded against
    // the last one, while plan() starts from nothing.
    previous = {};
    for (const BatchPlanItemV1& item : plan.items()) {
        const auto texts = *textsOf(item);
        // Entries are worked out before any is written, since the tails byte goes ahead of the
        // texts and needs the tail of each one present.
        std::array<Entry, 3> entries{};
        unsigned present = 0, tails = 0;
        for (std::size_t text = 0; text < texts.size(); ++text) {
            if (!texts[text]) continue;
            if (text > 0) present |= 1u << (text - 1);
            entries[text] = DenseText::entryOf(*texts[text], previous[text]);
            // Text 0 uses bits 0-1, text 1 bits 2-3 and text 2 bits 4-5, so the two top bits stay
            // clear; readFrom() refuses bytes where they are set.
            tails |= static_cast<unsigned>(entries[text].tail) << (2 * text);
        }
        assert(static_cast<unsigned>(item.eligibility()) < 4);
        // With only the source reference present and an eligibility of 1 this is 1 | 1 << 2 = 5;
        // plan() finds bit 0 set, bit 1 clear and 5 >> 2 = 1. The identifier has no bit because
        // every item has one.
        m_text.push_back(static_cast<char>(present | static_cast<unsigned>(item.eligibility()) << 2));
        m_text.push_back(static_cast<char>(tails));
        for (std::size_t text = 0; text < texts.size(); ++text) {
            if (!texts[text]) continue;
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
        // Reads one text at the cursor and moves past it, so calls must follow the written order.
        // The returned reference is to the running text of that kind, which the next item needs as
        // its base.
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
            // A clear bit means no bytes were written, so reading here would consume the start of
            // whatever follows.
            if ((header & (1u << field)) == 0) continue;
            fields.emplace(std::string(kKeptFields[field]), JSONValue(next(field + 1)));
        }
        items.emplace_back(std::move(itemID), static_cast<PlanItemEligibilityV1>((header >> 2) & 3), std::move(fields));
    }
    assert(at == m_text.size());
    return BatchPlanV1(m_requestID, m_requestDigest, m_planDigest, std::move(items), m_conflictPolicy);
}

ExecutedBatchPlanV1::ExecutedBatchPlanV1(UUID requestID, DigestV1 requestDigest, DigestV1 planDigest,
                                         ConflictPolicyV1 conflictPolicy)
    : m_requestID(requestID),
      m_requestDigest(std::move(requestDigest)),
      m_planDigest(std::move(planDigest)),
      m_conflictPolicy(conflictPolicy) {}

// The order of writes is the order readFrom() reads in, so both must change together. The leading
// form byte decides which of two layouts follows. The request identifier goes in raw, its size
// being fixed at 16 bytes.
void ExecutedBatchPlanV1::appendTo(std::string& out) const {
    out.push_back(static_cast<char>(m_general ? KeptForm::general : KeptForm::dense));
    if (m_general) {
        KeptBytes::appendJSON(out, m_general->toJSON());
        return;
    }
    out.append(reinterpret_cast<const char*>(m_requestID.bytes().data()), m_requestID.bytes().size());
    KeptBytes::appendText(out, m_requestDigest.rawValue());
    KeptBytes::appendText(out, m_planDigest.rawValue());
    KeptBytes::appendText(out, rawValue(m_conflictPolicy));
    KeptBytes::appendSize(out, m_itemCount);
    KeptBytes::appendText(out, m_text);
}

ExecutedBatchPlanV1 ExecutedBatchPlanV1::readFrom(std::string_view bytes) {
    KeptBytes::Reader reader(bytes);
    const auto form = static_cast<KeptForm>(reader.byte());
    if (form == KeptForm::general) {
        JSONValue json = reader.json();
        reader.finish();
        std::optional<BatchPlanV1> general;
        try {
            general.emplace(BatchPlanV1::fromJSON(std::move(json)));
        } catch (const std::exception& error) {
            KeptBytes::malformed(error.what());
        }
        ExecutedBatchPlanV1 kept(general->requestID(), general->requestDigest(), general->planDigest(),
                                 general->conflictPolicy());
        kept.m_general = std::move(general);
        return kept;
    }
    if (form != KeptForm::dense) KeptBytes::malformed("plan form");
    std::array<std::uint8_t, 16> id{};
    const std::string_view idBytes = reader.bytes(id.size());
    std::copy(idBytes.begin(), idBytes.end(), id.begin());
    std::optional<DigestV1> requestDigest, planDigest;
    try {
        requestDigest.emplace(std::string(reader.text()));
        planDigest.emplace(std::string(reader.text()));
    } catch (const ColdBytesUnreadable&) {
        // The reader's own error passes through unchanged. This handler has to precede the general
        // one, which would otherwise wrap it a second time.
        throw;
    } catch (const std::exception& error) {
        KeptBytes::malformed(error.what());
    }
    const auto conflictPolicy = fromRawValue<ConflictPolicyV1>(reader.text());
    if (!conflictPolicy) KeptBytes::malformed("conflict policy");
    ExecutedBatchPlanV1 kept(UUID(id), std::move(*requestDigest), std::move(*planDigest), *conflictPolicy);
    const std::uint64_t itemCount = reader.size();
    const std::string_view text = reader.text();
    reader.finish();
    // Every item is walked once, so that plan() reads only what is there.
    KeptBytes::Reader items(text);
    std::array<std::size_t, 3> previous{}; // the size of the latest text of each kind
    for (std::uint64_t index = 0; index < itemCount; ++index) {
        const std::uint8_t header = items.byte();
        const std::uint8_t tails = items.byte();
        // The constructor can write at most 3 | 3 << 2 = 15 in the first byte and 63 in the
        // second, so a higher bit means these are not its bytes.
        if ((header & 0xf0) != 0 || (tails & 0xc0) != 0) KeptBytes::malformed("item header");
        for (std::size_t kind = 0; kind < previous.size(); ++kind) {
            if (kind > 0 && (header & (1u << (kind - 1))) == 0) continue;
            const std::uint32_t shared = items.number();
            const std::uint32_t own = items.number();
            previous[kind] = items.entry(shared, own, (tails >> (2 * kind)) & 3, previous[kind]);
        }
    }
    items.finish();
    // Set after the walk: each item has used at least two bytes of the text by now, so the count
    // cannot exceed what a size_t holds.
    kept.m_itemCount = static_cast<std::size_t>(itemCount);
    kept.m_text = std::string(text);
    return kept;
}

} // namespace LQBatchRename
