#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"

namespace Utility {

// The shell's observable objects use the program's one observer list: a registration is a token
// that disconnects when dropped, observers are called in registration order on the main executor.
using UtilityObservationToken = LQBatchRename::ObservationToken;
template <class Change>
using UtilityObserverList = LQBatchRename::ObserverList<Change>;

} // namespace Utility
