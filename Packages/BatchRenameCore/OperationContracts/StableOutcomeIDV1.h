#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

// The stable identifier of how an operation ended. Only the identifier is stored, sent and
// compared; everything else about an outcome is derived from it through the catalogue below.
enum class StableOutcomeIDV1 {
    out001, out002, out003, out004, out005, out006, out007, out008, out009, out010, out011, out012,
    out013, out014, out015, out016, out017, out018, out019, out020, out021, out022, out023, out024,
    out025, out026, out027, out028, out029, out030, out031, out032, out033, out034, out035, out036,
    out037, out038, out039, out040, out041, out042, out043
};

inline constexpr std::array kStableOutcomeIDV1Raw{
    std::pair{StableOutcomeIDV1::out001, std::string_view{"OUT-001"}},
    std::pair{StableOutcomeIDV1::out002, std::string_view{"OUT-002"}},
    std::pair{StableOutcomeIDV1::out003, std::string_view{"OUT-003"}},
    std::pair{StableOutcomeIDV1::out004, std::string_view{"OUT-004"}},
    std::pair{StableOutcomeIDV1::out005, std::string_view{"OUT-005"}},
    std::pair{StableOutcomeIDV1::out006, std::string_view{"OUT-006"}},
    std::pair{StableOutcomeIDV1::out007, std::string_view{"OUT-007"}},
    std::pair{StableOutcomeIDV1::out008, std::string_view{"OUT-008"}},
    std::pair{StableOutcomeIDV1::out009, std::string_view{"OUT-009"}},
    std::pair{StableOutcomeIDV1::out010, std::string_view{"OUT-010"}},
    std::pair{StableOutcomeIDV1::out011, std::string_view{"OUT-011"}},
    std::pair{StableOutcomeIDV1::out012, std::string_view{"OUT-012"}},
    std::pair{StableOutcomeIDV1::out013, std::string_view{"OUT-013"}},
    std::pair{StableOutcomeIDV1::out014, std::string_view{"OUT-014"}},
    std::pair{StableOutcomeIDV1::out015, std::string_view{"OUT-015"}},
    std::pair{StableOutcomeIDV1::out016, std::string_view{"OUT-016"}},
    std::pair{StableOutcomeIDV1::out017, std::string_view{"OUT-017"}},
    std::pair{StableOutcomeIDV1::out018, std::string_view{"OUT-018"}},
    std::pair{StableOutcomeIDV1::out019, std::string_view{"OUT-019"}},
    std::pair{StableOutcomeIDV1::out020, std::string_view{"OUT-020"}},
    std::pair{StableOutcomeIDV1::out021, std::string_view{"OUT-021"}},
    std::pair{StableOutcomeIDV1::out022, std::string_view{"OUT-022"}},
    std::pair{StableOutcomeIDV1::out023, std::string_view{"OUT-023"}},
    std::pair{StableOutcomeIDV1::out024, std::string_view{"OUT-024"}},
    std::pair{StableOutcomeIDV1::out025, std::string_view{"OUT-025"}},
    std::pair{StableOutcomeIDV1::out026, std::string_view{"OUT-026"}},
    std::pair{StableOutcomeIDV1::out027, std::string_view{"OUT-027"}},
    std::pair{StableOutcomeIDV1::out028, std::string_view{"OUT-028"}},
    std::pair{StableOutcomeIDV1::out029, std::string_view{"OUT-029"}},
    std::pair{StableOutcomeIDV1::out030, std::string_view{"OUT-030"}},
    std::pair{StableOutcomeIDV1::out031, std::string_view{"OUT-031"}},
    std::pair{StableOutcomeIDV1::out032, std::string_view{"OUT-032"}},
    std::pair{StableOutcomeIDV1::out033, std::string_view{"OUT-033"}},
    std::pair{StableOutcomeIDV1::out034, std::string_view{"OUT-034"}},
    std::pair{StableOutcomeIDV1::out035, std::string_view{"OUT-035"}},
    std::pair{StableOutcomeIDV1::out036, std::string_view{"OUT-036"}},
    std::pair{StableOutcomeIDV1::out037, std::string_view{"OUT-037"}},
    std::pair{StableOutcomeIDV1::out038, std::string_view{"OUT-038"}},
    std::pair{StableOutcomeIDV1::out039, std::string_view{"OUT-039"}},
    std::pair{StableOutcomeIDV1::out040, std::string_view{"OUT-040"}},
    std::pair{StableOutcomeIDV1::out041, std::string_view{"OUT-041"}},
    std::pair{StableOutcomeIDV1::out042, std::string_view{"OUT-042"}},
    std::pair{StableOutcomeIDV1::out043, std::string_view{"OUT-043"}},
};
template <>
struct RawValueTable<StableOutcomeIDV1> {
    static constexpr const auto& entries = kStableOutcomeIDV1Raw;
};

// What kind of ending an outcome reports. Several entrypoints share a family.
enum class OutcomeFamilyV1 {
    planReady, executed, partial, invalidInput, permissionRequired, retryableFailure, cancelled,
    terminalFailure, forwarded, hostUnavailable, actionDisabled, handoffTimeout, duplicateDelivery,
    unsupportedProvider, dryRunReady, invalidUsage, signalCancelled, protocolUnsupported,
    targetAbsent, forwardTimeout, protocolIncompatible, duplicateRequest, rejectedSender,
    recoveryAvailable, recovered, partialRecovery, stalePlan, corruptJournal, abandoned
};

inline constexpr std::array kOutcomeFamilyV1Raw{
    std::pair{OutcomeFamilyV1::planReady, std::string_view{"PLAN_READY"}},
    std::pair{OutcomeFamilyV1::executed, std::string_view{"EXECUTED"}},
    std::pair{OutcomeFamilyV1::partial, std::string_view{"PARTIAL"}},
    std::pair{OutcomeFamilyV1::invalidInput, std::string_view{"INVALID_INPUT"}},
    std::pair{OutcomeFamilyV1::permissionRequired, std::string_view{"PERMISSION_REQUIRED"}},
    std::pair{OutcomeFamilyV1::retryableFailure, std::string_view{"RETRYABLE_FAILURE"}},
    std::pair{OutcomeFamilyV1::cancelled, std::string_view{"CANCELLED"}},
    std::pair{OutcomeFamilyV1::terminalFailure, std::string_view{"TERMINAL_FAILURE"}},
    std::pair{OutcomeFamilyV1::forwarded, std::string_view{"FORWARDED"}},
    std::pair{OutcomeFamilyV1::hostUnavailable, std::string_view{"HOST_UNAVAILABLE"}},
    std::pair{OutcomeFamilyV1::actionDisabled, std::string_view{"ACTION_DISABLED"}},
    std::pair{OutcomeFamilyV1::handoffTimeout, std::string_view{"HANDOFF_TIMEOUT"}},
    std::pair{OutcomeFamilyV1::duplicateDelivery, std::string_view{"DUPLICATE_DELIVERY"}},
    std::pair{OutcomeFamilyV1::unsupportedProvider, std::string_view{"UNSUPPORTED_PROVIDER"}},
    std::pair{OutcomeFamilyV1::dryRunReady, std::string_view{"DRY_RUN_READY"}},
    std::pair{OutcomeFamilyV1::invalidUsage, std::string_view{"INVALID_USAGE"}},
    std::pair{OutcomeFamilyV1::signalCancelled, std::string_view{"SIGNAL_CANCELLED"}},
    std::pair{OutcomeFamilyV1::protocolUnsupported, std::string_view{"PROTOCOL_UNSUPPORTED"}},
    std::pair{OutcomeFamilyV1::targetAbsent, std::string_view{"TARGET_ABSENT"}},
    std::pair{OutcomeFamilyV1::forwardTimeout, std::string_view{"FORWARD_TIMEOUT"}},
    std::pair{OutcomeFamilyV1::protocolIncompatible, std::string_view{"PROTOCOL_INCOMPATIBLE"}},
    std::pair{OutcomeFamilyV1::duplicateRequest, std::string_view{"DUPLICATE_REQUEST"}},
    std::pair{OutcomeFamilyV1::rejectedSender, std::string_view{"REJECTED_SENDER"}},
    std::pair{OutcomeFamilyV1::recoveryAvailable, std::string_view{"RECOVERY_AVAILABLE"}},
    std::pair{OutcomeFamilyV1::recovered, std::string_view{"RECOVERED"}},
    std::pair{OutcomeFamilyV1::partialRecovery, std::string_view{"PARTIAL_RECOVERY"}},
    std::pair{OutcomeFamilyV1::stalePlan, std::string_view{"STALE_PLAN"}},
    std::pair{OutcomeFamilyV1::corruptJournal, std::string_view{"CORRUPT_JOURNAL"}},
    std::pair{OutcomeFamilyV1::abandoned, std::string_view{"ABANDONED"}},
};
template <>
struct RawValueTable<OutcomeFamilyV1> {
    static constexpr const auto& entries = kOutcomeFamilyV1Raw;
};

// How an outcome is to be treated.
enum class OutcomeClassificationV1 {
    terminalSuccess, partialSuccess, recoverableUserInput, recoverableAutomatic, cancelled,
    terminalFailure
};

inline constexpr std::array kOutcomeClassificationV1Raw{
    std::pair{OutcomeClassificationV1::terminalSuccess, std::string_view{"terminal-success"}},
    std::pair{OutcomeClassificationV1::partialSuccess, std::string_view{"partial-success"}},
    std::pair{OutcomeClassificationV1::recoverableUserInput, std::string_view{"recoverable-user-input"}},
    std::pair{OutcomeClassificationV1::recoverableAutomatic, std::string_view{"recoverable-automatic"}},
    std::pair{OutcomeClassificationV1::cancelled, std::string_view{"cancelled"}},
    std::pair{OutcomeClassificationV1::terminalFailure, std::string_view{"terminal-failure"}},
};
template <>
struct RawValueTable<OutcomeClassificationV1> {
    static constexpr const auto& entries = kOutcomeClassificationV1Raw;
};

// The layer that consumes an outcome.
enum class OutcomeConsumerLayerV1 {
    batchOperation, transport, batchOperationAndProcessContract, recovery
};

inline constexpr std::array kOutcomeConsumerLayerV1Raw{
    std::pair{OutcomeConsumerLayerV1::batchOperation, std::string_view{"batch-operation"}},
    std::pair{OutcomeConsumerLayerV1::transport, std::string_view{"transport"}},
    std::pair{OutcomeConsumerLayerV1::batchOperationAndProcessContract, std::string_view{"batch-operation-and-process-contract"}},
    std::pair{OutcomeConsumerLayerV1::recovery, std::string_view{"recovery"}},
};
template <>
struct RawValueTable<OutcomeConsumerLayerV1> {
    static constexpr const auto& entries = kOutcomeConsumerLayerV1Raw;
};

// The entrypoint an outcome belongs to; corresponds position for position to OperationEntrypointV1.
enum class OutcomeEntrypointIDV1 {
    gui, finderTransport, finderOperation, cli, singleInstance, relaunchRecovery
};

inline constexpr std::array kOutcomeEntrypointIDV1Raw{
    std::pair{OutcomeEntrypointIDV1::gui, std::string_view{"EP-001"}},
    std::pair{OutcomeEntrypointIDV1::finderTransport, std::string_view{"EP-002"}},
    std::pair{OutcomeEntrypointIDV1::finderOperation, std::string_view{"EP-002-OP"}},
    std::pair{OutcomeEntrypointIDV1::cli, std::string_view{"EP-003"}},
    std::pair{OutcomeEntrypointIDV1::singleInstance, std::string_view{"EP-004"}},
    std::pair{OutcomeEntrypointIDV1::relaunchRecovery, std::string_view{"EP-005"}},
};
template <>
struct RawValueTable<OutcomeEntrypointIDV1> {
    static constexpr const auto& entries = kOutcomeEntrypointIDV1Raw;
};

static_assert(kOutcomeEntrypointIDV1Raw.size() == kOperationEntrypointV1Raw.size());

// The request entrypoint that corresponds to an outcome entrypoint, and back.
constexpr OperationEntrypointV1 operationEntrypoint(OutcomeEntrypointIDV1 id) {
    return kOperationEntrypointV1Raw[static_cast<std::size_t>(id)].first;
}
constexpr OutcomeEntrypointIDV1 outcomeEntrypointID(OperationEntrypointV1 entrypoint) {
    return kOutcomeEntrypointIDV1Raw[static_cast<std::size_t>(entrypoint)].first;
}

// The derived facts of one outcome identifier. Not encoded: only the identifier travels.
struct StableOutcomeDefinitionV1 {
    StableOutcomeIDV1 id;
    OutcomeFamilyV1 family;
    OutcomeClassificationV1 classification;
    OutcomeConsumerLayerV1 consumerLayer;
    OutcomeEntrypointIDV1 entrypointID;
    std::optional<StableOutcomeIDV1> transportResultID;

    friend constexpr bool operator==(const StableOutcomeDefinitionV1&, const StableOutcomeDefinitionV1&) = default;
};

// The catalogue entry of an identifier: a lookup by position in fixed data, never fails.
const StableOutcomeDefinitionV1& definition(StableOutcomeIDV1 id) noexcept;

// True exactly for the outcomes consumed by the transport layer.
bool isTransportResult(StableOutcomeIDV1 id) noexcept;

} // namespace BatchRenameCore
