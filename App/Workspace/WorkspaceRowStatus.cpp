/*
 * Turns a row's status, a kind with an optional code, into the texts and the design state shown
 * for it. taskListLabel picks by kind, then by list family, and hands the code to that family's
 * label function; statusColumnLabel puts shorter texts in front of it for some rename failures.
 * Rename and attribute codes end in the general table through taskListFailureLabel, attribute
 * codes after their partial prefixes are stripped. Creation and extraction use tables of their own
 * and do not fall back to the general one. The plain "失败" doubles as the marker for "no specific
 * text", and the attribute functions compare against it.
 */
#include "App/Workspace/WorkspaceRowStatus.h"

#include "App/Workspace/WorkspaceRowStatusCodes.h"
#include "App/Workspace/WorkspaceText.h"

#include <array>
#include <initializer_list>

namespace LQBatchRename {

namespace {

using Case = WorkspaceRowStatus::Case;
using Code = WorkspaceRowStatus::Code;

// The no-entry sign U+26D4 with the emoji presentation selector U+FE0F.
constexpr std::string_view kNoEntry = "\u26D4\uFE0F";
constexpr std::string_view kSuccessMark = "🎉";
constexpr std::string_view kDiskSpace = "磁盘空间不足";

// The codes are only a view of a temporary array that lives until the end of the call expression,
// so rows must be written inside the firstMatch call and not kept. The label views a string
// literal and may be returned.
struct CodeRow {
    std::initializer_list<std::string_view> codes;
    std::string_view label;
};

// Codes are compared whole and byte for byte, and the first matching row wins, so a code entered
// twice takes the label of the earlier row.
std::optional<std::string_view> firstMatch(std::string_view code, std::initializer_list<CodeRow> rows) {
    for (const CodeRow& row : rows) {
        for (const std::string_view candidate : row.codes) {
            if (candidate == code) return row.label;
        }
    }
    return std::nullopt;
}

std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const std::string_view piece : pieces) out += piece;
    return out;
}

// Table D without its first two rows.
std::optional<std::string_view> generalFailureRow(std::string_view code) {
    // Matching is on the whole code: "rename-permission-denied" does not hit the
    // "permission-denied" row and gets its own advice. The recovery-required codes are absent
    // because taskListFailureLabel deals with them before it asks here. The attribute codes are
    // present because attributeTaskListFailureLabel hands its unwrapped codes on to this table.
    return firstMatch(
        code,
        {
            {{"permission-denied", "permission-limited", "security-scope-denied", "reauthorization-required",
              "attribute.write.permission-denied", "attribute.authorize.permission-denied",
              "attribute.snapshot.permission-denied", "attribute.capability.permission-denied"},
             "没有访问权限"},
            {{"source-locked"}, "文件设有“不可更改”（immutable）属性，无法重命名；请由管理员执行 sudo chattr -i 解除该属性后重试"},
            {{"source-append-only"},
             "文件设有“仅追加”（append-only）属性，无法重命名；请由管理员执行 sudo chattr -a 解除该属性后重试"},
            {{"rename-permission-denied"}, "没有权限读取文件或修改所在目录，请检查源文件夹和目标文件夹的访问权限"},
            {{"rename-read-only-volume"}, "文件所在磁盘或目标磁盘为只读，请选择可写位置"},
            {{"rename-path-missing"}, "源文件或目标文件夹不存在，请检查连接和路径后重新添加文件、选择目标文件夹"},
            {{"rename-resource-busy"}, "文件或目录正在被占用，请关闭相关程序后重试"},
            {{"rename-io-failure"}, "文件操作失败，请检查磁盘或共享连接；若仍失败，请导出日志排查"},
            {{"copy-final-content-changed"}, "复制后的内容校验失败，请检查目标文件，勿删除源文件"},
            {{"no-free-conflict-name"}, "无法生成可用的文件名，请更换名称或目标文件夹"},
            {{"read-only-volume", "destination-unusable"}, "目标位置不可写"},
            {{"target-occupied"}, "目标文件已存在"},
            {{"source-identity-changed", "identity-changed"}, "源文件已变化"},
            {{"source-changed"}, "文件状态已变化"},
            {{"source-content-changed", "content-changed"}, "源文件内容已变化"},
            {{"source-identity-unverifiable", "identity-unverifiable"}, "无法验证源文件"},
            {{"source-missing"}, "源文件不存在"},
            {{"target-parent-missing", "missing-parent"}, "目标目录不存在"},
            {{"target-volume-changed", "target-volume-unverifiable"}, "目标磁盘已变化"},
            {{"copy-staging-volume-changed", "copy-final-volume-changed"}, "复制目标磁盘状态异常"},
            {{"copy-staging-content-changed", "copy-staging-sync-failed"}, "复制内容校验失败"},
            {{"copy-parent-sync-failed"}, "复制结果未完成持久化"},
            {{"recovery-evidence-reference-missing"}, "恢复记录不完整"},
            // What an undo reports for an item it could not put back.
            {{"object-missing"}, "文件已不存在"},
            {{"owner-mismatch"}, "撤回记录与文件不符"},
            {{"directory-not-empty"}, "文件夹不为空"},
            {{"inspection-failed"}, "无法检查文件状态"},
            {{"adapter-failed"}, "无法改回原名称"},
            {{"invalid-name"}, "文件名无效"},
            {{"imported-name-refused"}, "表格中的名称不可用，保留原名称"},
            {{"duplicate-target"}, "目标名称重复"},
            {{"hierarchy-changed", "cyclic-hierarchy"}, "文件夹结构已变化"},
            {{"invalid-object-kind"}, "文件类型不支持"},
            {{"disk-full", "insufficient-space"}, "磁盘空间不足"},
            {{"capability-limited", "attribute.capability.unsupported", "attribute.write.unsupported",
              "attribute.capability.unknown-capability"},
             "当前文件系统不支持"},
            {{"cross-volume-unsupported", "cross-volume-move-unsupported"}, "不支持跨磁盘重命名"},
            {{"post-identity-changed", "post-identity-unverifiable", "final-identity-changed",
              "final-identity-unverifiable", "final-content-changed", "final-target-missing", "final-volume-changed"},
             "无法验证重命名结果"},
            {{"journal-failure", "journal-begin-failed", "journal-prepare-failed", "journal-finish-failed",
              "journal-safe-point-unconfirmed"},
             "恢复记录写入失败"},
            {{"unregistered-residue-ignored"}, "临时文件状态异常"},
            {{"preview-state-missing", "stale-plan", "attribute.preflight.plan-stale", "attribute.capability.stale-plan",
              "attribute.snapshot.stale-plan", "attribute.write.stale-source", "attribute.authorize.stale-source",
              "attribute.snapshot.stale-source", "attribute.verify.stale-source"},
             "预览已失效"},
            {{"filesystem-effect-failed", "adapter-failure", "adapter-result-invalid", "executor-failure",
              "attribute.write.effect-failed", "attribute.effect-failed", "attribute.verify.verification-failed",
              "attribute.verify.metadata-changed"},
             "文件系统操作失败"},
        });
}

// The final dot belongs to the prefix: what follows it is a complete code that can be looked up by
// itself.
constexpr std::string_view kPartialPrefix = "attribute.partial.";
constexpr std::string_view kPartialFailure = "部分时间属性修改失败";

} // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The empty text after it serves only a value outside the enumeration.
std::string_view WorkspaceRowStatus::label() const {
    switch (kind) {
    case Case::failed: return "失败";
    case Case::skipped: return "未执行";
    case Case::awaitingPreview: return "待操作";
    case Case::previewReady: return "预览就绪";
    case Case::warning: return "需确认";
    case Case::blocked: return "不可执行";
    case Case::executing: return "处理中";
    case Case::succeeded: return "成功";
    case Case::cancelled: return "已取消";
    case Case::notStarted: return "未开始";
    }
    return {};
}

// Several kinds share a state: skipped, cancelled and unstarted rows all look disabled. The code
// plays no part, so a blocked row is permissionLimited whatever stopped it.
DesignComponentState WorkspaceRowStatus::designState() const {
    switch (kind) {
    case Case::failed: return DesignComponentState::error;
    case Case::skipped: return DesignComponentState::disabled;
    case Case::awaitingPreview: return DesignComponentState::default_;
    case Case::previewReady: return DesignComponentState::preview;
    case Case::warning: return DesignComponentState::partial;
    case Case::blocked: return DesignComponentState::permissionLimited;
    case Case::executing: return DesignComponentState::progress;
    case Case::succeeded: return DesignComponentState::success;
    case Case::cancelled: return DesignComponentState::disabled;
    case Case::notStarted: return DesignComponentState::disabled;
    }
    return DesignComponentState::default_;
}

// Unstarted rows and nearly all skipped ones already carry the no-entry sign inside their
// taskListLabel text. Cancelled rows do show a symbol, although they share the disabled state.
bool WorkspaceRowStatus::showsStatusSymbol() const {
    return kind != Case::skipped && kind != Case::awaitingPreview && kind != Case::notStarted;
}

// The family matters only for warning, succeeded, skipped and failed rows; the other kinds read
// the same in every list.
std::string WorkspaceRowStatus::taskListLabel(WorkspaceListKind family) const {
    switch (kind) {
    case Case::warning:
        if (family == WorkspaceListKind::attributes) {
            // With the code "attribute.capability.unsupported" this reads
            // "需确认（创建时间不会修改：当前文件系统不支持）"; for other codes there is no note and the plain label
            // below is used.
            if (const auto note = attributeUnchangedTimeNote(code, false)) return joined({label(), "（", *note, "）"});
        }
        // A rename or creation row marked before the start says what would go wrong ("目标文件已存在").
        if ((family == WorkspaceListKind::rename || family == WorkspaceListKind::create) && code) {
            return taskListFailureLabel(*code);
        }
        // Reached by extraction warnings, by rename and creation warnings without a code, and by
        // attribute warnings without a note.
        return std::string(label());
    case Case::awaitingPreview:
    case Case::previewReady:
    case Case::blocked:
    case Case::executing:
    case Case::cancelled: return std::string(label());
    case Case::notStarted: return joined({kNoEntry, "未开始"});
    case Case::succeeded:
        switch (family) {
        case WorkspaceListKind::rename: return joined({kSuccessMark, "重命名成功"});
        case WorkspaceListKind::attributes:
            // The same code as in the warning, now told as done: "🎉修改成功（创建时间未修改：当前文件系统不支持）".
            if (const auto note = attributeUnchangedTimeNote(code, true))
                return joined({kSuccessMark, "修改成功（", *note, "）"});
            return joined({kSuccessMark, "修改成功"});
        case WorkspaceListKind::extract: return joined({kSuccessMark, "提取成功"});
        case WorkspaceListKind::create: return joined({kSuccessMark, "生成成功"});
        }
        break;
    case Case::skipped:
        switch (family) {
        case WorkspaceListKind::rename:
            // An unchanged name is the one skipped case without the no-entry sign. A row without a
            // code does not equal the constant and falls to the next line.
            if (code == WorkspaceRowStatusCodes::nameUnchanged) return "名称未变化";
            return joined({kNoEntry, "未执行"});
        case WorkspaceListKind::attributes: return joined({kNoEntry, attributeTaskListSkippedLabel(code)});
        case WorkspaceListKind::extract: return joined({kNoEntry, extractionTaskListSkippedLabel(code)});
        // Creation has no separate wording for skipped rows, so the failure label follows the
        // sign: "target-occupied" gives the no-entry sign and "命名冲突".
        case WorkspaceListKind::create: return joined({kNoEntry, creationTaskListFailureLabel(code)});
        }
        break;
    case Case::failed:
        switch (family) {
        case WorkspaceListKind::attributes: return attributeTaskListFailureLabel(code);
        case WorkspaceListKind::rename:
            // The general table holds the same text for these two codes, so a change of wording
            // has to be made in both places.
            if (code == "insufficient-space" || code == "disk-full") return std::string(kDiskSpace);
            return taskListFailureLabel(code);
        case WorkspaceListKind::extract:
            // The extraction table does not list this code; without this line it would read
            // "提取失败".
            if (code == "extract-disk-space") return std::string(kDiskSpace);
            return extractionTaskListFailureLabel(code);
        case WorkspaceListKind::create: return creationTaskListFailureLabel(code);
        }
        break;
    }
    // The breaks above lead here when a family matches none of the inner cases, so the row still
    // gets the general word for its kind.
    return std::string(label());
}

// Gives short texts to rename failures whose general text is a whole sentence of advice:
// "source-locked" becomes "文件已锁定". Only failed rows are shortened; a rename warning with the same
// code keeps the long text.
std::string WorkspaceRowStatus::statusColumnLabel(WorkspaceListKind family) const {
    if (kind == Case::failed && family == WorkspaceListKind::rename && code) {
        const auto text = firstMatch(*code, {
                                                {{"source-locked", "source-append-only"}, "文件已锁定"},
                                                {{"rename-permission-denied"}, "访问权限不足"},
                                                {{"rename-read-only-volume"}, "磁盘为只读"},
                                                {{"rename-path-missing"}, "文件或目录不存在"},
                                                {{"rename-resource-busy"}, "文件或目录被占用"},
                                                {{"rename-io-failure"}, "文件操作失败"},
                                                {{"copy-final-content-changed"}, "复制内容校验失败"},
                                                {{"no-free-conflict-name"}, "无可用文件名"},
                                            });
        if (text) return std::string(*text);
    }
    return taskListLabel(family);
}

// Trims the code, tries the recovery codes, then the general table. An absent, blank or unknown
// code gives the bare "失败", which callers read as "nothing specific known", so that word cannot be
// changed here alone.
std::string WorkspaceRowStatus::taskListFailureLabel(Code code) {
    if (!code) return "失败";
    const std::string_view trimmed = WorkspaceText::trimmingWhitespaceAndNewlines(*code);
    if (trimmed.empty()) return "失败";
    // Must come before the prefix test, which would also match this code and give the general
    // recovery text.
    if (trimmed == "recovery-required-permission-denied") return "没有上级目录访问权限";
    if (trimmed.starts_with("recovery-required-")) return "需要恢复处理";
    if (const auto label = generalFailureRow(trimmed)) return std::string(*label);
    // A code without a text is never shown: the row's tooltip and the log name it.
    return "失败";
}

bool WorkspaceRowStatus::isCreationNamingConflict(Code code) {
    // An absent code becomes an empty view, which equals none of the three. "idempotency-conflict"
    // is not a naming conflict either, because whole codes are compared.
    const std::string_view text = code.value_or(std::string_view{});
    return text == "conflict" || text == "target-occupied" || text == "duplicate-target";
}

std::string WorkspaceRowStatus::creationTaskListFailureLabel(Code code) {
    // Tested first so that "target-occupied" reads "命名冲突" in a creation list, where the general
    // table would say "目标文件已存在". The call accepts an absent code, so the check for one can follow
    // it.
    if (isCreationNamingConflict(code)) return "命名冲突";
    if (!code) return "失败";
    const auto label = firstMatch(
        *code, {
                   {{"idempotency-conflict"}, "已存在"},
                   {{"permission-denied", "permission-limited", "security-scope-denied", "reauthorization-required"},
                    "没有访问权限"},
                   {{"disk-full", "insufficient-space"}, "磁盘空间不足"},
                   {{"target-grant-stale", "preview-state-missing", "stale-plan"}, "预览已失效"},
                   {{"invalid-name"}, "文件夹名称无效"},
                   {{"invalid-extension"}, "文件扩展名不匹配"},
                   {{"template-required", "template-not-allowed", "template-missing", "template-unauthorized",
                     "template-digest-mismatch", "invalid-template-reference"},
                    "模板不可用"},
                   {{"name-normalization-failed"}, "文件名无法校验"},
                   {{"effect-failed", "filesystem-effect-failed", "rejected"}, "文件系统操作失败"},
               });
    return std::string(label.value_or("失败"));
}

// Words failures from the side of the exported document: "permission-denied" is "没有导出权限" here, not
// "没有访问权限". A code known only to the general table, such as "source-missing", ends as "提取失败".
std::string WorkspaceRowStatus::extractionTaskListFailureLabel(Code code) {
    if (!code) return "提取失败";
    const auto label = firstMatch(
        *code, {
                   {{"permission-denied", "write-permission-denied", "authorization-failed", "unauthorized-target",
                     "invalid-target-grant-id"},
                    "没有导出权限"},
                   {{"output-conflict", "write-conflict", "target-occupied"}, "导出文件已存在"},
                   {{"disk-full", "write-disk-full"}, "磁盘空间不足"},
                   {{"invalid-output-name", "output-extension-mismatch"}, "输出文件名或格式无效"},
                   {{"encoder-failed", "encoder-unavailable", "encoding-failed"}, "导出格式不可用"},
                   {{"reopen-failed", "reopen-validation-failed", "output-not-validated"}, "文件已写入但校验失败"},
                   {{"digest-mismatch", "persisted-digest-mismatch", "reopen-digest-mismatch"}, "导出文件校验失败"},
                   {{"router-unavailable", "pipeline-unavailable"}, "提取导出能力不可用"},
                   {{"source-kind-mismatch", "invalid-source", "duplicate-item-id", "duplicate-stable-identity"},
                    "提取项目状态异常"},
                   {{"name-field-required"}, "请至少选择名称字段"},
                   {{"extension-unavailable-for-folders"}, "文件夹提取不支持扩展名字段"},
                   {{"duplicate-field"}, "提取字段重复"},
                   {{"extract-failed"}, "提取失败"},
               });
    return std::string(label.value_or("提取失败"));
}

std::string WorkspaceRowStatus::extractionTaskListSkippedLabel(Code code) {
    // An absent code does not equal the literal, so it takes the "未执行" branch without a check of
    // its own.
    return code == "plan-ineligible" ? "当前项目不可执行" : "未执行";
}

// Strips the partial prefixes, labels the code that remains, then wraps the label once per prefix.
// "attribute.partial.attribute.write.permission-denied" leaves "attribute.write.permission-denied"
// at depth 1, which gives "部分时间属性修改失败（没有访问权限）".
std::string WorkspaceRowStatus::attributeTaskListFailureLabel(Code code) {
    if (!code) return "失败";
    // Each "attribute.partial." in front wraps the label of the rest; counted in a loop rather
    // than by recursion, so a code of any length cannot exhaust the stack.
    std::string_view rest = WorkspaceText::trimmingWhitespaceAndNewlines(*code);
    std::size_t partialDepth = 0;
    while (rest.starts_with(kPartialPrefix)) {
        ++partialDepth;
        // Trimming again lets a further prefix be found behind white space. Each turn removes at
        // least the prefix, so the loop ends.
        rest = WorkspaceText::trimmingWhitespaceAndNewlines(rest.substr(kPartialPrefix.size()));
    }
    std::string label;
    if (rest.empty()) {
        label = "失败";
    } else if (rest == "attribute.capability.read-only") {
        // The general table has no row for this code, so it would otherwise come out as "失败".
        label = "磁盘为只读";
    } else {
        label = taskListFailureLabel(rest);
        if (label.starts_with("失败（")) label = "失败";
    }
    if (partialDepth == 0) return label;
    // The innermost wrap of a plain failure is the bare partial text; every other wrap encloses
    // the label within it. Built in one pass: the text grows linearly with the depth.
    std::size_t enclosing = partialDepth;
    // Two prefixes before an unknown code give one bare text inside one wrap:
    // "部分时间属性修改失败（部分时间属性修改失败）". The depth is at least 1 after the return above, so the decrement
    // cannot wrap below zero.
    if (label == "失败") {
        label = std::string(kPartialFailure);
        --enclosing;
    }
    const std::string_view open = "部分时间属性修改失败（";
    const std::string_view close = "）";
    std::string out;
    // Sizes are in bytes, as the string needs: in UTF-8 the opening takes 33 and the closing 3, so
    // each wrap adds 36.
    out.reserve(enclosing * (open.size() + close.size()) + label.size());
    for (std::size_t i = 0; i < enclosing; ++i) out += open;
    out += label;
    for (std::size_t i = 0; i < enclosing; ++i) out += close;
    return out;
}

// Puts the failure label in brackets as the reason for not running:
// "attribute.write.permission-denied" gives "未执行（没有访问权限）". The no-entry sign is added by
// taskListLabel.
std::string WorkspaceRowStatus::attributeTaskListSkippedLabel(Code code) {
    if (!code) return "未执行";
    const std::string_view trimmed = WorkspaceText::trimmingWhitespaceAndNewlines(*code);
    if (trimmed.empty()) return "未执行";
    if (trimmed == "plan-ineligible" || trimmed == "attribute.plan.ineligible") return "当前项目不可执行";
    const std::string failure = attributeTaskListFailureLabel(trimmed);
    // A bare "失败" explains nothing, so the brackets are left out.
    if (failure == "失败") return "未执行";
    return joined({"未执行（", failure, "）"});
}

// Gives the reason alone, without the partial wrapping:
// "attribute.partial.attribute.write.permission-denied" gives "没有访问权限". When the rest has no
// specific text, a partial code gives the partial sentence and any other code gives none. An
// absent code skips the loop and also ends as none.
std::optional<std::string> WorkspaceRowStatus::attributeFailureReason(Code code) {
    bool partial = false;
    while (code && code->starts_with(kPartialPrefix)) {
        partial = true;
        // Moves only the local view forward; the caller's text is untouched. A code that is
        // nothing but prefixes ends as an empty view, which is labelled "失败" below.
        code = code->substr(kPartialPrefix.size());
    }
    std::string label = attributeTaskListFailureLabel(code);
    if (label != "失败") return label;
    if (partial) return std::string(kPartialFailure);
    return std::nullopt;
}

// Shared by warning and succeeded attribute rows; afterBatch only switches between "will not be
// changed" and "was not changed". Any other code, including this one behind a partial prefix,
// gives none, and the caller then uses its plain label.
std::optional<std::string> WorkspaceRowStatus::attributeUnchangedTimeNote(Code code, bool afterBatch) {
    if (!code) return std::nullopt;
    const std::string_view trimmed = WorkspaceText::trimmingWhitespaceAndNewlines(*code);
    // The only time Linux cannot set is the creation time.
    if (trimmed != "attribute.capability.unsupported") return std::nullopt;
    // The reason is looked up rather than written out, so the note follows the general table when
    // that text changes.
    return joined({"创建时间", afterBatch ? "未修改：" : "不会修改：", attributeTaskListFailureLabel(trimmed)});
}

} // namespace LQBatchRename
