/*
 * Builds the errors that carry a value and gives each case a fixed name for what(). A factory sets
 * the case and the one field that belongs to it; the other field keeps its default, so the kind
 * must be read first to know which field counts.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include <utility>

namespace BatchRenameCore {

RecoveryLifecycleErrorV1 RecoveryLifecycleErrorV1::invalidUndoRecord(std::string itemID) {
    RecoveryLifecycleErrorV1 e(Case::invalidUndoRecord);
    e.text = std::move(itemID);
    return e;
}

RecoveryLifecycleErrorV1 RecoveryLifecycleErrorV1::duplicateUndoSequence(std::int64_t sequence) {
    RecoveryLifecycleErrorV1 e(Case::duplicateUndoSequence);
    e.sequence = sequence;
    return e;
}

RecoveryLifecycleErrorV1 RecoveryLifecycleErrorV1::reservedRedoField(std::string key) {
    RecoveryLifecycleErrorV1 e(Case::reservedRedoField);
    e.text = std::move(key);
    return e;
}

namespace {

// Each row pairs a case with its spelling. A case added to the enum needs a row here as well.
constexpr std::array kRecoveryLifecycleErrorV1Names{
    CaseText{RecoveryLifecycleErrorV1::Case::invalidUndoRecord, "invalidUndoRecord"},
    CaseText{RecoveryLifecycleErrorV1::Case::duplicateUndoSequence, "duplicateUndoSequence"},
    CaseText{RecoveryLifecycleErrorV1::Case::reservedRedoField, "reservedRedoField"},
    CaseText{RecoveryLifecycleErrorV1::Case::resultPlanMismatch, "resultPlanMismatch"},
    CaseText{RecoveryLifecycleErrorV1::Case::redoRequestIDMustBeFresh, "redoRequestIDMustBeFresh"},
    CaseText{RecoveryLifecycleErrorV1::Case::redoPayloadDigestMustBeFresh, "redoPayloadDigestMustBeFresh"},
    CaseText{RecoveryLifecycleErrorV1::Case::previewRequestMismatch, "previewRequestMismatch"},
    CaseText{RecoveryLifecycleErrorV1::Case::stalePreviewDigest, "stalePreviewDigest"},
};
// Evaluated at compile time, so a table that fails the check stops the build rather than a lookup
// at run time.
static_assert(hasEachCaseOnce(kRecoveryLifecycleErrorV1Names));

} // namespace

// The text depends on the kind alone: duplicates of sequence 4 and of sequence 9 read the same.
// Callers that need the value take it from the fields.
const char* RecoveryLifecycleErrorV1::what() const noexcept {
    return caseText(kRecoveryLifecycleErrorV1Names, kind, "RecoveryLifecycleErrorV1").data();
}

} // namespace BatchRenameCore
