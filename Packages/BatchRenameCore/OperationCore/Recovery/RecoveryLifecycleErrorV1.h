#pragma once

#include "Packages/Support/LQError.h"

#include <cstdint>
#include <string>

namespace BatchRenameCore {

// The error of the recovery operations (guarded undo, fresh redo, relaunch planning, retry).
// Carries the offending value, no message text.
struct RecoveryLifecycleErrorV1 : LQError {
    enum class Case {
        invalidUndoRecord,            // text: the record's item identifier (may be empty)
        duplicateUndoSequence,        // sequence: the repeated sequence
        reservedRedoField,            // text: the reserved key found in the operation spec
        resultPlanMismatch,
        redoRequestIDMustBeFresh,
        redoPayloadDigestMustBeFresh,
        previewRequestMismatch,
        stalePreviewDigest,
    };

    Case kind = Case::resultPlanMismatch;
    std::string text;
    std::int64_t sequence = 0;

    RecoveryLifecycleErrorV1() = default;
    explicit RecoveryLifecycleErrorV1(Case k) : kind(k) {}

    static RecoveryLifecycleErrorV1 invalidUndoRecord(std::string itemID);
    static RecoveryLifecycleErrorV1 duplicateUndoSequence(std::int64_t sequence);
    static RecoveryLifecycleErrorV1 reservedRedoField(std::string key);
    static RecoveryLifecycleErrorV1 resultPlanMismatch() { return RecoveryLifecycleErrorV1(Case::resultPlanMismatch); }
    static RecoveryLifecycleErrorV1 redoRequestIDMustBeFresh() { return RecoveryLifecycleErrorV1(Case::redoRequestIDMustBeFresh); }
    static RecoveryLifecycleErrorV1 redoPayloadDigestMustBeFresh() {
        return RecoveryLifecycleErrorV1(Case::redoPayloadDigestMustBeFresh);
    }
    static RecoveryLifecycleErrorV1 previewRequestMismatch() { return RecoveryLifecycleErrorV1(Case::previewRequestMismatch); }
    static RecoveryLifecycleErrorV1 stalePreviewDigest() { return RecoveryLifecycleErrorV1(Case::stalePreviewDigest); }

    const char* what() const noexcept override;
    friend bool operator==(const RecoveryLifecycleErrorV1&, const RecoveryLifecycleErrorV1&) = default;
};

} // namespace BatchRenameCore
