/*
 * Answers what a result dialog shows: its face for each kind of outcome, the colours, scale and
 * width of its buttons, and the wording of its summary and hint. Every function is a pure mapping
 * from its arguments with no shared state, so a caller asks again whenever hover, press or the
 * result changes. The switches over kinds and styles each end in a fallback for a value outside
 * their cases.
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceResultDialogRules.h"

namespace LQBatchRename {

WorkspaceResultDialogFace workspaceResultDialogFace(WorkspaceResultDialogKind kind) {
    switch (kind) {
    case WorkspaceResultDialogKind::creationSuccess:
        return {"CreationSuccessTitle", "CreationSuccessIllustration", 201, 130, "creation-success-close",
                "关闭新建结果", 8, "新建成功", "文件夹已创建完成", "creation-success-dialog"};
    case WorkspaceResultDialogKind::creationFailure:
        return {"CreationFailureTitle", "CreationFailureIllustration", 226, 130, "creation-failure-close",
                "关闭新建结果", 8, "新建失败", "批量新建文件夹没有完成，可取消或联系客服", "creation-failure-dialog"};
    case WorkspaceResultDialogKind::extractionSuccess:
        // The platform's default stack spacing; the band holds one button, so it never shows.
        return {"ExtractionSuccessTitle", "ExtractionSuccessIllustration", 186, 130, "extraction-success-close",
                "关闭提取结果", 8, "提取成功", "导出文件已准备完成", "extraction-success-dialog"};
    case WorkspaceResultDialogKind::extractionFailure:
        return {"ExtractionFailureTitle", "ExtractionFailureIllustration", 188, 128, "extraction-failure-close",
                "关闭提取结果", 8, "提取失败", "提取没有完成，可取消或联系客服", "extraction-failure-dialog"};
    case WorkspaceResultDialogKind::extractionPartial:
        return {"ExtractionPartialTitle", "ExtractionPartialIllustration", 152, 120, "extraction-partial-close",
                "关闭提取结果", 12, "处理完成", "部分项目已完成提取", "extraction-partial-dialog"};
    // Its close-button and dialog identifiers equal those of creationSuccess, so a lookup by those
    // strings cannot tell the two apart.
    case WorkspaceResultDialogKind::creationPartial:
        // The dialog of a creation that made its items, with the heading of one that made only some.
        return {"ExtractionPartialTitle", "CreationSuccessIllustration", 201, 130, "creation-success-close",
                "关闭新建结果", 8, "处理完成", "部分项目已创建完成", "creation-success-dialog"};
    }
    // The recursion ends after one step, because creationSuccess returns from inside the switch.
    return workspaceResultDialogFace(WorkspaceResultDialogKind::creationSuccess);
}

std::string_view workspaceCreationCloseButtonFillHex(bool isHovered) { return isHovered ? "#F1534F" : "#FF615C"; }

// Pressed wins over hovered: a success button that is both gets #4F63D6 at scale 0.98. The scale
// is worked out before the switch, so it applies to every style, the fallback included. The
// secondary style ignores hover and the enabled flag.
WorkspaceResultButtonLook workspaceResultButtonLook(WorkspaceResultButtonStyle style, bool isHovered, bool isPressed,
                                                    bool isEnabled) {
    const double scale = isPressed ? 0.98 : 1.0;
    switch (style) {
    case WorkspaceResultButtonStyle::secondary:
        return {isPressed ? "#EDEDEF" : "#FFFFFF", "#BFC0C4", "#66676B", 1.0, scale};
    case WorkspaceResultButtonStyle::primary:
        // Only the primary style has a disabled look, and hover and press do not change its
        // colours. An enabled primary falls through and shares the success fills.
        if (!isEnabled) return {"#BFC8F2", {}, "#FFFFFF", 0.8, scale};
        [[fallthrough]];
    case WorkspaceResultButtonStyle::success:
        return {isPressed ? "#4F63D6" : (isHovered ? "#536CEB" : "#6178FF"), {}, "#FFFFFF", 1.0, scale};
    }
    return {"#6178FF", {}, "#FFFFFF", 1.0, scale};
}

int workspaceResultButtonWidth(WorkspaceResultButtonStyle style) {
    switch (style) {
    case WorkspaceResultButtonStyle::success: return 130;
    case WorkspaceResultButtonStyle::primary: return 164;
    case WorkspaceResultButtonStyle::secondary: return 116;
    }
    // The same width as the success style, matching the fallback look, which uses that style's
    // resting fill.
    return 130;
}

// An empty reason counts the same as none.
bool workspaceResultShowsReason(const std::optional<std::string>& reason) { return reason && !reason->empty(); }

std::string workspaceExtractionPartialSummaryText(std::int64_t successCount, std::int64_t failureCount,
                                                  std::int64_t notStartedCount) {
    // The success part is written even at zero, while the other two appear only above zero. Counts
    // of 5, 2 and 0 give "成功5个，失败2个".
    std::string text = "成功" + std::to_string(successCount) + "个";
    if (failureCount > 0) text += "，失败" + std::to_string(failureCount) + "个";
    if (notStartedCount > 0) text += "，未执行" + std::to_string(notStartedCount) + "个";
    return text;
}

bool workspaceExtractionCanOpenExportFolder(const std::optional<std::string>& outputDirectoryURL) {
    // Only whether a value is set matters here; its text is not read.
    return outputDirectoryURL.has_value();
}

std::string_view workspaceExtractionPartialOpenFolderHint(bool canOpenExportFolder) {
    // Both results view string literals, so the returned view stays valid for the whole run.
    return canOpenExportFolder ? "打开导出文件夹" : "导出文件夹不可用，请关闭提示";
}

} // namespace LQBatchRename
