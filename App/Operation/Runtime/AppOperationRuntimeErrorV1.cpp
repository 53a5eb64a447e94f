/*
 * Turns a typed runtime error into what its readers need: the carried value, a case name, a
 * diagnostic code and a user text. One compile-time table ties the cases to their names and codes,
 * and what() and code() both read it. errorDescription() starts from code() and looks the text up
 * in AppOperationUserTexts, so a change to a code must be made in both tables. The case
 * previewStateChanged can replace its table code with the one it carries, which changes its user
 * text as well.
 */
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

#include "App/Operation/Runtime/AppOperationUserTexts.h"
#include "Packages/Support/EnumRawValue.h"

#include <array>

namespace LQBatchRename {

namespace {

// Codes that previewStateChanged carries through to diagnostics unchanged.
constexpr std::string_view kKnownPreviewStateCodes[] = {
    "processing-destination-authorization-required",
    "processing-destination-identity-changed",
    "processing-destination-required",
    "cross-volume-move-unsupported",
};

} // namespace

// This getter and the three below go by the type held in the variant, not by kind. That works
// because the alternatives are all distinct types; an error carrying another type, or no value,
// gives nullopt.
std::optional<BatchRenameCore::UUID> AppOperationRuntimeErrorV1::requestID() const {
    if (const auto* id = std::get_if<BatchRenameCore::UUID>(&value)) return *id;
    return std::nullopt;
}

std::optional<AppOperationFamilyV1> AppOperationRuntimeErrorV1::family() const {
    if (const auto* family = std::get_if<AppOperationFamilyV1>(&value)) return *family;
    return std::nullopt;
}

std::optional<AppOperationRuntimeErrorV1::RejectionReason> AppOperationRuntimeErrorV1::rejectionReason() const {
    if (const auto* reason = std::get_if<RejectionReason>(&value)) return *reason;
    return std::nullopt;
}

// Holds a value only for errors built with a number, which are sourceNameNotUTF8 and
// batchTooLargeForJournal. A count of 0 is still present, so test the optional and not the number.
std::optional<std::size_t> AppOperationRuntimeErrorV1::itemCount() const {
    if (const auto* count = std::get_if<std::size_t>(&value)) return *count;
    return std::nullopt;
}

namespace {

using Case = AppOperationRuntimeErrorV1::Case;

// Each row holds the case, its name for what() and its code for code(). A new case needs a row
// here, and its code needs a row in AppOperationUserTexts; without the latter, errorDescription()
// shows the text of "preview-state-changed".
constexpr std::array kSpellings{
    BatchRenameCore::CaseSpelling{Case::duplicateItemID, "duplicateItemID", "duplicate-item-id"},
    BatchRenameCore::CaseSpelling{Case::requestPlanMismatch, "requestPlanMismatch", "request-plan-mismatch"},
    BatchRenameCore::CaseSpelling{Case::missingPreview, "missingPreview", "preview-state-missing"},
    BatchRenameCore::CaseSpelling{Case::planDigestChanged, "planDigestChanged", "plan-digest-changed"},
    BatchRenameCore::CaseSpelling{Case::missingExecutionResult, "missingExecutionResult", "execution-result-missing"},
    BatchRenameCore::CaseSpelling{Case::submissionRejected, "submissionRejected", "submission-rejected"},
    BatchRenameCore::CaseSpelling{Case::retryUnavailable, "retryUnavailable", "retry-unavailable"},
    BatchRenameCore::CaseSpelling{Case::invalidRetryRelationship, "invalidRetryRelationship", "invalid-retry-relationship"},
    BatchRenameCore::CaseSpelling{Case::undoUnavailable, "undoUnavailable", "undo-unavailable"},
    BatchRenameCore::CaseSpelling{Case::redoUnavailable, "redoUnavailable", "redo-unavailable"},
    BatchRenameCore::CaseSpelling{Case::operationFamilyUnavailable, "operationFamilyUnavailable", "operation-family-unavailable"},
    BatchRenameCore::CaseSpelling{Case::sourceIsNotARegularFile, "sourceIsNotARegularFile", "source-not-regular-file"},
    BatchRenameCore::CaseSpelling{Case::sourceNameNotUTF8, "sourceNameNotUTF8", "source-name-not-utf8"},
    BatchRenameCore::CaseSpelling{Case::sourceIdentityUnverifiable, "sourceIdentityUnverifiable", "source-identity-unverifiable"},
    BatchRenameCore::CaseSpelling{Case::targetVolumeUnverifiable, "targetVolumeUnverifiable", "target-volume-unverifiable"},
    BatchRenameCore::CaseSpelling{Case::targetNameTooLong, "targetNameTooLong", "target-name-too-long"},
    BatchRenameCore::CaseSpelling{Case::invalidTargetName, "invalidTargetName", "invalid-target-name"},
    BatchRenameCore::CaseSpelling{Case::creationTargetInvalidKind, "creationTargetInvalidKind", "creation-target-invalid-kind"},
    BatchRenameCore::CaseSpelling{Case::previewStateChanged, "previewStateChanged", "preview-state-changed"},
    BatchRenameCore::CaseSpelling{Case::emptySelection, "emptySelection", "empty-selection"},
    BatchRenameCore::CaseSpelling{Case::previewRequestModeRequired, "previewRequestModeRequired", "preview-mode-required"},
    BatchRenameCore::CaseSpelling{Case::previewItemSetMismatch, "previewItemSetMismatch", "preview-item-set-mismatch"},
    BatchRenameCore::CaseSpelling{Case::runtimeNotConfigured, "runtimeNotConfigured", "runtime-not-configured"},
    BatchRenameCore::CaseSpelling{Case::fileMoveAcrossVolumesUnsupported, "fileMoveAcrossVolumesUnsupported", "file-cross-volume-move-unsupported"},
    BatchRenameCore::CaseSpelling{Case::previewStopped, "previewStopped", "preview-stopped"},
    BatchRenameCore::CaseSpelling{Case::batchTooLargeForJournal, "batchTooLargeForJournal", "batch-too-large-for-journal"},
};
// Runs at compile time, so a table that isOneToOne rejects stops the build instead of giving
// ambiguous names or codes at run time.
static_assert(BatchRenameCore::isOneToOne(kSpellings));

} // namespace

// Hands out the characters without copying, which allows noexcept. The names must therefore stay
// null-terminated and outlive the error, as the string literals in kSpellings do.
const char* AppOperationRuntimeErrorV1::what() const noexcept {
    return BatchRenameCore::caseName(kSpellings, kind).data();
}

std::string_view AppOperationRuntimeErrorV1::code() const noexcept {
    // A changed preview state goes by its reason when that is one of the known codes.
    if (const std::string* reason = kind == Case::previewStateChanged ? text() : nullptr) {
        // The match returns the table's own literal and not the error's string, so the view stays
        // valid after the error is destroyed. For example,
        // previewStateChanged("processing-destination-required") answers that code, while a reason
        // outside the list falls through to "preview-state-changed".
        for (std::string_view known : kKnownPreviewStateCodes) {
            if (*reason == known) return known;
        }
    }
    return BatchRenameCore::caseCode(kSpellings, kind);
}

std::string AppOperationRuntimeErrorV1::errorDescription() const {
    // Every code() has an entry; the fallback only guards the table against a missing row.
    const std::string_view text =
        AppOperationUserTexts::text(code()).value_or(*AppOperationUserTexts::text("preview-state-changed"));
    // Only the errors that carry a number have "{count}" in their text, and it must be filled in
    // before the user sees it. batchTooLargeForJournal(500), for instance, yields a sentence
    // containing "每批最多 500 项". The other texts are returned as stored.
    if (const auto count = itemCount()) return AppOperationUserTexts::withItemCount(text, *count);
    return std::string(text);
}

} // namespace LQBatchRename
