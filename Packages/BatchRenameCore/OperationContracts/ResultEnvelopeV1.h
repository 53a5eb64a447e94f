#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BatchRenameCore {

enum class ResultEnvelopeStateV1 { planned, running, succeeded, partial, failed, cancelling, cancelled, recoveryRequired, rejected, forwarded };

inline constexpr std::array kResultEnvelopeStateV1Raw{
    std::pair{ResultEnvelopeStateV1::planned, std::string_view{"planned"}},
    std::pair{ResultEnvelopeStateV1::running, std::string_view{"running"}},
    std::pair{ResultEnvelopeStateV1::succeeded, std::string_view{"succeeded"}},
    std::pair{ResultEnvelopeStateV1::partial, std::string_view{"partial"}},
    std::pair{ResultEnvelopeStateV1::failed, std::string_view{"failed"}},
    std::pair{ResultEnvelopeStateV1::cancelling, std::string_view{"cancelling"}},
    std::pair{ResultEnvelopeStateV1::cancelled, std::string_view{"cancelled"}},
    std::pair{ResultEnvelopeStateV1::recoveryRequired, std::string_view{"recovery-required"}},
    std::pair{ResultEnvelopeStateV1::rejected, std::string_view{"rejected"}},
    std::pair{ResultEnvelopeStateV1::forwarded, std::string_view{"forwarded"}},
};
template <>
struct RawValueTable<ResultEnvelopeStateV1> {
    static constexpr const auto& entries = kResultEnvelopeStateV1Raw;
};

enum class ResultItemStateV1 { prepared, executing, committed, failed, cancelled, notStarted };

inline constexpr std::array kResultItemStateV1Raw{
    std::pair{ResultItemStateV1::prepared, std::string_view{"prepared"}},
    std::pair{ResultItemStateV1::executing, std::string_view{"executing"}},
    std::pair{ResultItemStateV1::committed, std::string_view{"committed"}},
    std::pair{ResultItemStateV1::failed, std::string_view{"failed"}},
    std::pair{ResultItemStateV1::cancelled, std::string_view{"cancelled"}},
    std::pair{ResultItemStateV1::notStarted, std::string_view{"not-started"}},
};
template <>
struct RawValueTable<ResultItemStateV1> {
    static constexpr const auto& entries = kResultItemStateV1Raw;
};

// The totals of one result: total = succeeded + failed + cancelled + notStarted, none negative.
class ResultCountsV1 {
public:
    // Throws ProtocolContractError::invalidValue("counts") for a negative value, else
    // inconsistentCounts when the parts do not add up (a sum beyond int64 counts as inconsistent).
    ResultCountsV1(std::int64_t total, std::int64_t succeeded, std::int64_t failed, std::int64_t cancelled,
                   std::int64_t notStarted);

    std::int64_t total() const { return m_total; }
    std::int64_t succeeded() const { return m_succeeded; }
    std::int64_t failed() const { return m_failed; }
    std::int64_t cancelled() const { return m_cancelled; }
    std::int64_t notStarted() const { return m_notStarted; }

    JSONValue toJSON() const;
    // Lenient about unknown members; runs the counts check.
    static ResultCountsV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const ResultCountsV1&, const ResultCountsV1&) = default;

private:
    std::int64_t m_total, m_succeeded, m_failed, m_cancelled, m_notStarted;
};

// The result of one plan item.
class ResultItemV1 {
public:
    // Validating constructor; throws ProtocolContractError::invalidValue("item_id" | "error_code" | "final_name").
    ResultItemV1(std::string itemID, StableOutcomeIDV1 outcomeID, ResultItemStateV1 state,
                 std::optional<std::string> finalName, std::optional<std::string> errorCode, bool retryEligible,
                 bool undoEligible, bool redoEligible);

    const std::string& itemID() const { return m_itemID; }
    StableOutcomeIDV1 outcomeID() const { return m_outcomeID; }
    ResultItemStateV1 state() const { return m_state; }
    const std::optional<std::string>& finalName() const { return m_finalName; }
    const std::optional<std::string>& errorCode() const { return m_errorCode; }
    bool retryEligible() const { return m_retryEligible; }
    bool undoEligible() const { return m_undoEligible; }
    bool redoEligible() const { return m_redoEligible; }

    JSONValue toJSON() const;
    // Lenient: unknown members ignored and the item check is not applied.
    static ResultItemV1 fromJSON(const JSONValue& json, const std::string& path = {});

    friend bool operator==(const ResultItemV1&, const ResultItemV1&) = default;

private:
    ResultItemV1() = default;
    std::string m_itemID;
    StableOutcomeIDV1 m_outcomeID{};
    ResultItemStateV1 m_state{};
    std::optional<std::string> m_finalName;
    std::optional<std::string> m_errorCode;
    bool m_retryEligible = false;
    bool m_undoEligible = false;
    bool m_redoEligible = false;
};

// The one versioned answer to one operation request.
class ResultEnvelopeV1 {
public:
    // Throws inconsistentCounts when counts.total differs from items.size(), then
    // invalidValue("recovery_action") / invalidValue("journal_ref") for present-but-empty texts.
    ResultEnvelopeV1(UUID requestID, std::optional<DigestV1> planDigest, ResultEnvelopeStateV1 state,
                     ResultCountsV1 counts, std::vector<ResultItemV1> items, std::optional<std::string> recoveryAction,
                     std::optional<std::string> journalRef);

    std::int64_t schemaVersion() const { return m_schemaVersion; }
    const UUID& requestID() const { return m_requestID; }
    const std::optional<DigestV1>& planDigest() const { return m_planDigest; }
    ResultEnvelopeStateV1 state() const { return m_state; }
    const ResultCountsV1& counts() const { return m_counts; }
    // Copies of an envelope share its items (they never change once it is made): a long batch's
    // answer kept in several places is held once.
    const std::vector<ResultItemV1>& items() const;
    const std::optional<std::string>& recoveryAction() const { return m_recoveryAction; }
    const std::optional<std::string>& journalRef() const { return m_journalRef; }

    JSONValue toJSON() const;
    // Strict: unknown top-level members first, then schema version, then the fields.
    static ResultEnvelopeV1 fromJSON(const JSONValue& json);

    friend bool operator==(const ResultEnvelopeV1&, const ResultEnvelopeV1&);

private:
    std::int64_t m_schemaVersion = 1;
    UUID m_requestID;
    std::optional<DigestV1> m_planDigest;
    ResultEnvelopeStateV1 m_state;
    ResultCountsV1 m_counts;
    std::shared_ptr<const std::vector<ResultItemV1>> m_items; // never null but once moved from
    std::optional<std::string> m_recoveryAction;
    std::optional<std::string> m_journalRef;
};

} // namespace BatchRenameCore
