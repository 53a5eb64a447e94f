/*
 * Reduces a result envelope to a summary and carries that summary to and from JSON. A summary is
 * made either from an envelope, by copying its header values and taking one outcome identifier
 * from each item, or by fromJSON, which reads the members and hands them to the private
 * constructor. toJSON and fromJSON use the same member names, so a name changed in one must change
 * in the other.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorResultProjectionV1.h"

#include "Packages/Support/JSONObjectReader.h"

#include <utility>

namespace BatchRenameCore {

CoordinatorResultProjectionV1::CoordinatorResultProjectionV1(const ResultEnvelopeV1& envelope)
    : m_schemaVersion(envelope.schemaVersion()), m_requestID(envelope.requestID()),
      m_planDigest(envelope.planDigest()), m_state(envelope.state()), m_counts(envelope.counts()),
      m_recoveryAction(envelope.recoveryAction()), m_journalRef(envelope.journalRef())
{
    m_outcomeIDs.reserve(envelope.items().size());
    // Repeated outcomes are kept, so entry i belongs to item i of the envelope: items ending in A,
    // B, A give three entries, not two. An envelope without items gives an empty list.
    for (const ResultItemV1& item : envelope.items()) m_outcomeIDs.push_back(item.outcomeID());
}

// Stores the parts as given and checks nothing; the checking is done while fromJSON reads them.
CoordinatorResultProjectionV1::CoordinatorResultProjectionV1(
    std::int64_t schemaVersion, UUID requestID, std::optional<DigestV1> planDigest, ResultEnvelopeStateV1 state,
    ResultCountsV1 counts, std::vector<StableOutcomeIDV1> outcomeIDs, std::optional<std::string> recoveryAction,
    std::optional<std::string> journalRef)
    : m_schemaVersion(schemaVersion), m_requestID(requestID), m_planDigest(std::move(planDigest)), m_state(state),
      m_counts(std::move(counts)), m_outcomeIDs(std::move(outcomeIDs)), m_recoveryAction(std::move(recoveryAction)),
      m_journalRef(std::move(journalRef)) {}

JSONValue CoordinatorResultProjectionV1::toJSON() const {
    JSONArray outcomes;
    outcomes.reserve(m_outcomeIDs.size());
    for (StableOutcomeIDV1 id : m_outcomeIDs) outcomes.emplace_back(std::string(rawValue(id)));

    JSONObject object{
        {"schema_version", m_schemaVersion},
        {"request_id", m_requestID.uuidString()},
        {"state", std::string(rawValue(m_state))},
        {"counts", m_counts.toJSON()},
        {"outcome_ids", std::move(outcomes)},
    };
    // The required members are already in the object; these three are added only when they hold a
    // value, so a reader must accept their absence.
    setIfPresent(object, "plan_digest", m_planDigest, [](const DigestV1& d) { return d.toJSON(); });
    setIfPresent(object, "recovery_action", m_recoveryAction, [](const std::string& s) { return JSONValue(s); });
    setIfPresent(object, "journal_ref", m_journalRef, [](const std::string& s) { return JSONValue(s); });
    return object;
}

CoordinatorResultProjectionV1 CoordinatorResultProjectionV1::fromJSON(const JSONValue& json) {
    const JSONObjectReader reader(json);
    const std::int64_t schemaVersion = reader.requiredInt64("schema_version");
    const UUID requestID = reader.requiredUUID("request_id");
    std::optional<DigestV1> planDigest = reader.optionalDigest("plan_digest");
    const auto state = reader.requiredEnum<ResultEnvelopeStateV1>("state");
    // The counts decode themselves, and are given the path of their member since they see only
    // their own part of the document.
    ResultCountsV1 counts = ResultCountsV1::fromJSON(reader.required("counts"), reader.memberPath("counts"));

    const std::string outcomesPath = reader.memberPath("outcome_ids");
    const JSONArray& outcomes = reader.requiredArray("outcome_ids");
    std::vector<StableOutcomeIDV1> outcomeIDs;
    outcomeIDs.reserve(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Each element is converted with its own path, built from the array's path and the index,
        // so that a bad entry can be told from its neighbours.
        outcomeIDs.push_back(requireEnum<StableOutcomeIDV1>(outcomes[i], elementPath(outcomesPath, i)));
    }

    // The last two reads are arguments of one call, and C++ leaves the order of arguments open, so
    // nothing may depend on which of them runs first.
    return CoordinatorResultProjectionV1(schemaVersion, requestID, std::move(planDigest), state, std::move(counts),
                                         std::move(outcomeIDs), reader.optionalString("recovery_action"),
                                         reader.optionalString("journal_ref"));
}

} // namespace BatchRenameCore
