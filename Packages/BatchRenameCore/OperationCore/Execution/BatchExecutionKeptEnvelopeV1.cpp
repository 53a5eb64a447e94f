/*
 * Holds a batch's result envelope compactly and makes an envelope from it again on demand.
 * Construction turns the items into rows plus one shared text, with identifiers and names
 * front-coded against earlier ones and each distinct error code stored once; an envelope with an
 * item that does not suit this form is held as a whole copy instead. Items carry no offsets into
 * the text, so decoding walks the rows from the first, in the order they were written. The rows
 * can also be written to bytes and read back, where they are checked and rebuilt once before the
 * object is returned.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionKeptEnvelopeV1.h"

#include "Packages/Support/ColdBytes.h"
#include "Packages/Support/DenseText.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/KeptBytes.h"

#include <algorithm>
#include <cstring>
#include <exception>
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
// A tail has two bits in the flags byte: a value of 4 or more would spill from the identifier's
// bits into the name's, or from the name's off the byte.
static_assert(static_cast<unsigned>(DenseText::UUIDTail::lowerCase) < 4);

// A row holds the outcome and the state in one byte each. readCase also takes a byte below the
// number of cases as a valid case, so both enums have to stay numbered from zero without gaps.
static_assert(allCases<StableOutcomeIDV1>().size() <= 256 && allCases<ResultItemStateV1>().size() <= 256);

// Rows hold text lengths in 32 bits; a longer text sends the whole envelope down the undivided
// road.
constexpr bool fitsRow(std::size_t length) { return length <= std::numeric_limits<std::uint32_t>::max(); }

// Places a tail in its pair of flag bits: value 2 at shift 4 gives 32, at shift 6 gives 128.
// entryFrom undoes this.
std::uint8_t tailBits(DenseText::UUIDTail tail, unsigned shift) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(tail) << shift);
}

// Rebuilds the entry a row was made from; the shift chooses whether the tail is the identifier's
// or the final name's. The lengths and the shift must belong to the same text.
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

// Leaves the object in one of two forms: m_whole set and no rows, or rows, codes and text without
// m_whole. envelope() and appendTo() choose their road by m_whole alone.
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
    // One unsuitable item is enough to keep the whole envelope as a copy, which appendTo() then
    // declines to write.
    if (!dense) {
        m_whole = envelope;
        return;
    }

    // First pass: the rows, the distinct error codes and the size of the shared text.
    m_rows.reserve(items.size());
    // The codes and the previous texts are views, not copies, so the envelope's strings must stay
    // in place until the second pass is done.
    std::unordered_map<std::string_view, std::uint32_t> codeNumbers;
    std::vector<std::string_view> codes;
    std::string_view previousID, previousName;
    std::size_t itemTextSize = 0;
    for (const ResultItemV1& item : items) {
        // Zeroed fields carry meaning: error code 0 stands for none, and a row without a final
        // name must keep its name lengths and name tail at zero, as checkRows() demands.
        Row row{};
        row.outcomeID = static_cast<std::uint8_t>(item.outcomeID());
        row.state = static_cast<std::uint8_t>(item.state());
        row.flags = static_cast<std::uint8_t>((item.retryEligible() ? retryEligibleFlag : 0) |
                                              (item.undoEligible() ? undoEligibleFlag : 0) |
                                              (item.redoEligible() ? redoEligibleFlag : 0));
        // An entry says how many leading characters come from the previous text, how many are the
        // item's own, and whether a UUID follows. With shared 6 and own 1 and no UUID, the text
        // has seven characters, six of them taken from the one before.
        const DenseText::Entry id = DenseText::entryOf(item.itemID(), previousID);
        row.itemIDShared = id.shared;
        row.itemIDOwn = id.own;
        row.flags |= tailBits(id.tail, itemIDTailShift);
        // A whole UUID does not become the text the next identifier is compared with. envelope()
        // and checkRows() skip it in the same way; if one of the three differed, later shared
        // lengths would refer to the wrong text.
        if (!wholeUUID(id)) previousID = item.itemID();
        itemTextSize += id.storedSize();
        if (item.finalName()) {
            // Names form a run of their own, apart from the identifiers. An item without a name
            // leaves previousName alone, so the next name may share with one from several rows
            // back.
            const DenseText::Entry name = DenseText::entryOf(*item.finalName(), previousName);
            row.flags |= finalNameFlag | tailBits(name.tail, finalNameTailShift);
            row.finalNameShared = name.shared;
            row.finalNameOwn = name.own;
            previousName = *item.finalName();
            itemTextSize += name.storedSize();
        }
        if (item.errorCode()) {
            // Numbers start at one because zero means no code. The codes A, B, A get 1, 2, 1: for
            // a repeated code the map keeps its first number and nothing is added to the list.
            const auto [it, fresh] = codeNumbers.try_emplace(*item.errorCode(), static_cast<std::uint32_t>(codes.size() + 1));
            if (fresh) codes.push_back(*item.errorCode());
            row.errorCode = it->second;
        }
        m_rows.push_back(row);
    }

    // Second pass: the items' own bytes in order, then each distinct error code once.
    std::size_t textSize = itemTextSize;
    // The stored sizes from the first pass and the codes' lengths give the final size, so the text
    // is allocated once before it is filled.
    for (std::string_view code : codes) textSize += code.size();
    m_text.reserve(textSize);
    m_errorCodes.reserve(codes.size());
    // Each identifier is followed directly by its item's name, if there is one. This order is all
    // that tells a reader where a text begins, since rows hold lengths only.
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
        // The span is taken before the append, while the text's size is still the code's offset:
        // with 40 bytes already there, the nine bytes of "disk-full" get offset 40 and length 9.
        m_errorCodes.push_back(Span{m_text.size(), static_cast<std::uint32_t>(code.size())});
        m_text.append(code);
    }
}

// Decodes from the first row on, since a text may depend on the ones before it; a single item
// cannot be decoded alone. The object is not changed, so this can be called repeatedly.
ResultEnvelopeV1 BatchExecutionKeptEnvelopeV1::envelope() const {
    if (m_whole) return *m_whole;
    std::vector<ResultItemV1> items;
    items.reserve(m_rows.size());
    const std::string_view text = m_text;
    // The previous item's texts, each grown in place; an identifier that is a whole UUID is made
    // apart, as it was held apart from the run of the others.
    std::string previousID, previousName, wholeID;
    // Moves on by the stored size, not the decoded length: shared characters take no room in the
    // text, and a UUID takes less than its written form.
    std::size_t cursor = 0;
    for (const Row& row : m_rows) {
        const DenseText::Entry id = entryFrom(row.itemIDShared, row.itemIDOwn, row.flags, itemIDTailShift);
        std::string& decodedID = wholeUUID(id) ? wholeID : previousID;
        DenseText::decode(decodedID, id, text.data() + cursor);
        // A copy, because the decoded string stays behind as the base that the next identifier
        // grows from; moving it out would lose the shared characters.
        std::string itemID = decodedID;
        cursor += id.storedSize();
        std::optional<std::string> finalName;
        if (row.flags & finalNameFlag) {
            const DenseText::Entry name =
                entryFrom(row.finalNameShared, row.finalNameOwn, row.flags, finalNameTailShift);
            // previousName still holds the last name decoded, the one this entry's shared length
            // counts from, and is overwritten with the new name.
            DenseText::decode(previousName, name, text.data() + cursor);
            finalName = previousName;
            cursor += name.storedSize();
        }
        std::optional<std::string> errorCode;
        if (row.errorCode != 0) {
            // Undoes the numbering from one: number 1 is the first span.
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

// MARK: - Kept out of memory

namespace {

// The leading byte keeps an absent text apart from a present but empty one.
void appendOptionalText(std::string& out, const std::optional<std::string>& text) {
    out.push_back(text ? 1 : 0);
    if (text) KeptBytes::appendText(out, *text);
}

std::optional<std::string> readOptionalText(KeptBytes::Reader& reader) {
    const std::uint8_t present = reader.byte();
    // Only 0 and 1 are ever written, so another value means the bytes are damaged or read from the
    // wrong position.
    if (present > 1) KeptBytes::malformed("presence flag");
    if (present == 0) return std::nullopt;
    return std::string(reader.text());
}

// The range is checked before the cast, so no value without an enumerator gets into a row or the
// envelope state.
template <typename Enum>
Enum readCase(KeptBytes::Reader& reader, const char* what) {
    const std::uint8_t value = reader.byte();
    if (value >= allCases<Enum>().size()) KeptBytes::malformed(what);
    return static_cast<Enum>(value);
}

std::int64_t readCount(KeptBytes::Reader& reader) { return static_cast<std::int64_t>(reader.size()); }

} // namespace

// Starting point for readFrom(), which fills in the optional fields, rows, codes and text
// afterwards; until then the object is incomplete.
BatchExecutionKeptEnvelopeV1::BatchExecutionKeptEnvelopeV1(UUID requestID, ResultEnvelopeStateV1 state,
                                                           ResultCountsV1 counts)
    : m_requestID(std::move(requestID)), m_state(state), m_counts(std::move(counts)) {}

// Returns false and leaves `out` untouched when the envelope is held whole, so the caller has to
// keep such an object in another way. The fields go out in exactly the order readFrom() takes
// them, with no names or markers between them; a change here needs the same change there.
bool BatchExecutionKeptEnvelopeV1::appendTo(std::string& out) const {
    if (m_whole) return false;
    const auto& id = m_requestID.bytes();
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    out.push_back(static_cast<char>(m_state));
    for (const std::int64_t count : {m_counts.total(), m_counts.succeeded(), m_counts.failed(), m_counts.cancelled(),
                                     m_counts.notStarted()})
        KeptBytes::appendSize(out, static_cast<std::uint64_t>(count));
    appendOptionalText(out, m_planDigest ? std::optional<std::string>(m_planDigest->rawValue()) : std::nullopt);
    appendOptionalText(out, m_recoveryAction);
    appendOptionalText(out, m_journalRef);
    KeptBytes::appendSize(out, m_rows.size());
    for (const Row& row : m_rows) {
        // Five numbers of at least one byte each and the three single bytes below make the
        // eight-byte minimum that readFrom() uses to limit the row count.
        for (const std::uint32_t number :
             {row.itemIDShared, row.itemIDOwn, row.finalNameShared, row.finalNameOwn, row.errorCode})
            DenseText::appendNumber(out, number);
        out.push_back(static_cast<char>(row.outcomeID));
        out.push_back(static_cast<char>(row.state));
        out.push_back(static_cast<char>(row.flags));
    }
    KeptBytes::appendSize(out, m_errorCodes.size());
    for (const Span& code : m_errorCodes) {
        KeptBytes::appendSize(out, code.offset);
        KeptBytes::appendSize(out, code.length);
    }
    KeptBytes::appendText(out, m_text);
    return true;
}

// Reads what appendTo() wrote and returns an object only when its rows decode within the text and
// its items are accepted by the envelope's constructors. Other standard exceptions met on the way,
// such as one thrown by a constructor, are reported through KeptBytes::malformed with their
// message.
BatchExecutionKeptEnvelopeV1 BatchExecutionKeptEnvelopeV1::readFrom(std::string_view bytes) {
    try {
        KeptBytes::Reader reader(bytes);
        std::array<std::uint8_t, 16> id{};
        std::memcpy(id.data(), reader.bytes(id.size()).data(), id.size());
        const auto state = readCase<ResultEnvelopeStateV1>(reader, "envelope state");
        // Separate declarators are evaluated from left to right, which keeps the counts in written
        // order. As arguments of the ResultCountsV1 call, the reads could happen in any order.
        const std::int64_t total = readCount(reader), succeeded = readCount(reader), failed = readCount(reader),
                           cancelled = readCount(reader), notStarted = readCount(reader);
        BatchExecutionKeptEnvelopeV1 kept(UUID(id), state, ResultCountsV1(total, succeeded, failed, cancelled, notStarted));
        if (auto digest = readOptionalText(reader)) kept.m_planDigest = DigestV1(std::move(*digest));
        kept.m_recoveryAction = readOptionalText(reader);
        kept.m_journalRef = readOptionalText(reader);
        const std::uint64_t rows = reader.size();
        // Every row takes at least eight bytes: nothing is reserved for more rows than there can be.
        if (rows > reader.left() / 8) KeptBytes::malformed("more rows than bytes");
        kept.m_rows.reserve(static_cast<std::size_t>(rows));
        for (std::uint64_t i = 0; i < rows; ++i) {
            Row row{};
            row.itemIDShared = reader.number();
            row.itemIDOwn = reader.number();
            row.finalNameShared = reader.number();
            row.finalNameOwn = reader.number();
            row.errorCode = reader.number();
            row.outcomeID = static_cast<std::uint8_t>(readCase<StableOutcomeIDV1>(reader, "outcome"));
            row.state = static_cast<std::uint8_t>(readCase<ResultItemStateV1>(reader, "item state"));
            row.flags = reader.byte();
            kept.m_rows.push_back(row);
        }
        const std::uint64_t codes = reader.size();
        // Offset and length together take sixteen bytes per code, so with 160 bytes left at most
        // ten codes are accepted before memory is reserved for them.
        if (codes > reader.left() / 16) KeptBytes::malformed("more error codes than bytes");
        kept.m_errorCodes.reserve(static_cast<std::size_t>(codes));
        for (std::uint64_t i = 0; i < codes; ++i) {
            const std::uint64_t offset = reader.size();
            const std::uint64_t length = reader.size();
            // An empty code would be refused by the item's constructor, and a length beyond 32
            // bits would be cut by the cast below.
            if (length == 0 || length > std::numeric_limits<std::uint32_t>::max()) KeptBytes::malformed("error code length");
            kept.m_errorCodes.push_back(Span{static_cast<std::size_t>(offset), static_cast<std::uint32_t>(length)});
        }
        kept.m_text = reader.text();
        reader.finish();
        // The spans can be checked only now, because the text comes last in the bytes. Subtracting
        // instead of adding offset and length avoids overflow: in a text of 50 bytes, offset 45
        // leaves 5, so a length of 9 is refused.
        for (const Span& code : kept.m_errorCodes)
            if (code.offset > kept.m_text.size() || code.length > kept.m_text.size() - code.offset)
                KeptBytes::malformed("error code outside the text");
        // Has to come before the rebuild below, which decodes from a bare pointer into the text
        // and indexes the codes without checks of its own.
        kept.checkRows();
        // The items make an envelope again: what its constructors refuse is refused here, not when
        // undo reads it.
        (void)kept.envelope();
        return kept;
    } catch (const ColdBytesUnreadable&) {
        // Already the error callers get for unreadable bytes, so it passes unchanged instead of
        // being wrapped again by the next handler.
        throw;
    } catch (const std::exception& error) {
        KeptBytes::malformed(error.what());
    }
}

// Walks the rows as envelope() does but with lengths only, and refuses the first row whose
// decoding would reach outside the text, the previous text or the list of codes.
void BatchExecutionKeptEnvelopeV1::checkRows() const {
    constexpr std::size_t uuidTextSize = 36;
    // Length of the decoded text, in which a UUID counts with its 36 characters: shared 5, own 2
    // and a UUID make 43. This limits what the next entry may share, while storedSize() is what
    // moves the cursor.
    const auto sizeOf = [&](const DenseText::Entry& entry) {
        return std::size_t{entry.shared} + entry.own + (entry.tail == DenseText::UUIDTail::none ? 0 : uuidTextSize);
    };
    // With the previous lengths at zero, the first identifier in the run and the first name cannot
    // share anything.
    std::size_t previousID = 0, previousName = 0, cursor = 0;
    for (const Row& row : m_rows) {
        // Two bits can also hold 3, which is no tail. This is tested on the raw bits before
        // entryFrom() turns them into the enum.
        if (((row.flags >> itemIDTailShift) & 0x03) > 2 || ((row.flags >> finalNameTailShift) & 0x03) > 2)
            KeptBytes::malformed("identifier form");
        const DenseText::Entry id = entryFrom(row.itemIDShared, row.itemIDOwn, row.flags, itemIDTailShift);
        if (!wholeUUID(id)) {
            if (id.shared > previousID) KeptBytes::malformed("identifier shares more than the one before");
            previousID = sizeOf(id);
            if (previousID == 0) KeptBytes::malformed("empty identifier");
        }
        // The cursor never passes the end of the text, because each advance is checked first, so
        // this subtraction cannot wrap around.
        if (id.storedSize() > m_text.size() - cursor) KeptBytes::malformed("identifier outside the text");
        cursor += id.storedSize();
        if (row.flags & finalNameFlag) {
            const DenseText::Entry name = entryFrom(row.finalNameShared, row.finalNameOwn, row.flags, finalNameTailShift);
            if (name.shared > previousName) KeptBytes::malformed("name shares more than the one before");
            previousName = sizeOf(name);
            if (previousName == 0) KeptBytes::malformed("empty name");
            if (name.storedSize() > m_text.size() - cursor) KeptBytes::malformed("name outside the text");
            cursor += name.storedSize();
        } else if (row.finalNameShared != 0 || row.finalNameOwn != 0 || ((row.flags >> finalNameTailShift) & 0x03) != 0) {
            // envelope() would ignore these fields without the name flag, but the constructor
            // leaves them zero, so anything else marks a damaged row.
            KeptBytes::malformed("name lengths without a name");
        }
        // A number equal to the count is valid, as numbering starts at one: with two codes, 2 is
        // the last and 3 is refused.
        if (row.errorCode > m_errorCodes.size()) KeptBytes::malformed("error code number");
    }
}

} // namespace BatchRenameCore
