/*
 * Checks the rules behind the result dialogs: summary text, button looks and sizes, when the
 * reason line and folder button apply, and the names and texts of each dialog kind. The rules are
 * called directly with plain values, so no widget or Qt application is involved. Three tables hold
 * one case per row with its expected result, and the remaining tests call the smaller rules one by
 * one. Expected colours and texts are written out literally, so a change to a rule has to be made
 * here as well.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceResultDialogRules.h"

#include <gtest/gtest.h>

#include <string>

namespace LQBatchRename {
namespace {

// Counts are 64-bit and signed, which is why the table can include negative ones.
struct SummaryCase {
    const char* name;
    std::int64_t success;
    std::int64_t failure;
    std::int64_t notStarted;
    const char* expected;
};

class PartialSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(PartialSummary, ListsSuccessesThenOnlyTheCountsAboveZero) {
    const auto& c = GetParam();
    EXPECT_EQ(workspaceExtractionPartialSummaryText(c.success, c.failure, c.notStarted), c.expected);
}

// The success part is kept even at 0, while the other two appear only above 0. With 5, 0 and 3 the
// failure part is skipped and the text joins successes and unstarted items directly; -1 and -4 are
// left out just like zeros.
INSTANTIATE_TEST_SUITE_P(Table, PartialSummary,
                         ::testing::Values(SummaryCase{"OnlySuccesses", 5, 0, 0, "成功5个"},
                                           SummaryCase{"WithFailures", 5, 2, 0, "成功5个，失败2个"},
                                           SummaryCase{"WithUnstarted", 5, 0, 3, "成功5个，未执行3个"},
                                           SummaryCase{"All", 5, 2, 3, "成功5个，失败2个，未执行3个"},
                                           SummaryCase{"NoSuccessesStillNamed", 0, 2, 3, "成功0个，失败2个，未执行3个"},
                                           SummaryCase{"NegativeCountsLeftOut", 7, -1, -4, "成功7个"},
                                           SummaryCase{"LargeCounts", 12345, 0, 1, "成功12345个，未执行1个"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LookCase {
    const char* name;
    WorkspaceResultButtonStyle style;
    bool hovered;
    bool pressed;
    bool enabled;
    // Filled by position: fill, border, label colour, label opacity, scale. An empty border string
    // is expected for the success and primary styles.
    WorkspaceResultButtonLook expected;
};

class ButtonLook : public ::testing::TestWithParam<LookCase> {};

TEST_P(ButtonLook, FillBorderLabelAndScaleFollowTheState) {
    const auto& c = GetParam();
    EXPECT_EQ(workspaceResultButtonLook(c.style, c.hovered, c.pressed, c.enabled), c.expected);
}

using Style = WorkspaceResultButtonStyle;
// The fill is chosen in the order disabled, pressed, hovered, normal. The scale follows the press
// alone, so a disabled primary button that is pressed has the disabled fill and still the scale
// 0.98. The secondary style does not react to hover; pressing turns its fill from #FFFFFF to
// #EDEDEF and keeps the border.
INSTANTIATE_TEST_SUITE_P(
    Table, ButtonLook,
    ::testing::Values(
        LookCase{"SuccessNormal", Style::success, false, false, true, {"#6178FF", "", "#FFFFFF", 1.0, 1.0}},
        LookCase{"SuccessHovered", Style::success, true, false, true, {"#536CEB", "", "#FFFFFF", 1.0, 1.0}},
        LookCase{"SuccessPressed", Style::success, false, true, true, {"#4F63D6", "", "#FFFFFF", 1.0, 0.98}},
        LookCase{"SuccessPressedWinsOverHover", Style::success, true, true, true, {"#4F63D6", "", "#FFFFFF", 1.0, 0.98}},
        LookCase{"PrimaryNormal", Style::primary, false, false, true, {"#6178FF", "", "#FFFFFF", 1.0, 1.0}},
        LookCase{"PrimaryHovered", Style::primary, true, false, true, {"#536CEB", "", "#FFFFFF", 1.0, 1.0}},
        LookCase{"PrimaryDisabledWinsOverHoverAndPress", Style::primary, true, true, false,
                 {"#BFC8F2", "", "#FFFFFF", 0.8, 0.98}},
        LookCase{"PrimaryDisabled", Style::primary, false, false, false, {"#BFC8F2", "", "#FFFFFF", 0.8, 1.0}},
        LookCase{"SecondaryNormal", Style::secondary, false, false, true, {"#FFFFFF", "#BFC0C4", "#66676B", 1.0, 1.0}},
        LookCase{"SecondaryHoverStaysWhite", Style::secondary, true, false, true,
                 {"#FFFFFF", "#BFC0C4", "#66676B", 1.0, 1.0}},
        LookCase{"SecondaryPressed", Style::secondary, true, true, true, {"#EDEDEF", "#BFC0C4", "#66676B", 1.0, 0.98}}),
    [](const auto& info) { return std::string(info.param.name); });

// The named styles store the hover state, and the primary one also the enabled state, while the
// press is passed to look(). The results must match the rows of the table above.
TEST(ResultDialogRules, NamedStylesDrawTheLooksOfTheirStates) {
    EXPECT_EQ(WorkspaceExtractionSuccessButtonStyle{true}.look(false).fillHex, "#536CEB");
    EXPECT_EQ(WorkspaceCreationSuccessButtonStyle{false}.look(true).fillHex, "#4F63D6");
    // Hovered but not enabled. Pressing it as well must still give the disabled fill.
    const WorkspaceExtractionPrimaryButtonStyle disabled{true, false};
    EXPECT_EQ(disabled.look(true).fillHex, "#BFC8F2");
    EXPECT_EQ(disabled.look(false).labelOpacity, 0.8);
    // The outer parentheses are needed because the macro would otherwise split at the comma
    // between the braces.
    EXPECT_EQ((WorkspaceExtractionPrimaryButtonStyle{true, true}.look(false).fillHex), "#536CEB");
    EXPECT_EQ(WorkspaceExtractionSecondaryButtonStyle{}.look(true).fillHex, "#EDEDEF");
    EXPECT_EQ(WorkspaceExtractionSecondaryButtonStyle{}.look(false).borderHex, "#BFC0C4");
}

// The width depends on the style, whereas the height is one constant for all of them.
TEST(ResultDialogRules, ButtonFramesPerStyle) {
    EXPECT_EQ(workspaceResultButtonWidth(Style::success), 130);
    EXPECT_EQ(workspaceResultButtonWidth(Style::primary), 164);
    EXPECT_EQ(workspaceResultButtonWidth(Style::secondary), 116);
    EXPECT_EQ(kWorkspaceResultButtonHeight, 32);
}

TEST(ResultDialogRules, ReasonLineShowsAnyNonEmptyTextUnchanged) {
    // A missing reason and an empty one both hide the line, though they are different values of
    // the optional.
    EXPECT_FALSE(workspaceResultShowsReason(std::nullopt));
    EXPECT_FALSE(workspaceResultShowsReason(std::string()));
    // Three spaces count as text: the rule tests for emptiness and does not trim.
    EXPECT_TRUE(workspaceResultShowsReason(std::string("   ")));
    EXPECT_TRUE(workspaceResultShowsReason(std::string("磁盘已满")));
}

TEST(ResultDialogRules, FolderButtonNeedsOnlyAKnownFolder) {
    EXPECT_FALSE(workspaceExtractionCanOpenExportFolder(std::nullopt));
    // A folder that no longer exists still enables the button: what a click does is the caller's.
    EXPECT_TRUE(workspaceExtractionCanOpenExportFolder(std::string("/nonexistent/folder/")));
    // The hint is picked by the flag alone; no path is passed, so the caller decides whether the
    // folder counts as available.
    EXPECT_EQ(workspaceExtractionPartialOpenFolderHint(true), "打开导出文件夹");
    EXPECT_EQ(workspaceExtractionPartialOpenFolderHint(false), "导出文件夹不可用，请关闭提示");
}

TEST(ResultDialogRules, CloseCircleDarkensUnderThePointer) {
    EXPECT_EQ(workspaceCreationCloseButtonFillHex(false), "#FF615C");
    EXPECT_EQ(workspaceCreationCloseButtonFillHex(true), "#F1534F");
}

// One dialog kind with everything its face must contain. Values are given by position, and width
// and height are neighbouring integers, so swapping them would compile and show up only as a
// failed comparison.
struct FaceCase {
    const char* name;
    WorkspaceResultDialogKind kind;
    const char* title;
    const char* illustration;
    int width;
    int height;
    // The identifier of the close button, not a visible text; the text is in closeHint.
    const char* close;
    const char* closeHint;
    int spacing;
    const char* label;
    const char* hint;
    const char* identifier;
};

class DialogFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(DialogFace, NamesPicturesIdentifiersAndTexts) {
    const auto& c = GetParam();
    // All ten values of the face are compared with EXPECT_EQ, so one run reports each value that
    // differs.
    const auto face = workspaceResultDialogFace(c.kind);
    EXPECT_EQ(face.titleAsset, c.title);
    EXPECT_EQ(face.illustrationAsset, c.illustration);
    EXPECT_EQ(face.illustrationWidth, c.width);
    EXPECT_EQ(face.illustrationHeight, c.height);
    EXPECT_EQ(face.closeIdentifier, c.close);
    EXPECT_EQ(face.closeHint, c.closeHint);
    EXPECT_EQ(face.actionSpacing, c.spacing);
    EXPECT_EQ(face.accessibilityLabel, c.label);
    EXPECT_EQ(face.accessibilityHint, c.hint);
    EXPECT_EQ(face.accessibilityIdentifier, c.identifier);
}

using Kind = WorkspaceResultDialogKind;
// A kind's two identifiers share a prefix: creation-success gives creation-success-close and
// creation-success-dialog. The close hint is the same for both creation kinds and for the three
// extraction kinds. The partial result is the one with an action spacing of 12 instead of 8.
INSTANTIATE_TEST_SUITE_P(
    Table, DialogFace,
    ::testing::Values(
        FaceCase{"CreationSuccess", Kind::creationSuccess, "CreationSuccessTitle", "CreationSuccessIllustration", 201,
                 130, "creation-success-close", "关闭新建结果", 8, "新建成功", "文件夹已创建完成",
                 "creation-success-dialog"},
        FaceCase{"CreationFailure", Kind::creationFailure, "CreationFailureTitle", "CreationFailureIllustration", 226,
                 130, "creation-failure-close", "关闭新建结果", 8, "新建失败",
                 "批量新建文件夹没有完成，可取消或联系客服", "creation-failure-dialog"},
        FaceCase{"ExtractionSuccess", Kind::extractionSuccess, "ExtractionSuccessTitle",
                 "ExtractionSuccessIllustration", 186, 130, "extraction-success-close", "关闭提取结果", 8, "提取成功",
                 "导出文件已准备完成", "extraction-success-dialog"},
        FaceCase{"ExtractionFailure", Kind::extractionFailure, "ExtractionFailureTitle",
                 "ExtractionFailureIllustration", 188, 128, "extraction-failure-close", "关闭提取结果", 8, "提取失败",
                 "提取没有完成，可取消或联系客服", "extraction-failure-dialog"},
        FaceCase{"ExtractionPartial", Kind::extractionPartial, "ExtractionPartialTitle",
                 "ExtractionPartialIllustration", 152, 120, "extraction-partial-close", "关闭提取结果", 12, "处理完成",
                 "部分项目已完成提取", "extraction-partial-dialog"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
