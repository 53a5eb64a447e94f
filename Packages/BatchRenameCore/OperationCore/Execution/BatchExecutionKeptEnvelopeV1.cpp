#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionKeptEnvelopeV1.h"

#include "Packages/Support/EnumRawValue.h"

#include <algorithm>
#include <array>
#include <cstring>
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
constexpr std::uint8_t upperUUIDFlag = 1 << 4;
constexpr std::uint8_t lowerUUIDFlag = 1 << 5;
constexpr std::uint32_t uuidBytes = 16;

static_assert(allCases<StableOutcomeIDV1>().size() <= 256 && allCases<ResultItemStateV1>().size() <= 256);

constexpr bool fitsRow(std::size_t length) { return length <= std::numeric_limits<std::uint32_t>::max(); }

std::uint32_t sharedPrefix(std::string_view previous, std::string_view text) {
    const auto limit = std::min(previous.size(), text.size());
    std::size_t n = 0;
    while (n < limit && previous[n] == text[n]) ++n;
    return static_cast<std::uint32_t>(n);
}

// The flag of an identifier that is exactly the upper- or lower-case text of a UUID; 0 otherwise.
std::uint8_t uuidForm(const std::string& itemID) {
    const std::optional<UUID> parsed = itemID.size() == 36 ? UUID::parse(itemID) : std::nullopt;
    if (!parsed) return 0;
    if (parsed->uuidString() == itemID) return upperUUIDFlag;
    if (parsed->lowercaseString() == itemID) return lowerUUIDFlag;
    return 0;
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
        if (const std::uint8_t form = uuidForm(item.itemID())) {
            row.flags |= form;
            row.itemIDTail = uuidBytes;
        } else {
            row.itemIDShared = sharedPrefix(previousID, item.itemID());
            row.itemIDTail = static_cast<std::uint32_t>(item.itemID().size() - row.itemIDShared);
            previousID = item.itemID();
        }
        if (item.finalName()) {
            row.flags |= finalNameFlag;
            row.finalNameShared = sharedPrefix(previousName, *item.finalName());
            row.finalNameTail = static_cast<std::uint32_t>(item.finalName()->size() - row.finalNameShared);
            previousName = *item.finalName();
        }
        if (item.errorCode()) {
            const auto [it, fresh] = codeNumbers.try_emplace(*item.errorCode(), static_cast<std::uint32_t>(codes.size() + 1));
            if (fresh) codes.push_back(*item.errorCode());
            row.errorCode = it->second;
        }
        itemTextSize += row.itemIDTail + row.finalNameTail;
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
        if (row.flags & (upperUUIDFlag | lowerUUIDFlag)) {
            const UUID id = *UUID::parse(item.itemID());
            m_text.append(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size());
        } else {
            m_text.append(item.itemID(), row.itemIDShared, row.itemIDTail);
        }
        if (item.finalName()) m_text.append(*item.finalName(), row.finalNameShared, row.finalNameTail);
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
    std::string previousID, previousName; // the previous item's texts, each grown in place
    std::size_t cursor = 0;
    for (const Row& row : m_rows) {
        std::string itemID;
        if (row.flags & (upperUUIDFlag | lowerUUIDFlag)) {
            std::array<std::uint8_t, uuidBytes> bytes{};
            std::memcpy(bytes.data(), text.data() + cursor, bytes.size());
            const UUID id(bytes);
            itemID = row.flags & upperUUIDFlag ? id.uuidString() : id.lowercaseString();
        } else {
            previousID.resize(row.itemIDShared);
            previousID.append(text.substr(cursor, row.itemIDTail));
            itemID = previousID;
        }
        cursor += row.itemIDTail;
        std::optional<std::string> finalName;
        if (row.flags & finalNameFlag) {
            previousName.resize(row.finalNameShared);
            previousName.append(text.substr(cursor, row.finalNameTail));
            finalName = previousName;
        }
        cursor += row.finalNameTail;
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
