#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/LQError.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/JournalTypesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryContractsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryContractsV1.h"

#include <optional>
#include <string>
#include <vector>

// The ports the application implements for recovery. The core calls each one at a time and never
// concurrently within one operation; an implementation must not assume the caller's thread.

namespace BatchRenameCore {

class RecoveryObjectInspectingV1 {
public:
    virtual ~RecoveryObjectInspectingV1() = default;
    // The current snapshot of whatever is at `reference`, or no value when nothing is there. The
    // snapshot's reference is the place actually found. A thrown error affects only the record
    // being guarded.
    virtual std::optional<RecoveryObjectSnapshotV1> snapshot(const std::string& reference) = 0;
};

class UndoMutationApplyingV1 {
public:
    virtual ~UndoMutationApplyingV1() = default;
    // Performs exactly the authorized mutation on the object of verifiedCurrentState; returning
    // normally means it is done. A thrown error affects only that record: an
    // UndoApplicationRefusalV1 is reported with its state, any other error as "adapter-failed".
    virtual void apply(const UndoAuthorizationV1& authorization) = 0;
};

// An applier's refusal after it checked the object once more while applying (for example after
// taking it aside, where nothing else can reach it by its name): the object is left as it was
// and the record is reported with `state` (identityChanged, contentChanged or
// contentUnverifiable).
struct UndoApplicationRefusalV1 : LQError {
    GuardedUndoItemStateV1 state = GuardedUndoItemStateV1::adapterFailed;

    UndoApplicationRefusalV1() = default;
    explicit UndoApplicationRefusalV1(GuardedUndoItemStateV1 s) : state(s) {}
    const char* what() const noexcept override { return "undoApplicationRefused"; }
    friend bool operator==(const UndoApplicationRefusalV1&, const UndoApplicationRefusalV1&) = default;
};

class RedoStateCapturingV1 {
public:
    virtual ~RedoStateCapturingV1() = default;
    // A digest of the current state of the referenced objects, computed as the digest recorded at
    // undo, so an unchanged state gives an equal digest.
    virtual DigestV1 captureDigest(const std::vector<std::string>& references) = 0;
};

class RedoPreviewPlanningV1 {
public:
    virtual ~RedoPreviewPlanningV1() = default;
    // Plans `request` afresh against the current file system, sealed for that request.
    virtual BatchPlanV1 makePreview(const OperationRequestV1& request) = 0;
};

class RelaunchItemEvidenceReadingV1 {
public:
    virtual ~RelaunchItemEvidenceReadingV1() = default;
    // Judges an item that was executing when the process ended. A thrown error counts as
    // unavailable evidence.
    virtual RelaunchItemEvidenceV1 evidence(const JournalItemDescriptorV1& item) = 0;
};

} // namespace BatchRenameCore
