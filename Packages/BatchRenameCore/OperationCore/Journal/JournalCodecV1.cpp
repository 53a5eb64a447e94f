#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalProjection.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <cassert>
#include <new>
#include <string_view>

namespace BatchRenameCore::JournalCodecV1 {

namespace {

using Case = OperationJournalError::Case;

// Turns a legacy journal whose checksum passed into a current one: "journal-created" and
// "migrated" at the creation time, then every legacy event in order, each judged completely
// (reserved kinds, append rules, replay rules) before the next one is looked at, so an error
// names the event that causes it. The replay is kept incrementally, which gives the same error
// at the same event as verifying the whole journal after each append, at linear cost; one full
// verification closes the migration.
OperationJournalV1 migrate(const LegacyOperationJournalV0& legacy) {
    const JournalRetentionPolicyV1 policy(legacy.terminalRetentionMilliseconds, legacy.recoveryRetentionMilliseconds);
    if (!policy.hasValidTimes()) throw OperationJournalError(Case::invalidRetentionPolicy);
    if (legacy.createdAtMilliseconds < 0) throw OperationJournalError::invalidEvent("negative creation timestamp");

    OperationJournalV1 journal = OperationJournalV1::create(legacy.journalID, legacy.requestID, legacy.planDigest,
                                                            legacy.entrypoint, legacy.createdAtMilliseconds, policy);
    JournalProjection replay(journal.journalID, journal.createdAtMilliseconds);
    replay.apply(journal.records.front().event, 0);

    const JournalEventV1 migrated = JournalEventV1::migrated(LegacyOperationJournalV0::legacySchemaVersion,
                                                             legacy.createdAtMilliseconds);
    journal.appendInPlace(migrated);
    replay.apply(migrated, 1);

    journal.records.reserve(journal.records.size() + legacy.events.size());
    for (const JournalEventV1& event : legacy.events) {
        if (event.kind == JournalEventKindV1::journalCreated || event.kind == JournalEventKindV1::migrated)
            throw OperationJournalError::invalidEvent("legacy contains reserved event");
        const JournalRecordV1& record = journal.appendInPlace(event);
        replay.apply(record.event, record.sequence);
    }
    journal.verify();
    return journal;
}

OperationJournalV1 decodeDocument(const JSONValue& document) {
    const JSONObject* object = document.ifObject();
    if (object == nullptr) throw OperationJournalError(Case::corruptJournal);
    const auto version = object->find("schema_version");
    if (version == object->end() || !version->second.isInteger()) throw OperationJournalError(Case::corruptJournal);

    switch (version->second.asInteger()) {
    case OperationJournalV1::supportedSchemaVersion: return OperationJournalV1::fromJSON(document);
    case LegacyOperationJournalV0::legacySchemaVersion: {
        const LegacyOperationJournalV0 legacy = LegacyOperationJournalV0::fromJSON(document);
        legacy.validateChecksum();
        return migrate(legacy);
    }
    default: throw OperationJournalError::unsupportedSchemaVersion(version->second.asInteger());
    }
}

} // namespace

std::string encode(const OperationJournalV1& journal) {
    journal.verify();
    return canonicalBytes(journal);
}

// The header is encoded with an empty record array, which is then filled one record at a time: the
// same bytes as encoding journal.toJSON() whole, without building the whole document as one value.
// Member names are sorted, so "records" sits among the header members; no header text can contain
// the marker unescaped (a quote inside a string is written as \").
std::size_t writeCanonicalBytes(const OperationJournalV1& journal, const std::function<const JournalRecordV1*()>& nextRecord,
                                const std::function<void(std::string_view)>& sink, std::size_t pieceBytes) {
    OperationJournalV1 header(journal.journalID, journal.requestID, journal.planDigest, journal.entrypoint,
                              journal.createdAtMilliseconds, journal.retentionPolicy);
    header.schemaVersion = journal.schemaVersion;
    header.recordCount = journal.recordCount;
    const std::string shell = JournalHashChain::canonicalData(header.toJSON());
    constexpr std::string_view marker = "\"records\":[";
    const std::size_t split = shell.find(marker);
    assert(split != std::string::npos && shell.compare(split + marker.size(), 1, "]") == 0);
    const std::size_t recordsStart = split + marker.size();

    std::size_t written = 0;
    std::string piece;
    piece.reserve(pieceBytes + 4096);
    const auto handOver = [&] {
        sink(piece);
        written += piece.size();
        piece.clear();
    };
    piece.append(shell, 0, recordsStart);
    bool first = true;
    for (const JournalRecordV1* record = nextRecord(); record != nullptr; record = nextRecord()) {
        if (!first) piece.push_back(',');
        first = false;
        JournalHashChain::appendCanonicalRecord(piece, *record, JournalHashChain::canonicalEvent(record->event));
        if (piece.size() >= pieceBytes) handOver();
    }
    piece.append(shell, recordsStart);
    handOver();
    return written;
}

std::size_t writeCanonicalBytes(const OperationJournalV1& journal, const std::function<void(std::string_view)>& sink,
                                std::size_t pieceBytes) {
    std::size_t next = 0;
    return writeCanonicalBytes(
        journal, [&]() -> const JournalRecordV1* { return next < journal.records.size() ? &journal.records[next++] : nullptr; },
        sink, pieceBytes);
}

std::string canonicalBytes(const OperationJournalV1& journal) {
    std::string out;
    writeCanonicalBytes(journal, [&](std::string_view piece) { out.append(piece); }, 64u * 1024u);
    return out;
}

OperationJournalV1 decode(std::string_view bytes, const JSONReadLimits& limits) {
    try {
        return decodeDocument(parseJSON(bytes, limits));
    } catch (const OperationJournalError&) {
        throw;
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the bytes; calling them corrupt could get a
        // sound journal discarded.
        throw;
    } catch (const std::exception&) {
        throw OperationJournalError(Case::corruptJournal);
    }
}

OperationJournalV1 decodeForRecovery(std::string_view bytes, std::int64_t nowMilliseconds, const JSONReadLimits& limits) {
    OperationJournalV1 journal = decode(bytes, limits);
    if (journal.retentionDisposition(nowMilliseconds) == JournalRetentionDispositionV1::eligibleForRemoval)
        throw OperationJournalError(Case::journalExpired);
    return journal;
}

std::optional<OperationJournalV1> decodeFinishedEnds(std::string_view head, std::string_view tail) {
    constexpr std::string_view recordsMarker = "\"records\":[";
    constexpr std::string_view closingMarker = "],\"request_id\":";
    const std::size_t split = head.find(recordsMarker);
    const std::size_t closing = tail.rfind(closingMarker);
    if (split == std::string_view::npos || closing == std::string_view::npos) return std::nullopt;
    // The last record starts after the array's opening bracket or after the comma before it.
    std::size_t recordStart = std::string_view::npos;
    for (const std::string_view opening : {std::string_view(",{\"event\":{"), std::string_view("[{\"event\":{")}) {
        const std::size_t found = tail.rfind(opening, closing);
        if (found != std::string_view::npos && (recordStart == std::string_view::npos || found > recordStart))
            recordStart = found;
    }
    if (recordStart == std::string_view::npos) return std::nullopt;
    std::string document;
    document.reserve(split + recordsMarker.size() + (tail.size() - recordStart));
    document.append(head.substr(0, split + recordsMarker.size()));
    document.append(tail.substr(recordStart + 1));
    try {
        return OperationJournalV1::finishedEndsFromJSON(parseJSON(document, kReadLimits));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string encodeLegacy(const LegacyOperationJournalV0& legacy) {
    legacy.validateChecksum();
    return JournalHashChain::canonicalData(legacy.toJSON());
}

} // namespace BatchRenameCore::JournalCodecV1
