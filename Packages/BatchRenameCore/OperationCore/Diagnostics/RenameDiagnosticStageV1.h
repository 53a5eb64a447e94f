/*
 * Defines the closed set of stages a diagnostic event can report and the fixed text that stands
 * for each one in JSON. The enum is what code passes around; the table beside it pairs each
 * enumerator with its text, and the RawValueTable specialisation hands that table to the generic
 * enum helpers. RenameDiagnosticEventV1 writes the text under "stage" and requires it when
 * decoding, so the strings are a stored format while the enumerator names are not. A new stage
 * needs an enumerator, a table row and a higher number in the closing assertion, all in one
 * change.
 */
#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

// What a diagnostic event reports, grouped by the layer that reports it. The raw value is the
// case name in lower-case words joined by "-", except the three file-system stages, which write
// "filesystem" as one word. Declaration order is the order of allCases.
enum class RenameDiagnosticStageV1 {
    // 0-5: main workspace view model
    workspacePreflight, workspacePreviewRequested, workspacePreviewProjected, workspaceExecutionRequested,
    // Positions 4 and 5. This group has no started, completed or failed stages: it reports only a
    // preflight, requests and projections, so a failure has to be looked for in the groups of the
    // layers below or in the event's outcome field.
    workspaceProgressProjected, workspaceResultProjected,
    // 6-12: operation workspace view model
    appPreviewStarted, appPreviewCompleted, appPreviewFailed, appExecutionStarted, appProgressProjected,
    // Positions 11 and 12 close the execution that appExecutionStarted opens at 9. The runtime
    // group repeats the same preview and execution endings, so the "app-" or "runtime-" prefix is
    // what tells the two layers' reports apart.
    appExecutionCompleted, appExecutionFailed,
    // 13-20: application runtime
    runtimePreviewStarted, runtimePreviewCompleted, runtimePreviewFailed, runtimeExecutionStarted,
    // Positions 17 to 20. Submission is a single stage with no started, completed or failed form;
    // the execution around it has all three, at 16, 19 and 20.
    runtimeSubmission, runtimeProgressForwarded, runtimeExecutionCompleted, runtimeExecutionFailed,
    // 21-24: execution engine
    engineRequestStarted, engineProgress, engineItemTerminal, engineRequestTerminal,
    // 25-30: hand-over from the file manager
    finderHandoffReceived, finderAccessPreflightStarted, finderAccessPreflightCompleted,
    // Positions 28 to 30. No stage in this group is named as failed, so a completed stage does not
    // by itself mean success; the event's outcome and error code fields are there to say how it
    // ended.
    finderAuthorizationRequested, finderAuthorizationCompleted, finderRequestLinked,
    // 31-37: file access (grant resolution before each effect, and the hand-over)
    bookmarkResolutionStarted, bookmarkResolutionCompleted, bookmarkResolutionFailed, securityScopeStarted,
    // Positions 35 to 37. This group has no common prefix: its texts begin with "bookmark-",
    // "security-scope-" and "authorization-". Filtering for the whole layer therefore needs all
    // three. The word "authorization" also occurs in "finder-" and "extraction-" stages, so a
    // plain substring search would mix layers.
    securityScopeCompleted, securityScopeFailed, authorizationIdentityVerificationFailed,
    // 38-40: no-overwrite file-system effect
    fileSystemRenameAttempt, fileSystemRenameSucceeded, fileSystemRenameFailed,
    // 41-46: folder rename executor
    folderRenameStageStarted, folderRenameStageCompleted, folderRenameStageFailed,
    // Positions 44 to 46. A folder rename reports two phases with a full set of three stages each,
    // stage at 41 to 43 and commit at 44 to 46. "Stage" in those first three names is the phase,
    // not this enum.
    folderRenameCommitStarted, folderRenameCommitCompleted, folderRenameCommitFailed,
    // 47-54: attribute executor
    attributeItemStarted, attributeSnapshotCompleted, attributeWriteStarted, attributeWriteCompleted,
    // Positions 51 to 54. Only the write has started, completed and failed forms. Verification has
    // just a completed form, and an item has started and completed but no failed form, so an
    // item's failure shows in other stages or in the event's outcome. The event's attributeField
    // can name the field concerned.
    attributeWriteFailed, attributeFieldBlocked, attributeVerificationCompleted, attributeItemCompleted,
    // 55-60: execution engine's journal steps
    journalStarted, journalItemPrepared, journalSideEffectAuthorized, journalItemTerminal, journalTerminal,
    // Position 60, the last of the journal steps. The journal has no stage named as failed; this
    // one and the two terminal stages are the ones to look at for how a journal ended.
    journalRecoveryRequired,
    // 61-74: creation planner, effect and executor
    creationTargetAccessStarted, creationTargetAccessCompleted, creationTargetAccessFailed,
    // Positions 64 to 67. Snapshot and plan have completed and failed forms but no started form,
    // so their duration cannot be found by pairing two stages. Target access, at 61 to 63, has all
    // three.
    creationSnapshotCompleted, creationSnapshotFailed, creationPlanCompleted, creationPlanFailed,
    // Positions 68 to 71. The write has a started form only: there is no write-completed or
    // write-failed stage as there is for attributes. creationCommitted and the item stages below
    // are what can follow it.
    creationItemStarted, creationConflictDetected, creationWriteStarted, creationCommitted,
    // Positions 72 to 74. Five creation stages end in "-failed": target access, snapshot, plan,
    // identity verification and item. A filter on "creation-item-failed" alone would miss the
    // other four.
    creationItemCompleted, creationIdentityVerificationFailed, creationItemFailed,
    // 75-99: extraction
    extractionRequestStarted, extractionSourceSnapshotCompleted, extractionSourceSnapshotFailed,
    // Positions 78 to 81. Unlike the creation plan, the extraction plan has a started form; the
    // source snapshot at 76 and 77 does not.
    extractionPlanStarted, extractionPlanCompleted, extractionPlanFailed, extractionBridgeStarted,
    // Positions 82 to 84. Adapter validation exists only as a failure, so when this stage is
    // missing from a log, that does not show whether the validation ran.
    extractionBridgeCompleted, extractionBridgeFailed, extractionAdapterValidationFailed,
    // Positions 85 to 87. The writer failure, like adapter validation, has no started or completed
    // counterpart; authorization then begins a run of four complete sets of three.
    extractionWriterFailed, extractionAuthorizationStarted, extractionAuthorizationCompleted,
    // Positions 88 to 90. The four sets are authorization from 86, encoding from 89, persist from
    // 92 and reopen from 95.
    extractionAuthorizationFailed, extractionEncodingStarted, extractionEncodingCompleted,
    // Positions 91 to 94. Encoding and persist are separate, so a result that could not be encoded
    // can be told from one that could not be stored.
    extractionEncodingFailed, extractionPersistStarted, extractionPersistCompleted, extractionPersistFailed,
    // Positions 95 to 98.
    extractionReopenStarted, extractionReopenCompleted, extractionReopenFailed, extractionResultProjected,
    // Position 99 ends the 25 extraction stages that begin at 75. The name says only that the
    // request ended; success or failure belongs in the event's outcome.
    extractionRequestTerminal,
    // 100-111: application runtime: cancel, retry, undo, redo
    runtimeCancelStarted, runtimeCancelCompleted, runtimeCancelFailed, runtimeRetryStarted,
    // Positions 104 to 108. The four operations take three stages each, in the order started,
    // completed, failed: cancel from 100, retry from 103, undo from 106 and redo from 109.
    runtimeRetryCompleted, runtimeRetryFailed, runtimeUndoStarted, runtimeUndoCompleted, runtimeUndoFailed,
    // Positions 109 to 111; 111 is the highest, which gives 112 stages counted from 0. The
    // runtime's stages thus lie in two separate ranges, 13 to 20 and 100 to 111, so a test for
    // that layer must not assume one continuous range.
    runtimeRedoStarted, runtimeRedoCompleted, runtimeRedoFailed,
};

// One row for each enumerator, in declaration order. No enumerator has an explicit value, so row
// 100 is the stage whose underlying value is 100, runtimeCancelStarted. Each text must be unique,
// or decoding could not tell two stages apart, and changing one makes events already written with
// the old text unreadable. The views point at string literals, which live as long as the program.
// Spelling out std::string_view in each row gives all rows the same pair type, from which
// std::array deduces its element type and size.
inline constexpr std::array kRenameDiagnosticStageV1Raw{
    std::pair{RenameDiagnosticStageV1::workspacePreflight, std::string_view{"workspace-preflight"}},
    std::pair{RenameDiagnosticStageV1::workspacePreviewRequested, std::string_view{"workspace-preview-requested"}},
    std::pair{RenameDiagnosticStageV1::workspacePreviewProjected, std::string_view{"workspace-preview-projected"}},
    std::pair{RenameDiagnosticStageV1::workspaceExecutionRequested, std::string_view{"workspace-execution-requested"}},
    std::pair{RenameDiagnosticStageV1::workspaceProgressProjected, std::string_view{"workspace-progress-projected"}},
    std::pair{RenameDiagnosticStageV1::workspaceResultProjected, std::string_view{"workspace-result-projected"}},
    std::pair{RenameDiagnosticStageV1::appPreviewStarted, std::string_view{"app-preview-started"}},
    std::pair{RenameDiagnosticStageV1::appPreviewCompleted, std::string_view{"app-preview-completed"}},
    std::pair{RenameDiagnosticStageV1::appPreviewFailed, std::string_view{"app-preview-failed"}},
    std::pair{RenameDiagnosticStageV1::appExecutionStarted, std::string_view{"app-execution-started"}},
    std::pair{RenameDiagnosticStageV1::appProgressProjected, std::string_view{"app-progress-projected"}},
    std::pair{RenameDiagnosticStageV1::appExecutionCompleted, std::string_view{"app-execution-completed"}},
    std::pair{RenameDiagnosticStageV1::appExecutionFailed, std::string_view{"app-execution-failed"}},
    std::pair{RenameDiagnosticStageV1::runtimePreviewStarted, std::string_view{"runtime-preview-started"}},
    std::pair{RenameDiagnosticStageV1::runtimePreviewCompleted, std::string_view{"runtime-preview-completed"}},
    std::pair{RenameDiagnosticStageV1::runtimePreviewFailed, std::string_view{"runtime-preview-failed"}},
    std::pair{RenameDiagnosticStageV1::runtimeExecutionStarted, std::string_view{"runtime-execution-started"}},
    std::pair{RenameDiagnosticStageV1::runtimeSubmission, std::string_view{"runtime-submission"}},
    std::pair{RenameDiagnosticStageV1::runtimeProgressForwarded, std::string_view{"runtime-progress-forwarded"}},
    std::pair{RenameDiagnosticStageV1::runtimeExecutionCompleted, std::string_view{"runtime-execution-completed"}},
    std::pair{RenameDiagnosticStageV1::runtimeExecutionFailed, std::string_view{"runtime-execution-failed"}},
    std::pair{RenameDiagnosticStageV1::engineRequestStarted, std::string_view{"engine-request-started"}},
    std::pair{RenameDiagnosticStageV1::engineProgress, std::string_view{"engine-progress"}},
    std::pair{RenameDiagnosticStageV1::engineItemTerminal, std::string_view{"engine-item-terminal"}},
    std::pair{RenameDiagnosticStageV1::engineRequestTerminal, std::string_view{"engine-request-terminal"}},
    std::pair{RenameDiagnosticStageV1::finderHandoffReceived, std::string_view{"finder-handoff-received"}},
    std::pair{RenameDiagnosticStageV1::finderAccessPreflightStarted, std::string_view{"finder-access-preflight-started"}},
    std::pair{RenameDiagnosticStageV1::finderAccessPreflightCompleted, std::string_view{"finder-access-preflight-completed"}},
    std::pair{RenameDiagnosticStageV1::finderAuthorizationRequested, std::string_view{"finder-authorization-requested"}},
    std::pair{RenameDiagnosticStageV1::finderAuthorizationCompleted, std::string_view{"finder-authorization-completed"}},
    std::pair{RenameDiagnosticStageV1::finderRequestLinked, std::string_view{"finder-request-linked"}},
    std::pair{RenameDiagnosticStageV1::bookmarkResolutionStarted, std::string_view{"bookmark-resolution-started"}},
    std::pair{RenameDiagnosticStageV1::bookmarkResolutionCompleted, std::string_view{"bookmark-resolution-completed"}},
    std::pair{RenameDiagnosticStageV1::bookmarkResolutionFailed, std::string_view{"bookmark-resolution-failed"}},
    std::pair{RenameDiagnosticStageV1::securityScopeStarted, std::string_view{"security-scope-started"}},
    std::pair{RenameDiagnosticStageV1::securityScopeCompleted, std::string_view{"security-scope-completed"}},
    std::pair{RenameDiagnosticStageV1::securityScopeFailed, std::string_view{"security-scope-failed"}},
    std::pair{RenameDiagnosticStageV1::authorizationIdentityVerificationFailed, std::string_view{"authorization-identity-verification-failed"}},
    std::pair{RenameDiagnosticStageV1::fileSystemRenameAttempt, std::string_view{"filesystem-rename-attempt"}},
    std::pair{RenameDiagnosticStageV1::fileSystemRenameSucceeded, std::string_view{"filesystem-rename-succeeded"}},
    std::pair{RenameDiagnosticStageV1::fileSystemRenameFailed, std::string_view{"filesystem-rename-failed"}},
    std::pair{RenameDiagnosticStageV1::folderRenameStageStarted, std::string_view{"folder-rename-stage-started"}},
    std::pair{RenameDiagnosticStageV1::folderRenameStageCompleted, std::string_view{"folder-rename-stage-completed"}},
    std::pair{RenameDiagnosticStageV1::folderRenameStageFailed, std::string_view{"folder-rename-stage-failed"}},
    std::pair{RenameDiagnosticStageV1::folderRenameCommitStarted, std::string_view{"folder-rename-commit-started"}},
    std::pair{RenameDiagnosticStageV1::folderRenameCommitCompleted, std::string_view{"folder-rename-commit-completed"}},
    std::pair{RenameDiagnosticStageV1::folderRenameCommitFailed, std::string_view{"folder-rename-commit-failed"}},
    std::pair{RenameDiagnosticStageV1::attributeItemStarted, std::string_view{"attribute-item-started"}},
    std::pair{RenameDiagnosticStageV1::attributeSnapshotCompleted, std::string_view{"attribute-snapshot-completed"}},
    std::pair{RenameDiagnosticStageV1::attributeWriteStarted, std::string_view{"attribute-write-started"}},
    std::pair{RenameDiagnosticStageV1::attributeWriteCompleted, std::string_view{"attribute-write-completed"}},
    std::pair{RenameDiagnosticStageV1::attributeWriteFailed, std::string_view{"attribute-write-failed"}},
    std::pair{RenameDiagnosticStageV1::attributeFieldBlocked, std::string_view{"attribute-field-blocked"}},
    std::pair{RenameDiagnosticStageV1::attributeVerificationCompleted, std::string_view{"attribute-verification-completed"}},
    std::pair{RenameDiagnosticStageV1::attributeItemCompleted, std::string_view{"attribute-item-completed"}},
    std::pair{RenameDiagnosticStageV1::journalStarted, std::string_view{"journal-started"}},
    std::pair{RenameDiagnosticStageV1::journalItemPrepared, std::string_view{"journal-item-prepared"}},
    std::pair{RenameDiagnosticStageV1::journalSideEffectAuthorized, std::string_view{"journal-side-effect-authorized"}},
    std::pair{RenameDiagnosticStageV1::journalItemTerminal, std::string_view{"journal-item-terminal"}},
    std::pair{RenameDiagnosticStageV1::journalTerminal, std::string_view{"journal-terminal"}},
    std::pair{RenameDiagnosticStageV1::journalRecoveryRequired, std::string_view{"journal-recovery-required"}},
    std::pair{RenameDiagnosticStageV1::creationTargetAccessStarted, std::string_view{"creation-target-access-started"}},
    std::pair{RenameDiagnosticStageV1::creationTargetAccessCompleted, std::string_view{"creation-target-access-completed"}},
    std::pair{RenameDiagnosticStageV1::creationTargetAccessFailed, std::string_view{"creation-target-access-failed"}},
    std::pair{RenameDiagnosticStageV1::creationSnapshotCompleted, std::string_view{"creation-snapshot-completed"}},
    std::pair{RenameDiagnosticStageV1::creationSnapshotFailed, std::string_view{"creation-snapshot-failed"}},
    std::pair{RenameDiagnosticStageV1::creationPlanCompleted, std::string_view{"creation-plan-completed"}},
    std::pair{RenameDiagnosticStageV1::creationPlanFailed, std::string_view{"creation-plan-failed"}},
    std::pair{RenameDiagnosticStageV1::creationItemStarted, std::string_view{"creation-item-started"}},
    std::pair{RenameDiagnosticStageV1::creationConflictDetected, std::string_view{"creation-conflict-detected"}},
    std::pair{RenameDiagnosticStageV1::creationWriteStarted, std::string_view{"creation-write-started"}},
    std::pair{RenameDiagnosticStageV1::creationCommitted, std::string_view{"creation-committed"}},
    std::pair{RenameDiagnosticStageV1::creationItemCompleted, std::string_view{"creation-item-completed"}},
    std::pair{RenameDiagnosticStageV1::creationIdentityVerificationFailed, std::string_view{"creation-identity-verification-failed"}},
    std::pair{RenameDiagnosticStageV1::creationItemFailed, std::string_view{"creation-item-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionRequestStarted, std::string_view{"extraction-request-started"}},
    std::pair{RenameDiagnosticStageV1::extractionSourceSnapshotCompleted, std::string_view{"extraction-source-snapshot-completed"}},
    std::pair{RenameDiagnosticStageV1::extractionSourceSnapshotFailed, std::string_view{"extraction-source-snapshot-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionPlanStarted, std::string_view{"extraction-plan-started"}},
    std::pair{RenameDiagnosticStageV1::extractionPlanCompleted, std::string_view{"extraction-plan-completed"}},
    std::pair{RenameDiagnosticStageV1::extractionPlanFailed, std::string_view{"extraction-plan-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionBridgeStarted, std::string_view{"extraction-bridge-started"}},
    std::pair{RenameDiagnosticStageV1::extractionBridgeCompleted, std::string_view{"extraction-bridge-completed"}},
    std::pair{RenameDiagnosticStageV1::extractionBridgeFailed, std::string_view{"extraction-bridge-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionAdapterValidationFailed, std::string_view{"extraction-adapter-validation-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionWriterFailed, std::string_view{"extraction-writer-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionAuthorizationStarted, std::string_view{"extraction-authorization-started"}},
    std::pair{RenameDiagnosticStageV1::extractionAuthorizationCompleted, std::string_view{"extraction-authorization-completed"}},
    std::pair{RenameDiagnosticStageV1::extractionAuthorizationFailed, std::string_view{"extraction-authorization-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionEncodingStarted, std::string_view{"extraction-encoding-started"}},
    std::pair{RenameDiagnosticStageV1::extractionEncodingCompleted, std::string_view{"extraction-encoding-completed"}},
    std::pair{RenameDiagnosticStageV1::extractionEncodingFailed, std::string_view{"extraction-encoding-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionPersistStarted, std::string_view{"extraction-persist-started"}},
    std::pair{RenameDiagnosticStageV1::extractionPersistCompleted, std::string_view{"extraction-persist-completed"}},
    std::pair{RenameDiagnosticStageV1::extractionPersistFailed, std::string_view{"extraction-persist-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionReopenStarted, std::string_view{"extraction-reopen-started"}},
    std::pair{RenameDiagnosticStageV1::extractionReopenCompleted, std::string_view{"extraction-reopen-completed"}},
    std::pair{RenameDiagnosticStageV1::extractionReopenFailed, std::string_view{"extraction-reopen-failed"}},
    std::pair{RenameDiagnosticStageV1::extractionResultProjected, std::string_view{"extraction-result-projected"}},
    std::pair{RenameDiagnosticStageV1::extractionRequestTerminal, std::string_view{"extraction-request-terminal"}},
    std::pair{RenameDiagnosticStageV1::runtimeCancelStarted, std::string_view{"runtime-cancel-started"}},
    std::pair{RenameDiagnosticStageV1::runtimeCancelCompleted, std::string_view{"runtime-cancel-completed"}},
    std::pair{RenameDiagnosticStageV1::runtimeCancelFailed, std::string_view{"runtime-cancel-failed"}},
    std::pair{RenameDiagnosticStageV1::runtimeRetryStarted, std::string_view{"runtime-retry-started"}},
    std::pair{RenameDiagnosticStageV1::runtimeRetryCompleted, std::string_view{"runtime-retry-completed"}},
    std::pair{RenameDiagnosticStageV1::runtimeRetryFailed, std::string_view{"runtime-retry-failed"}},
    std::pair{RenameDiagnosticStageV1::runtimeUndoStarted, std::string_view{"runtime-undo-started"}},
    std::pair{RenameDiagnosticStageV1::runtimeUndoCompleted, std::string_view{"runtime-undo-completed"}},
    std::pair{RenameDiagnosticStageV1::runtimeUndoFailed, std::string_view{"runtime-undo-failed"}},
    std::pair{RenameDiagnosticStageV1::runtimeRedoStarted, std::string_view{"runtime-redo-started"}},
    std::pair{RenameDiagnosticStageV1::runtimeRedoCompleted, std::string_view{"runtime-redo-completed"}},
    std::pair{RenameDiagnosticStageV1::runtimeRedoFailed, std::string_view{"runtime-redo-failed"}},
};
// Must be visible before anything uses the raw values of this enum, which is why it sits in the
// same header as the enum.
template <>
struct RawValueTable<RenameDiagnosticStageV1> {
    // A reference, so the table is not copied; it can be constexpr because the table has static
    // storage duration.
    static constexpr const auto& entries = kRenameDiagnosticStageV1Raw;
};

// Checks the number of rows at compile time, so a dropped or surplus row stops the build. It does
// not compare the rows with the enum: a new enumerator without a row still passes, as does a text
// paired with the wrong stage.
static_assert(kRenameDiagnosticStageV1Raw.size() == 112);

} // namespace BatchRenameCore
