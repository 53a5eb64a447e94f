#pragma once

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalEnumsV1.h"

#include <string>
#include <string_view>

namespace BatchRenameCore {

// What an item's state in a journal says about its side effect. The one rule by which relaunch
// recovery and a run that stops on a journal failure judge an item:
//   notStarted     prepared: the side effect was never authorized, so it did not happen;
//   needsRecovery  executing: authorized and not recorded as ended, so it may have happened and
//                  only the file system can tell;
//   ended          committed, failed or cancelled: the journal holds the item's outcome.
enum class JournalItemStandingV1 { notStarted, needsRecovery, ended };

JournalItemStandingV1 journalItemStanding(JournalItemStateV1 state);

// The item code of an item that needs recovery: "recovery-required-" + `reasonCode`.
std::string recoveryRequiredItemCode(std::string_view reasonCode);

} // namespace BatchRenameCore
