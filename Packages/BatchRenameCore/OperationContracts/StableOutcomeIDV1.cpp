#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"

#include <cassert>

namespace BatchRenameCore {

namespace {

using ID = StableOutcomeIDV1;
using F = OutcomeFamilyV1;
using C = OutcomeClassificationV1;
using L = OutcomeConsumerLayerV1;
using E = OutcomeEntrypointIDV1;
constexpr std::optional<StableOutcomeIDV1> none = std::nullopt;

// One row per identifier, in identifier order, so that a lookup is an index.
constexpr std::array<StableOutcomeDefinitionV1, 43> kCatalogue{{
    {ID::out001, F::planReady, C::terminalSuccess, L::batchOperation, E::gui, none},
    {ID::out002, F::executed, C::terminalSuccess, L::batchOperation, E::gui, none},
    {ID::out003, F::partial, C::partialSuccess, L::batchOperation, E::gui, none},
    {ID::out004, F::invalidInput, C::recoverableUserInput, L::batchOperation, E::gui, none},
    {ID::out005, F::permissionRequired, C::recoverableUserInput, L::batchOperation, E::gui, none},
    {ID::out006, F::retryableFailure, C::recoverableAutomatic, L::batchOperation, E::gui, none},
    {ID::out007, F::cancelled, C::cancelled, L::batchOperation, E::gui, none},
    {ID::out008, F::terminalFailure, C::terminalFailure, L::batchOperation, E::gui, none},
    {ID::out009, F::forwarded, C::terminalSuccess, L::transport, E::finderTransport, none},
    {ID::out010, F::hostUnavailable, C::recoverableAutomatic, L::transport, E::finderTransport, none},
    {ID::out011, F::actionDisabled, C::recoverableUserInput, L::transport, E::finderTransport, none},
    {ID::out012, F::permissionRequired, C::recoverableUserInput, L::transport, E::finderTransport, none},
    {ID::out013, F::handoffTimeout, C::terminalFailure, L::transport, E::finderTransport, none},
    {ID::out014, F::duplicateDelivery, C::recoverableAutomatic, L::transport, E::finderTransport, none},
    {ID::out015, F::unsupportedProvider, C::terminalFailure, L::transport, E::finderTransport, none},
    {ID::out016, F::dryRunReady, C::terminalSuccess, L::batchOperationAndProcessContract, E::cli, none},
    {ID::out017, F::executed, C::terminalSuccess, L::batchOperationAndProcessContract, E::cli, none},
    {ID::out018, F::partial, C::partialSuccess, L::batchOperationAndProcessContract, E::cli, none},
    {ID::out019, F::invalidUsage, C::recoverableUserInput, L::batchOperationAndProcessContract, E::cli, none},
    {ID::out020, F::permissionRequired, C::recoverableUserInput, L::batchOperationAndProcessContract, E::cli, none},
    {ID::out021, F::signalCancelled, C::cancelled, L::batchOperationAndProcessContract, E::cli, none},
    {ID::out022, F::terminalFailure, C::terminalFailure, L::batchOperationAndProcessContract, E::cli, none},
    {ID::out023, F::protocolUnsupported, C::terminalFailure, L::batchOperationAndProcessContract, E::cli, none},
    {ID::out024, F::forwarded, C::terminalSuccess, L::transport, E::singleInstance, none},
    {ID::out025, F::targetAbsent, C::recoverableAutomatic, L::transport, E::singleInstance, none},
    {ID::out026, F::forwardTimeout, C::terminalFailure, L::transport, E::singleInstance, none},
    {ID::out027, F::protocolIncompatible, C::terminalFailure, L::transport, E::singleInstance, none},
    {ID::out028, F::duplicateRequest, C::recoverableAutomatic, L::transport, E::singleInstance, none},
    {ID::out029, F::rejectedSender, C::terminalFailure, L::transport, E::singleInstance, none},
    {ID::out030, F::recoveryAvailable, C::recoverableUserInput, L::recovery, E::relaunchRecovery, none},
    {ID::out031, F::recovered, C::terminalSuccess, L::recovery, E::relaunchRecovery, none},
    {ID::out032, F::partialRecovery, C::partialSuccess, L::recovery, E::relaunchRecovery, none},
    {ID::out033, F::stalePlan, C::terminalFailure, L::recovery, E::relaunchRecovery, none},
    {ID::out034, F::corruptJournal, C::terminalFailure, L::recovery, E::relaunchRecovery, none},
    {ID::out035, F::abandoned, C::cancelled, L::recovery, E::relaunchRecovery, none},
    {ID::out036, F::planReady, C::terminalSuccess, L::batchOperation, E::finderOperation, ID::out009},
    {ID::out037, F::executed, C::terminalSuccess, L::batchOperation, E::finderOperation, ID::out009},
    {ID::out038, F::partial, C::partialSuccess, L::batchOperation, E::finderOperation, ID::out009},
    {ID::out039, F::invalidInput, C::recoverableUserInput, L::batchOperation, E::finderOperation, ID::out009},
    {ID::out040, F::permissionRequired, C::recoverableUserInput, L::batchOperation, E::finderOperation, ID::out009},
    {ID::out041, F::retryableFailure, C::recoverableAutomatic, L::batchOperation, E::finderOperation, ID::out009},
    {ID::out042, F::cancelled, C::cancelled, L::batchOperation, E::finderOperation, ID::out009},
    {ID::out043, F::terminalFailure, C::terminalFailure, L::batchOperation, E::finderOperation, ID::out009},
}};

// Every table of raw values lists its cases in declaration order; the lookups below and the
// entrypoint correspondence index by the enumerator's value.
template <class Enum>
constexpr bool tableFollowsDeclarationOrder() {
    const auto& entries = RawValueTable<Enum>::entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (static_cast<std::size_t>(entries[i].first) != i) return false;
    }
    return true;
}

constexpr bool catalogueIsIndexedByID() {
    if (kCatalogue.size() != kStableOutcomeIDV1Raw.size()) return false;
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) {
        if (static_cast<std::size_t>(kCatalogue[i].id) != i) return false;
    }
    return true;
}

static_assert(tableFollowsDeclarationOrder<StableOutcomeIDV1>());
static_assert(tableFollowsDeclarationOrder<OutcomeFamilyV1>());
static_assert(tableFollowsDeclarationOrder<OutcomeClassificationV1>());
static_assert(tableFollowsDeclarationOrder<OutcomeConsumerLayerV1>());
static_assert(tableFollowsDeclarationOrder<OutcomeEntrypointIDV1>());
static_assert(tableFollowsDeclarationOrder<OperationEntrypointV1>());
static_assert(catalogueIsIndexedByID());

} // namespace

const StableOutcomeDefinitionV1& definition(StableOutcomeIDV1 id) noexcept {
    const auto index = static_cast<std::size_t>(id);
    assert(index < kCatalogue.size());
    return kCatalogue[index];
}

bool isTransportResult(StableOutcomeIDV1 id) noexcept {
    return definition(id).consumerLayer == OutcomeConsumerLayerV1::transport;
}

} // namespace BatchRenameCore
