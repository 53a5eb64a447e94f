/*
 * Holds the outcome of a request: tallies, one entry for each item, and optional references for
 * recovery. Counts and envelope are checked in their constructors, and their JSON readers end
 * there too, so a stored envelope meets the same rules as a fresh one. Items are the exception,
 * since their reader fills the fields directly. The envelope keeps its items behind a shared
 * pointer, which makes its copies cheap.
 */
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"

#include <initializer_list>

namespace BatchRenameCore {

namespace {

JSONValue rawJSON(std::string_view raw) { return JSONValue(std::string(raw)); }

// Wraps a text for setIfPresent, which takes a function that turns the held value into JSON.
JSONValue textJSON(const std::string& text) { return JSONValue(text); }

// Whether total == sum of parts, all of them known to be non-negative. Subtracting each part from
// what is left of the total never overflows, so a sum beyond the int64 range is simply unequal.
bool partsAddUpTo(std::int64_t total, std::initializer_list<std::int64_t> parts) {
    // With total 5 and parts 3, 1, 1, 0 the remainder goes 2, 1, 0, 0 and the sum matches. With
    // parts 3 and 4 it is 2 when 4 arrives, so the answer is false at once.
    std::int64_t left = total;
    for (std::int64_t part : parts) {
        if (part > left) return false;
        left -= part;
    }
    return left == 0;
}

} // namespace

// MARK: - ResultCountsV1

ResultCountsV1::ResultCountsV1(std::int64_t total, std::int64_t succeeded, std::int64_t failed,
                               std::int64_t cancelled, std::int64_t notStarted)
    : m_total(total), m_succeeded(succeeded), m_failed(failed), m_cancelled(cancelled), m_notStarted(notStarted) {
    // Must come before the sum check, because a negative part would raise the remainder: total 1
    // with parts -1, 2, 0, 0 would leave 2, then 0, and pass.
    for (std::int64_t value : {total, succeeded, failed, cancelled, notStarted}) {
        if (value < 0) throw ProtocolContractError::invalidValue("counts");
    }
    if (!partsAddUpTo(total, {succeeded, failed, cancelled, notStarted})) throw ProtocolContractError::inconsistentCounts();
}

JSONValue ResultCountsV1::toJSON() const {
    return JSONObject{
        {"total", m_total},
        {"succeeded", m_succeeded},
        {"failed", m_failed},
        {"cancelled", m_cancelled},
        {"not_started", m_notStarted},
    };
}

// Members other than these five are not rejected here, unlike in the envelope. The values are read
// first and judged together by the constructor, so a missing member is reported before a negative
// or inconsistent count.
ResultCountsV1 ResultCountsV1::fromJSON(const JSONValue& json, const std::string& path) {
    const JSONObjectReader reader(json, path);
    const std::int64_t total = reader.requiredInt64("total");
    const std::int64_t succeeded = reader.requiredInt64("succeeded");
    const std::int64_t failed = reader.requiredInt64("failed");
    const std::int64_t cancelled = reader.requiredInt64("cancelled");
    const std::int64_t notStarted = reader.requiredInt64("not_started");
    return ResultCountsV1(total, succeeded, failed, cancelled, notStarted);
}

// MARK: - ResultItemV1

ResultItemV1::ResultItemV1(std::string itemID, StableOutcomeIDV1 outcomeID, ResultItemStateV1 state,
                           std::optional<std::string> finalName, std::optional<std::string> errorCode,
                           bool retryEligible, bool undoEligible, bool redoEligible)
    : m_itemID(std::move(itemID)),
      m_outcomeID(outcomeID),
      m_state(state),
      m_finalName(std::move(finalName)),
      m_errorCode(std::move(errorCode)),
      m_retryEligible(retryEligible),
      m_undoEligible(undoEligible),
      m_redoEligible(redoEligible) {
    // The order of the checks decides which field is named when several are wrong.
    if (m_itemID.empty()) throw ProtocolContractError::invalidValue("item_id");
    if (m_errorCode && m_errorCode->empty()) throw ProtocolContractError::invalidValue("error_code");
    if (m_finalName && m_finalName->empty()) throw ProtocolContractError::invalidValue("final_name");
    // A final name belongs to a committed item only. The reverse is not demanded: a committed item
    // may come without one.
    if (m_finalName && m_state != ResultItemStateV1::committed) throw ProtocolContractError::invalidValue("final_name");
}

JSONValue ResultItemV1::toJSON() const {
    JSONObject object{
        {"item_id", m_itemID},
        {"outcome_id", rawJSON(rawValue(m_outcomeID))},
        {"state", rawJSON(rawValue(m_state))},
        {"retry_eligible", m_retryEligible},
        {"undo_eligible", m_undoEligible},
        {"redo_eligible", m_redoEligible},
    };
    // Optional texts are left out when absent, so the reader finds them absent again and not null.
    setIfPresent(object, "final_name", m_finalName, textJSON);
    setIfPresent(object, "error_code", m_errorCode, textJSON);
    return object;
}

ResultItemV1 ResultItemV1::fromJSON(const JSONValue& json, const std::string& path) {
    // Items written by older or newer producers are taken as they are: members this version does
    // not know are ignored and the constructor's checks are not applied.
    const JSONObjectReader reader(json, path);
    // The default constructor is what bypasses the checks. An item read this way may therefore
    // hold an empty identifier, or a final name in a state other than committed, and toJSON writes
    // it back unchanged.
    ResultItemV1 item;
    item.m_itemID = reader.requiredString("item_id");
    item.m_outcomeID = reader.requiredEnum<StableOutcomeIDV1>("outcome_id");
    item.m_state = reader.requiredEnum<ResultItemStateV1>("state");
    item.m_finalName = reader.optionalString("final_name");
    item.m_errorCode = reader.optionalString("error_code");
    item.m_retryEligible = reader.requiredBool("retry_eligible");
    item.m_undoEligible = reader.requiredBool("undo_eligible");
    item.m_redoEligible = reader.requiredBool("redo_eligible");
    return item;
}

// MARK: - ResultEnvelopeV1

const std::vector<ResultItemV1>& ResultEnvelopeV1::items() const {
    // A moved-from envelope has a null items pointer and reads as having no items. The static
    // vector gives the returned reference something lasting to refer to.
    static const std::vector<ResultItemV1> none;
    return m_items ? *m_items : none;
}

bool operator==(const ResultEnvelopeV1& a, const ResultEnvelopeV1& b) {
    // Copies share their items, so the pointer comparison spares them the walk through the list;
    // envelopes made separately are compared item by item, in order.
    return a.m_schemaVersion == b.m_schemaVersion && a.m_requestID == b.m_requestID && a.m_planDigest == b.m_planDigest &&
           a.m_state == b.m_state && a.m_counts == b.m_counts &&
           (a.m_items == b.m_items || a.items() == b.items()) && a.m_recoveryAction == b.m_recoveryAction &&
           a.m_journalRef == b.m_journalRef;
}

ResultEnvelopeV1::ResultEnvelopeV1(UUID requestID, std::optional<DigestV1> planDigest, ResultEnvelopeStateV1 state,
                                   ResultCountsV1 counts, std::vector<ResultItemV1> items,
                                   std::optional<std::string> recoveryAction, std::optional<std::string> journalRef)
    : m_schemaVersion(ProtocolJSONCodecV1::supportedSchemaVersion),
      m_requestID(requestID),
      m_planDigest(std::move(planDigest)),
      m_state(state),
      m_counts(counts),
      m_items(std::make_shared<const std::vector<ResultItemV1>>(std::move(items))),
      m_recoveryAction(std::move(recoveryAction)),
      m_journalRef(std::move(journalRef)) {
    // The counts constructor guarantees total >= 0.
    if (static_cast<std::uint64_t>(m_counts.total()) != m_items->size()) throw ProtocolContractError::inconsistentCounts();
    // An absent text is fine but an empty one is refused, so "no recovery action" has a single
    // form.
    if (m_recoveryAction && m_recoveryAction->empty()) throw ProtocolContractError::invalidValue("recovery_action");
    if (m_journalRef && m_journalRef->empty()) throw ProtocolContractError::invalidValue("journal_ref");
}

JSONValue ResultEnvelopeV1::toJSON() const {
    // Built ahead of the object so that the finished array can be moved into it instead of copied.
    JSONArray items;
    items.reserve(this->items().size());
    for (const ResultItemV1& item : this->items()) items.push_back(item.toJSON());

    JSONObject object{
        {"schema_version", m_schemaVersion},
        {"request_id", m_requestID.uuidString()},
        {"state", rawJSON(rawValue(m_state))},
        {"counts", m_counts.toJSON()},
        {"items", std::move(items)},
    };
    // The digest writes itself as JSON, so it needs its own small function in place of textJSON.
    setIfPresent(object, "plan_digest", m_planDigest, [](const DigestV1& digest) { return digest.toJSON(); });
    setIfPresent(object, "recovery_action", m_recoveryAction, textJSON);
    setIfPresent(object, "journal_ref", m_journalRef, textJSON);
    return object;
}

ResultEnvelopeV1 ResultEnvelopeV1::fromJSON(const JSONValue& json) {
    const JSONObjectReader reader(json);
    // Unknown members are refused at this level only; those inside counts and items are let
    // through.
    reader.rejectUnknownKeys({"schema_version", "request_id", "plan_digest", "state", "counts", "items",
                              "recovery_action", "journal_ref"});

    const std::int64_t schemaVersion = reader.requiredInt64("schema_version");
    // Settled before the other members are read, so another version is not reported as a fault in
    // one of them.
    if (schemaVersion != ProtocolJSONCodecV1::supportedSchemaVersion) {
        throw ProtocolContractError::unsupportedSchemaVersion(schemaVersion);
    }

    UUID requestID = reader.requiredUUID("request_id");
    std::optional<DigestV1> planDigest = reader.optionalDigest("plan_digest");
    const auto state = reader.requiredEnum<ResultEnvelopeStateV1>("state");
    // Passing the member path lets an error inside the counts name its full place in the document.
    // Inconsistent counts throw here, before any item is read.
    ResultCountsV1 counts = ResultCountsV1::fromJSON(reader.required("counts"), reader.memberPath("counts"));

    const std::string itemsPath = reader.memberPath("items");
    const JSONArray& itemValues = reader.requiredArray("items");
    std::vector<ResultItemV1> items;
    items.reserve(itemValues.size());
    for (std::size_t i = 0; i < itemValues.size(); ++i) {
        // The index goes into the path, so a bad member can be traced to its item.
        items.push_back(ResultItemV1::fromJSON(itemValues[i], elementPath(itemsPath, i)));
    }

    std::optional<std::string> recoveryAction = reader.optionalString("recovery_action");
    std::optional<std::string> journalRef = reader.optionalString("journal_ref");

    // The constructor compares the total with the number of items read: a document with a total of
    // 2 and a single item throws inconsistentCounts. The separate tallies are not compared with
    // the items' states.
    return ResultEnvelopeV1(requestID, std::move(planDigest), state, counts, std::move(items),
                            std::move(recoveryAction), std::move(journalRef));
}

} // namespace BatchRenameCore
