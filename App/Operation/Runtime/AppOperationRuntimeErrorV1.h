#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorSubmissionV1.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace LQBatchRename {

// The one typed error of the application's operation side: thrown by the runtime, the family
// planners, the undo, redo and retry handlers and the placeholders. Each case carries at most one
// value naming the request, item, family, rejection or code concerned, or a number of items; no
// user text shows a value other than that number.
// what() is the case name; errorDescription() is the Chinese text the user sees; code() is the
// stable kebab-case code written into diagnostic events.
struct AppOperationRuntimeErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        duplicateItemID,                  // text: the first item ID that repeats
        requestPlanMismatch,              // request ID
        missingPreview,                   // request ID
        planDigestChanged,                // request ID
        missingExecutionResult,           // request ID
        submissionRejected,               // rejection reason
        retryUnavailable,                 // request ID
        invalidRetryRelationship,         // request ID
        undoUnavailable,                  // request ID
        redoUnavailable,                  // request ID
        operationFamilyUnavailable,       // family asked for
        sourceIsNotARegularFile,          // text set by the raiser
        sourceNameNotUTF8,                // item count: sources whose path is not UTF-8 text
        sourceIdentityUnverifiable,       // text set by the raiser
        targetVolumeUnverifiable,         // text set by the raiser
        targetNameTooLong,                // text set by the raiser
        invalidTargetName,                // text set by the raiser
        creationTargetInvalidKind,        // text set by the raiser
        previewStateChanged,              // code (text); picks the user text
        emptySelection,                   // none
        previewRequestModeRequired,       // none
        previewItemSetMismatch,           // none
        runtimeNotConfigured,             // none
        fileMoveAcrossVolumesUnsupported, // none
        previewStopped,                   // none: the preview was asked to stop before it ended
        batchTooLargeForJournal,          // item count: the largest batch like this one that fits
    };
    using RejectionReason = BatchRenameCore::CoordinatorRequestRejectionV1::Case;
    using Value =
        std::variant<std::monostate, std::string, BatchRenameCore::UUID, AppOperationFamilyV1, RejectionReason, std::size_t>;

    Case kind = Case::runtimeNotConfigured;
    Value value;

    static AppOperationRuntimeErrorV1 duplicateItemID(std::string itemID) { return {Case::duplicateItemID, std::move(itemID)}; }
    static AppOperationRuntimeErrorV1 requestPlanMismatch(const BatchRenameCore::UUID& id) { return {Case::requestPlanMismatch, id}; }
    static AppOperationRuntimeErrorV1 missingPreview(const BatchRenameCore::UUID& id) { return {Case::missingPreview, id}; }
    static AppOperationRuntimeErrorV1 planDigestChanged(const BatchRenameCore::UUID& id) { return {Case::planDigestChanged, id}; }
    static AppOperationRuntimeErrorV1 missingExecutionResult(const BatchRenameCore::UUID& id) { return {Case::missingExecutionResult, id}; }
    static AppOperationRuntimeErrorV1 submissionRejected(RejectionReason reason) { return {Case::submissionRejected, reason}; }
    static AppOperationRuntimeErrorV1 submissionRejected(const BatchRenameCore::CoordinatorRequestRejectionV1& rejection) {
        return {Case::submissionRejected, rejection.kind};
    }
    static AppOperationRuntimeErrorV1 retryUnavailable(const BatchRenameCore::UUID& id) { return {Case::retryUnavailable, id}; }
    static AppOperationRuntimeErrorV1 invalidRetryRelationship(const BatchRenameCore::UUID& id) { return {Case::invalidRetryRelationship, id}; }
    static AppOperationRuntimeErrorV1 undoUnavailable(const BatchRenameCore::UUID& id) { return {Case::undoUnavailable, id}; }
    static AppOperationRuntimeErrorV1 redoUnavailable(const BatchRenameCore::UUID& id) { return {Case::redoUnavailable, id}; }
    static AppOperationRuntimeErrorV1 operationFamilyUnavailable(AppOperationFamilyV1 family) { return {Case::operationFamilyUnavailable, family}; }
    static AppOperationRuntimeErrorV1 sourceIsNotARegularFile(std::string text) { return {Case::sourceIsNotARegularFile, std::move(text)}; }
    static AppOperationRuntimeErrorV1 sourceNameNotUTF8(std::size_t itemCount) { return {Case::sourceNameNotUTF8, itemCount}; }
    static AppOperationRuntimeErrorV1 sourceIdentityUnverifiable(std::string text) { return {Case::sourceIdentityUnverifiable, std::move(text)}; }
    static AppOperationRuntimeErrorV1 targetVolumeUnverifiable(std::string text) { return {Case::targetVolumeUnverifiable, std::move(text)}; }
    static AppOperationRuntimeErrorV1 targetNameTooLong(std::string text) { return {Case::targetNameTooLong, std::move(text)}; }
    static AppOperationRuntimeErrorV1 invalidTargetName(std::string text) { return {Case::invalidTargetName, std::move(text)}; }
    static AppOperationRuntimeErrorV1 creationTargetInvalidKind(std::string text) { return {Case::creationTargetInvalidKind, std::move(text)}; }
    static AppOperationRuntimeErrorV1 previewStateChanged(std::string code) { return {Case::previewStateChanged, std::move(code)}; }
    static AppOperationRuntimeErrorV1 emptySelection() { return {Case::emptySelection, std::monostate{}}; }
    static AppOperationRuntimeErrorV1 previewRequestModeRequired() { return {Case::previewRequestModeRequired, std::monostate{}}; }
    static AppOperationRuntimeErrorV1 previewItemSetMismatch() { return {Case::previewItemSetMismatch, std::monostate{}}; }
    static AppOperationRuntimeErrorV1 runtimeNotConfigured() { return {Case::runtimeNotConfigured, std::monostate{}}; }
    static AppOperationRuntimeErrorV1 fileMoveAcrossVolumesUnsupported() { return {Case::fileMoveAcrossVolumesUnsupported, std::monostate{}}; }
    static AppOperationRuntimeErrorV1 previewStopped() { return {Case::previewStopped, std::monostate{}}; }
    static AppOperationRuntimeErrorV1 batchTooLargeForJournal(std::size_t largestItemCount) {
        return {Case::batchTooLargeForJournal, largestItemCount};
    }

    // The value, when the case carries one of that type.
    const std::string* text() const { return std::get_if<std::string>(&value); }
    std::optional<BatchRenameCore::UUID> requestID() const;
    std::optional<AppOperationFamilyV1> family() const;
    std::optional<RejectionReason> rejectionReason() const;
    std::optional<std::size_t> itemCount() const;

    // The case name, ASCII.
    const char* what() const noexcept override;

    // The stable diagnostic code of the case ("duplicate-item-id", "preview-state-missing", ...).
    // previewStateChanged answers its own code when that is one of the known preview-state codes
    // ("processing-destination-authorization-required", "processing-destination-identity-changed",
    // "processing-destination-required", "cross-volume-move-unsupported"), else
    // "preview-state-changed".
    std::string_view code() const noexcept;

    // The user text (Chinese), present for every case. It depends only on the case, except that
    // previewStateChanged picks its text by its code and sourceNameNotUTF8 names its item count.
    std::string errorDescription() const;

    friend bool operator==(const AppOperationRuntimeErrorV1&, const AppOperationRuntimeErrorV1&) = default;

private:
    AppOperationRuntimeErrorV1(Case k, Value v) : kind(k), value(std::move(v)) {}
};

} // namespace LQBatchRename
