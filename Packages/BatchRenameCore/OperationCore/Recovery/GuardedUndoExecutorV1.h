#pragma once

#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryContractsV1.h"

#include <vector>

namespace BatchRenameCore {

class RecoveryObjectInspectingV1;
class UndoMutationApplyingV1;

// Undoes the changes of a finished batch, newest first, and changes an object back only while it
// is still exactly as the batch left it. Every record gets its own verdict; none stops the walk.
// Holds its ports by reference (they must outlive it) and keeps no state between calls.
class GuardedUndoExecutorV1 {
public:
    GuardedUndoExecutorV1(RecoveryObjectInspectingV1& inspector, UndoMutationApplyingV1& applier)
        : m_inspector(&inspector), m_applier(&applier) {}

    // Throws RecoveryLifecycleErrorV1::duplicateUndoSequence (before any port is called) when two
    // records share a sequence; nothing else fails the call.
    GuardedUndoReportV1 undo(const UUID& journalID, const std::vector<UndoRecordV1>& records) const;

    // The guard and the application for one record. Never throws.
    GuardedUndoItemStateV1 applyIfStillEquivalent(const UUID& journalID, const UndoRecordV1& record) const;

private:
    RecoveryObjectInspectingV1* m_inspector;
    UndoMutationApplyingV1* m_applier;
};

} // namespace BatchRenameCore
