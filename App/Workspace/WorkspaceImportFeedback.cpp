/*
 * Turns the rows read from an imported name table into a plain banner value. The rows are first
 * partitioned into usable names and problems, and that partition then decides the outcome kind,
 * the headline, the counts and the message for each bad row. The other factories build banners
 * that carry no row data, so their problem lists stay empty.
 */
#include "App/Workspace/WorkspaceImportFeedback.h"

namespace LQBatchRename {

WorkspaceImportedRows WorkspaceImportedRows::split(const std::vector<WorkspaceImportedRuleName>& rows) {
    WorkspaceImportedRows split;
    for (const auto& row : rows) {
        (row.isValid() ? split.usable : split.problems).push_back(row);
    }
    return split;
}

std::string WorkspaceImportFeedback::problemMessage(const WorkspaceImportedRuleName& row) {
    // A row 3 without an issue gives "第3行格式有误：空白单元格".
    return "第" + std::to_string(row.sourceRow) + "行格式有误：" + row.issue.value_or("空白单元格");
}

WorkspaceImportFeedback WorkspaceImportFeedback::imported(const WorkspaceImportedRows& rows, bool exceededRowLimit) {
    WorkspaceImportFeedback feedback;
    const bool anyUsable = !rows.usable.empty();
    // Having no usable name is tested first, so 0 usable and 3 problems is a failure, while 5
    // usable and 2 problems is partial. Two empty lists also end as failure, so a sheet without
    // rows needs emptySheet() instead.
    feedback.kind = !anyUsable ? Kind::failure : (rows.problems.empty() ? Kind::success : Kind::partial);
    feedback.message = anyUsable ? importedMessage : noUsableNameMessage;
    const auto usableCount = std::to_string(rows.usable.size());
    const auto problemCount = std::to_string(rows.problems.size());
    feedback.detail = exceededRowLimit
                          ? std::string(rowLimitMessage) + "成功导入 " + usableCount + " 个名称，" + problemCount +
                                " 行格式有误。"
                          : "成功导入 " + usableCount + " 条，忽略 " + problemCount + " 条。";
    feedback.problemRows.reserve(rows.problems.size());
    feedback.problemMessages.reserve(rows.problems.size());
    // Both lists grow in the same pass, which keeps index i of one on the same row as index i of
    // the other.
    for (const auto& row : rows.problems) {
        feedback.problemRows.push_back(row.sourceRow);
        feedback.problemMessages.push_back(problemMessage(row));
    }
    return feedback;
}

WorkspaceImportFeedback WorkspaceImportFeedback::emptySheet() {
    return WorkspaceImportFeedback{Kind::empty, std::string(emptySheetMessage), std::nullopt, {}, {}};
}

WorkspaceImportFeedback WorkspaceImportFeedback::failure(std::string reason) {
    return WorkspaceImportFeedback{Kind::failure, std::string(failureMessage), std::move(reason), {}, {}};
}

WorkspaceImportFeedback WorkspaceImportFeedback::blocked(std::string reason) {
    return WorkspaceImportFeedback{Kind::blocked, std::string(failureMessage), std::move(reason), {}, {}};
}

} // namespace LQBatchRename
