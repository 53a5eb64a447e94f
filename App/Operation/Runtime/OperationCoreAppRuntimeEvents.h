#pragma once

// Helpers shared by the runtime's source files; not part of any interface.

#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"

namespace LQBatchRename::RuntimeEvents {

// The outcome an envelope's state gives a completed event.
inline BatchRenameCore::RenameDiagnosticOutcomeV1 outcome(BatchRenameCore::ResultEnvelopeStateV1 state) {
    using BatchRenameCore::RenameDiagnosticOutcomeV1;
    using BatchRenameCore::ResultEnvelopeStateV1;
    switch (state) {
    case ResultEnvelopeStateV1::planned: return RenameDiagnosticOutcomeV1::planned;
    case ResultEnvelopeStateV1::running: return RenameDiagnosticOutcomeV1::progressed;
    case ResultEnvelopeStateV1::succeeded: return RenameDiagnosticOutcomeV1::succeeded;
    case ResultEnvelopeStateV1::partial: return RenameDiagnosticOutcomeV1::partial;
    case ResultEnvelopeStateV1::failed: return RenameDiagnosticOutcomeV1::failed;
    case ResultEnvelopeStateV1::cancelling: return RenameDiagnosticOutcomeV1::progressed;
    case ResultEnvelopeStateV1::cancelled: return RenameDiagnosticOutcomeV1::cancelled;
    case ResultEnvelopeStateV1::recoveryRequired: return RenameDiagnosticOutcomeV1::recoveryRequired;
    case ResultEnvelopeStateV1::rejected: return RenameDiagnosticOutcomeV1::rejected;
    case ResultEnvelopeStateV1::forwarded: return RenameDiagnosticOutcomeV1::progressed;
    }
    return RenameDiagnosticOutcomeV1::progressed;
}

// Counts whose total and notStarted are `count`, the others 0.
inline BatchRenameCore::RenameDiagnosticCountsV1 notStartedCounts(std::int64_t count) {
    return BatchRenameCore::RenameDiagnosticCountsV1(count, 0, 0, 0, 0, 0, count);
}

} // namespace LQBatchRename::RuntimeEvents
