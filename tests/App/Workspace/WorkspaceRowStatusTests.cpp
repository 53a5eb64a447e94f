/*
 * Checks the texts, design state and symbol that a row status gives for the list it is shown in. A
 * status pairs a case with an optional code, and the list family decides how that code is turned
 * into words. Four tests hand a table of statuses to expectFamily, which compares the task-list
 * label, the status-column detail and the column label. Others call the static lookups directly,
 * where blank, unknown and deeply nested codes show their fallbacks.
 */
#include "App/Workspace/WorkspaceRowStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using S = WorkspaceRowStatus;
using D = DesignComponentState;
using K = WorkspaceListKind;

// Kept as a std::string so that kNoEntry + "未开始" joins the two texts; two plain literals cannot be
// added.
const std::string kNoEntry = "\xE2\x9B\x94\xEF\xB8\x8F"; // U+26D4 U+FE0F

TEST(WorkspaceRowStatus, LabelDesignStateAndSymbolPerCase)
{
    struct Row {
        S status;
        const char* label;
        D state;
        bool symbol;
    };
    const std::vector<Row> table{
        {S::failed("x"), "失败", D::error, true},
        {S::skipped(std::nullopt), "未执行", D::disabled, false},
        {S::awaitingPreview(), "待操作", D::default_, false},
        {S::previewReady(), "预览就绪", D::preview, true},
        {S::warning(), "需确认", D::partial, true},
        {S::blocked(), "不可执行", D::permissionLimited, true},
        {S::executing(), "处理中", D::progress, true},
        {S::succeeded(), "成功", D::success, true},
        {S::cancelled(), "已取消", D::disabled, true},
        {S::notStarted(), "未开始", D::disabled, false},
    };
    for (const Row& row : table) {
        // Names the row in a failure message, since all rows share the same three expectations.
        SCOPED_TRACE(row.label);
        // label() takes no list family and leaves the code out: failed("x") still reads 失败.
        EXPECT_EQ(row.status.label(), row.label);
        EXPECT_EQ(row.status.designState(), row.state);
        EXPECT_EQ(row.status.showsStatusSymbol(), row.symbol);
    }
}

TEST(WorkspaceRowStatus, AbsentAndEmptyCodesDiffer)
{
    // The code stays optional, so a failure without a code and one with an empty code are
    // different values, even though the rename list shows 失败 for both.
    EXPECT_NE(S::failed(std::nullopt), S::failed(""));
    EXPECT_EQ(S::failed("a"), S::failed("a"));
    EXPECT_NE(S::failed("a"), S::skipped("a"));
    // A default-constructed status must stay equal to awaitingPreview, so a row built without a
    // status reads 待操作.
    EXPECT_EQ(S{}, S::awaitingPreview());
}

// One table per list family: status, task-list label, status-column label.
struct FamilyRow {
    // Shown only in the failure trace; it is not compared with anything.
    const char* name;
    S status;
    std::string taskList;
    std::string column;
};

// A row gives two texts but is checked three ways: the column detail must equal the task-list
// label, and only the column label may differ. A locked file in the rename list shows the split:
// label and detail carry the full sentence with the chattr command, while the column shows 文件已锁定.
void expectFamily(K family, const std::vector<FamilyRow>& rows) {
    for (const FamilyRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.status.taskListLabel(family), row.taskList);
        EXPECT_EQ(row.status.statusColumnDetail(family), row.taskList);
        EXPECT_EQ(row.status.statusColumnLabel(family), row.column);
    }
}

TEST(WorkspaceRowStatus, RenameFamily)
{
    // Codes are trimmed for the task-list text, so target-occupied with a line break still finds
    // its entry. The code of a skipped row is ignored here, and the no-entry sign goes before 未执行
    // and 未开始. Absent, empty and unknown codes end at 失败. Where the two texts differ, the column
    // has a short cause in place of a long sentence; a padded code misses the short form and falls
    // back to the long one.
    expectFamily(
        K::rename,
        {
            {"awaiting", S::awaitingPreview(), "待操作", "待操作"},
            {"ready", S::previewReady(), "预览就绪", "预览就绪"},
            {"warning", S::warning(), "需确认", "需确认"},
            {"blocked", S::blocked(), "不可执行", "不可执行"},
            {"executing", S::executing(), "处理中", "处理中"},
            {"cancelled", S::cancelled(), "已取消", "已取消"},
            {"notStarted", S::notStarted(), kNoEntry + "未开始", kNoEntry + "未开始"},
            {"succeeded", S::succeeded(), "🎉重命名成功", "🎉重命名成功"},
            {"skippedAnyCode", S::skipped("plan-ineligible"), kNoEntry + "未执行", kNoEntry + "未执行"},
            {"failedAbsent", S::failed(std::nullopt), "失败", "失败"},
            {"failedEmpty", S::failed(""), "失败", "失败"},
            {"failedTrimmed", S::failed("target-occupied\n"), "目标文件已存在", "目标文件已存在"},
            {"diskFull", S::failed("disk-full"), "磁盘空间不足", "磁盘空间不足"},
            {"insufficient", S::failed("insufficient-space"), "磁盘空间不足", "磁盘空间不足"},
            {"locked", S::failed("source-locked"), "文件设有“不可更改”（immutable）属性，无法重命名；请由管理员执行 sudo chattr -i 解除该属性后重试",
             "文件已锁定"},
            {"appendOnly", S::failed("source-append-only"),
             "文件设有“仅追加”（append-only）属性，无法重命名；请由管理员执行 sudo chattr -a 解除该属性后重试",
             "文件已锁定"},
            {"renamePermission", S::failed("rename-permission-denied"),
             "没有权限读取文件或修改所在目录，请检查源文件夹和目标文件夹的访问权限", "访问权限不足"},
            {"readOnly", S::failed("rename-read-only-volume"), "文件所在磁盘或目标磁盘为只读，请选择可写位置",
             "磁盘为只读"},
            {"pathMissing", S::failed("rename-path-missing"),
             "源文件或目标文件夹不存在，请检查连接和路径后重新添加文件、选择目标文件夹", "文件或目录不存在"},
            {"busy", S::failed("rename-resource-busy"), "文件或目录正在被占用，请关闭相关程序后重试",
             "文件或目录被占用"},
            {"io", S::failed("rename-io-failure"), "文件操作失败，请检查磁盘或共享连接；若仍失败，请导出日志排查",
             "文件操作失败"},
            {"copyFinal", S::failed("copy-final-content-changed"), "复制后的内容校验失败，请检查目标文件，勿删除源文件",
             "复制内容校验失败"},
            {"noFreeName", S::failed("no-free-conflict-name"), "无法生成可用的文件名，请更换名称或目标文件夹",
             "无可用文件名"},
            // The status column compares the code untrimmed.
            {"lockedPadded", S::failed(" source-locked"), "文件设有“不可更改”（immutable）属性，无法重命名；请由管理员执行 sudo chattr -i 解除该属性后重试",
             "文件设有“不可更改”（immutable）属性，无法重命名；请由管理员执行 sudo chattr -i 解除该属性后重试"},
            // A code without a text is never shown (the tooltip keeps it).
            {"unknown", S::failed("mystery-code"), "失败", "失败"},
        });
}

TEST(WorkspaceRowStatus, AttributeFamily)
{
    // A code that starts with attribute.partial. is looked up again without that prefix, and the
    // inner text goes into parentheses. An unknown inner code leaves the outer text alone, and two
    // prefixes nest the parentheses twice. Skipped rows differ: attribute.plan.ineligible replaces
    // 未执行 entirely, the known code source-missing is added in parentheses, and an unknown code
    // adds nothing. Warnings read their code too, but attribute.plan.ineligible leaves a warning
    // at 需确认.
    expectFamily(
        K::attributes,
        {
            {"succeeded", S::succeeded(), "🎉修改成功", "🎉修改成功"},
            // A time the system cannot set stays, and the row says so before and after the batch.
            {"succeededCreationUnset", S::succeeded("attribute.capability.unsupported"),
             "🎉修改成功（创建时间未修改：当前文件系统不支持）", "🎉修改成功（创建时间未修改：当前文件系统不支持）"},
            {"warningCreationUnset", S::warning("attribute.capability.unsupported"),
             "需确认（创建时间不会修改：当前文件系统不支持）", "需确认（创建时间不会修改：当前文件系统不支持）"},
            {"warningOther", S::warning("attribute.plan.ineligible"), "需确认", "需确认"},
            {"failedAbsent", S::failed(std::nullopt), "失败", "失败"},
            {"unknownFolds", S::failed("mystery-code"), "失败", "失败"},
            {"readOnly", S::failed("attribute.capability.read-only"), "磁盘为只读", "磁盘为只读"},
            {"permission", S::failed(" attribute.write.permission-denied "), "没有访问权限", "没有访问权限"},
            {"partialKnown", S::failed("attribute.partial.attribute.write.permission-denied"),
             "部分时间属性修改失败（没有访问权限）", "部分时间属性修改失败（没有访问权限）"},
            {"partialUnknown", S::failed("attribute.partial.mystery"), "部分时间属性修改失败", "部分时间属性修改失败"},
            {"partialTwice", S::failed("attribute.partial.attribute.partial.stale-plan"),
             "部分时间属性修改失败（部分时间属性修改失败（预览已失效））",
             "部分时间属性修改失败（部分时间属性修改失败（预览已失效））"},
            {"skippedAbsent", S::skipped(std::nullopt), kNoEntry + "未执行", kNoEntry + "未执行"},
            {"skippedIneligible", S::skipped("attribute.plan.ineligible"), kNoEntry + "当前项目不可执行",
             kNoEntry + "当前项目不可执行"},
            {"skippedUnknown", S::skipped("mystery"), kNoEntry + "未执行", kNoEntry + "未执行"},
            {"skippedKnown", S::skipped("source-missing"), kNoEntry + "未执行（源文件不存在）",
             kNoEntry + "未执行（源文件不存在）"},
            // Rename-only status-column texts do not apply here.
            {"lockedColumn", S::failed("source-locked"), "文件设有“不可更改”（immutable）属性，无法重命名；请由管理员执行 sudo chattr -i 解除该属性后重试",
             "文件设有“不可更改”（immutable）属性，无法重命名；请由管理员执行 sudo chattr -i 解除该属性后重试"},
        });
}

TEST(WorkspaceRowStatus, ExtractionFamily)
{
    // Extraction codes are matched without trimming: target-occupied has a text, but the same code
    // with a trailing space falls back to 提取失败. That code reads 导出文件已存在 here and 目标文件已存在 in the
    // rename list, so the two families need separate texts. Of the two skip codes tried,
    // plan-ineligible changes the text, while the attribute form leaves 未执行.
    expectFamily(K::extract,
                 {
                     {"succeeded", S::succeeded(), "🎉提取成功", "🎉提取成功"},
                     {"failedAbsent", S::failed(std::nullopt), "提取失败", "提取失败"},
                     {"diskSpace", S::failed("extract-disk-space"), "磁盘空间不足", "磁盘空间不足"},
                     {"writeDiskFull", S::failed("write-disk-full"), "磁盘空间不足", "磁盘空间不足"},
                     {"conflict", S::failed("target-occupied"), "导出文件已存在", "导出文件已存在"},
                     {"untrimmed", S::failed("target-occupied "), "提取失败", "提取失败"},
                     {"reopen", S::failed("output-not-validated"), "文件已写入但校验失败", "文件已写入但校验失败"},
                     {"fields", S::failed("extension-unavailable-for-folders"), "文件夹提取不支持扩展名字段",
                      "文件夹提取不支持扩展名字段"},
                     {"unknown", S::failed("mystery"), "提取失败", "提取失败"},
                     {"skippedIneligible", S::skipped("plan-ineligible"), kNoEntry + "当前项目不可执行",
                      kNoEntry + "当前项目不可执行"},
                     {"skippedOther", S::skipped("attribute.plan.ineligible"), kNoEntry + "未执行",
                      kNoEntry + "未执行"},
                 });
}

TEST(WorkspaceRowStatus, CreationFamily)
{
    // Three codes share 命名冲突, while idempotency-conflict has its own text, so a match on the word
    // conflict alone would be too wide. A skipped row reuses the failure text behind the no-entry
    // sign, which is why a skip without a code reads 失败 here and not 未执行.
    expectFamily(K::create, {
                                {"succeeded", S::succeeded(), "🎉生成成功", "🎉生成成功"},
                                {"failedAbsent", S::failed(std::nullopt), "失败", "失败"},
                                {"occupied", S::failed("target-occupied"), "命名冲突", "命名冲突"},
                                {"conflict", S::failed("conflict"), "命名冲突", "命名冲突"},
                                {"duplicate", S::failed("duplicate-target"), "命名冲突", "命名冲突"},
                                {"idempotency", S::failed("idempotency-conflict"), "已存在", "已存在"},
                                {"diskFull", S::failed("disk-full"), "磁盘空间不足", "磁盘空间不足"},
                                {"template", S::failed("template-digest-mismatch"), "模板不可用", "模板不可用"},
                                {"invalidName", S::failed("invalid-name"), "文件夹名称无效", "文件夹名称无效"},
                                {"empty", S::failed(""), "失败", "失败"},
                                {"skippedConflict", S::skipped("conflict"), kNoEntry + "命名冲突",
                                 kNoEntry + "命名冲突"},
                                {"skippedAbsent", S::skipped(std::nullopt), kNoEntry + "失败", kNoEntry + "失败"},
                            });
}

TEST(WorkspaceRowStatus, GeneralFailureTableFirstRows)
{
    // Both codes begin with recovery-required, but the permission text must win for the first. A
    // broad match on that prefix placed earlier in the lookup would turn it into 需要恢复处理.
    EXPECT_EQ(S::taskListFailureLabel("recovery-required-permission-denied"), "没有上级目录访问权限");
    EXPECT_EQ(S::taskListFailureLabel("recovery-required-journal"), "需要恢复处理");
    EXPECT_EQ(S::taskListFailureLabel("  \n"), "失败");
    EXPECT_EQ(S::taskListFailureLabel("attribute.verify.metadata-changed"), "文件系统操作失败");
    EXPECT_EQ(S::taskListFailureLabel("journal-safe-point-unconfirmed"), "恢复记录写入失败");
    EXPECT_EQ(S::taskListFailureLabel(" odd "), "失败");
}

TEST(WorkspaceRowStatus, AttributeFailureReasons)
{
    // An unknown code gives no value here instead of the word 失败, so a caller can tell that there
    // is no reason to add.
    EXPECT_EQ(S::attributeFailureReason(std::nullopt), std::nullopt);
    EXPECT_EQ(S::attributeFailureReason("mystery"), std::nullopt);
    // The inner reason comes back alone, without the 部分时间属性修改失败 wrapper of the task-list label.
    // When the inner code is unknown, that outer text is returned instead.
    EXPECT_EQ(S::attributeFailureReason("attribute.partial.attribute.write.permission-denied"),
              std::optional<std::string>("没有访问权限"));
    EXPECT_EQ(S::attributeFailureReason("attribute.partial.mystery"), std::optional<std::string>("部分时间属性修改失败"));
    EXPECT_EQ(S::attributeFailureReason("attribute.capability.read-only"), std::optional<std::string>("磁盘为只读"));
}

TEST(WorkspaceRowStatus, DeeplyNestedPartialCodesStayBounded)
{
    // Builds a code of 200,000 prefixes of 18 characters, about 3.6 million characters in all. A
    // lookup that calls itself once per prefix could run out of stack, and one that copies the
    // remainder at each level would take quadratic time.
    std::string code;
    for (int i = 0; i < 200000; ++i) code += "attribute.partial.";
    code += "mystery";
    EXPECT_EQ(S::attributeFailureReason(code), std::optional<std::string>("部分时间属性修改失败"));
    // rfind with start 0 can match only at index 0, so this is a starts-with test. The text after
    // the second opening parenthesis is left unchecked.
    EXPECT_EQ(S::attributeTaskListSkippedLabel(code).rfind("未执行（部分时间属性修改失败（", 0), 0U);
}

TEST(WorkspaceRowStatus, CreationNamingConflict)
{
    // The comparison is exact: a trailing space is enough to fail, unlike the rename labels, which
    // trim first.
    EXPECT_TRUE(S::isCreationNamingConflict("conflict"));
    EXPECT_FALSE(S::isCreationNamingConflict(std::nullopt));
    EXPECT_FALSE(S::isCreationNamingConflict(""));
    EXPECT_FALSE(S::isCreationNamingConflict("conflict "));
}

} // namespace
} // namespace LQBatchRename
