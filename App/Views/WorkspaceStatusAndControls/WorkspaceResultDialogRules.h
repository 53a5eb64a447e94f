#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// What the result dialogs of a creation batch and of a name extraction show, without Qt: their
// fixed texts, pictures and sizes, the looks of their buttons and the summary lines.

// Every result card: 340 × 266, a 174-high picture band over a 92-high white action band.
inline constexpr int kWorkspaceResultCardWidth = 340;
inline constexpr int kWorkspaceResultCardHeight = 266;
inline constexpr int kWorkspaceResultHeroHeight = 174;
inline constexpr int kWorkspaceResultActionBandHeight = kWorkspaceResultCardHeight - kWorkspaceResultHeroHeight;
inline constexpr double kWorkspaceResultCardCornerRadius = 10;
inline constexpr int kWorkspaceResultTitleWidth = 74;
inline constexpr int kWorkspaceResultTitleHeight = 18;
inline constexpr int kWorkspaceResultPictureSpacing = 8;
// The close button: a 22 × 22 square 11 in from the card's top and leading edges around a circle of 16.
inline constexpr int kWorkspaceResultCloseInset = 11;
inline constexpr int kWorkspaceResultCloseSide = 22;
inline constexpr int kWorkspaceResultCloseCircle = 16;
inline constexpr std::string_view kWorkspaceResultHeroHex = "#F7F7F8";
inline constexpr std::string_view kWorkspaceResultReasonHex = "#66676B";
inline constexpr std::string_view kWorkspaceCreationReasonHex = "#666666";

enum class WorkspaceResultDialogKind : std::uint8_t {
    creationSuccess,
    creationFailure,
    extractionSuccess,
    extractionFailure,
    extractionPartial,
    // A creation that made some items and failed others: headed as done, not as a success.
    creationPartial,
};

// The fixed face of one dialog.
struct WorkspaceResultDialogFace {
    std::string_view titleAsset;
    std::string_view illustrationAsset;
    int illustrationWidth;
    int illustrationHeight;
    std::string_view closeIdentifier;
    std::string_view closeHint;
    // Between the items of the action band.
    int actionSpacing;
    std::string_view accessibilityLabel;
    std::string_view accessibilityHint;
    std::string_view accessibilityIdentifier;
};

WorkspaceResultDialogFace workspaceResultDialogFace(WorkspaceResultDialogKind kind);

// The close button's circle: "#F1534F" under the pointer, "#FF615C" otherwise.
std::string_view workspaceCreationCloseButtonFillHex(bool isHovered);

// The three looks of the dialogs' buttons. The success look serves both "前往导出文件夹" buttons
// of the success dialogs; the primary look "联系客服" and the partial dialog's folder button; the
// secondary look "取消".
enum class WorkspaceResultButtonStyle : std::uint8_t { success, primary, secondary };

struct WorkspaceResultButtonLook {
    std::string_view fillHex;
    // A 1-point outline over the fill, none when empty.
    std::string_view borderHex;
    std::string_view labelHex;
    double labelOpacity;
    double scale;
    friend bool operator==(const WorkspaceResultButtonLook&, const WorkspaceResultButtonLook&) = default;
};

// The look of a button in `style`: a disabled primary button is "#BFC8F2" with its label at 0.8
// whatever else holds; otherwise pressed wins over hovered. Pressing shrinks any button to 0.98.
WorkspaceResultButtonLook workspaceResultButtonLook(WorkspaceResultButtonStyle style, bool isHovered, bool isPressed,
                                                    bool isEnabled = true);
// The looks by the names the dialogs use. The success look of the creation and of the extraction
// dialogs is one and the same.
struct WorkspaceCreationSuccessButtonStyle {
    bool isHovered = false;
    WorkspaceResultButtonLook look(bool isPressed) const {
        return workspaceResultButtonLook(WorkspaceResultButtonStyle::success, isHovered, isPressed);
    }
};
using WorkspaceExtractionSuccessButtonStyle = WorkspaceCreationSuccessButtonStyle;
struct WorkspaceExtractionPrimaryButtonStyle {
    bool isHovered = false;
    bool isEnabled = true;
    WorkspaceResultButtonLook look(bool isPressed) const {
        return workspaceResultButtonLook(WorkspaceResultButtonStyle::primary, isHovered, isPressed, isEnabled);
    }
};
struct WorkspaceExtractionSecondaryButtonStyle {
    WorkspaceResultButtonLook look(bool isPressed) const {
        return workspaceResultButtonLook(WorkspaceResultButtonStyle::secondary, false, isPressed);
    }
};

// The label frame of a button in `style`: 130 × 32, 164 × 32 and 116 × 32.
int workspaceResultButtonWidth(WorkspaceResultButtonStyle style);
inline constexpr int kWorkspaceResultButtonHeight = 32;
inline constexpr double kWorkspaceResultButtonCornerRadius = 8;
// How long a press takes to darken and shrink the button (ease-out).
inline constexpr int kWorkspaceResultButtonPressMilliseconds = 80;

// A reason line is shown when the reason is present and not empty, exactly as given (no trimming).
bool workspaceResultShowsReason(const std::optional<std::string>& reason);

// The partial dialog's counts: "成功n个", then "失败n个" and "未执行n个" where their counts are above
// 0, joined by "，".
std::string workspaceExtractionPartialSummaryText(std::int64_t successCount, std::int64_t failureCount,
                                                  std::int64_t notStartedCount);
// The partial dialog's folder button is usable exactly when a folder is known (whether it still
// exists is the caller's business).
bool workspaceExtractionCanOpenExportFolder(const std::optional<std::string>& outputDirectoryURL);
// Its hint: "打开导出文件夹", or "导出文件夹不可用，请关闭提示" without a folder.
std::string_view workspaceExtractionPartialOpenFolderHint(bool canOpenExportFolder);

} // namespace LQBatchRename
