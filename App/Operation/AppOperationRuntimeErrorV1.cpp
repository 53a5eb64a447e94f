/*
 * Renders a runtime error, held as a kind plus a variant payload, in the forms its readers need:
 * the case name from what(), a hyphenated code from code(), and a sentence for the user from
 * errorDescription(). The payload accessors look at the variant alone. The sentence is found by
 * way of the code, so a change to a string in code() also changes which text the user sees. None
 * of these methods changes the error.
 */
#include "App/Operation/AppOperationRuntimeErrorV1.h"

#include "App/Operation/AppOperationUserTexts.h"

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

// This accessor and the three below test the type held in the variant, not `kind`. They answer
// nullopt when the error carries another payload, so callers need not check the case first.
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

// A count of zero is still a present value. Callers must test the optional, as errorDescription()
// does, and not the number.
std::optional<std::size_t> AppOperationRuntimeErrorV1::itemCount() const {
    if (const auto* count = std::get_if<std::size_t>(&value)) return *count;
    return std::nullopt;
}

// The strings are literals, so the pointer stays valid after the error is gone and nothing is
// allocated, which suits noexcept. The switch has no default branch, which lets a compiler warn
// when a new case lacks its row.
const char* AppOperationRuntimeErrorV1::what() const noexcept {
    switch (kind) {
    case Case::duplicateItemID: return "duplicateItemID";
    case Case::requestPlanMismatch: return "requestPlanMismatch";
    case Case::missingPreview: return "missingPreview";
    case Case::planDigestChanged: return "planDigestChanged";
    case Case::missingExecutionResult: return "missingExecutionResult";
    case Case::submissionRejected: return "submissionRejected";
    case Case::retryUnavailable: return "retryUnavailable";
    case Case::invalidRetryRelationship: return "invalidRetryRelationship";
    case Case::undoUnavailable: return "undoUnavailable";
    case Case::redoUnavailable: return "redoUnavailable";
    case Case::operationFamilyUnavailable: return "operationFamilyUnavailable";
    case Case::sourceIsNotARegularFile: return "sourceIsNotARegularFile";
    case Case::sourceNameNotUTF8: return "sourceNameNotUTF8";
    case Case::sourceIdentityUnverifiable: return "sourceIdentityUnverifiable";
    case Case::targetVolumeUnverifiable: return "targetVolumeUnverifiable";
    case Case::targetNameTooLong: return "targetNameTooLong";
    case Case::invalidTargetName: return "invalidTargetName";
    case Case::creationTargetInvalidKind: return "creationTargetInvalidKind";
    case Case::previewStateChanged: return "previewStateChanged";
    case Case::emptySelection: return "emptySelection";
    case Case::previewRequestModeRequired: return "previewRequestModeRequired";
    case Case::previewItemSetMismatch: return "previewItemSetMismatch";
    case Case::runtimeNotConfigured: return "runtimeNotConfigured";
    case Case::fileMoveAcrossVolumesUnsupported: return "fileMoveAcrossVolumesUnsupported";
    }
    // Reached only when `kind` holds a value outside the listed cases; such an error reads as an
    // unconfigured runtime here and in code().
    return "runtimeNotConfigured";
}

std::string_view AppOperationRuntimeErrorV1::code() const noexcept {
    switch (kind) {
    case Case::duplicateItemID: return "duplicate-item-id";
    case Case::requestPlanMismatch: return "request-plan-mismatch";
    case Case::missingPreview: return "preview-state-missing";
    case Case::planDigestChanged: return "plan-digest-changed";
    case Case::missingExecutionResult: return "execution-result-missing";
    case Case::submissionRejected: return "submission-rejected";
    case Case::retryUnavailable: return "retry-unavailable";
    case Case::invalidRetryRelationship: return "invalid-retry-relationship";
    case Case::undoUnavailable: return "undo-unavailable";
    case Case::redoUnavailable: return "redo-unavailable";
    case Case::operationFamilyUnavailable: return "operation-family-unavailable";
    case Case::sourceIsNotARegularFile: return "source-not-regular-file";
    case Case::sourceNameNotUTF8: return "source-name-not-utf8";
    case Case::sourceIdentityUnverifiable: return "source-identity-unverifiable";
    case Case::targetVolumeUnverifiable: return "target-volume-unverifiable";
    case Case::targetNameTooLong: return "target-name-too-long";
    case Case::invalidTargetName: return "invalid-target-name";
    case Case::creationTargetInvalidKind: return "creation-target-invalid-kind";
    // This case carries free text, and only the listed texts may become the code.
    // "cross-volume-move-unsupported" comes back as itself, while the planner's
    // "attribute-plan-item-missing" is not listed and gives "preview-state-changed", as does an
    // error without text.
    case Case::previewStateChanged:
        if (const std::string* reason = text()) {
            for (std::string_view known : kKnownPreviewStateCodes) {
                // Returns the table's view and not one of `*reason`: the table refers to literals,
                // whereas a view of the payload string would dangle once the error is destroyed.
                if (*reason == known) return known;
            }
        }
        return "preview-state-changed";
    case Case::emptySelection: return "empty-selection";
    case Case::previewRequestModeRequired: return "preview-mode-required";
    case Case::previewItemSetMismatch: return "preview-item-set-mismatch";
    case Case::runtimeNotConfigured: return "runtime-not-configured";
    case Case::fileMoveAcrossVolumesUnsupported: return "file-cross-volume-move-unsupported";
    }
    return "runtime-not-configured";
}

// The argument of value_or is evaluated on each call, even when the code has its own entry. The
// "preview-state-changed" row must therefore stay in the table whatever the code is, because its
// optional is dereferenced unchecked.
std::string AppOperationRuntimeErrorV1::errorDescription() const {
    // Every code() has an entry; the fallback only guards the table against a missing row.
    const std::string_view text =
        AppOperationUserTexts::text(code()).value_or(*AppOperationUserTexts::text("preview-state-changed"));
    // The payload decides, not the kind: whichever error holds a count has it worked into its
    // sentence, and the others return the table text as it is.
    if (const auto count = itemCount()) return AppOperationUserTexts::withItemCount(text, *count);
    return std::string(text);
}

} // namespace LQBatchRename
