/*
 * Holds the user texts in a compile-time table and finds them by exact code. A caller first gets a
 * view of the stored text from text(), then passes it through withItemCount() if it names a
 * number, because the lookup leaves the placeholder in place. Keys come from three sources: the
 * codes of the runtime errors, the reasons of rename plan items and the relaunch recovery keys
 * declared in the header.
 */
#include "App/Operation/Runtime/AppOperationUserTexts.h"

#include <array>
#include <utility>

namespace LQBatchRename::AppOperationUserTexts {

namespace {

using AppOperationUserTextsEntry = std::pair<std::string_view, std::string_view>;

// Every key should appear once, since the lookup stops at the first match and a later duplicate
// would never be reached. Different codes may share a text, as "cross-volume-move-unsupported" and
// "preview-state-changed" do. The similar key "file-cross-volume-move-unsupported" belongs to
// another error and has its own text.
constexpr std::array kTexts{
    // Runtime errors, by their diagnostic code.
    AppOperationUserTextsEntry{"duplicate-item-id", "项目标识重复，无法生成安全计划"},
    AppOperationUserTextsEntry{"request-plan-mismatch", "操作请求与计划不匹配"},
    AppOperationUserTextsEntry{"preview-state-missing", "预览计划已失效，请重新预览"},
    AppOperationUserTextsEntry{"plan-digest-changed", "计划摘要已变化，已拒绝执行"},
    AppOperationUserTextsEntry{"execution-result-missing", "执行器未返回最终业务结果"},
    AppOperationUserTextsEntry{"submission-rejected", "重复请求完整性检查失败"},
    AppOperationUserTextsEntry{"retry-unavailable", "没有可安全重试的失败项"},
    AppOperationUserTextsEntry{"invalid-retry-relationship", "重试计划未绑定原操作"},
    AppOperationUserTextsEntry{"undo-unavailable", "当前结果不可安全撤销"},
    AppOperationUserTextsEntry{"redo-unavailable", "当前结果不可安全恢复，请重新预览"},
    AppOperationUserTextsEntry{"operation-family-unavailable", "当前操作尚未接入安全执行器"},
    AppOperationUserTextsEntry{"source-not-regular-file", "所选项目不是可安全重命名的普通文件"},
    AppOperationUserTextsEntry{"source-name-not-utf8", "有 {count} 个项目的名称或所在路径不是有效的 UTF-8 文本，无法处理，请先在文件管理器中修改名称后重试"},
    AppOperationUserTextsEntry{"source-identity-unverifiable", "无法验证源文件身份，请重新选择"},
    AppOperationUserTextsEntry{"target-volume-unverifiable", "无法验证目标磁盘，请重新选择"},
    AppOperationUserTextsEntry{"target-name-too-long", "生成的新文件名过长"},
    AppOperationUserTextsEntry{"invalid-target-name", "规则生成了无效文件名"},
    AppOperationUserTextsEntry{"creation-target-invalid-kind", "批量新建的目标位置必须是文件夹"},
    AppOperationUserTextsEntry{"processing-destination-authorization-required", "目标文件夹尚未授权，请重新选择目标文件夹并允许访问"},
    AppOperationUserTextsEntry{"processing-destination-identity-changed", "目标文件夹已变化，请重新选择目标文件夹"},
    AppOperationUserTextsEntry{"processing-destination-required", "目标文件夹不存在或尚未选择，请重新选择目标文件夹"},
    AppOperationUserTextsEntry{"cross-volume-move-unsupported", "文件状态已变化，请重新预览"},
    AppOperationUserTextsEntry{"preview-state-changed", "文件状态已变化，请重新预览"},
    AppOperationUserTextsEntry{"empty-selection", "没有可处理的项目"},
    AppOperationUserTextsEntry{"preview-mode-required", "规划器未返回预览请求"},
    AppOperationUserTextsEntry{"preview-item-set-mismatch", "计划项目与当前选择不一致"},
    AppOperationUserTextsEntry{"runtime-not-configured", "操作运行时尚未接入"},
    AppOperationUserTextsEntry{"file-cross-volume-move-unsupported",
          "暂不支持跨磁盘移动文件（如共享文件夹与本机之间），请选择“复制并改名到…”或先复制到本机再操作"},
    AppOperationUserTextsEntry{"preview-stopped", "预览已停止，未做任何更改"},
    AppOperationUserTextsEntry{"batch-too-large-for-journal",
          "这一批项目太多，无法完整记录每一步，未做任何更改。像这样的项目每批最多 {count} 项，请分成几批后再开始"},
    // Rename plan items the rules could not name ("ineligibility_reason", and the item's failure
    // code if the plan is executed anyway).
    AppOperationUserTextsEntry{"rule-base-name-pattern-timed-out", "名称的“删除正则表达式匹配”规则运行超时，此项目不会重命名，请简化表达式后重新预览"},
    AppOperationUserTextsEntry{"rule-extension-pattern-timed-out", "扩展名的“删除正则表达式匹配”规则运行超时，此项目不会重命名，请简化表达式后重新预览"},
    AppOperationUserTextsEntry{"rule-pattern-timed-out", "命名规则的文本匹配运行超时，此项目不会重命名"},
    // Relaunch recovery check.
    AppOperationUserTextsEntry{relaunchRecoveryUnavailable, "恢复检查尚未接入，未执行任何恢复操作"},
    AppOperationUserTextsEntry{relaunchRecoveryResumable, "检测到可安全恢复的安全点，可继续未完成项目"},
    AppOperationUserTextsEntry{relaunchRecoveryConfirmationRequired, "检测到未完成操作，需要确认后才能恢复"},
    AppOperationUserTextsEntry{relaunchRecoveryBatchCount, "（共 {count} 个批次未完成）"},
};

// Must match the spelling used in the texts above byte for byte, otherwise the placeholder stays
// visible to the user.
constexpr std::string_view kCountPlaceholder = "{count}";

} // namespace

// Works on a copy, so the shared table text is never altered and the result belongs to the caller.
std::string withItemCount(std::string_view text, std::size_t itemCount) {
    std::string out(text);
    // Replaces the first placeholder only, so a text should hold no more than one. With a count of
    // 12, "（共 {count} 个批次未完成）" becomes "（共 12 个批次未完成）"; a text without a placeholder comes back
    // unchanged.
    if (const std::size_t at = out.find(kCountPlaceholder); at != std::string::npos)
        out.replace(at, kCountPlaceholder.size(), std::to_string(itemCount));
    return out;
}

// The returned view points into static storage, so it can be kept without a copy. Nothing here
// allocates, in keeping with noexcept.
std::optional<std::string_view> text(std::string_view code) noexcept {
    // A linear scan that needs no sorting, so rows can be added anywhere in the table. The
    // comparison is exact, including case.
    for (const auto& [key, value] : kTexts) {
        if (key == code) return value;
    }
    // Leaves the choice of a substitute to the caller: errorDescription() falls back to another
    // text, the relaunch check to an empty one.
    return std::nullopt;
}

} // namespace LQBatchRename::AppOperationUserTexts
