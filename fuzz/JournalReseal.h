#pragma once

// Re-sealing of mutated journals. A journal's records are hash-chained and a legacy journal
// carries a checksum, so nearly every mutation is refused at the first hash and the replay behind
// it is never reached. These helpers recompute what a writer would have written (sequence,
// previous hash, record hash, record count; the legacy checksum) with the journal's own code over
// whatever the mutated document says, so the replay's rules judge the events themselves. A target
// reads the input as it came too, so the chain checks stay fuzzed.

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalHashChain.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/LegacyOperationJournalV0.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"

#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace LQFuzz {

// Where a chain stands: the journal's header digest and its last record.
struct JournalChain {
    BatchRenameCore::DigestV1 headerDigest{std::string(64, '0')};
    std::optional<BatchRenameCore::DigestV1> lastHash;
    std::int64_t nextSequence = 0;
};

namespace JournalResealDetail {

template <class F>
auto readOrNothing(F&& read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

inline std::optional<BatchRenameCore::JSONValue> parse(std::string_view bytes) {
    return readOrNothing([&] { return BatchRenameCore::parseJSON(bytes, BatchRenameCore::JournalCodecV1::kReadLimits); });
}

} // namespace JournalResealDetail

// Gives a record (a JSON object) the sequence, previous hash and record hash that continue
// `chain`, and moves the chain on. A record whose event does not read keeps its hash.
inline void resealRecord(BatchRenameCore::JSONValue& record, JournalChain& chain) {
    using namespace BatchRenameCore;
    if (!record.isObject()) return;
    JSONObject& members = record.asObject();
    const std::int64_t sequence = chain.nextSequence++;
    members.insert_or_assign("sequence", JSONValue(sequence));
    if (chain.lastHash) members.insert_or_assign("previous_hash", chain.lastHash->toJSON());
    else members.erase("previous_hash");
    const auto event = members.find("event");
    if (event == members.end()) return;
    const auto parsed = JournalResealDetail::readOrNothing([&] { return JournalEventV1::fromJSON(event->second); });
    if (!parsed) return;
    const DigestV1 hash = JournalHashChain::recordHash(chain.headerDigest, sequence, chain.lastHash, *parsed);
    members.insert_or_assign("record_hash", hash.toJSON());
    chain.lastHash = hash;
}

// A schema version 1 journal with every record re-sealed and the record count set to the records
// held; `chain`, when given, receives where the chain ends. Nothing when the bytes hold no
// journal header that reads.
inline std::optional<std::string> resealJournal(std::string_view bytes, JournalChain* chainOut = nullptr) {
    using namespace BatchRenameCore;
    std::optional<JSONValue> document = JournalResealDetail::parse(bytes);
    if (!document || !document->isObject()) return std::nullopt;
    const auto header = JournalResealDetail::readOrNothing([&] {
        const JSONObjectReader r(*document);
        return OperationJournalV1(r.requiredUUID("journal_id"), r.requiredUUID("request_id"), r.requiredDigest("plan_digest"),
                                  r.requiredEnum<OperationEntrypointV1>("entrypoint"),
                                  r.requiredInt64("created_at_milliseconds"),
                                  JournalRetentionPolicyV1::fromJSON(r.required("retention_policy")));
    });
    if (!header) return std::nullopt;
    JournalChain chain{JournalHashChain::headerDigest(*header), std::nullopt, 0};
    JSONObject& members = document->asObject();
    const auto records = members.find("records");
    if (records != members.end() && records->second.isArray()) {
        for (JSONValue& record : records->second.asArray()) resealRecord(record, chain);
        members.insert_or_assign("record_count", JSONValue(static_cast<std::int64_t>(records->second.asArray().size())));
    }
    if (chainOut != nullptr) *chainOut = chain;
    return encodeCanonicalJSON(*document);
}

// An append log (one record per line) re-sealed to continue `chain`; lines that are not JSON stay
// as they are.
inline std::string resealRecordLog(std::string_view log, JournalChain chain) {
    std::string out;
    while (!log.empty()) {
        const std::size_t end = log.find('\n');
        const std::string_view line = log.substr(0, end);
        std::optional<BatchRenameCore::JSONValue> record = JournalResealDetail::parse(line);
        if (record && record->isObject()) {
            resealRecord(*record, chain);
            out += BatchRenameCore::encodeCanonicalJSON(*record);
        } else {
            out += line;
        }
        if (end == std::string_view::npos) break;
        out += '\n';
        log.remove_prefix(end + 1);
    }
    return out;
}

// A legacy (schema version 0) journal with its checksum recomputed; nothing when the bytes are no
// legacy journal that reads.
inline std::optional<std::string> resealLegacyJournal(std::string_view bytes) {
    using namespace BatchRenameCore;
    const std::optional<JSONValue> document = JournalResealDetail::parse(bytes);
    if (!document) return std::nullopt;
    auto legacy = JournalResealDetail::readOrNothing([&] { return LegacyOperationJournalV0::fromJSON(*document); });
    if (!legacy) return std::nullopt;
    legacy->checksum = legacy->computeChecksum();
    return encodeCanonicalJSON(legacy->toJSON());
}

// The input re-sealed as whichever journal it holds (current or legacy); nothing when it holds
// neither.
inline std::optional<std::string> resealAnyJournal(std::string_view bytes) {
    if (auto legacy = resealLegacyJournal(bytes)) return legacy;
    return resealJournal(bytes);
}

} // namespace LQFuzz
