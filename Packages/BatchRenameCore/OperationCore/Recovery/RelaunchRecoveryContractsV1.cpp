/*
 * Gives each relaunch verdict its own stable outcome identifier through a switch that lists every
 * enumerator and has no default label.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryContractsV1.h"

namespace BatchRenameCore {

StableOutcomeIDV1 outcomeID(RelaunchRecoveryClassificationV1 classification) {
    switch (classification) {
    case RelaunchRecoveryClassificationV1::recoveryAvailable: return StableOutcomeIDV1::out030;
    case RelaunchRecoveryClassificationV1::recovered: return StableOutcomeIDV1::out031;
    case RelaunchRecoveryClassificationV1::partialRecovery: return StableOutcomeIDV1::out032;
    case RelaunchRecoveryClassificationV1::stalePlan: return StableOutcomeIDV1::out033;
    case RelaunchRecoveryClassificationV1::corruptJournal: return StableOutcomeIDV1::out034;
    case RelaunchRecoveryClassificationV1::abandoned: return StableOutcomeIDV1::out035;
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it shares
    // the identifier of recoveryAvailable.
    return StableOutcomeIDV1::out030;
}

} // namespace BatchRenameCore
