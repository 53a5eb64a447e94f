#pragma once

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BatchRenameCore {

// An ended request's result envelope as the engine keeps it until the request is forgotten: a few
// allocations per batch instead of some per item. envelope() makes the envelope again, equal to the
// one it was made from; that costs as much as copying it, so callers that read it rarely (undo,
// redo, retry, a replay) make it when they need it.
//
// Each item is one fixed-size row; its texts lie in one shared text in item order. Item identifiers
// and final names are each held as DenseText entries after the previous one of their kind (a UUID's
// text at the end of one is held as its 16 bytes); an identifier that is a UUID's text and nothing
// else is held apart from that run, so a list mixing such identifiers with others keeps the others'
// shared prefixes. Error codes are held once per distinct code.
//
// Immutable once made; safe to read from any thread.
class BatchExecutionKeptEnvelopeV1 {
public:
    // Any envelope; one with an item that ResultItemV1's constructor would refuse (read leniently
    // from JSON) is kept whole, as are texts too long for the rows' 32-bit lengths.
    explicit BatchExecutionKeptEnvelopeV1(const ResultEnvelopeV1& envelope);

    ResultEnvelopeV1 envelope() const;

    // Appends the kept form as bytes (see KeptBytes), to keep it out of memory; false, appending
    // nothing, for an envelope kept whole.
    bool appendTo(std::string& out) const;
    // What appendTo wrote; reads it all. Throws ColdBytesUnreadable for bytes it did not write,
    // without reading past their end.
    static BatchExecutionKeptEnvelopeV1 readFrom(std::string_view bytes);

    const UUID& requestID() const { return m_requestID; }
    ResultEnvelopeStateV1 state() const { return m_state; }
    const ResultCountsV1& counts() const { return m_counts; }

private:
    BatchExecutionKeptEnvelopeV1(UUID requestID, ResultEnvelopeStateV1 state, ResultCountsV1 counts);
    // Throws ColdBytesUnreadable unless every row reads back within the text as an item.
    void checkRows() const;

    struct Row {
        // The DenseText entries of the identifier and the final name; their UUID tails are in `flags`.
        std::uint32_t itemIDShared;
        std::uint32_t itemIDOwn;
        std::uint32_t finalNameShared;
        std::uint32_t finalNameOwn;
        std::uint32_t errorCode;     // 0: none; k: m_errorCodes[k - 1]
        std::uint8_t outcomeID;
        std::uint8_t state;
        std::uint8_t flags;
    };
    // Where one distinct error code lies in m_text.
    struct Span {
        std::size_t offset;
        std::uint32_t length;
    };

    UUID m_requestID;
    std::optional<DigestV1> m_planDigest;
    ResultEnvelopeStateV1 m_state;
    ResultCountsV1 m_counts;
    std::optional<std::string> m_recoveryAction;
    std::optional<std::string> m_journalRef;
    std::vector<Row> m_rows;
    std::vector<Span> m_errorCodes;
    std::string m_text;
    // Set, and nothing else of the items kept, for an envelope that cannot be held in rows.
    std::optional<ResultEnvelopeV1> m_whole;
};

} // namespace BatchRenameCore
