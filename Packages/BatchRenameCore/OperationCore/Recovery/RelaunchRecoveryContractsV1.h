#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BatchRenameCore {

// What the application can tell about an item that was executing when the process ended.
// Only targetCommitted carries a value (the identity found at the target).
class RelaunchItemEvidenceV1 {
public:
    enum class Kind { targetCommitted, sourceUnchanged, stateChanged, unavailable };

    static RelaunchItemEvidenceV1 targetCommitted(std::string finalIdentity) {
        return RelaunchItemEvidenceV1(Kind::targetCommitted, std::move(finalIdentity));
    }
    static RelaunchItemEvidenceV1 sourceUnchanged() { return RelaunchItemEvidenceV1(Kind::sourceUnchanged, {}); }
    static RelaunchItemEvidenceV1 stateChanged() { return RelaunchItemEvidenceV1(Kind::stateChanged, {}); }
    static RelaunchItemEvidenceV1 unavailable() { return RelaunchItemEvidenceV1(Kind::unavailable, {}); }

    Kind kind() const { return m_kind; }
    // Empty for every kind other than targetCommitted (and possibly for that one too).
    const std::string& finalIdentity() const { return m_finalIdentity; }

    friend bool operator==(const RelaunchItemEvidenceV1&, const RelaunchItemEvidenceV1&) = default;

private:
    RelaunchItemEvidenceV1(Kind kind, std::string finalIdentity) : m_kind(kind), m_finalIdentity(std::move(finalIdentity)) {}

    Kind m_kind;
    std::string m_finalIdentity;
};

// The verdict on one journal at relaunch.
enum class RelaunchRecoveryClassificationV1 {
    recoveryAvailable, recovered, partialRecovery, stalePlan, corruptJournal, abandoned
};
inline constexpr std::array kRelaunchRecoveryClassificationV1Raw{
    std::pair{RelaunchRecoveryClassificationV1::recoveryAvailable, std::string_view{"recovery-available"}},
    std::pair{RelaunchRecoveryClassificationV1::recovered, std::string_view{"recovered"}},
    std::pair{RelaunchRecoveryClassificationV1::partialRecovery, std::string_view{"partial-recovery"}},
    std::pair{RelaunchRecoveryClassificationV1::stalePlan, std::string_view{"stale-plan"}},
    std::pair{RelaunchRecoveryClassificationV1::corruptJournal, std::string_view{"corrupt-journal"}},
    std::pair{RelaunchRecoveryClassificationV1::abandoned, std::string_view{"abandoned"}},
};
template <>
struct RawValueTable<RelaunchRecoveryClassificationV1> {
    static constexpr const auto& entries = kRelaunchRecoveryClassificationV1Raw;
};

// "OUT-030" to "OUT-035", in case order.
StableOutcomeIDV1 outcomeID(RelaunchRecoveryClassificationV1 classification);

// What relaunch recovery found for one journal.
struct RelaunchRecoveryPlanV1 {
    RelaunchRecoveryClassificationV1 classification = RelaunchRecoveryClassificationV1::recoveryAvailable;
    std::optional<UUID> journalID;                  // absent when decoding failed
    std::optional<std::int64_t> lastDurableSequence; // absent without records or when decoding failed
    std::vector<std::string> preservedCommittedItemIDs;
    std::vector<std::string> resumableItemIDs;
    std::vector<std::string> failedItemIDs;
    std::vector<std::string> cancelledItemIDs;
    bool requiresUserConfirmation = true;

    StableOutcomeIDV1 outcomeID() const { return BatchRenameCore::outcomeID(classification); }

    friend bool operator==(const RelaunchRecoveryPlanV1&, const RelaunchRecoveryPlanV1&) = default;
};

} // namespace BatchRenameCore
