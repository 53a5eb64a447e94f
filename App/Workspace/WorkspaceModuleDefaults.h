#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceFeatureSession.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "App/Workspace/WorkspaceOperationStatus.h"
#include "App/Workspace/WorkspaceProgressPresentation.h"
#include "App/Workspace/WorkspaceResultPresentations.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "App/Workspace/WorkspaceSourceMutationAuthorization.h"
#include "Packages/Support/UUID.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The state the application's long-lived objects start from, before anything has happened and
// before the remembered parameters and the settings are applied. Nothing here is read from disk
// or from the user.

namespace LQBatchRename {

namespace WorkspaceModuleDefaults {

// The name pattern batch creation offers first; "{序号}" is the sequence-number placeholder.
inline constexpr std::string_view creationPattern = WorkspaceFeatureSession::defaultCreationPattern;
// The text of the notice shown when a typed name holds a character no file name can hold: the
// rule draft's own notice. The notice starts hidden.
inline constexpr std::string_view filenameValidationNoticeMessage = WorkspaceRuleDraft::illegalFilenameCharactersNotice;
inline constexpr bool filenameValidationNoticeVisible = false;

// The marker text other components carry for the one visual-evidence state.
inline constexpr std::string_view visualEvidence = rawValue(WorkspaceVisualEvidenceState::pendingHumanReview);

// The settings sheet's colours, as written and as plain values (the views convert them).
namespace SettingsSheetColours {
inline constexpr std::string_view inkHex = "#2F3036";
inline constexpr std::string_view mutedInkHex = "#5E5F66";
inline constexpr std::string_view accentHex = "#637CFF";
inline constexpr std::string_view uncheckedBorderHex = "#A9ABB0";
inline constexpr WorkspaceRGBA ink{0x2F, 0x30, 0x36, 0xFF};
inline constexpr WorkspaceRGBA mutedInk{0x5E, 0x5F, 0x66, 0xFF};
inline constexpr WorkspaceRGBA accent{0x63, 0x7C, 0xFF, 0xFF};
inline constexpr WorkspaceRGBA uncheckedBorder{0xA9, 0xAB, 0xB0, 0xFF};
} // namespace SettingsSheetColours

} // namespace WorkspaceModuleDefaults

// The workbench's own starting state, for the main view model to start from: the open feature's
// live state is a new feature session (default drafts and status, the creation settings, in-place
// processing, no plan), the filename notice is hidden, and every map and optional is empty.
struct WorkspaceWorkbenchStartingState {
    using RowsByID = std::map<std::string, WorkspaceFileRow>;

    WorkspaceFeatureSession live;
    std::string filenameValidationNoticeMessage{WorkspaceModuleDefaults::filenameValidationNoticeMessage};
    bool filenameValidationNoticeVisible = WorkspaceModuleDefaults::filenameValidationNoticeVisible;

    std::map<WorkspaceFeature, WorkspaceFeatureSession> featureSessions{};
    std::map<WorkspaceFeature, double> listOffsetsByFeature{};
    std::map<std::string, std::string> manualPreviewNames{};            // row id -> full new name
    std::map<std::string, std::string> pendingManualPreviewBaseNames{}; // row id -> typed base name
    std::map<BatchRenameCore::UUID, RowsByID> renameUndoSourceRowsByRequestID{};
    std::map<BatchRenameCore::UUID, bool> renameUndoRequiresFilesystemByRequestID{};
    std::map<BatchRenameCore::UUID, RowsByID> attributeUndoSourceRowsByRequestID{};
    std::map<WorkspaceFeature, std::vector<BatchRenameCore::UUID>> attributeRecoveryRequestHistoryByFeature{};

    std::optional<WorkspaceProgressPresentation> importProgress{};
    std::optional<WorkspaceProgressPresentation> extractionProgress{};
    std::optional<WorkspaceCreationResultPresentation> creationResultPresentation{};
    std::optional<WorkspaceExtractionResultPresentation> extractionResultPresentation{};
    std::optional<WorkspaceSourceMutationAuthorizationRequest> sourceMutationAuthorizationRequest{};
    std::optional<BatchRenameCore::UUID> recoveryRequestID{};
    std::optional<BatchRenameCore::UUID> pendingFinderHandoffRequestID{};

    // The live drafts' times are `now`.
    explicit WorkspaceWorkbenchStartingState(WorkspaceFeatureSession::TimePoint now) : live(now) {}
};

} // namespace LQBatchRename
