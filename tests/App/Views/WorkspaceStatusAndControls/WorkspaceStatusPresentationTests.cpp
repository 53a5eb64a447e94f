/*
 * Checks the arithmetic and texts behind the success toast and the progress card without creating
 * a widget. Toast widths depend on a measuring function that is passed in, so a fixed width per
 * character replaces real fonts and the expected numbers can be worked out by hand. One table
 * takes toasts through the compact or adaptive width and then the limit set by the area; the other
 * takes progress presentations through the card's size, indicator and texts. Separate tests cover
 * spacing, accessible text and the scale during a fade.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceStatusPresentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Metrics = WorkspaceRenameSuccessToastMetrics;
using Line = WorkspaceSuccessToast::Line;

// A stand-in measurement: every character (code point) is 18.25 wide, so widths are known here.
double measure(std::string_view text) {
    double count = 0;
    for (const unsigned char byte : text) {
        // In UTF-8 the bytes after the first in a character have the form 10xxxxxx; skipping them
        // counts characters and not bytes. "好" takes three bytes (E5 A5 BD), of which only E5 is
        // counted.
        if ((byte & 0xC0) != 0x80) ++count;
    }
    return count * 18.25;
}

WorkspaceSuccessToast toastOf(std::vector<Line> lines) { return WorkspaceSuccessToast(std::move(lines)); }

struct ToastCase {
    // Becomes part of the generated test's name, so it must be unique in its table and use only
    // letters and digits.
    const char* name;
    std::vector<Line> lines;
    double availableWidth;
    // Empty when the toast has no compact width and is sized from its text.
    std::optional<double> compact;
    // The final width, after the limit set by the area.
    double badge;
};

class SuccessToastWidth : public ::testing::TestWithParam<ToastCase> {};

TEST_P(SuccessToastWidth, CompactOrAdaptiveThenLimitedByTheArea) {
    const ToastCase& c = GetParam();
    const WorkspaceSuccessToast toast = toastOf(c.lines);
    // The compact width takes no account of the area: a toast in an area of 100 still reports 142,
    // and only its badge shrinks.
    EXPECT_EQ(Metrics::compactFrameWidth(toast), c.compact);
    // The badge may use the area less 32, but never falls below 1: 174 gives 142, 100 gives 68,
    // and both 32 and 10 give 1.
    EXPECT_DOUBLE_EQ(Metrics::badgeWidth(toast, c.availableWidth, measure), c.badge);
}

const std::string kLong(30, 'x'); // 30 × 18.25 = 547.5: past 444
// "🎉" (1) + 4 + "复制完成了十二个文件和目录" (13): 18.25 + 4 + 237.25 + 36 = 295.5, up to 296.
const Line kMiddle{"🎉", "复制完成了十二个文件和目录"};

// Symbol and message widths are each rounded up before they are added, so kMiddle comes to 19 + 4
// + 238 + 36 = 297. Text widths are held between 160 and 480: "好" needs only 19 + 36 = 55 and gets
// 160, while kLong would need 548 + 36 = 584 and gets 480.
INSTANTIATE_TEST_SUITE_P(
    Table, SuccessToastWidth,
    ::testing::Values(
        ToastCase{"RenameIsCompact142", {{"🎉", "文件命名成功"}}, 800, 142.0, 142},
        ToastCase{"CompactAtTheEdgeOfTheArea", {{"🎉", "文件命名成功"}}, 174, 142.0, 142},
        ToastCase{"NarrowAreaShrinksTheBadge", {{"🎉", "文件命名成功"}}, 100, 142.0, 68},
        ToastCase{"FolderRenameIsCompact160", {{"🎉", "文件夹命名成功"}}, 800, 160.0, 160},
        ToastCase{"AttributeIsCompact142", {{"", "修改成功"}}, 800, 142.0, 142},
        ToastCase{"SymbolPlaysNoPart", {{"🚫", "修改成功"}}, 800, 142.0, 142},
        ToastCase{"OtherMessageIsAdaptive", {kMiddle}, 800, std::nullopt, 297},
        ToastCase{"TwoLinesAreNeverCompact", {{"🎉", "文件命名成功"}, kMiddle}, 800, std::nullopt, 297},
        ToastCase{"ShortMessageGetsTheMinimum", {{"", "好"}}, 800, std::nullopt, 160},
        ToastCase{"LongMessageCapsAt480", {{"", kLong}}, 800, std::nullopt, 480},
        ToastCase{"NoLinesUsesTheMinimum", {}, 800, std::nullopt, 160},
        ToastCase{"AreaOf32GivesOnePoint", {{"🎉", "文件命名成功"}}, 32, 142.0, 1},
        ToastCase{"AreaBelow32GivesOnePoint", {kMiddle}, 10, std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SuccessToastWidth, EmptySymbolAddsNoSpacing) {
    // 10 characters: 182.5, up to 183, + 36 = 219; with a symbol 18.25, up to 19, + 4 more: 242.
    EXPECT_DOUBLE_EQ(Metrics::adaptiveWidth(toastOf({{"", "0123456789"}}), measure), 219);
    EXPECT_DOUBLE_EQ(Metrics::adaptiveWidth(toastOf({{"!", "0123456789"}}), measure), 242);
}

TEST(SuccessToastAccessibility, LinesAreSymbolSpaceMessageJoinedByLineFeeds) {
    // The space stands before the message even when the symbol is empty, hence the blank after the
    // line feed.
    EXPECT_EQ(Metrics::accessibilityLabel(toastOf({{"🎉", "文件命名成功"}, {"", "修改成功"}})),
              "🎉 文件命名成功\n 修改成功");
    EXPECT_EQ(Metrics::accessibilityLabel(toastOf({})), "");
}

struct ProgressCase {
    const char* name;
    WorkspaceProgressPresentation presentation;
    double width;
    double height;
    bool notice;
    // When this is false the card shows the spinner, and the percentage text is empty.
    bool ring;
    std::string percent;
    std::string caption;
    std::string value;
};

class ProgressOverlayLayout : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressOverlayLayout, CardIndicatorAndTexts) {
    const ProgressCase& c = GetParam();
    const auto layout = WorkspaceProgressOverlayLayout::make(c.presentation);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.height);
    EXPECT_EQ(layout.showsNotice, c.notice);
    EXPECT_EQ(layout.showsRing, c.ring);
    EXPECT_EQ(layout.percentText, c.percent);
    EXPECT_EQ(layout.caption, c.caption);
    // Read from the presentation itself, so the table needs no column for it.
    EXPECT_EQ(layout.accessibilityLabel, std::string(c.presentation.label()));
    EXPECT_EQ(layout.accessibilityValue, c.value);
}

constexpr auto kProcessing = WorkspaceProgressStage::processing;
constexpr auto kImporting = WorkspaceProgressStage::importing;
// This exact text is treated specially: it brings up the notice on a 184 × 120 card and leaves the
// stage as the caption. The other details in the table replace the caption on a 184 × 88 card.
const std::string kPleaseWait = "文件数量过多，请稍等一会";

INSTANTIATE_TEST_SUITE_P(
    Table, ProgressOverlayLayout,
    ::testing::Values(
        ProgressCase{"Half", {kProcessing, 0.5, false, std::nullopt}, 88, 88, false, true, "50%", "处理中...", "50%"},
        ProgressCase{"HalfRoundsAwayFromZero", {kProcessing, 0.125, false, std::nullopt}, 88, 88, false, true, "13%",
                     "处理中...", "13%"},
        ProgressCase{"Empty", {kProcessing, 0, false, std::nullopt}, 88, 88, false, true, "0%", "处理中...", "0%"},
        ProgressCase{"Full", {kImporting, 1, false, std::nullopt}, 88, 88, false, true, "100%", "导入中...", "100%"},
        ProgressCase{"SpinnerReadsScanning", {kImporting, 0, true, std::nullopt}, 88, 88, false, false, "", "导入中...",
                     "正在扫描"},
        ProgressCase{"PleaseWaitShowsTheNoticeAndTheStage", {kImporting, 0, true, kPleaseWait}, 184, 120, true, false,
                     "", "导入中...", kPleaseWait},
        ProgressCase{"OtherDetailReplacesTheStage", {kImporting, 0, true, "已发现 12 个"}, 184, 88, false, false, "",
                     "已发现 12 个", "已发现 12 个"},
        ProgressCase{"DetailWithRingReadsThePercentage", {kProcessing, 0.42, false, "已发现 12 个"}, 184, 88, false,
                     true, "42%", "已发现 12 个", "42%"},
        ProgressCase{"EmptyDetailStillWidens", {kProcessing, 0, true, ""}, 184, 88, false, false, "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressOverlayAppearance, ScaleGrowsFrom096WithTheFade) {
    EXPECT_DOUBLE_EQ(WorkspaceProgressOverlayLayout::appearanceScale(0), 0.96);
    // Halfway through the fade: 0.96 + 0.04 × 0.5 = 0.98.
    EXPECT_DOUBLE_EQ(WorkspaceProgressOverlayLayout::appearanceScale(0.5), 0.98);
    EXPECT_DOUBLE_EQ(WorkspaceProgressOverlayLayout::appearanceScale(1), 1.0);
    // A fade above 1 is held at full size, so the card never grows past its layout.
    EXPECT_DOUBLE_EQ(WorkspaceProgressOverlayLayout::appearanceScale(2), 1.0);
    // A fade that is not a number counts as 0 and does not pass into the scale, where it would
    // spoil the drawing.
    EXPECT_DOUBLE_EQ(WorkspaceProgressOverlayLayout::appearanceScale(std::numeric_limits<double>::quiet_NaN()), 0.96);
}

} // namespace
} // namespace LQBatchRename
