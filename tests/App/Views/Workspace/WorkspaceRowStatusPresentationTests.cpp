/*
 * Pins the text, icon and longer detail that a row status shows in a given list, as one table of
 * expectations. Each row pairs a status and a list kind with the exact strings expected, and a
 * single parameterized test body asks WorkspaceRowStatusLabel for that pair and compares the
 * result field by field. The cases share no changing state and do not depend on their order. A new
 * wording is covered by adding a row, without touching the test body.
 */
#include "App/Views/Workspace/WorkspaceRowStatusPresentation.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace LQBatchRename {
namespace {

using K = WorkspaceListKind;
using S = WorkspaceRowStatus;

struct WorkspaceRowStatusPresentationCase {
    // Becomes part of the test's name through the lambda that ends the suite, so it must be unique
    // in the table and hold only letters, digits or underscores, or GoogleTest refuses it.
    const char* name;
    S status;
    K kind;
    std::string text;
    // An empty optional is an expectation too: the status must show no such icon. No row of the
    // table expects both an asset and a symbol.
    std::optional<std::string> iconAsset;
    std::optional<std::string> symbol;
    // For a failure with a usable code this is the text followed by the code; RenameBusy expects a
    // fuller sentence in front of the code.
    std::string detail;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// a failing case then prints its name instead of the struct's bytes.
void PrintTo(const WorkspaceRowStatusPresentationCase& c, std::ostream* os) { *os << c.name; }

class WorkspaceRowStatusLabelTable : public ::testing::TestWithParam<WorkspaceRowStatusPresentationCase> {};

TEST_P(WorkspaceRowStatusLabelTable, ShowsTheTextIconAndDetailOfTheStatusInItsList) {
    const WorkspaceRowStatusPresentationCase& c = GetParam();
    const WorkspaceRowStatusPresentation p = WorkspaceRowStatusLabel::presentation(c.status, c.kind);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.iconAsset, c.iconAsset);
    EXPECT_EQ(p.systemSymbol, c.symbol);
    EXPECT_EQ(p.detail, c.detail);
    // The detail can also be asked for alone, and both ways must give the same string.
    EXPECT_EQ(WorkspaceRowStatusLabel::detail(c.status, c.kind), c.detail);
}

// Expected for failed and blocked rows alike; warning and cancelled rows name assets of their own.
const std::string notice = "WorkspaceFileStatusNotice";

// The list kind matters as much as the status: skipped with plan-ineligible names its code under
// attributes but drops it under extract. Whitespace around a code is trimmed, so a code of blanks
// only counts as none and leaves the detail at 失败, while the unknown mystery-code gets the same
// short text but still shows its code in the detail.
INSTANTIATE_TEST_SUITE_P(
    Statuses, WorkspaceRowStatusLabelTable,
    ::testing::Values(
        // The short column text and the longer tooltip, which keeps the code.
        WorkspaceRowStatusPresentationCase{"RenameBusy", S::failed("rename-resource-busy"), K::rename, "文件或目录被占用", notice, std::nullopt,
             "文件或目录正在被占用，请关闭相关程序后重试，错误码：rename-resource-busy"},
        // An undo that could not put an item back: the user text in the column, never the code.
        WorkspaceRowStatusPresentationCase{"UndoRefusedMove", S::failed("adapter-failed"), K::rename, "无法改回原名称", notice, std::nullopt,
             "无法改回原名称，错误码：adapter-failed"},
        WorkspaceRowStatusPresentationCase{"UndoEditedFile", S::failed("content-changed"), K::rename, "源文件内容已变化", notice, std::nullopt,
             "源文件内容已变化，错误码：content-changed"},
        WorkspaceRowStatusPresentationCase{"CodeWithoutText", S::failed("mystery-code"), K::rename, "失败", notice, std::nullopt,
             "失败，错误码：mystery-code"},
        WorkspaceRowStatusPresentationCase{"CreationFailure", S::failed("conflict"), K::create, "命名冲突", notice, std::nullopt,
             "命名冲突，错误码：conflict"},
        WorkspaceRowStatusPresentationCase{"AttributeFailureTrimsItsCode", S::failed(" attribute.write.permission-denied \n"), K::attributes,
             "没有访问权限", notice, std::nullopt, "没有访问权限，错误码：attribute.write.permission-denied"},
        WorkspaceRowStatusPresentationCase{"AttributeFailureWithBlankCode", S::failed(" \n\t"), K::attributes, "失败", notice, std::nullopt, "失败"},
        WorkspaceRowStatusPresentationCase{"AttributeFailureWithoutCode", S::failed(std::nullopt), K::attributes, "失败", notice, std::nullopt, "失败"},
        WorkspaceRowStatusPresentationCase{"AttributeSkipNamesItsCode", S::skipped("plan-ineligible"), K::attributes, "\u26D4\uFE0F当前项目不可执行",
             std::nullopt, std::nullopt, "\u26D4\uFE0F当前项目不可执行，错误码：plan-ineligible"},
        WorkspaceRowStatusPresentationCase{"ExtractionSkipHasNoCode", S::skipped("plan-ineligible"), K::extract, "\u26D4\uFE0F当前项目不可执行",
             std::nullopt, std::nullopt, "\u26D4\uFE0F当前项目不可执行"},
        WorkspaceRowStatusPresentationCase{"ExtractionFailureNamesItsCode", S::failed("extract-disk-space"), K::extract, "磁盘空间不足", notice,
             std::nullopt, "磁盘空间不足，错误码：extract-disk-space"},
        WorkspaceRowStatusPresentationCase{"RenameSkip", S::skipped("anything"), K::rename, "\u26D4\uFE0F未执行", std::nullopt, std::nullopt,
             "\u26D4\uFE0F未执行"},
        WorkspaceRowStatusPresentationCase{"RenameSuccess", S::succeeded(), K::rename, "🎉重命名成功", std::nullopt, std::nullopt, "🎉重命名成功"},
        WorkspaceRowStatusPresentationCase{"AttributeSuccess", S::succeeded(), K::attributes, "🎉修改成功", std::nullopt, std::nullopt, "🎉修改成功"},
        WorkspaceRowStatusPresentationCase{"ExtractionSuccess", S::succeeded(), K::extract, "🎉提取成功", std::nullopt, std::nullopt, "🎉提取成功"},
        WorkspaceRowStatusPresentationCase{"CreationSuccess", S::succeeded(), K::create, "🎉生成成功", std::nullopt, std::nullopt, "🎉生成成功"},
        WorkspaceRowStatusPresentationCase{"Blocked", S::blocked(), K::rename, "不可执行", notice, std::nullopt, "不可执行"},
        WorkspaceRowStatusPresentationCase{"Warning", S::warning(), K::rename, "需确认", "WorkspaceFileStatusWarning", std::nullopt, "需确认"},
        WorkspaceRowStatusPresentationCase{"Cancelled", S::cancelled(), K::extract, "已取消", "WorkspaceFileStatusCancel", std::nullopt, "已取消"},
        WorkspaceRowStatusPresentationCase{"PreviewReady", S::previewReady(), K::rename, "预览就绪", std::nullopt, "eye", "预览就绪"},
        WorkspaceRowStatusPresentationCase{"Executing", S::executing(), K::attributes, "处理中", std::nullopt, "progress.indicator", "处理中"},
        WorkspaceRowStatusPresentationCase{"AwaitingPreview", S::awaitingPreview(), K::rename, "待操作", std::nullopt, std::nullopt, "待操作"},
        WorkspaceRowStatusPresentationCase{"NotStarted", S::notStarted(), K::create, "\u26D4\uFE0F未开始", std::nullopt, std::nullopt,
             "\u26D4\uFE0F未开始"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
