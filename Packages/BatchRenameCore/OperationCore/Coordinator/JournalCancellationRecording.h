#pragma once

#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <cstdint>
#include <memory>

namespace BatchRenameCore {

// Writes the "cancellation-requested" record of a run's journal, once. Answers true when the
// journal holds the cancellation afterwards (already recorded, or recorded now), false when there
// is no open journal, it has finished, or the record could not be written. `stamp` is called only
// when a record is written. Callers run this inside their request's journal strand.
template <class Stamp>
bool recordJournalCancellation(const std::shared_ptr<OperationJournalSession>& session, Stamp&& stamp) {
    if (!session) return false;
    if (session->cancellationWasRequested()) return true;
    if (session->terminalState()) return false;
    try {
        session->requestCancellation(stamp());
        return true;
    } catch (const OperationJournalError& error) {
        return error.kind == OperationJournalError::Case::cancellationAlreadyRequested;
    } catch (...) {
        return false;
    }
}

} // namespace BatchRenameCore
