/*
 * Maps a journal item's recorded state to what may have happened to its side effect, and builds
 * the item code for one that needs recovery.
 */
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalItemStandingV1.h"

namespace BatchRenameCore {

JournalItemStandingV1 journalItemStanding(JournalItemStateV1 state) {
    // The switch has no default, so a state missing from it falls through to the cautious return
    // below.
    switch (state) {
    case JournalItemStateV1::prepared: return JournalItemStandingV1::notStarted;
    case JournalItemStateV1::executing: return JournalItemStandingV1::needsRecovery;
    case JournalItemStateV1::committed:
    case JournalItemStateV1::failed:
    case JournalItemStateV1::cancelled: return JournalItemStandingV1::ended;
    }
    return JournalItemStandingV1::needsRecovery; // an unknown state is never taken as harmless
}

std::string recoveryRequiredItemCode(std::string_view reasonCode) {
    return "recovery-required-" + std::string(reasonCode);
}

} // namespace BatchRenameCore
