/*
 * Pins what the workspace holds before the user does anything: the starting state of a new
 * workbench, the fixed texts and colours, a router without handlers, the case names and the
 * default attribute draft. State built from an injected time is compared with a session built from
 * the same time, while the default draft reads the real clock and is checked against a range.
 */
#include "App/Workspace/WorkspaceModuleDefaults.h"

#include "App/Workspace/WorkspaceActionRouter.h"
#include "App/Workspace/WorkspaceDrafts.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Time = std::chrono::system_clock::time_point;

TEST(WorkspaceModuleDefaults, ANewWorkbenchOffersThePatternAndHasNoSessionsPlanProgressOrNotice) {
    // One fixed moment goes to both sides of the comparisons below; sessions hold times, so
    // reading the clock twice could make equal defaults differ.
    const Time now{std::chrono::seconds(1'700'000'000)};
    const WorkspaceWorkbenchStartingState state(now);
    EXPECT_EQ(state.live.creationPattern, "{序号}新建文件");
    EXPECT_EQ(WorkspaceModuleDefaults::creationPattern, "{序号}新建文件");
    EXPECT_EQ(state.filenameValidationNoticeMessage, "文件名不能包含下列任意字符：\n\\/|\"*:?<>");
    EXPECT_FALSE(state.filenameValidationNoticeVisible);
    EXPECT_EQ(state.live, WorkspaceFeatureSession(now)); // drafts, status, creation and processing settings
    EXPECT_EQ(state.live.attributeDraft, WorkspaceAttributeDraft(now));
    EXPECT_TRUE(state.featureSessions.empty());
    EXPECT_TRUE(state.listOffsetsByFeature.empty() && state.manualPreviewNames.empty() &&
                state.pendingManualPreviewBaseNames.empty());
    EXPECT_TRUE(state.renameUndoSourceRowsByRequestID.empty() && state.renameUndoRequiresFilesystemByRequestID.empty() &&
                state.attributeUndoSourceRowsByRequestID.empty() &&
                state.attributeRecoveryRequestHistoryByFeature.empty());
    EXPECT_FALSE(state.live.activePlan.has_value());
    // Joining the values with "or" makes the check fail as soon as one of them is set, though the
    // failure does not tell which.
    EXPECT_FALSE(state.importProgress || state.extractionProgress);
    EXPECT_FALSE(state.creationResultPresentation || state.extractionResultPresentation);
    EXPECT_FALSE(state.sourceMutationAuthorizationRequest || state.recoveryRequestID ||
                 state.pendingFinderHandoffRequestID);
}

TEST(WorkspaceModuleDefaults, FixedTextsAndColours) {
    namespace C = WorkspaceModuleDefaults::SettingsSheetColours;
    EXPECT_EQ(WorkspaceModuleDefaults::visualEvidence, "pending-human-review");
    EXPECT_EQ(C::inkHex, "#2F3036");
    EXPECT_EQ(C::mutedInkHex, "#5E5F66");
    EXPECT_EQ(C::accentHex, "#637CFF");
    EXPECT_EQ(C::uncheckedBorderHex, "#A9ABB0");
    // Each colour exists both as text and as a ready value; these checks keep the two in step when
    // one is edited.
    EXPECT_EQ(rgbaFromHex(C::inkHex), C::ink);
    EXPECT_EQ(rgbaFromHex(C::mutedInkHex), C::mutedInk);
    EXPECT_EQ(rgbaFromHex(C::accentHex), C::accent);
    EXPECT_EQ(rgbaFromHex(C::uncheckedBorderHex), C::uncheckedBorder);
    // Worked by hand: 0x63 is 99, 0x7C is 124 and 0xFF is 255, with full alpha.
    EXPECT_EQ(C::accent, (WorkspaceRGBA{99, 124, 255, 255}));
}

TEST(WorkspaceActionRouterDefaults, ARouterBuiltWithoutArgumentsDoesNothingAndAnswersNothing) {
    const WorkspaceActionRouter router;
    // None of these calls may fail for lack of a handler, and the queries below must answer with
    // an empty optional.
    router.requestPreview(WorkspacePreviewIntent{});
    router.cancel(BatchRenameCore::UUID{});
    router.retryFailed(BatchRenameCore::UUID{});
    router.undo(BatchRenameCore::UUID{});
    router.redo(BatchRenameCore::UUID{});
    router.exportExtraction();
    EXPECT_EQ(router.authorizeDirectory("/tmp"), std::nullopt);
    EXPECT_EQ(router.authorizeProcessingDestination("/tmp"), std::nullopt);
    EXPECT_EQ(router.resolveProcessingDestination("grant"), std::nullopt);
}

TEST(WorkspaceFeatureCaseName, IsTheCaseIdentifier) {
    const std::vector<std::string_view> expected{"fileRename",     "folderRename",     "fileAttributes", "folderAttributes",
                                                 "fileExtraction", "folderExtraction", "createFolders",  "createFiles"};
    std::vector<std::string_view> names;
    // Vectors compare by position, so this pins the order of the cases as well as their names.
    for (WorkspaceFeature feature : WorkspaceFeatureCases::allCases) names.push_back(caseName(feature));
    EXPECT_EQ(names, expected);
}

TEST(WorkspaceAttributeDraftDefault, BothTimesAreTheMomentOfCreation) {
    const Time before = std::chrono::system_clock::now();
    const WorkspaceAttributeDraft draft;
    EXPECT_FALSE(draft.changeCreationTime || draft.changeModificationTime);
    // To the second the time picker shows.
    EXPECT_GE(draft.creationTime, std::chrono::floor<std::chrono::seconds>(before));
    EXPECT_LE(draft.creationTime, std::chrono::system_clock::now());
    EXPECT_EQ(draft.creationTime, draft.modificationTime);
}

} // namespace
} // namespace LQBatchRename
