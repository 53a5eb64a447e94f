#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionKeptEnvelopeV1.h"

#include "Packages/Support/DenseText.h"
#include "Packages/Support/EnumRawValue.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace BatchRenameCore {

namespace {

constexpr std::uint8_t retryEligibleFlag = 1 << 0;
constexpr std::uint8_t undoEligibleFlag = 1 << 1;
constexpr std::uint8_t redoEligibleFlag = 1 << 2;
constexpr std::uint8_t finalNameFlag = 1 << 3;
// Bits 4-5 and 6-7 hold the DenseText::UUIDTail of the item identifier and of the final name.
constexpr unsigned itemIDTailShift = 4;
constexpr unsigned finalNameTailShift = 6;
static_assert(static_cast<unsigned>(DenseText::UUIDTail::lowerCase) < 4);

static_assert(allCases<StableOutcomeIDV1>().size() <= 256 && allCases<ResultItemStateV1>().size() <= 256);

constexpr bool fitsRow(std::size_t length) { return length <= std::numeric_limits<std::uint32_t>::max(); }

std::uint8_t tailBits(DenseText::UUIDTail tail, unsigned shift) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(tail) << shift);
}

DenseText::Entry entryFrom(std::uint32_t shared, std::uint32_t own, std::uint8_t flags, unsigned shift) {
    return DenseText::Entry{shared, own, static_cast<DenseText::UUIDTail>((flags >> shift) & 0x03)};
}

// An identifier that is nothing but a UUID's text: held as its 16 bytes alone, it is left out of
// the run the other identifiers are front-coded in, so it does not break that run.
bool wholeUUID(const DenseText::Entry& entry) {
    return entry.tail != DenseText::UUIDTail::none && entry.shared == 0 && entry.own == 0;
}

// What ResultItemV1's constructor accepts; an item read leniently from JSON may be outside it.
bool constructible(const ResultItemV1& item) {
    if (item.itemID().empty()) return false;
    if (item.errorCode() && item.errorCode()->empty()) return false;
    if (item.finalName() && (item.finalName()->empty() || item.state() != ResultItemStateV1::committed)) return false;
    return true;
}

} // namespace

BatchExecutionKeptEnvelopeV1::BatchExecutionKeptEnvelopeV1(const ResultEnvelopeV1& envelope)
    : m_requestID(envelope.requestID()),
      m_planDigest(envelope.planDigest()),
      m_state(envelope.state()),
      m_counts(envelope.counts()),
      m_recoveryAction(envelope.recoveryAction()),
      m_journalRef(envelope.journalRef()) {
    const std::vector<ResultItemV1>& items = envelope.items();
    // Every envelope has the one schema version its constructor writes; an item its constructor
    // would refuse could not be made again from rows.
    const bool dense = std::ranges::all_of(items, [](const ResultItemV1& item) {
        return constructible(item) && fitsRow(item.itemID().size()) &&
               (!item.finalName() || fitsRow(item.finalName()->size())) &&
               (!item.errorCode() || fitsRow(item.errorCode()->size()));
    });
    if (!dense) {
        m_whole = envelope;
        return;
    }

    // First pass: the rows, the distinct error codes and the size of the shared text.
    m_rows.reserve(items.size());
    std::unordered_map<std::string_view, std::uint32_t> codeNumbers;
    std::vector<std::string_view> codes;
    std::string_view previousID, previousName;
    std::size_t itemTextSize = 0;
    for (const ResultItemV1& item : items) {
        Row row{};
        row.outcomeID = static_cast<std::uint8_t>(item.outcomeID());
        row.state = static_cast<std::uint8_t>(item.state());
        row.flags = static_cast<std::uint8_t>((item.retryEligible() ? retryEligibleFlag : 0) |
                                              (item.undoEligible() ? undoEligibleFlag : 0) |
                                              (item.redoEligible() ? redoEligibleFlag : 0));
        const DenseText::Entry id = DenseText::entryOf(item.itemID(), previousID);
        row.itemIDShared = id.shared;
        row.itemIDOwn = id.own;
        row.flags |= tailBits(id.tail, itemIDTailShift);
        if (!wholeUUID(id)) previousID = item.itemID();
        itemTextSize += id.storedSize();
        if (item.finalName()) {
            const DenseText::Entry name = DenseText::entryOf(*item.finalName(), previousName);
            row.flags |= finalNameFlag | tailBits(name.tail, finalNameTailShift);
            row.finalNameShared = name.shared;
            row.finalNameOwn = name.own;
            previousName = *item.finalName();
            itemTextSize += name.storedSize();
        }
        if (item.errorCode()) {
            const auto [it, fresh] = codeNumbers.try_emplace(*item.errorCode(), static_cast<std::uint32_t>(codes.size() + 1));
            if (fresh) codes.push_back(*item.errorCode());
            row.errorCode = it->second;
        }
        m_rows.push_back(row);
    }

    // Second pass: the items' own bytes in order, then each distinct error code once.
    std::size_t textSize = itemTextSize;
    for (std::string_view code : codes) textSize += code.size();
    m_text.reserve(textSize);
    m_errorCodes.reserve(codes.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ResultItemV1& item = items[i];
        const Row& row = m_rows[i];
        DenseText::append(m_text, item.itemID(), entryFrom(row.itemIDShared, row.itemIDOwn, row.flags, itemIDTailShift));
        if (item.finalName()) {
            DenseText::append(m_text, *item.finalName(),
                              entryFrom(row.finalNameShared, row.finalNameOwn, row.flags, finalNameTailShift));
        }
    }
    for (std::string_view code : codes) {
        m_errorCodes.push_back(Span{m_text.size(), static_cast<std::uint32_t>(code.size())});
        m_text.append(code);
    }
}

ResultEnvelopeV1 BatchExecutionKeptEnvelopeV1::envelope() const {
    if (m_whole) return *m_whole;
    std::vector<ResultItemV1> items;
    items.reserve(m_rows.size());
    const std::string_view text = m_text;
    // The previous item's texts, each grown in place; an identifier that is a whole UUID is made
    // apart, as it was held apart from the run of the others.
    std::string previousID, previousName, wholeID;
    std::size_t cursor = 0;
    for (const Row& row : m_rows) {
        const DenseText::Entry id = entryFrom(row.itemIDShared, row.itemIDOwn, row.flags, itemIDTailShift);
        std::string& decodedID = wholeUUID(id) ? wholeID : previousID;
        DenseText::decode(decodedID, id, text.data() + cursor);
        std::string itemID = decodedID;
        cursor += id.storedSize();
        std::optional<std::string> finalName;
        if (row.flags & finalNameFlag) {
            const DenseText::Entry name =
                entryFrom(row.finalNameShared, row.finalNameOwn, row.flags, finalNameTailShift);
            DenseText::decode(previousName, name, text.data() + cursor);
            finalName = previousName;
            cursor += name.storedSize();
        }
        std::optional<std::string> errorCode;
        if (row.errorCode != 0) {
            const Span& code = m_errorCodes[row.errorCode - 1];
            errorCode.emplace(text.substr(code.offset, code.length));
        }
        items.emplace_back(std::move(itemID), static_cast<StableOutcomeIDV1>(row.outcomeID),
                           static_cast<ResultItemStateV1>(row.state), std::move(finalName), std::move(errorCode),
                           (row.flags & retryEligibleFlag) != 0, (row.flags & undoEligibleFlag) != 0,
                           (row.flags & redoEligibleFlag) != 0);
    }
    return ResultEnvelopeV1(m_requestID, m_planDigest, m_state, m_counts, std::move(items), m_recoveryAction,
                            m_journalRef);
}

} // namespace BatchRenameCore
