#pragma once

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace BatchRenameCore {

// A result envelope without its items: only each item's outcome identifier, in item order.
class CoordinatorResultProjectionV1 {
public:
    explicit CoordinatorResultProjectionV1(const ResultEnvelopeV1& envelope);

    std::int64_t schemaVersion() const { return m_schemaVersion; }
    const UUID& requestID() const { return m_requestID; }
    const std::optional<DigestV1>& planDigest() const { return m_planDigest; }
    ResultEnvelopeStateV1 state() const { return m_state; }
    const ResultCountsV1& counts() const { return m_counts; }
    const std::vector<StableOutcomeIDV1>& outcomeIDs() const { return m_outcomeIDs; }
    const std::optional<std::string>& recoveryAction() const { return m_recoveryAction; }
    const std::optional<std::string>& journalRef() const { return m_journalRef; }

    // Absent optionals are left out.
    JSONValue toJSON() const;
    // Lenient: unknown members are ignored, any "schema_version" is taken as it stands and the
    // counts are not compared with the outcome list; "counts" runs the counts check.
    static CoordinatorResultProjectionV1 fromJSON(const JSONValue& json);

    friend bool operator==(const CoordinatorResultProjectionV1&, const CoordinatorResultProjectionV1&) = default;

private:
    CoordinatorResultProjectionV1(std::int64_t schemaVersion, UUID requestID, std::optional<DigestV1> planDigest,
                                  ResultEnvelopeStateV1 state, ResultCountsV1 counts,
                                  std::vector<StableOutcomeIDV1> outcomeIDs, std::optional<std::string> recoveryAction,
                                  std::optional<std::string> journalRef);

    std::int64_t m_schemaVersion;
    UUID m_requestID;
    std::optional<DigestV1> m_planDigest;
    ResultEnvelopeStateV1 m_state;
    ResultCountsV1 m_counts;
    std::vector<StableOutcomeIDV1> m_outcomeIDs;
    std::optional<std::string> m_recoveryAction;
    std::optional<std::string> m_journalRef;
};

} // namespace BatchRenameCore
