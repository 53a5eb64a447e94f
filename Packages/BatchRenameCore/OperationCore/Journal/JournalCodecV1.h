#pragma once

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/LegacyOperationJournalV0.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// The one place where journals become bytes and bytes become journals. Stateless; every
// operation is a pure function of its arguments. Every failure is an OperationJournalError.
namespace JournalCodecV1 {

// What a reader accepts before it looks at a single member. A journal nests five levels deep
// (journal, records, record, event, descriptor or artifact); the byte limit leaves room for a few
// hundred thousand records. A journal is the program's own file and recovery must read it whatever
// its shape, so its values may take any memory their shape needs (at most 64 bytes per byte read).
inline constexpr JSONReadLimits kReadLimits{256u * 1024u * 1024u, 32, 64};

// Verifies the journal (its error propagates), then returns its canonical JSON: one line, keys
// sorted at every level, "/" unescaped.
std::string encode(const OperationJournalV1& journal);
// The same bytes without the verification, for a caller that has just verified the journal.
std::string canonicalBytes(const OperationJournalV1& journal);
// The same bytes again, handed to `sink` piece by piece (each piece at most about `pieceBytes`,
// a record longer than that in one piece), so that a large journal is written out without being
// held whole. Returns how many bytes were handed over. What `sink` throws propagates.
std::size_t writeCanonicalBytes(const OperationJournalV1& journal, const std::function<void(std::string_view)>& sink,
                                std::size_t pieceBytes = 1u << 20);
// The same for a journal read one record at a time: `header` gives the header members and the
// record count (its records are not looked at), `nextRecord` the records in order and then null.
// Nothing is verified.
std::size_t writeCanonicalBytes(const OperationJournalV1& header, const std::function<const JournalRecordV1*()>& nextRecord,
                                const std::function<void(std::string_view)>& sink, std::size_t pieceBytes = 1u << 20);

// Reads a current (schema version 1) journal, which ends with full verification, or a legacy
// (schema version 0) journal, whose checksum is tested before it is migrated. Any other integral
// version is unsupportedSchemaVersion. An OperationJournalError raised on the way propagates
// unchanged; every other failure (not JSON, not an object, no integral "schema_version", an
// undeclared or missing member, a wrong type, a malformed identifier, digest or enumeration text,
// input beyond the read limits) is corruptJournal. Memory exhaustion is not a property of the
// bytes and propagates as std::bad_alloc.
OperationJournalV1 decode(std::string_view bytes, const JSONReadLimits& limits = kReadLimits);

// decode (its error propagates unchanged), then journalExpired when the journal is eligible for
// removal at `nowMilliseconds`.
OperationJournalV1 decodeForRecovery(std::string_view bytes, std::int64_t nowMilliseconds,
                                     const JSONReadLimits& limits = kReadLimits);

// A finished journal judged by its ends, without reading the records between them: `head` holds
// the start of the canonical bytes (at least up to the "records" array's opening bracket) and
// `tail` their end (at least the last record and the members after the array). Answers the header
// with the last record alone (see OperationJournalV1::finishedEndsFromJSON) when that record is a
// "journal-finished" record whose hash matches the header; absent when the ends say anything else
// (an unfinished, legacy or damaged journal, or ends cut too short): read such a journal whole.
// Member names are sorted, so "records" sits between the header members, and a record starts
// with its "event" member; no string can hold those markers unescaped.
std::optional<OperationJournalV1> decodeFinishedEnds(std::string_view head, std::string_view tail);

// Tests the legacy checksum (its error propagates), then returns the canonical JSON of all ten
// legacy members. Nothing in the application writes legacy journals.
std::string encodeLegacy(const LegacyOperationJournalV0& legacy);

} // namespace JournalCodecV1
} // namespace BatchRenameCore
